/*
 * Drives the canvas with simulated keys, mouse gestures and viewport changes against one picture
 * layer, and checks cropping, pixel selection by box or wand, Remove, and brush and eraser
 * strokes. PictureHarness builds the page, shows the canvas at scale 2 and keeps the picture's id.
 * Each test sets a tool or mode on the store, acts through the harness, and calls settle() so the
 * canvas and store catch up. It then reads back the store's undo text, crop, frame, erase strokes
 * or status, or the rendered pixels through shown(). Page point (100, 100) is picture pixel (0,
 * 0), so on the unrotated picture a page point minus (100, 100) gives the pixel it lands on.
 */
#include "tests/canvas/CanvasFixtures.h"
#include "tests/files/PixelFixtures.h"
#include "tests/support/SignedInService.h"

#include "chat/ChatSession.h"
#include "core/geometry/Compose.h"
#include "core/source/PictureKey.h"

#include <QUndoStack>

#include <algorithm>

using canvasfixtures::Harness;
using pixelfixtures::png;
using pixelfixtures::redPicture;

namespace {

// A harness showing one picture "Pic" of 200 x 100 pixels at (100, 100, 200, 100), with
// a blue square at pixels (50, 25)-(100, 75), and a rectangle beside it, at scale 2.
struct PictureHarness : Harness {
    // Id of the "Pic" layer, read once the store holds the document; every helper and check aimed
    // at the picture goes through it.
    QString pic;

    // The picture is built from PNG bytes keyed by PictureKey::of, so the layer's image key and
    // the bytes handed to adopt() match. configure runs on the layer before the document is
    // adopted, which lets a test lock, hide or rotate the picture from the start; the empty
    // default leaves it as built.
    explicit PictureHarness(const std::function<void(Layer&)>& configure = {})
    {
        const QByteArray bytes = png(redPicture(200, 100, QRect(50, 25, 50, 50)));
        const QString key = PictureKey::of(bytes);
        Layer picture(LayerKind::makeImage(key));
        picture.name = QStringLiteral("Pic");
        picture.frame = QRectF(100, 100, 200, 100);
        if (configure)
            configure(picture);
        const Layer other = windowfixtures::rectangle(QRectF(400, 100, 50, 50), Qt::green, QStringLiteral("Box"));
        // The picture comes first in the page's list and the green Box second; adopt() receives
        // the bytes under the same key the layer names.
        store.adopt(windowfixtures::document({{QStringLiteral("Page 1"), {picture, other}}}), {{key, bytes}});
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        settle();
        // Two view points per unit from the page's corner: page points land on whole view points.
        canvas.setViewport(QPointF(0, 0), 2);
        pic = id(QStringLiteral("Pic"));
    }

    // Looks the layer up again on each call, so a check made after an edit sees the layer the
    // store holds now rather than one read earlier.
    const Layer& picture() const { return *store.page()->find(pic); }

    // Focus is given first because a key click goes to the focused widget; settling afterwards
    // lets the key's effect reach the store before the test reads it.
    void key(Qt::Key key, Qt::KeyboardModifiers mods = {})
    {
        canvas.setFocus();
        QTest::keyClick(&canvas, key, mods);
        settle();
    }

    // Puts the store in crop mode for the picture and waits until the canvas shows a crop frame
    // over the whole picture, 200 x 100 from (0, 0). Crop drafts in the tests are in these same
    // picture pixels.
    void startCrop()
    {
        store.setCroppingID(pic);
        settle();
        QVERIFY(tq::test::waitUntil([&] { return canvas.cropFrame() == QRectF(0, 0, 200, 100); }));
    }

    // Selects the picture before choosing the box or wand pick for it, with choosePixelPick given
    // the same id.
    void enterPixelSelect(DocumentStore::PixelPick pick)
    {
        store.setSelection({pic});
        store.choosePixelPick(pick, pic);
        settle();
    }

    // Renders a frame and reads the pixel under a page point. pageToView gives view points, and
    // the image's device pixel ratio turns them into image pixels, so the check holds on
    // high-density screens. At scale 2, page (250, 180) lands on view (500, 360) before that
    // factor.
    QColor shown(QPointF page)
    {
        const QImage frame = canvas.renderFrame();
        return frame.pixelColor((canvas.pageToView().map(page) * frame.devicePixelRatio()).toPoint());
    }
};

// Checks each coordinate against an absolute tolerance, since the rotated crop's corners come out
// of transforms and match only to rounding.
bool near(QPointF a, QPointF b, double tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

} // namespace

class TestCanvasPixels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Return with no drag still commits: one undo step named Crop Image sets the full crop (0, 0,
    // 1, 1), in fractions of the picture, and leaves the frame where it was.
    void returnWithoutADragKeepsTheWholePicture()
    {
        PictureHarness h;
        h.startCrop();
        h.key(Qt::Key_Return);
        QVERIFY(!h.store.croppingID());
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Crop Image"));
        QCOMPARE(*h.picture().crop, QRectF(0, 0, 1, 1));
        QCOMPARE(h.picture().frame, QRectF(100, 100, 200, 100));
    }

    // The drag changes only the draft; Escape leaves crop mode with no undo step and no crop on
    // the layer.
    void escapeCancelsTheCrop()
    {
        PictureHarness h;
        h.startCrop();
        h.drag(QPointF(300, 150), QPointF(250, 150));
        h.key(Qt::Key_Escape);
        QVERIFY(!h.store.croppingID());
        QVERIFY(!h.store.undoManager().canUndo());
        QVERIFY(!h.picture().crop);
    }

    // The picture spans page x 100 to 300. The first drag moves the left edge from picture x 0 to
    // 100. The second takes the right edge from 200 to 40, past the left edge, and the rectangle
    // flips so that the old left edge at 100 becomes its right. The committed crop starts 40 / 200
    // = 0.2 across and is 60 / 200 = 0.3 wide, and the frame moves to page x 100 + 40 = 140 with
    // width 60.
    void handleFlipsPastTheOppositeEdge()
    {
        PictureHarness h;
        h.startCrop();
        h.drag(QPointF(100, 150), QPointF(200, 150)); // w: the left edge to x = 100 of the picture
        QCOMPARE(h.canvas.cropDraft(), QRectF(100, 0, 100, 100));
        h.drag(QPointF(300, 150), QPointF(140, 150)); // e: past the left edge by 60 units
        QCOMPARE(h.canvas.cropDraft(), QRectF(40, 0, 60, 100));
        h.key(Qt::Key_Return);
        QCOMPARE(*h.picture().crop, QRectF(0.2, 0, 0.3, 1));
        QCOMPARE(h.picture().frame, QRectF(140, 100, 60, 100));
    }

    // At scale 2 the 8-view-point minimum is 4 picture pixels, and checking minimum > 1 makes sure
    // the 1-unit drag lands under it. Dragging the right edge from page 300 to 101 puts it at
    // picture x 1, yet the draft keeps its left at 0 and its width at 4.
    void handleKeepsTheMinimumSide()
    {
        PictureHarness h;
        h.startCrop();
        const double minimum = 8 / h.canvas.scale();
        QVERIFY(minimum > 1);
        // The right edge dragged to one unit right of the left edge: the side stays 8 view points.
        h.drag(QPointF(300, 150), QPointF(101, 150));
        QVERIFY(std::abs(h.canvas.cropDraft().left()) < 1e-9);
        QVERIFY(std::abs(h.canvas.cropDraft().width() - minimum) < 1e-9);
    }

    // The first drag pulls the north-west corner from page (100, 100) to (150, 130), which is
    // picture (50, 30). The second drag is pressed inside the draft and shifts it by (-150, -70),
    // which would put its corner at (-100, -40). It is clamped to (0, 0) and keeps its 150 x 70
    // size, so committing leaves the frame's corner at page (100, 100).
    void movedRectangleIsPinnedToTheFrame()
    {
        PictureHarness h;
        h.startCrop();
        h.drag(QPointF(100, 100), QPointF(150, 130)); // nw: (50, 30) to (200, 100)
        QCOMPARE(h.canvas.cropDraft(), QRectF(50, 30, 150, 70));
        h.drag(QPointF(250, 170), QPointF(100, 100)); // moved far up and left
        QCOMPARE(h.canvas.cropDraft(), QRectF(0, 0, 150, 70));
        h.key(Qt::Key_Return);
        QCOMPARE(h.picture().crop->topLeft(), QPointF(0, 0));
        QCOMPARE(h.picture().frame, QRectF(100, 100, 150, 70));
    }

    // With the picture turned 30 degrees, the layer's Compose::transform maps picture pixels to
    // page points. The north-west handle is dragged from picture (0, 0) to about (40, 20), and the
    // draft's four corners are recorded on the page. After Return, the new frame mapped through
    // the new transform must put its corners on those same page points, so the crop trims the
    // picture without moving what stays on screen.
    void rotatedCropKeepsTheOverlaysArea()
    {
        PictureHarness h([](Layer& layer) { layer.rotation = 30; });
        h.startCrop();
        const QTransform before = Compose::transform(h.picture());
        const QPointF nw = before.map(QPointF(0, 0));
        const QPointF to = before.map(QPointF(40, 20));
        h.drag(nw, to);
        const QRectF draft = h.canvas.cropDraft();
        // The pointer moves in whole view points, so the draft's corner is only within half a unit
        // of (40, 20).
        QVERIFY(std::abs(draft.left() - 40) < 0.5 && std::abs(draft.top() - 20) < 0.5);
        const QPolygonF overlay = before.map(QPolygonF(draft));
        h.key(Qt::Key_Return);
        const Layer& after = h.picture();
        const QPolygonF frameNow = Compose::transform(after).map(QPolygonF(QRectF(QPointF(0, 0), after.frame.size())));
        // Both polygons come from rectangles and list corners in the same order, so index i pairs
        // the same corner; the fifth, closing point is not compared.
        for (int i = 0; i < 4; ++i)
            QVERIFY2(near(overlay.at(i), frameNow.at(i), 1e-6), qPrintable(QStringLiteral("corner %1").arg(i)));
    }

    // Page (120, 110) to (160, 150) is picture (20, 10) to (60, 50). The canvas draft and the
    // store's pixelSelectRect both hold that box, and a click elsewhere on the picture clears
    // both.
    void boxClickClearsWithoutAReport()
    {
        PictureHarness h;
        h.enterPixelSelect(DocumentStore::PixelPick::box);
        h.drag(QPointF(120, 110), QPointF(160, 150));
        QCOMPARE(h.canvas.pixelDraft(), std::optional<QRectF>(QRectF(20, 10, 40, 40)));
        QCOMPARE(h.store.pixelSelectRect(), std::optional<QRectF>(QRectF(20, 10, 40, 40)));
        h.click(QPointF(200, 150));
        QVERIFY(!h.canvas.pixelDraft());
        QVERIFY(!h.store.pixelSelectRect());
        // Delete now erases nothing and keeps the picture.
        h.key(Qt::Key_Delete);
        QVERIFY(h.store.page()->contains(h.pic));
        QVERIFY(h.picture().eraseStrokes.isEmpty());
    }

    // The first Delete turns the box into one erase stroke with the same rect and uses the box up.
    // A second Delete, from the key or from deleteSelection, adds no stroke and does not delete
    // the picture instead. Page (140, 130) is picture (40, 30), which was red before and lies
    // inside the erased box.
    void deleteErasesTheBoxOnce()
    {
        PictureHarness h;
        h.enterPixelSelect(DocumentStore::PixelPick::box);
        h.drag(QPointF(120, 110), QPointF(160, 150));
        h.key(Qt::Key_Delete);
        QCOMPARE(h.picture().eraseStrokes.size(), 1);
        QCOMPARE(h.picture().eraseStrokes.first().rect, QRectF(20, 10, 40, 40));
        // Neither the canvas nor the menu's Delete erases it again.
        h.key(Qt::Key_Delete);
        h.store.deleteSelection();
        QCOMPARE(h.picture().eraseStrokes.size(), 1);
        QVERIFY(h.store.page()->contains(h.pic));
        QVERIFY(h.shown(QPointF(140, 130)) != QColor(255, 0, 0));
    }

    // Remove run on the box of pixel selection uses it up: the canvas stops showing it,
    // and Delete then erases nothing from the new picture. A wand outline made on the
    // old picture goes the same way.
    void removeUsesUpTheShownSelection_data()
    {
        // false runs a single Remove on a box; true then adds a wand outline and a second Remove.
        QTest::addColumn<bool>("wand");
        QTest::newRow("box") << false;
        QTest::newRow("wand") << true;
    }

    void removeUsesUpTheShownSelection()
    {
        QFETCH(bool, wand);
        // Remove goes through a service, so signedInService's fake HTTP server is started before
        // the harness and, declared first, is destroyed after it.
        const std::unique_ptr<tq::test::FakeHttpServer> service = tq::test::signedInService();
        PictureHarness h;
        h.enterPixelSelect(DocumentStore::PixelPick::box);
        // Page (140, 115) to (210, 185) is picture (40, 15) to (110, 85), a box around the blue
        // square.
        h.drag(QPointF(140, 115), QPointF(210, 185));
        QVERIFY(h.canvas.pixelDraft());
        h.store.beginRemove(false);
        if (wand) {
            // Another box, dragged with Remove armed, while the wand's outline is shown. The
            // outline is made once the first remove has ended, on the picture it made.
            QVERIFY(tq::test::waitUntil([&] { return h.store.undoManager().count() == 1; }));
            h.store.choosePixelPick(DocumentStore::PixelPick::wand, h.pic);
            h.settle();
            // Page (120, 120) is picture (20, 20), on the red, so the wand outlines a region of
            // the new picture.
            h.click(QPointF(120, 120));
            QVERIFY(h.canvas.pixelRings());
            h.store.beginRemove(false);
            h.settle();
            h.drag(QPointF(230, 115), QPointF(260, 140));
        }
        // Both removes of the wand's case have ended, not just the first.
        const qsizetype removes = wand ? 2 : 1;
        // A Remove has ended when its chat message carries an activity and is no longer running.
        // Counting such messages waits for every Remove of the row, since in the wand row the
        // second one ends after the first.
        QVERIFY(tq::test::waitUntil([&] {
            const QList<ChatMessage>& messages = h.store.chat().messages();
            return std::count_if(messages.begin(), messages.end(), [](const ChatMessage& m) { return m.activity && !m.running; })
                == removes;
        }));
        // After the last Remove, neither the box draft nor the wand rings remain. With the select
        // tool, Delete then leaves the new picture with no erase strokes and still on the page.
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Remove"));
        h.settle();
        QVERIFY(!h.canvas.pixelDraft());
        QVERIFY(!h.canvas.pixelRings());
        h.store.setTool(DocumentStore::Tool::select);
        h.key(Qt::Key_Delete);
        QVERIFY(h.picture().eraseStrokes.isEmpty());
        QVERIFY(h.store.page()->contains(h.pic));
    }

    // Page (170, 150) is picture (70, 50), inside the blue square at (50, 25) to (100, 75), while
    // the release at picture (180, 90) is on red. The rings bound exactly that square and the
    // picked colour is blue, so the wand samples the press point. Delete then erases that colour
    // as one step named Erase Color.
    void wandUsesThePressPoint()
    {
        PictureHarness h;
        h.enterPixelSelect(DocumentStore::PixelPick::wand);
        // Pressed on the blue square, let go on the red.
        h.drag(QPointF(170, 150), QPointF(280, 190));
        const std::optional<QList<QPolygonF>> rings = h.canvas.pixelRings();
        QVERIFY(rings);
        QCOMPARE(rings->first().boundingRect(), QRectF(50, 25, 50, 50));
        QCOMPARE(h.store.wandColor()->hex, QStringLiteral("#0000ff"));
        h.key(Qt::Key_Delete);
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Erase Color"));
        QCOMPARE(h.store.status(), QStringLiteral("Erased that color"));
    }

    // Remove armed while the picture is in pixel selection with the wand: the drag is
    // Remove's box, not a wand click.
    void removeBoxOnAPictureInPixelSelection()
    {
        const std::unique_ptr<tq::test::FakeHttpServer> service = tq::test::signedInService();
        PictureHarness h;
        h.enterPixelSelect(DocumentStore::PixelPick::wand);
        // Key of the image before Remove; Remove replaces the picture's image, so the key must
        // differ afterwards.
        const QString before = h.picture().kind.imageKey;
        h.store.beginRemove(false);
        h.settle();
        QCOMPARE(h.store.tool(), DocumentStore::Tool::remove);
        // Round the blue square, on red: the fill comes from the red around it.
        h.drag(QPointF(140, 115), QPointF(210, 185));
        // Remove's tool took the drag, so no wand colour was picked and no rings were drawn.
        QVERIFY(!h.store.wandColor());
        QVERIFY(!h.canvas.pixelRings());
        // Polls until Remove's undo step is on the stack, since the removal ends some time after
        // the release.
        QVERIFY(tq::test::waitUntil([&] { return h.store.undoManager().undoText() == QStringLiteral("Remove"); }));
        QVERIFY(h.picture().kind.imageKey != before);
        h.settle();
        // Page (175, 150) is picture (75, 50), the blue square's centre; matching red within 12
        // shows the blue is gone.
        QVERIFY(canvasfixtures::near(h.shown(QPointF(175, 150)), QColor(255, 0, 0), 12));
    }

    void wandOnAnEmptySpot()
    {
        PictureHarness h;
        h.enterPixelSelect(DocumentStore::PixelPick::wand);
        // Page (40, 40) lies outside the picture's frame, which starts at (100, 100), so the wand
        // finds nothing and says so in the status.
        h.click(QPointF(40, 40));
        QVERIFY(!h.canvas.pixelRings());
        QCOMPARE(h.store.status(), QStringLiteral("Nothing to select there"));
    }

    // Green brush, radius 6. Page (250, 180) is picture (150, 80), red before the stroke. The
    // press and two moves make three stroke points, and the spot shows green while the button is
    // still down. The move to page y 230 leaves the picture, whose bottom edge is at 200. The
    // release adds one stroke whose first point is the press at page (210, 180), stored as picture
    // (110, 80).
    void liveStrokeShowsDuringTheDrag()
    {
        PictureHarness h;
        h.store.setBrushColor(Color{0, 1, 0, 1});
        h.store.setBrushRadius(6);
        h.store.setTool(DocumentStore::Tool::brush);
        h.settle();
        QVERIFY(h.shown(QPointF(250, 180)) == QColor(255, 0, 0));
        h.press(QPointF(210, 180));
        h.move(QPointF(230, 180));
        h.move(QPointF(260, 180));
        QCOMPARE(h.canvas.strokePoints()->size(), 3);
        QVERIFY(canvasfixtures::near(h.shown(QPointF(250, 180)), QColor(0, 255, 0)));
        // Outside the picture the brush paints nothing.
        h.move(QPointF(260, 230));
        QVERIFY(!canvasfixtures::near(h.shown(QPointF(260, 226)), QColor(0, 255, 0)));
        h.release(QPointF(260, 230));
        h.settle();
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Brush"));
        QCOMPARE(h.picture().eraseStrokes.size(), 1);
        QCOMPARE(h.picture().eraseStrokes.first().points.first(), QPointF(110, 80));
        QVERIFY(canvasfixtures::near(h.shown(QPointF(250, 180)), QColor(0, 255, 0)));
    }

    // The running stroke is as wide as the finished one at every zoom: its radius is in the
    // picture's pixels (here page units), so on screen it grows and shrinks with the view.
    void liveStrokeWidthFollowsTheZoom_data()
    {
        // Each tool runs at three zooms; the 400% row also moves the view's origin to (150, 100).
        QTest::addColumn<bool>("brush");
        QTest::addColumn<QPointF>("origin");
        QTest::addColumn<double>("scale");
        for (const bool brush : {true, false}) {
            const char* tool = brush ? "brush" : "eraser";
            QTest::addRow("%s at 50%%", tool) << brush << QPointF(0, 0) << 0.5;
            QTest::addRow("%s at 200%%", tool) << brush << QPointF(0, 0) << 2.0;
            QTest::addRow("%s at 400%%", tool) << brush << QPointF(150, 100) << 4.0;
        }
    }
    // With softness 0 and radius 10, points 6 units off the line must be painted and points 16
    // units off must stay pure red. The line at page y 150 is picture y 50, and x 250 is picture x
    // 150, right of the blue square, so every sample starts out red. For the brush, painted means
    // green within 40; for the eraser, anything but pure red.
    void liveStrokeWidthFollowsTheZoom()
    {
        QFETCH(bool, brush);
        QFETCH(QPointF, origin);
        QFETCH(double, scale);
        PictureHarness h;
        const double radius = 10;
        if (brush) {
            h.store.setBrushColor(Color{0, 1, 0, 1});
            h.store.setBrushRadius(radius);
            h.store.setBrushSoftness(0);
        } else {
            h.store.setEraseRadius(radius);
            h.store.setEraseSoftness(0);
        }
        h.store.setTool(brush ? DocumentStore::Tool::brush : DocumentStore::Tool::erase);
        h.canvas.setViewport(origin, scale);
        h.settle();
        // A stroke along y = 150 on the red part of the picture, held while it is sampled.
        h.press(QPointF(220, 150));
        h.move(QPointF(250, 150));
        h.move(QPointF(280, 150));
        QVERIFY(h.canvas.strokePoints());
        const auto painted = [&](QPointF page) {
            const QColor shown = h.shown(page);
            return brush ? canvasfixtures::near(shown, QColor(0, 255, 0), 40) : shown != QColor(255, 0, 0);
        };
        for (const double offset : {-0.6 * radius, 0.0, 0.6 * radius})
            QVERIFY2(painted(QPointF(250, 150 + offset)), qPrintable(QStringLiteral("%1 off the line").arg(offset)));
        for (const double offset : {-1.6 * radius, 1.6 * radius}) {
            QVERIFY2(h.shown(QPointF(250, 150 + offset)) == QColor(255, 0, 0),
                     qPrintable(QStringLiteral("%1 off the line").arg(offset)));
        }
        h.release(QPointF(280, 150));
        h.settle();
    }

    // Page (120, 120) to (140, 120) is picture (20, 20) to (40, 20), on red. The midpoint stops
    // showing red while the button is down, and the release records an Erase step.
    void eraserStrokeRevealsWhatIsBelow()
    {
        PictureHarness h;
        h.store.setTool(DocumentStore::Tool::erase);
        h.settle();
        h.press(QPointF(120, 120));
        h.move(QPointF(140, 120));
        QVERIFY(h.shown(QPointF(130, 120)) != QColor(255, 0, 0));
        h.release(QPointF(140, 120));
        h.settle();
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Erase"));
    }

    void altRectangleOfTheEraser_data()
    {
        // Alt-drag, or Ctrl-drag where the window manager takes Alt-drag for itself.
        QTest::addColumn<Qt::KeyboardModifier>("modifier");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<int>("strokes");
        for (const auto& [name, modifier] : {std::pair{"Alt", Qt::AltModifier}, std::pair{"Ctrl", Qt::ControlModifier}}) {
            // From page (150, 150), a drag to (150.5, 150.5) makes a box under one pixel each way,
            // which adds no stroke; a drag to (180, 170) makes a 30 x 20 box and one stroke.
            QTest::addRow("%s, under 1 x 1", name) << modifier << QPointF(150.5, 150.5) << 0;
            QTest::addRow("%s, a box", name) << modifier << QPointF(180, 170) << 1;
        }
    }

    // With the modifier held, the eraser drags a rectangle rather than a stroke; a real box
    // becomes one Rect-shaped erase stroke named Erase Area.
    void altRectangleOfTheEraser()
    {
        QFETCH(Qt::KeyboardModifier, modifier);
        QFETCH(QPointF, to);
        QFETCH(int, strokes);
        PictureHarness h;
        h.store.setTool(DocumentStore::Tool::erase);
        h.settle();
        h.drag(QPointF(150, 150), to, modifier);
        h.settle();
        QCOMPARE(h.picture().eraseStrokes.size(), strokes);
        if (strokes) {
            QCOMPARE(h.picture().eraseStrokes.first().shape, EraseStroke::Shape::Rect);
            QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Erase Area"));
        }
    }

    void eraserRectangleIsDrawnInRed()
    {
        PictureHarness h;
        h.store.setTool(DocumentStore::Tool::erase);
        h.settle();
        // The box reaches past the picture, so its right edge lies on the bare canvas.
        h.press(QPointF(150, 150), Qt::ControlModifier);
        h.move(QPointF(350, 250), Qt::ControlModifier);
        const QImage frame = h.canvas.renderFrame();
        // Along the box's right edge (one view point wide, dashed) some pixel of each
        // short stretch is red, none is the accent.
        const QColor highlight = h.canvas.palette().color(QPalette::Highlight);
        int red = 0;
        int accent = 0;
        // Rows 160 to 240 at page x 350 give 81 rows with five image pixels across each. A pixel
        // counts as red when red beats both green and blue by more than 80. More than 30 red hits
        // leaves room for the dash gaps, and no sample may match the highlight colour within 30.
        for (double y = 160; y <= 240; y += 1) {
            const QPoint at = (h.canvas.pageToView().map(QPointF(350, y)) * frame.devicePixelRatio()).toPoint();
            for (int dx = -2; dx <= 2; ++dx) {
                const QColor c = frame.pixelColor(at + QPoint(dx, 0));
                red += c.red() - c.green() > 80 && c.red() - c.blue() > 80 ? 1 : 0;
                accent += canvasfixtures::near(c, highlight, 30) ? 1 : 0;
            }
        }
        QVERIFY2(red > 30, qPrintable(QString::number(red)));
        QCOMPARE(accent, 0);
        // Released only after sampling, so the frame checked is the one drawn during the drag.
        h.release(QPointF(350, 250), Qt::ControlModifier);
    }

    // Page (110, 110) to (150, 150) is picture (10, 10) to (50, 50). Page (130, 130) sits inside
    // and must render unchanged. The bottom edge runs along page y 150, and two neighbouring
    // points are tried because a dash gap may fall on either.
    void pixelBoxIsOutlinedNotFilled()
    {
        PictureHarness h;
        h.enterPixelSelect(DocumentStore::PixelPick::box);
        const QColor before = h.shown(QPointF(130, 130));
        h.drag(QPointF(110, 110), QPointF(150, 150));
        h.settle();
        QVERIFY(h.canvas.pixelDraft());
        // Inside the box the picture shows as it is; the dashed edge is drawn.
        QCOMPARE(h.shown(QPointF(130, 130)), before);
        QVERIFY(h.shown(QPointF(130, 150)) != before || h.shown(QPointF(131, 150)) != before);
    }

    void lockedOrHiddenPictureStartsNoStroke_data()
    {
        // The tool is kept in an int column and cast back to the enum in the test.
        QTest::addColumn<int>("tool");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("selected");
        for (const auto& [name, tool] : {std::pair{"brush", DocumentStore::Tool::brush}, std::pair{"eraser", DocumentStore::Tool::erase}}) {
            QTest::addRow("%s on a locked picture", name) << int(tool) << true << false;
            QTest::addRow("%s on a locked selected picture", name) << int(tool) << true << true;
            QTest::addRow("%s with a hidden picture selected", name) << int(tool) << false << true;
        }
    }

    // The configure lambda sets both locked and visible from the locked column. So the locked rows
    // are visible and locked, and the unlocked row is a hidden picture. In every row the press and
    // move start no stroke, the status asks for a picture, and the release leaves no stroke and no
    // undo step.
    void lockedOrHiddenPictureStartsNoStroke()
    {
        QFETCH(int, tool);
        QFETCH(bool, locked);
        QFETCH(bool, selected);
        PictureHarness h([&](Layer& layer) {
            layer.locked = locked;
            layer.visible = locked;
        });
        h.store.setSelection(selected ? QSet<QString>{h.pic} : QSet<QString>{});
        h.store.setTool(DocumentStore::Tool(tool));
        h.settle();
        h.press(QPointF(150, 150));
        h.move(QPointF(200, 160));
        QVERIFY(!h.canvas.strokePoints());
        QCOMPARE(h.store.status(),
                 QStringLiteral("Brush paints on a picture. Click one first, or use Vector to draw a shape."));
        h.release(QPointF(200, 160));
        h.settle();
        QVERIFY(h.picture().eraseStrokes.isEmpty());
        QVERIFY(!h.store.undoManager().canUndo());
    }

    // Double-clicking the selected picture enters pixel selection, and QTRY_COMPARE polls until
    // the canvas reports the picture's id. The crosshair must show with no pointer move, and
    // Escape leaves the mode and brings back the arrow.
    void doubleClickShowsTheCrosshairAtOnce()
    {
        PictureHarness h;
        h.store.setSelection({h.pic});
        h.settle();
        QCOMPARE(h.canvas.cursor().shape(), Qt::ArrowCursor);
        h.doubleClick(QPointF(150, 150));
        h.settle();
        QTRY_COMPARE(h.canvas.pixelSelectID(), std::optional<QString>(h.pic));
        // No pointer move since: the mode's crosshair shows all the same.
        QCOMPARE(h.canvas.cursor().shape(), Qt::CrossCursor);
        h.key(Qt::Key_Escape);
        QVERIFY(!h.canvas.pixelSelectID());
        QCOMPARE(h.canvas.cursor().shape(), Qt::ArrowCursor);
    }

    // Page (350, 60) is off both layers. With nothing selected, the eraser click leaves the status
    // as the tool set it, whereas the brush in brushMissSays writes its prompt.
    void eraserOnEmptyCanvasSaysNothing()
    {
        PictureHarness h;
        h.store.setSelection({});
        h.store.setTool(DocumentStore::Tool::erase);
        h.settle();
        const QString prompt = h.store.status();
        h.click(QPointF(350, 60));
        QCOMPARE(h.store.status(), prompt);
    }

    void longStrokePreviewMatchesTheStrokeDrawnWhole_data()
    {
        QTest::addColumn<int>("tool");
        QTest::newRow("brush") << int(DocumentStore::Tool::brush);
        QTest::newRow("eraser") << int(DocumentStore::Tool::erase);
    }

    void longStrokePreviewMatchesTheStrokeDrawnWhole()
    {
        // The preview adds each step's piece to what it drew before; at the end it shows
        // what the whole stroke drawn at once shows.
        QFETCH(int, tool);
        PictureHarness h;
        h.store.setSelection({h.pic});
        h.store.setBrushRadius(6);
        h.store.setBrushSoftness(0.5);
        h.store.setEraseRadius(6);
        h.store.setEraseSoftness(0.5);
        h.store.setTool(DocumentStore::Tool(tool));
        h.settle();
        // The path has 61 points: x runs from 110 to 290 in steps of 3 and y swings up to 30
        // either side of 150.
        QList<QPointF> path;
        for (int i = 0; i <= 60; ++i)
            path << QPointF(110 + i * 3, 150 + 30 * std::sin(i / 6.0));
        const QImage before = h.canvas.renderFrame();
        h.press(path.first());
        // A frame is rendered after every move, so the preview grows one piece at a time, as it
        // would on screen.
        for (const QPointF& p : path.mid(1)) {
            h.move(p);
            h.canvas.renderFrame();
        }
        const QImage live = h.canvas.renderFrame();
        // The same stroke drawn whole: a view moved away and back makes the preview
        // draw it again from all its points at once.
        const QPointF origin = h.canvas.origin();
        h.canvas.setViewport(origin + QPointF(1, 0), h.canvas.scale());
        h.canvas.renderFrame();
        h.canvas.setViewport(origin, h.canvas.scale());
        const QImage whole = h.canvas.renderFrame();
        h.release(path.last());
        h.settle();
        QCOMPARE(h.picture().eraseStrokes.size(), 1);
        int differing = 0;
        int stroked = 0;
        int checked = 0;
        // Sampled every 2 image pixels. stroked must exceed a tenth of the samples, so the stroke
        // really lies in the region, while live and whole must agree within 2 on every sample.
        for (int y = 190; y < 380; y += 2) {
            for (int x = 210; x < 600; x += 2) {
                ++checked;
                if (!canvasfixtures::near(live.pixelColor(x, y), whole.pixelColor(x, y), 2))
                    ++differing;
                if (!canvasfixtures::near(before.pixelColor(x, y), whole.pixelColor(x, y), 24))
                    ++stroked;
            }
        }
        QVERIFY2(stroked * 10 > checked, qPrintable(QStringLiteral("%1 of %2").arg(stroked).arg(checked)));
        QCOMPARE(differing, 0);    }

    // A locked picture takes neither a brush drag nor an Alt eraser box: it gets no stroke and no
    // undo step.
    void lockedPictureIsLeftAlone()
    {
        PictureHarness h([](Layer& layer) { layer.locked = true; });
        h.store.setTool(DocumentStore::Tool::brush);
        h.settle();
        h.drag(QPointF(150, 150), QPointF(200, 150));
        h.store.setTool(DocumentStore::Tool::erase);
        h.settle();
        h.drag(QPointF(150, 150), QPointF(200, 170), Qt::AltModifier);
        h.settle();
        QVERIFY(h.picture().eraseStrokes.isEmpty());
        QVERIFY(!h.store.undoManager().canUndo());
    }

    // With nothing selected and a click off the picture, the brush writes its prompt in the
    // status, unlike the eraser.
    void brushMissSays()
    {
        PictureHarness h;
        h.store.setSelection({});
        h.store.setTool(DocumentStore::Tool::brush);
        h.settle();
        h.click(QPointF(350, 60));
        QCOMPARE(h.store.status(),
                 QStringLiteral("Brush paints on a picture. Click one first, or use Vector to draw a shape."));
    }
};

TQ_TEST_MAIN(TestCanvasPixels)
#include "tst_canvaspixels.moc"
