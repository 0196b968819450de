/*
 * Checks that the canvas bridge carries the document store's state onto the canvas and the
 * canvas's gestures back into the store. Covered are composed drawables and selection boxes after
 * edits and undos, fitting a new page once, zoom requests served by serial, revealing new boards,
 * the tool and selection round trip, coalesced updates, pending text edits, tool shortcuts and
 * prompts, and the undo steps of warps. Most tests open layers in a Harness, change the store,
 * then call settle so queued updates reach the canvas before anything is checked. The scale
 * arithmetic below (800 / 400 * 0.94) implies an 800 x 600 view.
 */
#include "ai/BoardBeside.h"
#include "core/geometry/Compose.h"
#include "tests/canvas/CanvasFixtures.h"

#include <QUndoStack>

#include <cmath>

using namespace canvasfixtures;

namespace {

// Red covers x 0 to 200 and Blue x 300 to 400, both 100 high, so their content is 400 x 100 and a
// fit gives 800 / 400 * 0.94 = 1.88.
QList<Layer> twoShapes()
{
    return {rectangle(QRectF(0, 0, 200, 100), QColor(200, 0, 0), QStringLiteral("Red")),
            rectangle(QRectF(300, 0, 100, 100), QColor(0, 0, 200), QStringLiteral("Blue"))};
}

// Scales come from divisions and products such as fitted * 1.25 * 1.25, so an absolute tolerance
// of 1e-9 is used rather than exact equality, which rounding could break.
bool close(double a, double b) { return std::abs(a - b) < 1e-9; }

} // namespace

class TestCanvasBridge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Edits of some layers on a page of several: the canvas's drawables are the page's
    // as composed afresh, and the selection's box follows every selected layer, one
    // inside a group that moved included.
    void compositionAndSelectionFollowEditsOfSomeLayers()
    {
        Harness h;
        Layer inner = rectangle(QRectF(0, 0, 50, 50), QColor(0, 200, 0), QStringLiteral("C"));
        // A spans x 0 to 100 and B x 200 to 300, and C sits at the group's frame origin, so it
        // covers 50 to 100 across and 300 to 350 down; D is never selected.
        h.open({rectangle(QRectF(0, 0, 100, 100), QColor(200, 0, 0), QStringLiteral("A")),
                rectangle(QRectF(200, 0, 100, 100), QColor(0, 0, 200), QStringLiteral("B")),
                framedGroup(QStringLiteral("G"), QRectF(50, 300, 200, 200), {inner}),
                rectangle(QRectF(0, 600, 40, 40), QColor(9, 9, 9), QStringLiteral("D"))});
        const QString a = h.id(QStringLiteral("A"));
        const QString b = h.id(QStringLiteral("B"));
        const QString c = h.id(QStringLiteral("C"));
        const QString g = h.id(QStringLiteral("G"));
        h.store.setSelection({a, b, c});
        h.settle();
        // Drawables are compared index by index on id, bounds, opacity and transform, so a stale,
        // missing or reordered drawable fails the check.
        const auto composedAsThePage = [&] {
            const QList<Drawable> expected = Compose::flatten(h.store.page()->layers);
            const QList<Drawable>& shown = h.canvas.composed();
            if (shown.size() != expected.size())
                return false;
            for (qsizetype i = 0; i < shown.size(); ++i) {
                if (shown[i].id() != expected[i].id() || shown[i].bounds != expected[i].bounds
                    || shown[i].opacity != expected[i].opacity || shown[i].transform != expected[i].transform)
                    return false;
            }
            return true;
        };
        const auto selectionBox = [&] { return h.canvas.selectionBounds().value_or(QRectF()); };
        // The union of A, B and C: x from 0 to 300 (B's right edge) and y from 0 to 350 (C's
        // bottom).
        QCOMPARE(selectionBox(), QRectF(0, 0, 300, 350));
        QVERIFY(composedAsThePage());

        // B's right edge moves from 300 to 380, which widens the box to 380.
        h.store.edit({b}, QStringLiteral("Move"), std::nullopt, [](Layer& layer) { layer.frame.translate(80, 0); });
        h.settle();
        QCOMPARE(selectionBox(), QRectF(0, 0, 380, 350));
        QVERIFY(composedAsThePage());

        // The group moves; its child is the very layer it was, now somewhere else.
        h.store.edit({g}, QStringLiteral("Move"), std::nullopt, [](Layer& layer) { layer.frame.translate(0, 100); });
        // C moves with its group from 300 to 400, so the box's bottom goes from 350 to 450.
        h.settle();
        QCOMPARE(selectionBox(), QRectF(0, 0, 380, 450));
        QVERIFY(composedAsThePage());

        // Opacity changes neither box, so it stays 380 x 450 while the first drawable, A, now
        // carries 0.4.
        h.store.edit({a, b}, QStringLiteral("Opacity"), std::nullopt, [](Layer& layer) { layer.opacity = 0.4; });
        h.settle();
        QCOMPARE(selectionBox(), QRectF(0, 0, 380, 450));
        QVERIFY(composedAsThePage());
        QCOMPARE(h.canvas.composed().first().opacity, 0.4);

        // The boxes run in the reverse order of the three edits that changed them, so each undo
        // should restore the one before; the opacity step's undo yields the same 380 x 450.
        for (const QRectF& before : {QRectF(0, 0, 380, 450), QRectF(0, 0, 380, 350), QRectF(0, 0, 300, 350)}) {
            h.store.undo();
            // An undo selects the layers of its step: the three are chosen again.
            h.store.setSelection({a, b, c});
            h.settle();
            QCOMPARE(selectionBox(), before);
            QVERIFY(composedAsThePage());
        }
    }

    // A path's box is taken from its earlier version only while it keeps that version's
    // points and closing: the selection's box and the content's box (the minimap's) follow
    // an edit of the points or of the closing as they follow a move, and the undo of it.
    void boxesFollowEditsOfAPathsPoints_data()
    {
        // Each edit code is read by the change lambda below: 0 moves a point, 1 opens the path, 2
        // translates the frame, 3 sets opacity, 4 moves a point and then translates.
        QTest::addColumn<int>("edit");
        QTest::newRow("a point moved") << 0;
        QTest::newRow("opened") << 1;
        QTest::newRow("moved") << 2;
        QTest::newRow("opacity") << 3;
        QTest::newRow("a point moved, then moved") << 4;
    }
    void boxesFollowEditsOfAPathsPoints()
    {
        QFETCH(int, edit);
        // A closed path whose closing segment bows out to the left of its points.
        VectorPath bowed;
        VectorPoint first = VectorPoint::corner(QPointF(0, 0));
        // The in-handle of the first point, at (-80, 60), bends the closing segment that arrives
        // at (0, 0) to the left of every anchor, so the drawn shape reaches past the frame's left
        // edge at 300.
        first.inHandle = QPointF(-80, 60);
        first.hasIn = true;
        first.mode = CurveMode::Free;
        bowed.points = {first, VectorPoint::corner(QPointF(100, 0)), VectorPoint::corner(QPointF(100, 100))};
        bowed.closed = true;
        Layer curve(LayerKind::makePath(bowed));
        curve.name = QStringLiteral("Curve");
        curve.frame = QRectF(300, 200, 100, 100);
        curve.fills = {Fill{Paint::solid(Color::fromQColor(QColor(0, 120, 0))), 1}};
        Harness h;
        h.open({rectangle(QRectF(500, 0, 100, 100), QColor(200, 0, 0), QStringLiteral("A")), curve});
        const QString a = h.id(QStringLiteral("A"));
        const QString c = h.id(QStringLiteral("Curve"));
        h.store.setSelection({a, c});
        h.settle();
        // Recomputed from the store's current page each time, so it follows every edit and undo.
        const auto expectedSelection = [&] {
            const Page& page = *h.store.page();
            return Compose::visibleBounds(*page.find(a)).united(Compose::visibleBounds(*page.find(c)));
        };
        // On a mismatch both pairs of boxes are logged before returning false, so a failing row
        // shows which box drifted.
        const auto boxesAsThePage = [&] {
            const QRectF selection = h.canvas.selectionBounds().value_or(QRectF());
            const QRectF content = h.canvas.contentBounds();
            if (selection == expectedSelection() && content == h.store.page()->contentBounds())
                return true;
            qWarning() << "selection" << selection << expectedSelection() << "content" << content
                       << h.store.page()->contentBounds();
            return false;
        };
        QVERIFY(boxesAsThePage());
        const QRectF before = h.canvas.contentBounds();
        QVERIFY(before.left() < 300); // the bow reaches out of the frame
        // The step only matters for edit 4: at step 0 the first branch moves point 1 to (150,
        // 150); at step 1 that branch is skipped, edit 1 is not matched, and edit 4 falls through
        // to the translation by (30, 40).
        const auto change = [edit](int step) {
            return [edit, step](Layer& layer) {
                if ((edit == 0 || edit == 4) && step == 0)
                    layer.kind.path.points[1].anchor = QPointF(150, 150);
                else if (edit == 1)
                    layer.kind.path.closed = false;
                else if (edit == 2 || edit == 4)
                    layer.frame.translate(30, 40);
                else if (edit == 3)
                    layer.opacity = 0.5;
            };
        };
        // Edit 4 is the only row with two steps, the point move and then the frame move.
        const int steps = edit == 4 ? 2 : 1;
        for (int step = 0; step < steps; ++step) {
            h.store.edit({c}, QStringLiteral("Edit"), std::nullopt, change(step));
            h.settle();
            QVERIFY(boxesAsThePage());
        }
        // Opacity leaves the content box as it was, so only the other rows must change it.
        if (edit != 3)
            QVERIFY(h.canvas.contentBounds() != before);
        for (int step = 0; step < steps; ++step) {
            // An undo selects the layers of its step, so A and the curve are chosen again before
            // the boxes are compared.
            h.store.undo();
            h.store.setSelection({a, c});
            h.settle();
            QVERIFY(boxesAsThePage());
        }
        // Once every step is undone, the content box must match the one taken before the edits,
        // bow included.
        QCOMPARE(h.canvas.contentBounds(), before);
    }

    // A selected layer locked by an edit of the selection stays where it is while the
    // others are dragged, as it would had it been locked before it was selected.
    void aLayerLockedWhileSelectedStaysOutOfTheDrag()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 100, 100), QColor(200, 0, 0), QStringLiteral("A")),
                rectangle(QRectF(200, 0, 100, 100), QColor(0, 0, 200), QStringLiteral("B"))});
        // Judging by the offsets checked below, page points map one to one onto view points here,
        // so a 40-point drag moves a layer by 40 units.
        showOneToOne(h);
        const QString a = h.id(QStringLiteral("A"));
        const QString b = h.id(QStringLiteral("B"));
        h.store.setSelection({a, b});
        h.settle();
        QCOMPARE(h.canvas.selectionBounds().value_or(QRectF()), QRectF(0, 0, 300, 100));
        // B is locked after it was already selected, and the selection is set again, so the drag
        // below starts from a selection that still names B.
        h.store.edit({b}, QStringLiteral("Lock"), std::nullopt, [](Layer& layer) { layer.locked = true; });
        h.store.setSelection({a, b});
        h.settle();
        // The position of a layer is its drawable's transform applied to the origin; (-1, -1)
        // marks an id with no drawable.
        const auto shownAt = [&](const QString& id) {
            for (const Drawable& d : h.canvas.composed()) {
                if (d.id() == id)
                    return d.transform.map(QPointF());
            }
            return QPointF(-1, -1);
        };
        // The press lands inside A and the pointer ends 40 points to the right, so A should show
        // at x 40 while the locked B stays at 200, both during the drag and after the release.
        h.press(QPointF(50, 50));
        h.move(QPointF(60, 50));
        h.move(QPointF(90, 50));
        QCOMPARE(shownAt(a), QPointF(40, 0));
        QCOMPARE(shownAt(b), QPointF(200, 0));
        h.release(QPointF(90, 50));
        h.settle();
        QCOMPARE(h.store.page()->find(a)->frame.topLeft(), QPointF(40, 0));
        QCOMPARE(h.store.page()->find(b)->frame.topLeft(), QPointF(200, 0));
    }

    void newPageIsFittedOnce()
    {
        Harness h;
        h.open(twoShapes());
        // Content 400 x 100 in 800 x 600: the width decides.
        QVERIFY(close(h.canvas.scale(), 800.0 / 400 * 0.94));
        const QPointF centre = h.canvas.pageToView().map(QPointF(200, 50));
        QVERIFY(close(centre.x(), 400) && close(centre.y(), 300));

        // Later updates of the same page keep the user's viewport.
        h.canvas.setViewport(QPointF(7, 8), 3);
        // A selection change pushes an update of the same page, which must leave the viewport set
        // just above untouched.
        h.store.select(h.id(QStringLiteral("Red")), false);
        h.settle();
        QCOMPARE(h.canvas.scale(), 3.0);
        QCOMPARE(h.canvas.origin(), QPointF(7, 8));

        // Another page is fitted again.
        h.store.duplicatePage();
        h.settle();
        // Only a change of either scale or origin is required, since a refit can coincide with one
        // of them.
        QVERIFY(!close(h.canvas.scale(), 3.0) || h.canvas.origin() != QPointF(7, 8));
    }

    void pageOfAHiddenCanvasIsFittedWhenItGetsASize()
    {
        // A canvas with no size cannot be fitted, so the fit stays pending and the scale stays at
        // 1 until the canvas is resized and shown.
        Harness h(QSize(0, 0));
        h.open(twoShapes(), false);
        QVERIFY(h.canvas.fitPending());
        QCOMPARE(h.canvas.scale(), 1.0);
        // The tab comes forward: the canvas gets its size.
        h.canvas.resize(800, 600);
        h.canvas.show();
        QVERIFY(tq::test::waitUntil([&] { return !h.canvas.fitPending(); }));
        QVERIFY(close(h.canvas.scale(), 800.0 / 400 * 0.94));
    }

    void zoomSerialsAreServedOnce()
    {
        Harness h;
        h.open(twoShapes());
        const double fitted = h.canvas.scale();
        // Each zoom in multiplies the scale by 1.25, so two give the fitted scale times 1.5625;
        // the wait confirms the bridge has served the latest serial.
        h.store.requestZoom(ZoomRequest::ZoomIntent::zoomIn);
        h.settle();
        h.store.requestZoom(ZoomRequest::ZoomIntent::zoomIn);
        h.settle();
        QVERIFY(tq::test::waitUntil([&] { return h.bridge->lastZoomSerial() == h.store.zoomRequest().serial; }));
        QVERIFY(close(h.canvas.scale(), fitted * 1.25 * 1.25));
        // An update that repeats the serial changes nothing.
        h.store.setZoomRequest(h.store.zoomRequest());
        h.bridge->updateCanvas();
        QVERIFY(close(h.canvas.scale(), fitted * 1.25 * 1.25));

        h.store.requestZoom(ZoomRequest::ZoomIntent::actualSize);
        QVERIFY(tq::test::waitUntil([&] { return h.canvas.scale() == 1.0; }));
        // From actual size, a zoom out divides by 1.25, giving 0.8.
        h.store.requestZoom(ZoomRequest::ZoomIntent::zoomOut);
        QVERIFY(tq::test::waitUntil([&] { return close(h.canvas.scale(), 0.8); }));
    }

    // A board made beside a picture is brought into view: the least scroll when it
    // fits at the present scale, a zoom out just far enough when it does not, and
    // nothing when it is already shown.
    void newBoardBesideIsRevealed()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 200, 100), QColor(200, 0, 0), QStringLiteral("Photo"))});
        const QString photo = h.id(QStringLiteral("Photo"));

        // At scale 1 the view ends at x 400: the board at x 240-440 is cut off.
        h.canvas.setViewport(QPointF(-400, -250), 1);
        QVERIFY(!h.canvas.visibleArea().contains(QRectF(240, 0, 200, 100)));
        QVERIFY(h.store.boardBeside(photo, QStringLiteral("vector")));
        h.settle();
        QVERIFY(tq::test::waitUntil([&] { return h.bridge->lastZoomSerial() == h.store.zoomRequest().serial; }));
        QCOMPARE(h.canvas.scale(), 1.0);
        // Scrolled right just far enough to keep a 24-point margin past the board.
        QCOMPARE(h.canvas.origin(), QPointF(440 + 24 - 800, -250));

        // Zoomed in far, the picture and its new board cannot both fit: zoom out.
        h.canvas.setViewport(QPointF(50, 25), 8);
        QVERIFY(h.store.boardBeside(photo, QStringLiteral("drawn")));
        h.settle();
        QVERIFY(tq::test::waitUntil([&] { return h.bridge->lastZoomSerial() == h.store.zoomRequest().serial; }));
        const QRectF wanted = h.store.zoomRequest().area;
        QCOMPARE(wanted.left(), 0.0);
        QVERIFY(h.canvas.scale() < 8);
        QVERIFY(h.canvas.visibleArea().contains(wanted));
        // Just enough: the area fills 94 % of the view along its tighter side.
        QVERIFY(close(h.canvas.scale(), std::min(800 / wanted.width(), 600 / wanted.height()) * 0.94));

        // Everything already in view: the viewport stays as it is.
        h.canvas.setViewport(QPointF(-1000, -1000), 0.25);
        QVERIFY(h.store.boardBeside(photo, QStringLiteral("copy")));
        h.settle();
        QVERIFY(tq::test::waitUntil([&] { return h.bridge->lastZoomSerial() == h.store.zoomRequest().serial; }));
        QCOMPARE(h.canvas.scale(), 0.25);
        QCOMPARE(h.canvas.origin(), QPointF(-1000, -1000));
    }

    void insertedArtboardIsBroughtIntoView()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 200, 100), QColor(200, 0, 0), QStringLiteral("Shape"))});
        h.canvas.setViewport(QPointF(-400, -250), 1);
        // The serial is taken before the insert so the check below can tell that the insert raised
        // a new zoom request.
        const int serial = h.store.zoomRequest().serial;
        h.store.insert(QStringLiteral("artboard"), QStringLiteral("Insert Artboard"));
        h.settle();
        QCOMPARE(h.store.selection().size(), 1);
        const Layer* board = h.store.page()->find(*h.store.selection().begin());
        QVERIFY(board && board->isArtboard);
        // It goes beside the shape, past the view's right edge at x 400.
        QVERIFY(board->frame.left() >= 200);
        QVERIFY(h.store.zoomRequest().serial > serial);
        QVERIFY(tq::test::waitUntil([&] { return h.bridge->lastZoomSerial() == h.store.zoomRequest().serial; }));
        QVERIFY(h.canvas.visibleArea().contains(board->frame));
    }

    void zoomToSelectionOfALineFitsThePage()
    {
        Harness h;
        QPainterPath line;
        line.moveTo(0, 0);
        line.lineTo(100, 0);
        Layer flat(LayerKind::makePath(VectorPath::fromPainterPath(line)));
        flat.name = QStringLiteral("Line");
        // The line's frame has zero height; zooming to it lands on the page fit of 1.88 instead of
        // an unbounded scale.
        flat.frame = QRectF(50, 50, 100, 0);
        QList<Layer> layers = twoShapes();
        layers.append(flat);
        h.open(layers);
        h.canvas.setViewport(QPointF(0, 0), 5);
        h.store.select(h.id(QStringLiteral("Line")), false);
        h.store.requestZoom(ZoomRequest::ZoomIntent::toSelection);
        QVERIFY(tq::test::waitUntil([&] { return h.bridge->lastZoomSerial() == h.store.zoomRequest().serial; }));
        QVERIFY(close(h.canvas.scale(), 800.0 / 400 * 0.94));

        h.store.select(h.id(QStringLiteral("Blue")), false);
        h.store.requestZoom(ZoomRequest::ZoomIntent::toSelection);
        QVERIFY(tq::test::waitUntil([&] { return h.bridge->lastZoomSerial() == h.store.zoomRequest().serial; }));
        // Blue is 100 x 100, so min(800 / 100, 600 / 100) * 0.94 = 5.64: the height decides.
        QVERIFY(close(h.canvas.scale(), 600.0 / 100 * 0.94));
    }

    void selectionAndToolTravelBothWays()
    {
        Harness h;
        h.open(twoShapes());
        h.store.select(h.id(QStringLiteral("Blue")), false);
        h.settle();
        QCOMPARE(h.canvas.selected(), QSet<QString>{h.id(QStringLiteral("Blue"))});

        // A click on a shape selects it in the store, and a click on empty canvas clears the
        // store's selection.
        h.click(QPointF(100, 50));
        QCOMPARE(h.store.selection(), QSet<QString>{h.id(QStringLiteral("Red"))});
        h.click(QPointF(600, 500));
        QVERIFY(h.store.selection().isEmpty());

        h.store.setTool(DocumentStore::Tool::rect);
        h.settle();
        QCOMPARE(h.canvas.tool(), DocumentStore::Tool::rect);
        // A drawn box comes back as a new layer and the select tool.
        const int count = h.store.page()->layerCount();
        // With the rect tool, a drag makes one new layer, and the tool returns to select once the
        // update settles.
        h.drag(QPointF(500, 200), QPointF(560, 260));
        h.settle();
        QCOMPARE(h.store.page()->layerCount(), count + 1);
        QCOMPARE(h.canvas.tool(), DocumentStore::Tool::select);
    }

    void updatesAreCoalescedIntoOne()
    {
        Harness h;
        h.open(twoShapes());
        // The composition counter shows how many updates reached the canvas: two edits and a
        // selection, made before the loop turns, should add exactly one, carrying the last
        // opacity, 0.4.
        const int generation = h.canvas.composedGen();
        h.store.edit({h.id(QStringLiteral("Red"))}, QStringLiteral("One"), std::nullopt, [](Layer& l) { l.opacity = 0.5; });
        h.store.edit({h.id(QStringLiteral("Red"))}, QStringLiteral("Two"), std::nullopt, [](Layer& l) { l.opacity = 0.4; });
        h.store.select(h.id(QStringLiteral("Red")), false);
        // Nothing reaches the canvas until the event loop turns, then all of it at once.
        QCOMPARE(h.canvas.composedGen(), generation);
        h.settle();
        QCOMPARE(h.canvas.composedGen(), generation + 1);
        QCOMPARE(h.canvas.page()->find(h.id(QStringLiteral("Red")))->opacity, 0.4);
    }

    void pendingTextEditIsServedOnce()
    {
        Harness h;
        TextRun run;
        run.string = QStringLiteral("Hello");
        Layer text(LayerKind::makeText(run));
        text.name = QStringLiteral("Words");
        text.frame = QRectF(0, 0, 120, 30);
        h.open({text});
        h.store.setPendingTextEdit(h.id(QStringLiteral("Words")));
        // The pending edit is cleared once the canvas has taken it up for the layer it names.
        QVERIFY(tq::test::waitUntil([&] { return !h.store.pendingTextEdit(); }));

        // A request for a layer the canvas does not have yet stays pending.
        h.store.setPendingTextEdit(QStringLiteral("not-there"));
        // After a settle and a 20 ms wait, an id the canvas lacks must still be pending, not
        // dropped.
        h.settle();
        QTest::qWait(20);
        QCOMPARE(h.store.pendingTextEdit(), std::optional<QString>(QStringLiteral("not-there")));
    }

    void canvasShortcutsChooseTools_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("tool");
        QTest::newRow("select") << "select" << true << int(DocumentStore::Tool::select);
        QTest::newRow("vector") << "vector" << true << int(DocumentStore::Tool::pen);
        QTest::newRow("brush") << "brush" << true << int(DocumentStore::Tool::brush);
        QTest::newRow("erase") << "erase" << true << int(DocumentStore::Tool::erase);
        QTest::newRow("rect") << "insertRect" << true << int(DocumentStore::Tool::rect);
        QTest::newRow("oval") << "insertOval" << true << int(DocumentStore::Tool::oval);
        QTest::newRow("text") << "insertText" << true << int(DocumentStore::Tool::text);
        // group is no tool shortcut: it reports false and leaves the tool at extend, where the
        // test starts.
        QTest::newRow("other") << "group" << false << int(DocumentStore::Tool::extend);
    }

    void canvasShortcutsChooseTools()
    {
        QFETCH(QString, id);
        QFETCH(bool, handled);
        QFETCH(int, tool);
        DocumentStore store;
        // Starting every row from extend lets the last row show that an unhandled id changes
        // nothing.
        store.setTool(DocumentStore::Tool::extend);
        QCOMPARE(CanvasRepresentable::canvasShortcut(store, id), handled);
        QCOMPARE(int(store.tool()), tool);
        if (id == QStringLiteral("brush"))
            QCOMPARE(store.status(), QStringLiteral("Paint on a picture. Escape when you're done."));
    }

    void aToolsPromptEndsWithTheTool_data()
    {
        QTest::addColumn<QString>("enter");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("brush") << "brush" << DocumentStore::brushPrompt();
        QTest::newRow("eraser") << "erase" << DocumentStore::eraserPrompt();
        QTest::newRow("remove") << "remove" << QStringLiteral("Box the thing that should go");
        QTest::newRow("extend") << "extend" << QStringLiteral("Drag a box past the edge");
    }

    void aToolsPromptEndsWithTheTool()
    {
        QFETCH(QString, enter);
        QFETCH(QString, prompt);
        // remove and extend are entered through their begin calls; the other modes through the
        // canvas shortcut, which must report that it handled the id.
        const auto start = [&](DocumentStore& store) {
            if (enter == QLatin1String("remove"))
                store.beginRemove(false);
            else if (enter == QLatin1String("extend"))
                store.beginExtend(false);
            else
                QVERIFY(CanvasRepresentable::canvasShortcut(store, enter));
        };
        DocumentStore store;
        start(store);
        // The status is printed on failure so a wrong prompt shows in the log.
        QVERIFY2(store.status().startsWith(prompt), qPrintable(store.status()));
        // Escape (or any other tool) ends the mode and its prompt.
        store.setTool(DocumentStore::Tool::select);
        QCOMPARE(store.status(), QString());
        // A word said meanwhile is no prompt: it stays.
        start(store);
        // A status set after entering the mode is not the mode's prompt, so leaving the mode must
        // keep it.
        store.setStatus(QStringLiteral("Saved"));
        store.setTool(DocumentStore::Tool::select);
        QCOMPARE(store.status(), QStringLiteral("Saved"));
    }

    void theEraserPromptNamesBothBoxGestures()
    {
        QVERIFY(DocumentStore::eraserPrompt().contains(QStringLiteral("Ctrl-drag")));
        QVERIFY(DocumentStore::eraserPrompt().contains(QStringLiteral("Alt-drag")));
        QVERIFY(DocumentStore::eraserPrompt().endsWith(QStringLiteral("Escape when you're done.")));
    }

    void warpEndStartsANewUndoStep()
    {
        Harness h;
        h.open(twoShapes());
        const QString red = h.id(QStringLiteral("Red"));
        const int before = h.store.undoManager().count();
        // Two skews of the same layer in a row share one undo step; onWarpEnd closes that step, so
        // the next skew opens a second.
        h.canvas.onSkew(red, 10, 0);
        h.canvas.onSkew(red, 20, 0);
        QCOMPARE(h.store.undoManager().count(), before + 1);
        h.canvas.onWarpEnd();
        h.canvas.onSkew(red, 25, 0);
        QCOMPARE(h.store.undoManager().count(), before + 2);
    }
};

TQ_TEST_MAIN(TestCanvasBridge)
#include "tst_canvasbridge.moc"
