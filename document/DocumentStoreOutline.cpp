#include "document/DocumentStore.h"

bool DocumentStore::moveLayer(const QStringList& ids, const std::optional<QString>& parent, int index)
{
    if (!heldPageIndex())
        return false;
    bool moved = false;
    mutatePage(QStringLiteral("Move Layer"), [&](Page& page) { moved = page.reparent(ids, parent, index); });
    return moved;
}
