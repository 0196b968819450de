/*
 * Builds the document and settings that UI-test runs start from. pathLayer turns a painter path
 * into a closed path layer with one solid fill, rectangle and group build on it, and document puts
 * the results on one page. resetLayoutPreferences goes by isActive on the same launch arguments.
 */
#include "app/UITestFixture.h"

#include "app/AppDelegate.h"
#include "platform/Defaults.h"

#include <QPainterPath>

namespace {

// The outline is drawn in the layer's own coordinates and the frame places it. closed is set
// whatever the path reported, so every shape here is filled as a closed outline.
Layer pathLayer(const QString& name, const QRectF& frame, const QPainterPath& outline, const Color& fill)
{
    VectorPath path = VectorPath::fromPainterPath(outline);
    path.closed = true;
    Layer layer(LayerKind::makePath(path));
    layer.name = name;
    layer.frame = frame;
    layer.fills = {Fill{Paint::solid(fill), 1}};
    return layer;
}

Layer rectangle(const QString& name, const QRectF& frame, const Color& fill)
{
    QPainterPath outline;
    // The outline starts at the origin with the frame's size: for a frame of (20, 20, 160, 160) it
    // runs from (0, 0) to (160, 160), and the frame moves it to (20, 20).
    outline.addRect(QRectF(QPointF(0, 0), frame.size()));
    return pathLayer(name, frame, outline, fill);
}

Layer group(const QString& name, const QRectF& frame, LayerList children)
{
    Layer layer(LayerKind::makeGroup(std::move(children)));
    layer.name = name;
    layer.frame = frame;
    return layer;
}

} // namespace

namespace TestFixture {

bool isActive(const QStringList& arguments)
{
    return arguments.contains(QLatin1String(AppDelegate::UITestFixtureArgument));
}

Document document(const QStringList& arguments)
{
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, 200, 200));
    Layer inner = group(QStringLiteral("Group"), QRectF(150, 150, 200, 200),
                        {pathLayer(QStringLiteral("Circle"), QRectF(0, 0, 200, 200), circle, Color{0.2, 0.4, 0.8, 1}),
                         rectangle(QStringLiteral("Photo"), QRectF(20, 20, 160, 160), Color{0.9, 0.3, 0.2, 1})});
    Layer frame = group(QStringLiteral("Frame"), QRectF(0, 0, 500, 500),
                        {rectangle(QStringLiteral("Backdrop"), QRectF(20, 20, 100, 100), Color{0.15, 0.15, 0.15, 1}),
                         inner});
    frame.isArtboard = true;
    frame.artboardColor = Color{1, 1, 1, 1};

    Page page(QStringLiteral("Page 1"));
    page.layers.append(frame);
    // At x 600 the caption lies outside the 500-wide artboard, beside it on the page.
    if (arguments.contains(QLatin1String(AppDelegate::UITestTextArgument))) {
        TextRun run;
        run.string = QStringLiteral("Caption");
        run.fontName = QStringLiteral("Helvetica");
        run.size = 24;
        Layer caption(LayerKind::makeText(run));
        caption.name = QStringLiteral("Caption");
        caption.frame = QRectF(600, 40, 220, 40);
        page.layers.append(caption);
    }
    Document document;
    document.pages = {page};
    return document;
}

void resetLayoutPreferences(const QStringList& arguments)
{
    if (!isActive(arguments))
        return;
    // Both keys are written on every UI-test launch, so a layout left by an earlier run does not
    // carry over.
    Defaults::standard().set(QStringLiteral("showChat"), true);
    Defaults::standard().set(QStringLiteral("chatCollapsed"), false);
}

} // namespace TestFixture
