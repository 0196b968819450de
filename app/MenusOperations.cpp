/*
 * Builds the table that maps an item id to the operation it runs on a DocumentStore, with one
 * helper per menu merged by storeOperations(). The small factories capture their argument by value
 * and return a closure, so each entry holds everything it needs and can be applied to whichever
 * store is active when the item is chosen. The keys are the same strings the menu builders pass as
 * item ids. QHash::insert replaces an existing key, so if two helpers ever used one id, the later
 * helper's entry would win.
 */
#include "app/Menus.h"
#include "document/DocumentStore.h"

#include <tuple>

// What each store item of the menus does.

namespace {

using Operation = Menus::Operation;

Operation tool(DocumentStore::Tool value)
{
    return [value](DocumentStore& store) { store.setTool(value); };
}

// Wraps a member function that takes no arguments, and calls it on the given store through a
// pointer to member. This keeps the many plain entries down to a single line each.
Operation call(void (DocumentStore::*member)())
{
    return [member](DocumentStore& store) { (store.*member)(); };
}

Operation vectorize(const QString& style)
{
    return [style](DocumentStore& store) { store.vectorizeSelection(style); };
}

Operation zoom(ZoomRequest::ZoomIntent intent)
{
    return [intent](DocumentStore& store) { store.requestZoom(intent); };
}

void addFileOperations(QHash<QString, Operation>& ops)
{
    ops.insert(QStringLiteral("open"), call(&DocumentStore::openPanel));
    ops.insert(QStringLiteral("newPage"), call(&DocumentStore::addPage));
    ops.insert(QStringLiteral("duplicatePage"), call(&DocumentStore::duplicatePage));
    ops.insert(QStringLiteral("save"), [](DocumentStore& store) { store.save(); });
    ops.insert(QStringLiteral("saveAs"), [](DocumentStore& store) { store.saveAs(); });
    ops.insert(QStringLiteral("exportPage"), call(&DocumentStore::exportCurrentPage));
    ops.insert(QStringLiteral("exportAll"), call(&DocumentStore::exportAllPages));
    // Export submenus: "<exportSelected|exportArtboards>.<svg|png|jpg>.<scale>".
    using Format = DocumentStore::ExportFormat;
    // SVG gets only scale 1, while PNG and JPG get scales 1 to 3. That makes seven suffixes, each
    // registered for both Export Selected and Export Artboards, for 14 entries. For example, PNG
    // at scale 2 gives the ids "exportSelected.png.2" and "exportArtboards.png.2".
    for (const Format format : {Format::svg, Format::png, Format::jpg})
        for (int scale = 1; scale <= (format == Format::svg ? 1 : 3); ++scale) {
            const QString suffix = QStringLiteral(".%1.%2").arg(DocumentStore::rawValue(format)).arg(scale);
            ops.insert(QStringLiteral("exportSelected") + suffix,
                       [format, scale](DocumentStore& store) { store.exportSelected(format, scale); });
            ops.insert(QStringLiteral("exportArtboards") + suffix,
                       [format, scale](DocumentStore& store) { store.exportArtboards(format, scale); });
        }
}

void addEditOperations(QHash<QString, Operation>& ops)
{
    ops.insert(QStringLiteral("undo"), [](DocumentStore& store) { store.undo(); });
    ops.insert(QStringLiteral("redo"), [](DocumentStore& store) { store.redo(); });
    // Copy must come first, because deleting first would leave nothing selected to copy.
    ops.insert(QStringLiteral("cut"), [](DocumentStore& store) {
        store.copySelection();
        store.deleteSelection();
    });
    ops.insert(QStringLiteral("copy"), call(&DocumentStore::copySelection));
    ops.insert(QStringLiteral("paste"), [](DocumentStore& store) { store.paste(); });
    ops.insert(QStringLiteral("pasteAtSelection"), call(&DocumentStore::pasteAtSelection));
    ops.insert(QStringLiteral("delete"), [](DocumentStore& store) { store.deleteSelection(); });
    ops.insert(QStringLiteral("selectAll"), [](DocumentStore& store) { store.selectAll(); });
}

void addViewOperations(QHash<QString, Operation>& ops)
{
    using Intent = ZoomRequest::ZoomIntent;
    ops.insert(QStringLiteral("zoomIn"), zoom(Intent::zoomIn));
    ops.insert(QStringLiteral("zoomOut"), zoom(Intent::zoomOut));
    ops.insert(QStringLiteral("actualSize"), zoom(Intent::actualSize));
    ops.insert(QStringLiteral("zoomFit"), zoom(Intent::fit));
    ops.insert(QStringLiteral("zoomSelection"), zoom(Intent::toSelection));
}

void addPathOperations(QHash<QString, Operation>& ops)
{
    ops.insert(QStringLiteral("union"), [](DocumentStore& store) { store.combineSelection(BooleanOp::Union); });
    ops.insert(QStringLiteral("subtract"), [](DocumentStore& store) { store.combineSelection(BooleanOp::Subtract); });
    ops.insert(QStringLiteral("intersect"), [](DocumentStore& store) { store.combineSelection(BooleanOp::Intersect); });
    ops.insert(QStringLiteral("difference"), [](DocumentStore& store) { store.combineSelection(BooleanOp::Difference); });
    ops.insert(QStringLiteral("punchOut"), call(&DocumentStore::punchOutSelection));
    // Nothing happens when canEditPath() is false. Otherwise each choice raises the token by
    // exactly one, so repeated choices always produce a new value.
    ops.insert(QStringLiteral("editPath"), [](DocumentStore& store) {
        if (store.canEditPath())
            store.setEditPathToken(store.editPathToken() + 1);
    });
    ops.insert(QStringLiteral("scissors"), call(&DocumentStore::armScissors));
    ops.insert(QStringLiteral("convertToOutlines"), call(&DocumentStore::convertToOutlines));
    ops.insert(QStringLiteral("flatten"), call(&DocumentStore::flattenSelection));
    // Simplify details: Light 0.8, Medium 0.5, Strong 0.25.
    ops.insert(QStringLiteral("simplifyLight"), [](DocumentStore& store) { store.simplifySelection(0.8); });
    ops.insert(QStringLiteral("simplifyMedium"), [](DocumentStore& store) { store.simplifySelection(0.5); });
    ops.insert(QStringLiteral("simplifyStrong"), [](DocumentStore& store) { store.simplifySelection(0.25); });
}

void addArrangeOperations(QHash<QString, Operation>& ops)
{
    ops.insert(QStringLiteral("bringForward"), call(&DocumentStore::bringForward));
    ops.insert(QStringLiteral("bringToFront"), call(&DocumentStore::bringToFront));
    ops.insert(QStringLiteral("sendBackward"), call(&DocumentStore::sendBackward));
    ops.insert(QStringLiteral("sendToBack"), call(&DocumentStore::sendToBack));
    // Align edges with their words: left "Left", horizontal centre "Center", right
    // "Right", top "Top", vertical middle "Middle", bottom "Bottom".
    const QList<std::tuple<const char*, AlignEdge, const char*>> edges = {
        {"alignLeft", AlignEdge::Left, "Left"},
        {"alignHorizontalCenters", AlignEdge::HorizontalCenter, "Center"},
        {"alignRight", AlignEdge::Right, "Right"},
        {"alignTop", AlignEdge::Top, "Top"},
        {"alignVerticalMiddles", AlignEdge::VerticalMiddle, "Middle"},
        {"alignBottom", AlignEdge::Bottom, "Bottom"},
    };
    for (const auto& [id, edge, word] : edges) {
        // The bindings are copied into ordinary locals before capture. Before C++20, a lambda
        // cannot capture structured bindings, and copying also keeps the closure independent of
        // the table, which goes away when the function returns.
        const AlignEdge alignEdge = edge;
        const QString edgeWord = QString::fromLatin1(word);
        ops.insert(QString::fromLatin1(id), [alignEdge, edgeWord](DocumentStore& store) { store.align(alignEdge, edgeWord); });
    }
    // Each distribute entry passes its own title string along with its axis.
    ops.insert(QStringLiteral("distributeHorizontally"), [](DocumentStore& store) {
        store.distribute(Axis::Horizontal, QStringLiteral("Distribute Horizontally"));
    });
    ops.insert(QStringLiteral("distributeVertically"), [](DocumentStore& store) {
        store.distribute(Axis::Vertical, QStringLiteral("Distribute Vertically"));
    });
    // The flag selects the direction: true flips horizontally and false flips vertically.
    ops.insert(QStringLiteral("flipHorizontal"), [](DocumentStore& store) { store.flipSelection(true); });
    ops.insert(QStringLiteral("flipVertical"), [](DocumentStore& store) { store.flipSelection(false); });
    ops.insert(QStringLiteral("roundToPixel"), call(&DocumentStore::roundSelectionToPixels));
    ops.insert(QStringLiteral("group"), call(&DocumentStore::groupSelection));
    ops.insert(QStringLiteral("ungroup"), call(&DocumentStore::ungroupSelection));
    ops.insert(QStringLiteral("mask"), call(&DocumentStore::toggleMask));
    ops.insert(QStringLiteral("ignoreMask"), call(&DocumentStore::toggleIgnoreMask));
    ops.insert(QStringLiteral("hide"), [](DocumentStore& store) { store.toggleLockOrHide(true); });
    ops.insert(QStringLiteral("lock"), call(&DocumentStore::toggleLock));
}

void addToolsOperations(QHash<QString, Operation>& ops)
{
    using Tool = DocumentStore::Tool;
    ops.insert(QStringLiteral("select"), tool(Tool::select));
    ops.insert(QStringLiteral("vector"), tool(Tool::pen));
    // Brush also writes a usage hint to the store's status line, which the other tool entries do
    // not.
    ops.insert(QStringLiteral("brush"), [](DocumentStore& store) {
        store.setTool(Tool::brush);
        store.setStatus(QStringLiteral("Paint on a picture. Escape when you're done."));
    });
    ops.insert(QStringLiteral("erase"), tool(Tool::erase));
    ops.insert(QStringLiteral("flattenToImage"), call(&DocumentStore::flattenToImage));
    // The boolean passed to beginRemove and beginExtend separates the plain variant from the AI
    // variant, matching the priced "With AI" titles in the Tools menu.
    ops.insert(QStringLiteral("removeSimple"), [](DocumentStore& store) { store.beginRemove(false); });
    ops.insert(QStringLiteral("removeWithAI"), [](DocumentStore& store) { store.beginRemove(true); });
    ops.insert(QStringLiteral("removeBackground"), call(&DocumentStore::removeBackground));
    ops.insert(QStringLiteral("extendSimple"), [](DocumentStore& store) { store.beginExtend(false); });
    ops.insert(QStringLiteral("extendWithAI"), [](DocumentStore& store) { store.beginExtend(true); });
    ops.insert(QStringLiteral("vectorizeBlackAndWhite"), vectorize(QStringLiteral("lineart_bold")));
    ops.insert(QStringLiteral("vectorizeFullColor"), vectorize(QStringLiteral("color")));
    // This entry stays in the table whatever the labs setting is. Only the menu decides whether an
    // item reaches it.
    ops.insert(QStringLiteral("vectorizeFullColorTest"), vectorize(QStringLiteral("color_direct")));
    ops.insert(QStringLiteral("aiDraw"), call(&DocumentStore::aiDrawSelection));
}

} // namespace

// Each call builds a new table, so a caller that changes its copy through setOperation leaves
// other callers unaffected.
QHash<QString, Menus::Operation> Menus::storeOperations()
{
    QHash<QString, Operation> ops;
    addFileOperations(ops);
    addEditOperations(ops);
    addViewOperations(ops);
    addPathOperations(ops);
    addArrangeOperations(ops);
    addToolsOperations(ops);
    return ops;
}
