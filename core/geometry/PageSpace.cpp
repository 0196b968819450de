/*
 * Places a page's layers in page space by composing the transforms of the ancestors the page can
 * find. parentToPage feeds the vector and bounds helpers, and outermost filters an id list by
 * ancestry.
 */
#include "core/geometry/PageSpace.h"

#include "core/geometry/Compose.h"

#include <QSet>

namespace PageSpace {

QTransform parentToPage(const Page& page, const QString& id)
{
    QTransform result;
    const QStringList ancestors = page.ancestors(id);
    // Walks the ancestor list from its end, so the ancestor listed last acts on a point first; ids
    // the page cannot find add nothing.
    for (auto it = ancestors.crbegin(); it != ancestors.crend(); ++it) {
        if (const Layer* ancestor = page.find(*it))
            result *= Compose::transform(*ancestor);
    }
    return result;
}

QPointF vectorInParent(const Page& page, const QString& id, QPointF vector)
{
    const QTransform toPage = parentToPage(page, id);
    if (toPage.isIdentity())
        return vector;
    bool invertible = false;
    const QTransform back = toPage.inverted(&invertible);
    if (!invertible)
        return vector;
    // Mapping the origin too and subtracting cancels the translation, leaving only the linear
    // part.
    return back.map(vector) - back.map(QPointF(0, 0));
}

QRectF shownBounds(const Page& page, const QString& id)
{
    const Layer* layer = page.find(id);
    return layer ? shownBounds(*layer, parentToPage(page, id)) : QRectF();
}

QRectF shownBounds(const Layer& layer, const QTransform& parentToPage)
{
    // An artboard's box is its frame size from its own origin, whatever its content covers.
    if (layer.isArtboard)
        return (Compose::transform(layer) * parentToPage).mapRect(QRectF(0, 0, layer.frame.width(), layer.frame.height()));
    return Compose::visibleBounds(layer, parentToPage);
}

QStringList outermost(const Page& page, const QStringList& ids)
{
    const QSet<QString> listed(ids.begin(), ids.end());
    QStringList result;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (seen.contains(id) || !page.contains(id))
            continue;
        seen.insert(id);
        const QStringList ancestors = page.ancestors(id);
        if (std::none_of(ancestors.begin(), ancestors.end(), [&](const QString& a) { return listed.contains(a); }))
            result.append(id);
    }
    return result;
}

} // namespace PageSpace
