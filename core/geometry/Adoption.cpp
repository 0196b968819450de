#include "core/geometry/Adoption.h"

#include "core/model/Page.h"

#include <QHash>
#include <QRectF>

#include <algorithm>
#include <utility>

namespace Adoption {

int intoArtboards(Page& page, const QStringList& ids)
{
    // The artboards with their page rectangles, in the order Page::artboard(QPointF)
    // meets them (a later one is in front).
    QList<std::pair<QString, QRectF>> boards;
    for (const Layer& layer : page.layersInOrder()) {
        if (!layer.isArtboard)
            continue;
        if (const std::optional<QPointF> origin = page.absoluteOrigin(layer.id))
            boards.append({layer.id, QRectF(*origin, layer.frame.size())});
    }
    if (boards.isEmpty())
        return 0;
    // Each board takes its layers frontmost in the order listed, as one adoption after
    // another would leave them.
    QStringList takers;
    QHash<QString, QStringList> taken;
    for (const QString& id : ids) {
        const Layer* layer = page.find(id);
        if (!layer || layer->isArtboard || !page.ancestors(id).isEmpty())
            continue;
        const QPointF centre = layer->frame.center();
        const auto holder = std::find_if(boards.crbegin(), boards.crend(),
                                         [&centre](const auto& board) { return board.second.contains(centre); });
        if (holder == boards.crend() || holder->first == id)
            continue;
        if (!taken.contains(holder->first))
            takers.append(holder->first);
        taken[holder->first].append(id);
    }
    int moved = 0;
    for (const QString& board : std::as_const(takers)) {
        const QStringList adopted = taken.value(board);
        if (page.reparent(adopted, board, page.children(board).size()))
            moved += int(adopted.size());
    }
    return moved;
}

} // namespace Adoption
