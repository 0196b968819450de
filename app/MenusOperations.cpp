#include "app/Menus.h"
#include "document/DocumentStore.h"

// What each store item of the menus does. An item whose store member is still on its
// way names itself through pending(); wiring it is a one-line change of its entry.

namespace {

using Operation = Menus::Operation;

Operation pending(const QString& title)
{
    return [title](DocumentStore& store) { store.setStatus(title + QStringLiteral(" is not available yet")); };
}

Operation tool(DocumentStore::Tool value)
{
    return [value](DocumentStore& store) { store.setTool(value); };
}

Operation call(void (DocumentStore::*member)())
{
    return [member](DocumentStore& store) { (store.*member)(); };
}

Operation zoom(ZoomRequest::ZoomIntent intent)
{
    return [intent](DocumentStore& store) { store.requestZoom(intent); };
}

void addFileOperations(QHash<QString, Operation>& ops)
{
    ops.insert(QStringLiteral("open"), pending(QStringLiteral("Open")));
    ops.insert(QStringLiteral("newPage"), [](DocumentStore& store) { store.addPage(); });
    ops.insert(QStringLiteral("duplicatePage"), [](DocumentStore& store) { store.duplicatePage(); });
    ops.insert(QStringLiteral("save"), [](DocumentStore& store) { store.save(); });
    ops.insert(QStringLiteral("saveAs"), [](DocumentStore& store) { store.saveAs(); });
    ops.insert(QStringLiteral("exportPage"), call(&DocumentStore::exportCurrentPage));
    ops.insert(QStringLiteral("exportAll"), call(&DocumentStore::exportAllPages));
    // Export submenus: "<exportSelected|exportArtboards>.<svg|png|jpg>.<scale>".
    using Format = DocumentStore::ExportFormat;
    for (const Format format : {Format::svg, Format::png, Format::jpg})
        for (int scale = 1; scale <= (format == Format::svg ? 1 : 3); ++scale) {
            const QString suffix = QStringLiteral(".%1.%2").arg(DocumentStore::rawValue(format)).arg(scale);
            ops.insert(QStringLiteral("exportSelected") + suffix,
                       [format, scale](DocumentStore& store) { store.exportSelected(format, scale); });
            ops.insert(QStringLiteral("exportArtboards") + suffix,
                       [format, scale](DocumentStore& store) { store.exportArtboards(format, scale); });
        }
}
}

void addEditOperations(QHash<QString, Operation>& ops)
{
    ops.insert(QStringLiteral("undo"), [](DocumentStore& store) { store.undo(); });
    ops.insert(QStringLiteral("redo"), [](DocumentStore& store) { store.redo(); });
    ops.insert(QStringLiteral("cut"), [](DocumentStore& store) {
        store.copySelection();
        store.deleteSelection();
    });
    ops.insert(QStringLiteral("copy"), [](DocumentStore& store) { store.copySelection(); });
    ops.insert(QStringLiteral("paste"), [](DocumentStore& store) { store.paste(); });
    ops.insert(QStringLiteral("pasteAtSelection"), [](DocumentStore& store) { store.pasteAtSelection(); });
    ops.insert(QStringLiteral("delete"), [](DocumentStore& store) { store.deleteSelection(); });
    ops.insert(QStringLiteral("selectAll"), pending(QStringLiteral("Select All")));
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
    ops.insert(QStringLiteral("union"), pending(QStringLiteral("Union")));
    ops.insert(QStringLiteral("subtract"), pending(QStringLiteral("Subtract")));
    ops.insert(QStringLiteral("intersect"), pending(QStringLiteral("Intersect")));
    ops.insert(QStringLiteral("difference"), pending(QStringLiteral("Difference")));
    ops.insert(QStringLiteral("punchOut"), pending(QStringLiteral("Punch Out")));
    ops.insert(QStringLiteral("editPath"), [](DocumentStore& store) {
        if (store.canEditPath())
            store.setEditPathToken(store.editPathToken() + 1);
    });
    ops.insert(QStringLiteral("scissors"), pending(QStringLiteral("Scissors")));
    ops.insert(QStringLiteral("convertToOutlines"), pending(QStringLiteral("Convert to Outlines")));
    ops.insert(QStringLiteral("flatten"), pending(QStringLiteral("Flatten Path")));
    // The refusal text simplifySelection returns is for its other callers.
    ops.insert(QStringLiteral("simplifyLight"), [](DocumentStore& store) { store.simplifySelection(0.8); });
    ops.insert(QStringLiteral("simplifyMedium"), [](DocumentStore& store) { store.simplifySelection(0.5); });
    ops.insert(QStringLiteral("simplifyStrong"), [](DocumentStore& store) { store.simplifySelection(0.25); });
}

Operation align(AlignEdge edge, const char* word)
{
    return [edge, word](DocumentStore& store) { store.align(edge, QString::fromLatin1(word)); };
}

Operation distribute(Axis axis, const char* actionName)
{
    return [axis, actionName](DocumentStore& store) { store.distribute(axis, QString::fromLatin1(actionName)); };
}

void addArrangeOperations(QHash<QString, Operation>& ops)
{
    ops.insert(QStringLiteral("bringForward"), call(&DocumentStore::bringForward));
    ops.insert(QStringLiteral("bringToFront"), call(&DocumentStore::bringToFront));
    ops.insert(QStringLiteral("sendBackward"), call(&DocumentStore::sendBackward));
    ops.insert(QStringLiteral("sendToBack"), call(&DocumentStore::sendToBack));
    ops.insert(QStringLiteral("alignLeft"), align(AlignEdge::Left, "Left"));
    ops.insert(QStringLiteral("alignHorizontalCenters"), align(AlignEdge::HorizontalCenter, "Center"));
    ops.insert(QStringLiteral("alignRight"), align(AlignEdge::Right, "Right"));
    ops.insert(QStringLiteral("alignTop"), align(AlignEdge::Top, "Top"));
    ops.insert(QStringLiteral("alignVerticalMiddles"), align(AlignEdge::VerticalMiddle, "Middle"));
    ops.insert(QStringLiteral("alignBottom"), align(AlignEdge::Bottom, "Bottom"));
    ops.insert(QStringLiteral("distributeHorizontally"), distribute(Axis::Horizontal, "Distribute Horizontally"));
    ops.insert(QStringLiteral("distributeVertically"), distribute(Axis::Vertical, "Distribute Vertically"));
    ops.insert(QStringLiteral("flipHorizontal"), [](DocumentStore& store) { store.flipSelection(true); });
    ops.insert(QStringLiteral("flipVertical"), [](DocumentStore& store) { store.flipSelection(false); });
    ops.insert(QStringLiteral("roundToPixel"), call(&DocumentStore::roundSelectionToPixels));
    ops.insert(QStringLiteral("group"), call(&DocumentStore::groupSelection));
    ops.insert(QStringLiteral("ungroup"), call(&DocumentStore::ungroupSelection));
    ops.insert(QStringLiteral("mask"), call(&DocumentStore::toggleMask));
    ops.insert(QStringLiteral("ignoreMask"), call(&DocumentStore::toggleIgnoreMask));
    ops.insert(QStringLiteral("hide"), pending(QStringLiteral("Hide/Show Layer")));
    ops.insert(QStringLiteral("lock"), pending(QStringLiteral("Lock/Unlock Layer")));
}

void addToolsOperations(QHash<QString, Operation>& ops)
{
    using Tool = DocumentStore::Tool;
    ops.insert(QStringLiteral("select"), tool(Tool::select));
    ops.insert(QStringLiteral("vector"), tool(Tool::pen));
    ops.insert(QStringLiteral("brush"), [](DocumentStore& store) {
        store.setTool(Tool::brush);
        store.setStatus(QStringLiteral("Paint on a picture. Escape when you're done."));
    });
    ops.insert(QStringLiteral("erase"), tool(Tool::erase));
    ops.insert(QStringLiteral("flattenToImage"), pending(QStringLiteral("Flatten to Image")));
    ops.insert(QStringLiteral("removeSimple"), [](DocumentStore& store) { store.beginRemove(false); });
    ops.insert(QStringLiteral("removeWithAI"), [](DocumentStore& store) { store.beginRemove(true); });
    ops.insert(QStringLiteral("removeBackground"), [](DocumentStore& store) { store.removeBackground(); });
    ops.insert(QStringLiteral("extendSimple"), [](DocumentStore& store) { store.beginExtend(false); });
    ops.insert(QStringLiteral("extendWithAI"), [](DocumentStore& store) { store.beginExtend(true); });
    ops.insert(QStringLiteral("vectorizeBlackAndWhite"),
               [](DocumentStore& store) { store.vectorizeSelection(QStringLiteral("lineart_bold")); });
    ops.insert(QStringLiteral("vectorizeFullColor"),
               [](DocumentStore& store) { store.vectorizeSelection(QStringLiteral("color")); });
    ops.insert(QStringLiteral("vectorizeFullColorTest"),
               [](DocumentStore& store) { store.vectorizeSelection(QStringLiteral("color_direct")); });
    ops.insert(QStringLiteral("aiDraw"), [](DocumentStore& store) { store.aiDrawSelection(); });
}

} // namespace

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
