/*
 * Tests PageCanvas, the widget that shows a page, in three groups: its viewport arithmetic (zoom
 * limits, zooming about a fixed page point, fitting a rectangle, wheel panning and zooming); its
 * caching (the composed layers and the backdrop bitmap, counted through composedGen and
 * backdropBuilds); and what it draws and hit-tests (minimap, artboards and their labels, selection
 * overlays, live moves of shapes and groups). Most tests drive a Harness from the fixtures, which
 * joins a document store to a canvas and gives page-to-view mapping, mouse presses and settling;
 * the simpler viewport tests build a bare canvas and resize it so the view has a size. init runs
 * before every slot and resets the settle delay, which is set on the class rather than on a
 * canvas.
 */
#include "tests/canvas/CanvasFixtures.h"

#include "app/Palette.h"

#include <QWheelEvent>

#include <cmath>

using namespace canvasfixtures;

namespace {

// Sends a wheel event straight to the canvas, so its viewport has changed by the time this
// returns. The global position is mapped through the canvas itself; the event has no scroll phase
// and is not inverted. Pixel and angle deltas go in separately, so a test can give either or both.
void wheel(PageCanvas& canvas, QPoint at, QPoint angle, QPoint pixels, Qt::KeyboardModifiers mods)
{
    QWheelEvent event(QPointF(at), canvas.mapToGlobal(QPointF(at)), pixels, angle, Qt::NoButton, mods, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(&canvas, &event);
}

QColor pixel(const QImage& image, QPoint at) { return image.pixelColor(at); }

// Counts the pixels in `area` that differ from `background` by more than a tolerance of 12.
// QRect's right and bottom are inclusive, hence the <= bounds. Pixels of an area that runs off the
// image are skipped, so a label partly outside the frame can still be measured.
int nonBackground(const QImage& image, const QRect& area, const QColor& background)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.rect().contains(x, y) && !near(image.pixelColor(x, y), background, 12))
                ++count;
        }
    }
    return count;
}

} // namespace

class TestPageCanvas : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // setSettleDelayMs is called on the class, not on a canvas. Without this reset, the 40 ms set
    // by zoomStretchesTheBackdropUntilItSettles would carry over into later slots.
    void init() { PageCanvas::setSettleDelayMs(100); }

    // A page pushed with its new token is composed once: composing a large page is the
    // main thread's largest piece of work when it arrives.
    void aNewPageIsComposedOnce()
    {
        PageCanvas canvas;
        canvas.resize(400, 300);
        Page page(QStringLiteral("Page 1"));
        page.layers.append(rectangle(QRectF(0, 0, 40, 30), Qt::red, QStringLiteral("Box")));
        canvas.setPage(page);
        // Pushing the same page again under the next token must leave the generation unchanged:
        // there is no second composition.
        const int composed = canvas.composedGen();
        canvas.setPageToken(canvas.pageToken() + 1);
        QCOMPARE(canvas.composedGen(), composed);
        // Another page under the next token is composed afresh.
        Page other(QStringLiteral("Page 1"));
        other.layers.append(rectangle(QRectF(0, 0, 20, 20), Qt::blue, QStringLiteral("Small")));
        canvas.setPage(other);
        canvas.setPageToken(canvas.pageToken() + 1);
        // A different page, pushed and then given a token, raises the generation by exactly one
        // across both calls, and only its single layer is composed.
        QCOMPARE(canvas.composedGen(), composed + 1);
        QCOMPARE(canvas.composed().size(), 1);
        QCOMPARE(canvas.composed().first().layer().name, QStringLiteral("Small"));
    }

    void zoomClampsToItsLimits_data()
    {
        QTest::addColumn<double>("asked");
        QTest::addColumn<double>("expected");
        QTest::newRow("above 64") << 100.0 << 64.0;
        QTest::newRow("below 0.01") << 0.001 << 0.01;
        // NaN is expected to land on the upper limit, 64, not to pass through as NaN.
        QTest::newRow("not a number") << std::nan("") << 64.0;
        QTest::newRow("inside") << 3.0 << 3.0;
    }

    void zoomClampsToItsLimits()
    {
        QFETCH(double, asked);
        QFETCH(double, expected);
        PageCanvas canvas;
        canvas.resize(800, 600);
        // The second argument is a page point. zoomKeepsItsPointStill shows that this point keeps
        // its view position through the zoom.
        canvas.zoom(asked, QPointF(10, 10));
        QCOMPARE(canvas.scale(), expected);
    }

    void zoomKeepsItsPointStill_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<QPointF>("around");
        QTest::newRow("in") << 1.0 << 2.5 << QPointF(120, 80);
        QTest::newRow("out") << 4.0 << 0.5 << QPointF(-40, 300);
        // 200 is clamped to 64, and the page point must still stay put at the clamped scale.
        QTest::newRow("to the limit") << 60.0 << 200.0 << QPointF(5, 5);
    }

    void zoomKeepsItsPointStill()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(QPointF, around);
        PageCanvas canvas;
        canvas.resize(800, 600);
        canvas.setViewport(QPointF(-30, 12), from);
        const QPointF before = canvas.pageToView().map(around);
        canvas.zoom(to, around);
        const QPointF after = canvas.pageToView().map(around);
        QVERIFY(std::abs(before.x() - after.x()) < 1e-9);
        QVERIFY(std::abs(before.y() - after.y()) < 1e-9);
    }

    void fitScalesTo94PercentAndCentres()
    {
        PageCanvas canvas;
        canvas.resize(800, 600);
        // The rectangle is 100 x 50 in an 800 x 600 view, so the scales that fit each side are 8
        // and 12. The smaller one times 0.94 gives 7.52, and the rectangle's centre (60, 45) must
        // land on the view centre (400, 300).
        canvas.fit(QRectF(10, 20, 100, 50));
        QVERIFY(std::abs(canvas.scale() - 7.52) < 1e-9);
        const QPointF centre = canvas.pageToView().map(QPointF(60, 45));
        QVERIFY(std::abs(centre.x() - 400) < 1e-9);
        QVERIFY(std::abs(centre.y() - 300) < 1e-9);
    }

    void fitIgnoresEmptyRectanglesAndTinyViews()
    {
        PageCanvas canvas;
        canvas.resize(800, 600);
        canvas.setViewport(QPointF(5, 6), 2);
        // A rectangle of zero height is ignored, and so, below, is a fit into a view one pixel
        // wide: both scale and origin stay as set.
        canvas.fit(QRectF(0, 0, 100, 0));
        QCOMPARE(canvas.scale(), 2.0);
        canvas.resize(1, 300);
        canvas.fit(QRectF(0, 0, 100, 100));
        QCOMPARE(canvas.scale(), 2.0);
        QCOMPARE(canvas.origin(), QPointF(5, 6));
    }

    void ctrlWheelZoomsAboutThePointer_data()
    {
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<QPoint>("pixels");
        QTest::addColumn<double>("factor");
        // A notch of 120 in angle gives a factor of exp(0.06). The trackpad row shows that a pixel
        // delta takes precedence: 10 pixels give exp(0.1), while the angle of 10 alone would give
        // only exp(0.005).
        QTest::newRow("wheel notch in") << QPoint(0, 120) << QPoint() << std::exp(0.06);
        QTest::newRow("wheel notch out") << QPoint(0, -120) << QPoint() << std::exp(-0.06);
        QTest::newRow("trackpad") << QPoint(0, 10) << QPoint(0, 10) << std::exp(0.1);
    }

    void ctrlWheelZoomsAboutThePointer()
    {
        QFETCH(QPoint, angle);
        QFETCH(QPoint, pixels);
        QFETCH(double, factor);
        PageCanvas canvas;
        canvas.resize(800, 600);
        canvas.setViewport(QPointF(100, 50), 2);
        const QPoint at(300, 200);
        // The page point under the pointer before the wheel must be back under the pointer
        // afterwards.
        const QPointF under = canvas.pagePoint(at);
        wheel(canvas, at, angle, pixels, Qt::ControlModifier);
        QVERIFY(std::abs(canvas.scale() - 2 * factor) < 1e-9);
        const QPointF still = canvas.pageToView().map(under);
        QVERIFY(std::abs(still.x() - at.x()) < 1e-6);
        QVERIFY(std::abs(still.y() - at.y()) < 1e-6);
    }

    void wheelPansWithoutCtrl()
    {
        PageCanvas canvas;
        canvas.resize(800, 600);
        canvas.setViewport(QPointF(0, 0), 2);
        wheel(canvas, QPoint(10, 10), QPoint(0, -120), QPoint(), Qt::NoModifier);
        QCOMPARE(canvas.origin(), QPointF(0, 20)); // one line of 40 view points at scale 2
        // Pixel deltas move the origin against the finger, divided by the scale: (-8, 6) at scale
        // 2 shifts it by (4, -3), from (0, 20) to (4, 17).
        wheel(canvas, QPoint(10, 10), QPoint(0, 0), QPoint(-8, 6), Qt::NoModifier);
        QCOMPARE(canvas.origin(), QPointF(4, 17));
        QCOMPARE(canvas.scale(), 2.0);
        // With Ctrl, a purely horizontal angle must not change the scale.
        wheel(canvas, QPoint(10, 10), QPoint(120, 0), QPoint(), Qt::ControlModifier);
        QCOMPARE(canvas.scale(), 2.0); // zooming ignores sideways movement
    }

    void shiftWheelPansSideways()
    {
        PageCanvas canvas;
        canvas.resize(800, 600);
        canvas.setViewport(QPointF(0, 0), 2);
        // Turning the wheel towards the user with Shift moves the view right.
        wheel(canvas, QPoint(10, 10), QPoint(0, -120), QPoint(), Qt::ShiftModifier);
        QCOMPARE(canvas.origin(), QPointF(20, 0));
        // A notch of +240 moves x back by 40 page units, from 20 to -20: two notches at 20 page
        // units each.
        wheel(canvas, QPoint(10, 10), QPoint(0, 240), QPoint(), Qt::ShiftModifier);
        QCOMPARE(canvas.origin(), QPointF(-20, 0));
        // A touchpad's own sideways movement is left as it is.
        wheel(canvas, QPoint(10, 10), QPoint(0, 0), QPoint(0, -8), Qt::ShiftModifier);
        // The pixel delta is not swapped to the x axis: -8 pixels vertically move y by +4 at scale
        // 2.
        QCOMPARE(canvas.origin(), QPointF(-20, 4));
        // Ctrl+Shift still zooms.
        wheel(canvas, QPoint(10, 10), QPoint(0, 120), QPoint(), Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(canvas.scale() > 2.0);
    }

    void viewportValueIsPublished_data()
    {
        QTest::addColumn<QPointF>("origin");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("value");
        // Each origin coordinate is truncated toward zero, so -12.7 gives -12 and 40.2 gives 40.
        // The scale is printed with three decimals, and the three values are joined with commas.
        QTest::newRow("truncated toward zero") << QPointF(-12.7, 40.2) << 2.0 << QStringLiteral("-12,40,2.000");
        QTest::newRow("small negative") << QPointF(0, -12.4) << 1.25 << QStringLiteral("0,-12,1.250");
    }

    void viewportValueIsPublished()
    {
        QFETCH(QPointF, origin);
        QFETCH(double, scale);
        QFETCH(QString, value);
        PageCanvas canvas;
        // The canvas is never resized or shown; the description follows from setViewport alone.
        canvas.setViewport(origin, scale);
        QCOMPARE(canvas.accessibleName(), QStringLiteral("canvas-viewport"));
        QCOMPARE(canvas.accessibleDescription(), value);
    }

    void backdropIsReusedPixelExactlyWhilePanning()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 200, 100), QColor(200, 0, 0), QStringLiteral("Red")),
                rectangle(QRectF(250, 40, 60, 60), QColor(0, 0, 200), QStringLiteral("Blue"))});
        h.canvas.setViewport(QPointF(-100, -100), 1.5);
        // The new scale first shows the stretched backdrop, then settles.
        QVERIFY(tq::test::waitUntil([&] { return h.canvas.backdropScale() == 1.5 && !h.canvas.backdrop().isNull(); }));
        const QImage first = h.canvas.grab().toImage();
        const int builds = h.canvas.backdropBuilds();
        // The origin moves by (10/1.5, 20/1.5) page units, which is (10, 20) view pixels at scale
        // 1.5. So each pixel of the new frame must equal the one 10 right and 20 down in the old
        // frame, copied from the same bitmap without a rebuild.
        h.canvas.setViewport(QPointF(-100 + 10 / 1.5, -100 + 20 / 1.5), 1.5);
        const QImage second = h.canvas.grab().toImage();
        QCOMPARE(h.canvas.backdropBuilds(), builds);
        for (int y = 0; y < 400; y += 7) {
            for (int x = 0; x < 600; x += 7)
                QCOMPARE(second.pixel(x, y), first.pixel(x + 10, y + 20));
        }
        // Further than the quarter margin: drawn afresh.
        h.canvas.setViewport(QPointF(-100 + 300 / 1.5, -100), 1.5);
        h.canvas.grab();
        QCOMPARE(h.canvas.backdropBuilds(), builds + 1);
    }

    void zoomStretchesTheBackdropUntilItSettles()
    {
        // A short delay keeps the wait for the settle quick; init restores 100 for the next slot.
        PageCanvas::setSettleDelayMs(40);
        Harness h;
        h.open({rectangle(QRectF(0, 0, 200, 100), QColor(200, 0, 0), QStringLiteral("Red"))});
        h.canvas.grab();
        const int builds = h.canvas.backdropBuilds();
        wheel(h.canvas, QPoint(400, 300), QPoint(0, 120), QPoint(), Qt::ControlModifier);
        h.canvas.grab();
        wheel(h.canvas, QPoint(400, 300), QPoint(0, 120), QPoint(), Qt::ControlModifier);
        h.canvas.grab();
        // Two zoom notches, each grabbed, build nothing: the existing backdrop is stretched and a
        // settle is left pending.
        QCOMPARE(h.canvas.backdropBuilds(), builds);
        QVERIFY(h.canvas.settlePending());
        // Once the delay has passed, exactly one build happens, at the current scale, and nothing
        // remains pending.
        QVERIFY(tq::test::waitUntil([&] { return h.canvas.backdropBuilds() == builds + 1; }));
        QCOMPARE(h.canvas.backdropScale(), h.canvas.scale());
        QVERIFY(!h.canvas.settlePending());

        // Zoomed so far that the old bitmap is out of view: drawn afresh at once.
        h.canvas.zoom(60, QPointF(5000, 5000));
        h.canvas.grab();
        QCOMPARE(h.canvas.backdropBuilds(), builds + 2);
    }

    void anotherPictureOfTheSameCountRedrawsTheBackdrop()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 200, 100), QColor(200, 0, 0), QStringLiteral("Red"))});
        h.canvas.setImages({{QStringLiteral("images/1-1.png"), tq::test::solidPng(2, 2, Qt::red)}});
        h.canvas.grab();
        const int builds = h.canvas.backdropBuilds();
        // The image is the same size and colour, one image as before, but it is keyed by a
        // different path, and that alone causes one rebuild. The repeated grab below must not
        // cause another.
        h.canvas.setImages({{QStringLiteral("images/2-1.png"), tq::test::solidPng(2, 2, Qt::red)}});
        h.canvas.grab();
        QCOMPARE(h.canvas.backdropBuilds(), builds + 1);
        h.canvas.grab();
        QCOMPARE(h.canvas.backdropBuilds(), builds + 1);
    }

    void revisionRecomposesAndPanDoesNot()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 200, 100), QColor(200, 0, 0), QStringLiteral("Red"))});
        const int generation = h.canvas.composedGen();
        h.canvas.setViewport(h.canvas.origin() + QPointF(30, 30), h.canvas.scale());
        h.canvas.grab();
        // Panning and grabbing reuse the composed layers: the generation stays the same.
        QCOMPARE(h.canvas.composedGen(), generation);
        h.store.nudge(0, 0);
        h.store.edit({h.id(QStringLiteral("Red"))}, QStringLiteral("Recolour"), std::nullopt,
                     [](Layer& layer) { layer.fills = {Fill{Paint::solid(Color::fromQColor(Qt::green)), 1}}; });
        h.settle();
        // The zero nudge and the recolour edit together must raise the generation by exactly one,
        // and the shape must show green afterwards.
        QCOMPARE(h.canvas.composedGen(), generation + 1);
        const QImage frame = h.canvas.grab().toImage();
        QVERIFY(near(pixel(frame, h.view(QPointF(100, 50))), QColor(0, 255, 0)));
    }

    void minimapShowsOnlyWhenContentLeavesTheView()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 200, 100), QColor(200, 0, 0), QStringLiteral("Red")),
                rectangle(QRectF(1800, 900, 100, 100), QColor(0, 0, 200), QStringLiteral("Blue"))});
        // Right after opening, all content is in view and there is no minimap box.
        QVERIFY(!h.canvas.minimapBox()); // fitted: everything in view
        h.canvas.zoom(2, QPointF(100, 50));
        const std::optional<QRectF> box = h.canvas.minimapBox();
        QVERIFY(box);
        // The box is 160 x 120, 16 pixels from the left and 160 from the bottom of the 600-high
        // view, so it spans y 440 to 560.
        QCOMPARE(*box, QRectF(16, 600 - 160, 160, 120));
        const QImage frame = h.canvas.grab().toImage();
        const QColor rail = Palette::rail().resolve(h.canvas.palette());
        // The point (20, 450) lies 4 pixels inside the box's left edge and 10 below its top, on
        // the panel, which must show the rail colour within 20.
        QVERIFY(near(pixel(frame, QPoint(20, 600 - 150)), rail, 20));

        // A click in the map recentres the view and reaches no tool.
        const QPointF before = h.canvas.origin();
        // A click in the box is taken by the minimap. The view recentres between the two shapes,
        // which span page x 0 to 1900, and the click neither selects a layer nor starts a marquee.
        QTest::mouseClick(&h.canvas, Qt::LeftButton, {}, box->center().toPoint());
        QVERIFY(h.canvas.origin() != before);
        const QPointF centre = h.canvas.pagePoint(QPointF(400, 300));
        QVERIFY(centre.x() > 200 && centre.x() < 1800);
        QVERIFY(h.store.selection().isEmpty());
        QVERIFY(!h.canvas.marquee());
    }

    void drawingOrderShowsBoardsContentOverlaysAndLabels()
    {
        Harness h;
        Layer red = rectangle(QRectF(50, 50, 100, 100), QColor(200, 0, 0), QStringLiteral("Red"));
        // The last argument marks the group as an artboard, which gets a white background and a
        // label.
        Layer board = framedGroup(QStringLiteral("Board"), QRectF(0, 0, 300, 200), {red}, true);
        board.artboardColor = Color::fromQColor(QColor(255, 255, 255));
        h.open({board});
        h.canvas.setViewport(QPointF(-50, -50), 1.5);
        h.store.select(h.id(QStringLiteral("Red")), false);
        h.settle();
        const QImage frame = h.canvas.grab().toImage();
        // The board's background is under the content.
        QVERIFY(near(pixel(frame, h.view(QPointF(250, 170))), Qt::white));
        QVERIFY(near(pixel(frame, h.view(QPointF(100, 100))), QColor(200, 0, 0)));
        // Handles over the content: white squares on the red shape's corners.
        const QPoint corner = h.view(QPointF(150, 150));
        QVERIFY(near(pixel(frame, corner), Qt::white, 30));
        // The dashed outline 1 page unit outside the shape is drawn somewhere along the edge.
        int outline = 0;
        // Scans page row y = 151, one unit below the shape's bottom edge at 150, between x 60 and
        // 140. It counts pixels that are neither the red fill nor white handles; more than 10 show
        // dashes were drawn.
        for (int x = h.view(QPointF(60, 0)).x(); x < h.view(QPointF(140, 0)).x(); ++x) {
            if (!near(pixel(frame, QPoint(x, h.view(QPointF(0, 151)).y())), QColor(200, 0, 0), 40)
                && !near(pixel(frame, QPoint(x, h.view(QPointF(0, 151)).y())), Qt::white, 40))
                ++outline;
        }
        QVERIFY(outline > 10);
        // The label sits above the board on the canvas background.
        const QRectF hit = h.canvas.artboards().first().hit;
        // The label's hit rectangle ends above the page origin, so it sits above the board,
        // outside its frame.
        QVERIFY(hit.bottom() < 0);
        const QRect label = h.canvas.pageToView().mapRect(hit).toRect();
        QVERIFY(nonBackground(frame, label, Palette::canvas().resolve(h.canvas.palette())) > 5);
    }

    void artboardLabelsAreHitBeforeAnyPaint()
    {
        Harness h;
        // An empty name is labelled "Artboard". Here the labels and the hit test are queried
        // without any grab.
        Layer board = framedGroup(QStringLiteral(""), QRectF(0, 0, 300, 200), {}, true);
        h.open({board}, false);
        QCOMPARE(h.canvas.artboards().size(), 1);
        QCOMPARE(h.canvas.artboards().first().name, QStringLiteral("Artboard"));
        const QRectF hit = h.canvas.artboards().first().hit;
        QVERIFY(hit.width() > 0 && hit.height() > 0);
        // A hit on the label's centre must return the board's own layer, the first layer of the
        // page.
        const std::optional<Layer> found = h.canvas.layerHit(hit.center());
        QVERIFY(found);
        QCOMPARE(found->id, h.store.page()->layers.first().id);
    }

    void hiddenArtboardsHaveNoLabel()
    {
        Harness h;
        Layer hidden = framedGroup(QStringLiteral("Hidden"), QRectF(0, 0, 100, 100), {}, true);
        hidden.visible = false;
        Layer inner = framedGroup(QStringLiteral("Inner"), QRectF(0, 0, 50, 50), {}, true);
        Layer hiddenGroup = framedGroup(QStringLiteral("G"), QRectF(200, 0, 50, 50), {inner});
        hiddenGroup.visible = false;
        Layer shown = framedGroup(QStringLiteral("Shown"), QRectF(400, 0, 100, 100), {}, true);
        h.open({hidden, hiddenGroup, shown}, false);
        // Neither a hidden artboard nor an artboard inside a hidden group gets a label; only
        // "Shown" remains.
        QCOMPARE(h.canvas.artboards().size(), 1);
        QCOMPARE(h.canvas.artboards().first().name, QStringLiteral("Shown"));
    }

    void liveMoveShowsTheContentMoving()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 100, 100), QColor(200, 0, 0), QStringLiteral("Red")),
                rectangle(QRectF(300, 0, 100, 100), QColor(0, 0, 200), QStringLiteral("Blue"))});
        h.canvas.setViewport(QPointF(-50, -50), 1);
        const QColor background = Palette::canvas().resolve(h.canvas.palette());
        h.press(QPointF(50, 50));
        h.move(QPointF(80, 250));
        // The second move brings x back to 50, so the net drag is (0, 200). Mid-drag, the frame
        // must show Red at its new place, background at its old one, and Blue unmoved.
        h.move(QPointF(50, 250));
        QImage frame = h.canvas.grab().toImage();
        QVERIFY(near(pixel(frame, h.view(QPointF(50, 250))), QColor(200, 0, 0)));
        QVERIFY(near(pixel(frame, h.view(QPointF(50, 50))), background));
        QVERIFY(near(pixel(frame, h.view(QPointF(350, 50))), QColor(0, 0, 200)));
        h.release(QPointF(50, 250));
        h.settle();
        frame = h.canvas.grab().toImage();
        QVERIFY(near(pixel(frame, h.view(QPointF(50, 250))), QColor(200, 0, 0)));
        // After release and settle, the drag is stored as the layer's new frame.
        QCOMPARE(h.layer(QStringLiteral("Red"))->frame.topLeft(), QPointF(0, 200));
    }

    void liveMoveKeepsTheStackingOrder()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 100, 100), QColor(200, 0, 0), QStringLiteral("Under")),
                rectangle(QRectF(200, 0, 100, 100), QColor(0, 0, 200), QStringLiteral("Over"))});
        h.canvas.setViewport(QPointF(-50, -50), 1);
        h.press(QPointF(50, 50));
        h.move(QPointF(150, 50));
        h.move(QPointF(200, 50));
        const QImage frame = h.canvas.grab().toImage();
        // The moved lower shape passes under the upper one.
        QVERIFY(near(pixel(frame, h.view(QPointF(220, 30))), QColor(0, 0, 200)));
        QVERIFY(near(pixel(frame, h.view(QPointF(180, 30))), QColor(200, 0, 0)));
        h.release(QPointF(200, 50));
    }

    void translucentGroupIsOneLayerStillAndMoving()
    {
        // Red and blue overlap inside a group at half opacity: where they overlap only the
        // blue shows, at half strength over the canvas, still and while the group is dragged
        // over a green square that lies below it.
        Harness h;
        Layer group = framedGroup(QStringLiteral("G"), QRectF(0, 0, 150, 100),
                                  {rectangle(QRectF(0, 0, 100, 100), QColor(255, 0, 0), QStringLiteral("Red")),
                                   rectangle(QRectF(50, 0, 100, 100), QColor(0, 0, 255), QStringLiteral("Blue"))});
        group.opacity = 0.5;
        h.open({rectangle(QRectF(0, 300, 200, 100), QColor(0, 255, 0), QStringLiteral("Green")), group});
        h.canvas.setViewport(QPointF(-50, -50), 1);
        const QColor background = Palette::canvas().resolve(h.canvas.palette());
        const auto half = [](const QColor& over, const QColor& under) {
            return QColor((over.red() + under.red()) / 2, (over.green() + under.green()) / 2,
                          (over.blue() + under.blue()) / 2);
        };
        QImage frame = h.canvas.grab().toImage();
        // Red spans x 0..100 and blue 50..150, so x 75 is the overlap. Because the group is
        // blended as one layer, only blue shows there, halved over the background; x 25 is red
        // alone.
        QVERIFY(near(pixel(frame, h.view(QPointF(75, 50))), half(QColor(0, 0, 255), background)));
        QVERIFY(near(pixel(frame, h.view(QPointF(25, 50))), half(QColor(255, 0, 0), background)));
        h.press(QPointF(75, 50));
        h.move(QPointF(75, 150));
        h.move(QPointF(75, 350));
        frame = h.canvas.grab().toImage();
        // Off the middle, where the move's guide runs.
        QVERIFY(near(pixel(frame, h.view(QPointF(75, 330))), QColor(0, 128, 128)));
        QVERIFY(near(pixel(frame, h.view(QPointF(25, 330))), QColor(128, 128, 0)));
        h.release(QPointF(75, 350));
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("G"))->frame.topLeft(), QPointF(0, 300));
        frame = h.canvas.grab().toImage();
        QVERIFY(near(pixel(frame, h.view(QPointF(75, 330))), QColor(0, 128, 128)));

        // Dragging one member keeps the group one piece: the blue moves off the red, which
        // stays at half over the green, and the overlap is never the two mixed.
        h.press(QPointF(125, 330), Qt::ControlModifier | Qt::ShiftModifier); // drills into the group
        h.move(QPointF(125, 320));
        h.move(QPointF(100, 330));
        frame = h.canvas.grab().toImage();
        QVERIFY(near(pixel(frame, h.view(QPointF(60, 330))), QColor(0, 128, 128)));
        QVERIFY(near(pixel(frame, h.view(QPointF(15, 330))), QColor(128, 128, 0)));
        h.release(QPointF(100, 330));
        h.settle();
        // The member's frame is kept in the group's coordinates: Blue reads (25, 0) even though
        // the group has moved to y 300.
        QCOMPARE(h.layer(QStringLiteral("Blue"))->frame.topLeft(), QPointF(25, 0));
    }
};

TQ_TEST_MAIN(TestPageCanvas)
#include "tst_pagecanvas.moc"
