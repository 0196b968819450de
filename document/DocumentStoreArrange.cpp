#include "core/commands/CommandRun.h"
#include "core/commands/DocumentCommand.h"
#include "document/DocumentStore.h"

#include <algorithm>

// Commands on the selected layers as a whole: aligning, distributing, stacking,
// flipping, whole-number frames, groups, masks, artboards around layers, simplifying.

namespace {

// Appends the ids in `rest` met in a walk of the list, taking them out of `rest`; stops
// once none is left.
void collectInOrder(const LayerList& list, QSet<QString>& rest, QStringList& ordered)
{
    for (const Layer& layer : list) {
        if (rest.isEmpty())
            return;
        if (rest.remove(layer.id))
            ordered.append(layer.id);
        if (layer.kind.hasChildren())
            collectInOrder(layer.kind.children, rest, ordered);
    }
}

} // namespace

QStringList DocumentStore::selectionInPageOrder() const
{
    QStringList ordered;
    QSet<QString> rest = m_selection;
    ordered.reserve(rest.size());
    if (m_page)
        collectInOrder(m_page->layers, rest, ordered);
    QStringList unknown(rest.begin(), rest.end());
    std::sort(unknown.begin(), unknown.end());
    return ordered + unknown;
}

void DocumentStore::align(AlignEdge edge, const QString& edgeWord)
{
    if (m_selectedPoints.size() >= 2) {
        const int serial = m_alignPointsRequest ? m_alignPointsRequest->serial + 1 : 1;
        setAlignPointsRequest(AlignPointsRequest{serial, edge});
        return;
    }
    const QStringList ids = selectionInPageOrder();
    mutatePage(QStringLiteral("Align ") + edgeWord, [&](Page& page) { page.align(ids, edge); });
}

void DocumentStore::distribute(Axis axis, const QString& actionName)
{
    const QStringList ids = selectionInPageOrder();
    mutatePage(actionName, [&](Page& page) { page.distribute(ids, axis); });
}

void DocumentStore::restack(const QString& actionName, void (Page::*operation)(const QStringList&))
{
    const QStringList ids = selectionInPageOrder();
    mutatePage(actionName, [&](Page& page) { (page.*operation)(ids); });
}

void DocumentStore::bringToFront() { restack(QStringLiteral("Bring to Front"), &Page::bringToFront); }
void DocumentStore::bringForward() { restack(QStringLiteral("Bring Forward"), &Page::bringForward); }
void DocumentStore::sendBackward() { restack(QStringLiteral("Send Backward"), &Page::sendBackward); }
void DocumentStore::sendToBack() { restack(QStringLiteral("Send to Back"), &Page::sendToBack); }

void DocumentStore::roundSelectionToPixels()
{
    if (m_selection.isEmpty())
        return;
    edit(selectionInPageOrder(), QStringLiteral("Round to Pixel"), std::nullopt,
         [](Layer& layer) { layer.snapFrameToWholeNumbers(); });
}

void DocumentStore::flipSelection(bool horizontal)
{
    if (m_selection.isEmpty())
        return;
    edit(selectionInPageOrder(), horizontal ? QStringLiteral("Flip Horizontal") : QStringLiteral("Flip Vertical"),
         std::nullopt, [horizontal](Layer& layer) {
             bool& flag = horizontal ? layer.flippedHorizontally : layer.flippedVertically;
             flag = !flag;
         });
}

void DocumentStore::groupSelection()
{
    if (m_selection.isEmpty())
        return;
    // Arrow presses waiting move the selected layers before they are grouped.
    flushHeldNudge();
    // The page puts the members in page order itself.
    const QSet<QString> ids = m_selection;
    // The group is selected as the page goes out, so what hears of the page finds it.
    QSet<QString> made;
    mutatePage(
        QStringLiteral("Group"),
        [&](Page& page) {
            if (const std::optional<QString> group = page.group(ids, QStringLiteral("Group")))
                made = {*group};
        },
        &made);
}

void DocumentStore::ungroupSelection()
{
    if (m_selection.isEmpty())
        return;
    // Arrow presses waiting move the selected groups before they go.
    flushHeldNudge();
    const QSet<QString> ids = m_selection;
    QSet<QString> freed;
    mutatePage(QStringLiteral("Ungroup"), [&](Page& page) { page.ungroup(ids, freed); }, &freed);
}

void DocumentStore::toggleLayerFlag(bool Layer::*flag, const QString& clearName, const QString& setName,
                                    bool sendNewToBack)
{
    if (!m_page)
        return;
    const QStringList ids = selectionInPageOrder();
    const auto first = std::find_if(ids.begin(), ids.end(), [this](const QString& id) { return m_page->contains(id); });
    if (first == ids.end())
        return;
    const bool setting = !(m_page->find(*first)->*flag);
    mutatePage(setting ? setName : clearName, [&](Page& page) {
        for (const QString& id : ids)
            page.updateLayer(id, [&](Layer& layer) { layer.*flag = setting; });
        if (setting && sendNewToBack)
            page.sendToBack(ids);
    });
}

void DocumentStore::toggleMask()
{
    toggleLayerFlag(&Layer::isMask, QStringLiteral("Remove Mask"), QStringLiteral("Use as Mask"), true);
}

void DocumentStore::toggleIgnoreMask()
{
    toggleLayerFlag(&Layer::ignoresMask, QStringLiteral("Honour Mask"), QStringLiteral("Ignore Mask"), false);
}

void DocumentStore::insertArtboardFromSelection()
{
    const QStringList ids = selectionInPageOrder();
    if (ids.isEmpty()) {
        setStatus(QStringLiteral("Select something to build the artboard around"));
        return;
    }
    if (!heldPageIndex())
        return;
    std::optional<QString> made;
    mutatePage(QStringLiteral("Artboard from Selection"), [&](Page& page) { made = page.artboardAround(ids); });
    if (made)
        setSelection({*made});
    else
        setStatus(QStringLiteral("Artboard from Selection needs top-level layers"));
}

QString DocumentStore::simplifySelection(double detail)
{
    if (m_selection.isEmpty())
        return QStringLiteral("Nothing selected.");
    const QSet<QString> selection = m_selection;
    QString message;
    mutatePage(QStringLiteral("Simplify"), [&](Page& page) {
        message = page.run({DocumentCommand::simplify(detail)}, selection).message;
    });
    return message;
}
