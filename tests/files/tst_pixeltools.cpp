/*
 * Checks pixel erasing and painting on a 100 x 50 picture layer: box, oval and freehand erasing,
 * brush painting, the trim that follows an erase reaching an edge, restoring erased pixels, brush
 * and eraser settings read from stored defaults, and locked or hidden pictures refusing every
 * pixel tool. Each slot builds a fresh fixture through pictureStore with layer id "pic". init
 * clears the stored defaults before each slot, so settings written by one test do not reach
 * another. Erase coordinates are frame-local units, one per pixel here, and the tests read
 * strokes, frame, crop and undo steps back from the layer and store.
 */
#include "tests/support/TestSupport.h"

#include "document/DocumentStore.h"
#include "platform/Defaults.h"
#include "tests/files/PixelFixtures.h"

#include <QUndoStack>

using pixelfixtures::pictureStore;
using pixelfixtures::redPicture;

namespace {

// A picture of 100 x 50 pixels in a frame of 100 x 50 units at (10, 20).
const QRectF frame(10, 20, 100, 50);

// Wraps a layer in a group that carries the lock and visibility flags, so the picture itself stays
// unlocked and visible and only the group makes it untouchable.
Layer groupOf(Layer child, bool locked, bool hidden)
{
    Layer group(LayerKind::makeGroup({child}), QStringLiteral("group"));
    // The group frame is large enough to hold the picture frame at (10, 20, 100, 50).
    group.frame = QRectF(0, 0, 200, 200);
    group.locked = locked;
    // Visibility is stored as "visible", so "hidden" is inverted here.
    group.visible = !hidden;
    return group;
}

} // namespace

class TestPixelTools : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Clears the stored defaults before each slot, because brush and eraser settings are read from
    // them and settingsFallBack writes bad values into them.
    void init() { tq::test::clearDefaults(); }

    void boxSize_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<bool>("erases");
        // A box one unit thin in either direction is below the minimum and erases nothing.
        QTest::newRow("1 x 50") << QRectF(40, 10, 1, 30) << false;
        QTest::newRow("50 x 1") << QRectF(40, 10, 30, 1) << false;
        QTest::newRow("2 x 2") << QRectF(40, 10, 2, 2) << true;
        // A box dragged backwards has negative sizes; it is normalised to (45, 25, 5, 5) before
        // erasing.
        QTest::newRow("dragged backwards") << QRectF(50, 30, -5, -5) << true;
    }

    void boxSize()
    {
        QFETCH(QRectF, box);
        QFETCH(bool, erases);
        auto [store, key] = pictureStore(redPicture(100, 50), frame);
        store->eraseRect(QStringLiteral("pic"), box);
        const QList<EraseStroke> strokes = store->page()->find(QStringLiteral("pic"))->eraseStrokes;
        QCOMPARE(strokes.size(), erases ? 1 : 0);
        if (erases) {
            // The stroke stores the normalised box, so callers may pass boxes dragged in any
            // direction.
            QCOMPARE(strokes.first(), EraseStroke::ofRect(box.normalized()));
            QCOMPARE(store->undoManager().undoText(), QStringLiteral("Erase Area"));
        }
        // None of these boxes reaches an edge of the picture, so the frame never trims.
        QCOMPARE(store->page()->find(QStringLiteral("pic"))->frame, frame);
    }

    void leftStripTrimsAndShiftsStrokes()
    {
        auto fixture = pictureStore(redPicture(100, 50), frame);
        DocumentStore& store = *fixture.store;
        // A freehand point is erased first, to check that the later trim shifts existing strokes
        // as well.
        store.erase(QStringLiteral("pic"), {QPointF(60, 25)});
        // The box covers the left 30 of the 100 columns, so the left strip is gone and the picture
        // trims.
        store.eraseRect(QStringLiteral("pic"), QRectF(0, 0, 30, 50));

        const Layer& layer = fixture.layer();
        // The frame's x moves by 30, from 10 to 40, and its width shrinks from 100 to 70; y and
        // height stay the same.
        QCOMPARE(layer.frame, QRectF(40, 20, 70, 50));
        QVERIFY(layer.crop);
        // The crop keeps the right part of the picture: x = 30 / 100 = 0.3 and width 0.7.
        QCOMPARE(*layer.crop, QRectF(0.3, 0, 0.7, 1));
        QCOMPARE(layer.eraseStrokes.size(), 2);
        // Strokes are frame-local, so the trim shifts them left by 30: (60, 25) becomes (30, 25).
        QCOMPARE(layer.eraseStrokes.at(0).points, QList<QPointF>{QPointF(30, 25)});
        // The box that caused the trim now lies wholly left of the new frame, at x -30.
        QCOMPARE(layer.eraseStrokes.at(1).rect, QRectF(-30, 0, 30, 50));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Erase Area"));

        // The erase and its trim are one step: one undo takes both back.
        QCOMPARE(store.undoManager().count(), 2);
        // Undoing the second step brings back the frame, the crop and the unshifted freehand
        // stroke all at once.
        store.undo();
        QCOMPARE(fixture.layer().frame, frame);
        QVERIFY(!fixture.layer().crop);
        QCOMPARE(fixture.layer().eraseStrokes.size(), 1);
        QCOMPARE(fixture.layer().eraseStrokes.at(0).points, QList<QPointF>{QPointF(60, 25)});
    }

    void holeInTheMiddleDoesNotTrim()
    {
        auto fixture = pictureStore(redPicture(100, 50), frame);
        // A box inside the picture on all four sides makes a hole, which never trims.
        fixture.store->eraseRect(QStringLiteral("pic"), QRectF(40, 20, 20, 10));
        QCOMPARE(fixture.layer().frame, frame);
        QVERIFY(!fixture.layer().crop);
        QCOMPARE(fixture.layer().eraseStrokes.size(), 1);
    }

    void ovalErase_data()
    {
        QTest::addColumn<QRectF>("oval");
        QTest::addColumn<QString>("undoName");
        QTest::addColumn<double>("minWidth");
        QTest::addColumn<double>("maxWidth");
        // The oval lies inside the picture, so the frame width stays 100; minimum and maximum are
        // both 100.
        QTest::newRow("inside") << QRectF(30, 10, 20, 20) << QStringLiteral("Erase Oval") << 100.0 << 100.0;
        // An oval over the whole right part, its left end at x = 60: what is left ends
        // between 60 and 63 units (the oval curves away from x = 60 above and below the
        // middle row), and the erase keeps its own name through the trim.
        QTest::newRow("right end") << QRectF(60, -200, 400, 450) << QStringLiteral("Erase Oval") << 60.0 << 63.0;
    }

    void ovalErase()
    {
        QFETCH(QRectF, oval);
        QFETCH(QString, undoName);
        QFETCH(double, minWidth);
        QFETCH(double, maxWidth);
        auto fixture = pictureStore(redPicture(100, 50), frame);
        // An oval is erased as a polygon; the undo name stays "Erase Oval" even when a trim
        // happens in the same step.
        fixture.store->eraseOval(QStringLiteral("pic"), oval);
        QCOMPARE(fixture.store->undoManager().undoText(), undoName);
        QCOMPARE(fixture.store->undoManager().count(), 1);
        const QRectF now = fixture.layer().frame;
        // Only the right end is erased, so the trim keeps the left edge and the height.
        QCOMPARE(now.topLeft(), frame.topLeft());
        QCOMPARE(now.height(), frame.height());
        QVERIFY2(now.width() >= minWidth && now.width() <= maxWidth, qPrintable(QString::number(now.width())));
        const EraseStroke& stroke = fixture.layer().eraseStrokes.first();
        QCOMPARE(stroke.shape, EraseStroke::Shape::Polygon);
        QCOMPARE(stroke.rings.size(), 1);
        // The oval polygon is a single ring of 72 points.
        QCOMPARE(stroke.rings.first().size(), 72);
    }

    void ovalPoints()
    {
        // Four points around a 40 x 20 oval: centre (20, 10), radii 20 and 10.
        const QList<QPointF> points = DocumentStore::ovalPoints(QRectF(0, 0, 40, 20), 4);
        QCOMPARE(points.size(), 4);
        // The first point is at angle zero, the right end: (20 + 20, 10).
        QCOMPARE(points.at(0), QPointF(40, 10));
        QCOMPARE(points.at(1).x(), 20.0);
        // A quarter turn on from there goes down the screen, where y grows downward, to (20, 10 +
        // 10).
        QCOMPARE(points.at(1).y(), 20.0); // clockwise on screen: down after right
        // A count of zero gives no points at all.
        QVERIFY(DocumentStore::ovalPoints(QRectF(0, 0, 40, 20), 0).isEmpty());
    }

    void freehandNeverTrims()
    {
        auto fixture = pictureStore(redPicture(100, 50), frame);
        // A freehand path along the whole left strip (x 0..40) still leaves the frame alone,
        // because freehand strokes never trim.
        fixture.store->erase(QStringLiteral("pic"), {QPointF(0, 0), QPointF(0, 50), QPointF(40, 50), QPointF(40, 0)});
        QCOMPARE(fixture.layer().frame, frame);
        QVERIFY(!fixture.layer().crop);
        QCOMPARE(fixture.store->undoManager().undoText(), QStringLiteral("Erase"));
        const EraseStroke& stroke = fixture.layer().eraseStrokes.first();
        // With no stored settings, the eraser radius is 24 and its softness 0.5.
        QCOMPARE(stroke.radius, 24.0);
        QCOMPARE(stroke.softness, 0.5);
        // An erase stroke carries no paint colour; a paint stroke does.
        QVERIFY(!stroke.paint);
        // An empty point list adds no stroke.
        fixture.store->erase(QStringLiteral("pic"), {});
        QCOMPARE(fixture.layer().eraseStrokes.size(), 1);
    }

    void trimLimits_data()
    {
        QTest::addColumn<QRectF>("box");
        // Everything gone: no content bounds, nothing to trim to.
        QTest::newRow("whole picture") << QRectF(-5, -5, 120, 60);
        // One column of one unit left: a frame of 1 unit is not made.
        QTest::newRow("one unit left") << QRectF(0, 0, 99, 50);
    }

    void trimLimits()
    {
        QFETCH(QRectF, box);
        auto fixture = pictureStore(redPicture(100, 50), frame);
        // Both boxes add their stroke but skip the trim: either nothing is left to fit, or the
        // frame would be only one unit wide.
        fixture.store->eraseRect(QStringLiteral("pic"), box);
        QCOMPARE(fixture.layer().eraseStrokes.size(), 1);
        QCOMPARE(fixture.layer().frame, frame);
        // No trim also means no crop.
        QVERIFY(!fixture.layer().crop);
    }

    void paintUsesTheBrushSettings()
    {
        auto fixture = pictureStore(redPicture(100, 50), frame);
        DocumentStore& store = *fixture.store;
        // Brush settings set through the store are used by the next paint stroke.
        store.setBrushRadius(7);
        store.setBrushSoftness(0.25);
        // Colour components are fractions of 1, so green (0, 1, 0) comes out as "#00ff00".
        store.setBrushColor(Color{0, 1, 0, 1});
        store.paint(QStringLiteral("pic"), {QPointF(5, 5), QPointF(20, 5)});
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Brush"));
        const EraseStroke& stroke = fixture.layer().eraseStrokes.first();
        QCOMPARE(stroke.radius, 7.0);
        QCOMPARE(stroke.softness, 0.25);
        QVERIFY(stroke.paint);
        QCOMPARE(stroke.paint->hex(), QStringLiteral("#00ff00"));
        // Painting never trims the frame.
        QCOMPARE(fixture.layer().frame, frame);
    }

    void settingsFallBack()
    {
        // The store exists before the defaults change and still sees the new values, so settings
        // are read each time they are asked for.
        DocumentStore store;
        // A string that is not a colour, or a value of the wrong type, is ignored and the built-in
        // fallback is used.
        Defaults::standard().set(QStringLiteral("brushColor"), QStringLiteral("not a colour"));
        Defaults::standard().set(QStringLiteral("eraseRadius"), QStringLiteral("big"));
        Defaults::standard().set(QStringLiteral("brushRadius"), true);
        QCOMPARE(store.brushColor(), Color::black());
        QCOMPARE(store.eraseRadius(), 24.0);
        // Unset values fall back as well: eraseSoftness is 0.5 and brushSoftness is 0.
        QCOMPARE(store.eraseSoftness(), 0.5);
        QCOMPARE(store.brushRadius(), 4.0);
        QCOMPARE(store.brushSoftness(), 0.0);
        // A well-formed stored value is used as it is.
        Defaults::standard().set(QStringLiteral("eraseSoftness"), 0.8);
        QCOMPARE(store.eraseSoftness(), 0.8);
    }

    void restoreKeepsBrushStrokes()
    {
        auto fixture = pictureStore(redPicture(100, 50), frame);
        DocumentStore& store = *fixture.store;
        const QString id = QStringLiteral("pic");
        // Erase, paint, box erase, paint, oval erase: five strokes that alternate, so the restore
        // must pick the paint strokes out from between the erasures.
        store.erase(id, {QPointF(50, 25)});
        store.paint(id, {QPointF(10, 10)});
        store.eraseRect(id, QRectF(40, 10, 10, 10));
        store.paint(id, {QPointF(80, 40)});
        store.eraseOval(id, QRectF(60, 10, 10, 10));
        QCOMPARE(fixture.layer().eraseStrokes.size(), 5);
        // clearErasing acts on the selection, so the picture must be selected first.
        store.setSelection({id});
        store.clearErasing();
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Restore Erased"));
        const QList<EraseStroke> left = fixture.layer().eraseStrokes;
        QCOMPARE(left.size(), 2);
        // Only the two paint strokes remain, in their original order.
        QCOMPARE(left.at(0).points, QList<QPointF>{QPointF(10, 10)});
        QCOMPARE(left.at(1).points, QList<QPointF>{QPointF(80, 40)});
        // Nothing left to restore: no step.
        const int steps = store.undoManager().count();
        // With no erase strokes left, a second restore adds no undo step.
        store.clearErasing();
        QCOMPARE(store.undoManager().count(), steps);
    }

    void restoreAfterTrimKeepsTheFrame()
    {
        auto fixture = pictureStore(redPicture(100, 50), frame);
        // The box trims the left strip, giving the frame (40, 20, 70, 50) as in
        // leftStripTrimsAndShiftsStrokes.
        fixture.store->eraseRect(QStringLiteral("pic"), QRectF(0, 0, 30, 50));
        fixture.store->setSelection({QStringLiteral("pic")});
        fixture.store->clearErasing();
        QVERIFY(fixture.layer().eraseStrokes.isEmpty());
        // Restoring removes the strokes but leaves the trimmed frame as it is.
        QCOMPARE(fixture.layer().frame, QRectF(40, 20, 70, 50));
    }

    void untouchable_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("inGroup");
        QTest::newRow("locked picture") << true << false << false;
        QTest::newRow("hidden picture") << false << true << false;
        QTest::newRow("in a locked group") << true << false << true;
        QTest::newRow("in a hidden group") << false << true << true;
    }

    void untouchable()
    {
        QFETCH(bool, locked);
        QFETCH(bool, hidden);
        QFETCH(bool, inGroup);
        // Outside a group the flags go on the picture itself; inside one, groupOf puts them on the
        // group instead.
        const auto configure = [&](Layer& layer) {
            if (!inGroup) {
                layer.locked = locked;
                layer.visible = !hidden;
            }
        };
        const auto wrap = [&](Layer layer) { return inGroup ? groupOf(layer, locked, hidden) : layer; };
        auto fixture = pictureStore(redPicture(100, 50), frame, configure, wrap);
        DocumentStore& store = *fixture.store;
        const QString id = QStringLiteral("pic");
        // editablePicture answers no for every row, whether the lock or hiding belongs to the
        // picture or to its group.
        QVERIFY(!store.editablePicture(id));
        // Each pixel tool is tried in turn, and all of them must leave the layer and the undo
        // stack untouched.
        store.eraseRect(id, QRectF(0, 0, 30, 50));
        store.eraseOval(id, QRectF(0, 0, 30, 50));
        store.erasePolygon(id, {QPolygonF{QPointF(0, 0), QPointF(20, 0), QPointF(0, 20)}});
        store.erase(id, {QPointF(5, 5)});
        store.paint(id, {QPointF(5, 5)});
        store.applyCrop(id, QRectF(0.5, 0.5, 0.5, 0.5));
        // The wand gives no region on an untouchable picture.
        QVERIFY(!store.wandOutline(id, QPointF(5, 5)));
        store.enterPixelSelect(id);
        // Entering pixel selection is refused as well.
        QVERIFY(!store.pixelSelectID());
        QVERIFY(fixture.layer().eraseStrokes.isEmpty());
        QVERIFY(!fixture.layer().crop);
        QVERIFY(!store.undoManager().canUndo());
    }

    void pixelDeleteErasesOnce_data()
    {
        QTest::addColumn<DocumentStore::PixelPick>("pick");
        QTest::addColumn<EraseStroke::Shape>("shape");
        QTest::addColumn<QString>("undoName");
        QTest::newRow("box") << DocumentStore::PixelPick::box << EraseStroke::Shape::Rect << QStringLiteral("Erase Area");
        QTest::newRow("oval") << DocumentStore::PixelPick::oval << EraseStroke::Shape::Polygon
                              << QStringLiteral("Erase Oval");
    }

    void pixelDeleteErasesOnce()
    {
        QFETCH(DocumentStore::PixelPick, pick);
        QFETCH(EraseStroke::Shape, shape);
        QFETCH(QString, undoName);
        auto fixture = pictureStore(redPicture(100, 50), frame);
        DocumentStore& store = *fixture.store;
        // choosePixelPick sets the pick and enters pixel selection on the layer in one call.
        store.choosePixelPick(pick, QStringLiteral("pic"));
        // A 20 x 20 box well inside the picture, above the minimum size.
        store.setPixelSelectRect(QRectF(30, 10, 20, 20));
        store.deleteSelection();
        // The box is cleared by the first delete, so the second delete does nothing.
        store.deleteSelection();
        QCOMPARE(fixture.layer().eraseStrokes.size(), 1);
        // A box pick erases a rectangle; an oval pick erases a polygon.
        QCOMPARE(fixture.layer().eraseStrokes.first().shape, shape);
        QCOMPARE(store.undoManager().undoText(), undoName);
        QVERIFY(!store.pixelSelectRect());
        // Deleting the box leaves the store in pixel-selection mode.
        QCOMPARE(store.pixelSelectID(), std::optional<QString>(QStringLiteral("pic")));
        // In pixel-selection mode, delete erases pixels and never removes the layer.
        QVERIFY(store.page()->contains(QStringLiteral("pic")));
    }

    void pixelDeleteWithoutABoxDoesNothing()
    {
        auto fixture = pictureStore(redPicture(100, 50), frame);
        DocumentStore& store = *fixture.store;
        store.enterPixelSelect(QStringLiteral("pic"));
        // A box one unit wide is below the minimum, so the delete neither erases nor removes the
        // layer.
        store.setPixelSelectRect(QRectF(30, 10, 1, 20));
        store.deleteSelection();
        store.deleteSelection();
        QVERIFY(store.page()->contains(QStringLiteral("pic")));
        QVERIFY(fixture.layer().eraseStrokes.isEmpty());
        QVERIFY(!store.undoManager().canUndo());
    }

    void leavingPixelModeDropsTheBox()
    {
        auto fixture = pictureStore(redPicture(100, 50), frame);
        DocumentStore& store = *fixture.store;
        store.enterPixelSelect(QStringLiteral("pic"));
        store.setPixelSelectRect(QRectF(30, 10, 20, 20));
        // Leaving pixel-selection mode drops the pending box.
        store.setPixelSelectID(std::nullopt);
        QVERIFY(!store.pixelSelectRect());
        // Delete out of the mode deletes the layer again.
        store.deleteSelection();
        // Outside pixel-selection mode, delete removes the selected layer; entering the mode
        // earlier had selected it.
        QVERIFY(!store.page()->contains(QStringLiteral("pic")));
    }
};

TQ_TEST_MAIN(TestPixelTools)
#include "tst_pixeltools.moc"
