/*
 * Checks the store's picture tools on one picture layer built by the pixel fixtures: cropping and
 * removing a crop, crops that build on each other, the magic wand and its colour erase, and
 * entering pixel-selection mode. Each test builds a store holding one picture layer with id "pic",
 * calls store methods, and reads the layer back through the fixture. The helpers in the anonymous
 * namespace redo the page mapping on their own: crop fractions, then an optional four-corner
 * distortion, then frame size, then the layer transform from Compose. That lets the crop tests
 * compare where picture points land before and after without relying on the store's geometry.
 */
#include "tests/support/TestSupport.h"

#include "core/geometry/Compose.h"
#include "document/DocumentStore.h"
#include "tests/files/PixelFixtures.h"

#include <QUndoStack>

using pixelfixtures::pictureStore;
using pixelfixtures::redPicture;

namespace {

// The tolerance is 1e-6 on each axis separately, so rounding in the transform and inverse-warp
// chains does not fail comparisons that look exact.
bool near(QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6; }

// Two rectangles count as equal when their top-left and bottom-right corners are each within the
// tolerance of near.
bool nearRect(const QRectF& a, const QRectF& b)
{
    return near(a.topLeft(), b.topLeft()) && near(a.bottomRight(), b.bottomRight());
}

// Where a point of the stored picture (fractions of the whole picture) shows on the page,
// worked out from the layer's crop, distortion, frame and transform.
QPointF pagePoint(const Layer& layer, QPointF picture)
{
    // A layer without a crop shows the whole picture, so the default is the unit rectangle and the
    // division below is by 1.
    const QRectF crop = layer.crop.value_or(QRectF(0, 0, 1, 1));
    // Rebases the picture fraction into the cropped area: with crop (0.1, 0.2, 0.8, 0.7), the
    // picture point (0.5, 0.55) becomes (0.4 / 0.8, 0.35 / 0.7) = (0.5, 0.5), the middle of the
    // frame.
    QPointF unit((picture.x() - crop.x()) / crop.width(), (picture.y() - crop.y()) / crop.height());
    // Only a four-corner distortion warps; any other count of points is treated as no distortion.
    if (layer.distortion.size() == 4) {
        QTransform warp;
        const QPolygonF square{QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)};
        // The warp sends the unit square onto the distortion quad, so distortion corners are frame
        // fractions in the order top-left, top-right, bottom-right, bottom-left.
        QTransform::quadToQuad(square, QPolygonF(layer.distortion), warp);
        unit = warp.map(unit);
    }
    // Frame fractions become frame-local units by scaling with the frame size; the frame's
    // position is left to the layer transform.
    const QPointF local(unit.x() * layer.frame.width(), unit.y() * layer.frame.height());
    // Compose::transform places frame-local points on the page, covering position, rotation, flip
    // and skew together.
    return Compose::transform(layer).map(local);
}

// The picture point shown at a point of the frame (frame units).
QPointF picturePoint(const Layer& layer, QPointF frameUnit)
{
    // Runs pagePoint's first steps backwards: first undo the warp, then map the crop-relative
    // fraction out to a fraction of the whole picture.
    QPointF unit = frameUnit;
    if (layer.distortion.size() == 4) {
        QTransform warp;
        const QPolygonF square{QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)};
        QTransform::quadToQuad(square, QPolygonF(layer.distortion), warp);
        // The inverse warp brings a point seen in the distorted frame back to the unit square that
        // the crop is defined over.
        unit = warp.inverted().map(unit);
    }
    const QRectF crop = layer.crop.value_or(QRectF(0, 0, 1, 1));
    // Worked case: crop (0.1, 0.2, 0.8, 0.7) and frame point (0.5, 0.5) give (0.1 + 0.4, 0.2 +
    // 0.35) = (0.5, 0.55), the inverse of the example in pagePoint.
    return QPointF(crop.x() + unit.x() * crop.width(), crop.y() + unit.y() * crop.height());
}

QPolygonF frameOnPage(const Layer& layer)
{
    // The box starts at the origin because frame-local coordinates leave out the frame's position,
    // which the transform adds.
    const QRectF box(QPointF(0, 0), layer.frame.size());
    return Compose::transform(layer).map(QPolygonF(box));
}

} // namespace

// Crop and wand tests; each slot builds its own fixture, so no state carries from one slot to the
// next.
class TestPixelCrop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows try the transform parts one at a time and then together, plus a distortion with and
    // without an existing crop, so the new crop must compose with each.
    void cropKeepsTheShownArea_data()
    {
        QTest::addColumn<double>("rotation");
        QTest::addColumn<bool>("flipped");
        QTest::addColumn<double>("skew");
        QTest::addColumn<QList<QPointF>>("distortion");
        QTest::addColumn<std::optional<QRectF>>("crop");
        const QList<QPointF> none;
        // A skewed quad inside the unit square; every corner differs from the square's, so the
        // warp is a true four-point mapping.
        const QList<QPointF> warped{QPointF(0.1, 0), QPointF(0.9, 0.15), QPointF(1, 1), QPointF(0, 0.8)};
        QTest::newRow("plain") << 0.0 << false << 0.0 << none << std::optional<QRectF>();
        QTest::newRow("rotated 30") << 30.0 << false << 0.0 << none << std::optional<QRectF>();
        QTest::newRow("flipped") << 0.0 << true << 0.0 << none << std::optional<QRectF>();
        QTest::newRow("rotated, flipped, skewed") << -75.0 << true << 20.0 << none << std::optional<QRectF>();
        QTest::newRow("distorted") << 0.0 << false << 0.0 << warped << std::optional<QRectF>();
        // This row starts from a crop that is already applied, checking that the new crop is taken
        // relative to the shown area and not the whole picture.
        QTest::newRow("distorted, rotated, cropped before") << 30.0 << false << 0.0 << warped
                                                            << std::optional<QRectF>(QRectF(0.1, 0.2, 0.8, 0.7));
    }

    void cropKeepsTheShownArea()
    {
        QFETCH(double, rotation);
        QFETCH(bool, flipped);
        QFETCH(double, skew);
        QFETCH(QList<QPointF>, distortion);
        QFETCH(std::optional<QRectF>, crop);
        // The picture is 200 x 100 pixels in a frame of the same size, so the overlay below is the
        // same in pixels and in frame units.
        auto fixture = pictureStore(redPicture(200, 100), QRectF(50, 40, 200, 100), [&](Layer& layer) {
            layer.rotation = rotation;
            layer.flippedHorizontally = flipped;
            layer.skewX = skew;
            layer.distortion = distortion;
            layer.crop = crop;
            // One erase stroke at frame point (120, 50), inside the crop overlay (x 40..140, y
            // 10..70), to check that strokes follow the picture through the crop.
            layer.eraseStrokes.append(EraseStroke::ofPoints({QPointF(120, 50)}, 4, 0));
        });
        DocumentStore& store = *fixture.store;
        const Layer before = fixture.layer();
        // The crop is given as fractions of the current frame: (0.2, 0.1, 0.5, 0.6) on 200 x 100
        // is the overlay (40, 10, 100, 60).
        const QRectF unit(0.2, 0.1, 0.5, 0.6);
        // Puts the layer in cropping mode, so the check after applyCrop shows that applying the
        // crop ends that mode.
        store.setCroppingID(QStringLiteral("pic"));
        store.applyCrop(QStringLiteral("pic"), unit);
        const Layer after = fixture.layer();
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Crop Image"));
        QVERIFY(!store.croppingID());

        // The new frame sits exactly where the overlay rectangle was on the page.
        const QRectF overlay(unit.x() * 200, unit.y() * 100, unit.width() * 200, unit.height() * 100);
        // The overlay corners as they showed on the page before the crop, mapped through the old
        // layer's transform; the new frame's corners must match them one for one.
        const QPolygonF overlayOnPage = Compose::transform(before).map(QPolygonF(overlay));
        const QPolygonF frameNow = frameOnPage(after);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(near(overlayOnPage.at(i), frameNow.at(i)), qPrintable(QStringLiteral("corner %1").arg(i)));
        // The frame takes the overlay's size, 100 x 60, so the picture's scale on the page does
        // not change.
        QCOMPARE(after.frame.size(), overlay.size());

        // Picture points shown inside the overlay stay where they were.
        for (QPointF inFrame : {QPointF(0.3, 0.2), QPointF(0.65, 0.6), QPointF(0.45, 0.45)}) {
            // Finds the picture point shown at each chosen frame point before the crop, then
            // checks that it shows at the same page point after; all three frame points lie inside
            // the overlay.
            const QPointF picture = picturePoint(before, inFrame);
            QVERIFY2(near(pagePoint(before, picture), pagePoint(after, picture)),
                     qPrintable(QStringLiteral("%1,%2").arg(inFrame.x()).arg(inFrame.y())));
        }
        // Strokes stay on the same place of the picture.
        const QPointF strokeBefore = Compose::transform(before).map(before.eraseStrokes.first().points.first());
        // Stroke points are frame-local, so the store must shift them by the overlay's offset for
        // the same page point to come out after the crop.
        const QPointF strokeAfter = Compose::transform(after).map(after.eraseStrokes.first().points.first());
        QVERIFY(near(strokeBefore, strokeAfter));
    }

    // Fewer rows than the crop test: one distortion and one rotation are enough to check that the
    // frame is rebuilt around the whole picture.
    void removeCropPutsThePictureBack_data()
    {
        QTest::addColumn<double>("rotation");
        QTest::addColumn<QList<QPointF>>("distortion");
        QTest::newRow("plain") << 0.0 << QList<QPointF>();
        QTest::newRow("rotated 30") << 30.0 << QList<QPointF>();
        QTest::newRow("distorted") << 0.0
                                   << QList<QPointF>{QPointF(0.1, 0), QPointF(0.9, 0.15), QPointF(1, 1), QPointF(0, 0.8)};
    }

    void removeCropPutsThePictureBack()
    {
        QFETCH(double, rotation);
        QFETCH(QList<QPointF>, distortion);
        const QRectF frame(50, 40, 200, 100);
        auto fixture = pictureStore(redPicture(200, 100), frame, [&](Layer& layer) {
            layer.rotation = rotation;
            layer.distortion = distortion;
        });
        DocumentStore& store = *fixture.store;
        const Layer original = fixture.layer();
        // Applies and then removes the crop without entering cropping mode, so applyCrop does not
        // need croppingID to be set.
        store.applyCrop(QStringLiteral("pic"), QRectF(0.25, 0.2, 0.5, 0.4));
        store.removeCrop(QStringLiteral("pic"));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Remove Crop"));
        const Layer back = fixture.layer();
        // Removing the crop clears it entirely rather than leaving a unit rectangle.
        QVERIFY(!back.crop);
        QVERIFY2(nearRect(back.frame, frame), qPrintable(QStringLiteral("%1 %2 %3 %4")
                                                              .arg(back.frame.x())
                                                              .arg(back.frame.y())
                                                              .arg(back.frame.width())
                                                              .arg(back.frame.height())));
        // The corners (0, 0) and (1, 1) of the whole picture and one inner point must land where
        // they did before any crop.
        for (QPointF picture : {QPointF(0, 0), QPointF(1, 1), QPointF(0.3, 0.8)})
            QVERIFY(near(pagePoint(original, picture), pagePoint(back, picture)));
    }

    void removeCropExample()
    {
        auto fixture = pictureStore(redPicture(20, 20), QRectF(100, 100, 50, 50),
                                    [](Layer& layer) { layer.crop = QRectF(0.25, 0.25, 0.5, 0.5); });
        fixture.store->removeCrop(QStringLiteral("pic"));
        // Worked case: a 50-unit frame showing half the picture means the whole picture is 100
        // units wide; the crop began a quarter in, so the frame moves back 0.25 x 100 = 25 units,
        // to (75, 75).
        QCOMPARE(fixture.layer().frame, QRectF(75, 75, 100, 100));
        QVERIFY(!fixture.layer().crop);
    }

    // A crop far below the minimum size is enlarged, not refused.
    void tinyCropHasMinimums()
    {
        auto fixture = pictureStore(redPicture(200, 100), QRectF(0, 0, 200, 100));
        fixture.store->applyCrop(QStringLiteral("pic"), QRectF(0.5, 0.5, 0.001, 0.001));
        const Layer& layer = fixture.layer();
        // Each crop fraction has a floor of 0.01 of the picture.
        QCOMPARE(layer.crop->width(), 0.01);
        QCOMPARE(layer.crop->height(), 0.01);
        // The frame's top-left sits at the overlay's corner: 0.5 x 200 = 100 across and 0.5 x 100
        // = 50 down.
        QCOMPARE(layer.frame, QRectF(100, 50, 1, 1));
    }

    void cropsCompound()
    {
        auto fixture = pictureStore(redPicture(200, 100), QRectF(0, 0, 200, 100));
        // The first crop keeps the top-right quarter, giving crop (0.5, 0, 0.5, 0.5).
        fixture.store->applyCrop(QStringLiteral("pic"), QRectF(0.5, 0, 0.5, 0.5));
        fixture.store->applyCrop(QStringLiteral("pic"), QRectF(0.5, 0.5, 0.5, 0.5));
        // The second crop is relative to the first: x = 0.5 + 0.5 x 0.5 = 0.75, y = 0 + 0.5 x 0.5
        // = 0.25, and each side is 0.5 x 0.5 = 0.25.
        QCOMPARE(*fixture.layer().crop, QRectF(0.75, 0.25, 0.25, 0.25));
        // On the 200 x 100 picture, the crop (0.75, 0.25, 0.25, 0.25) is the frame (150, 25, 50,
        // 25).
        QCOMPARE(fixture.layer().frame, QRectF(150, 25, 50, 25));
        fixture.store->undo();
        // Each crop is its own undo step, so one undo goes back only to the first crop.
        QCOMPARE(*fixture.layer().crop, QRectF(0.5, 0, 0.5, 0.5));
    }

    void wandFindsTheRegion()
    {
        // 100 x 50 pixels in a frame of 200 x 100: two units per pixel.
        auto fixture = pictureStore(redPicture(100, 50, QRect(20, 10, 20, 20)), QRectF(10, 10, 200, 100));
        DocumentStore& store = *fixture.store;
        // The press point is frame-local: (60, 40) at two units per pixel is pixel (30, 20),
        // inside the 20 x 20 square at (20, 10).
        const std::optional<QList<QPolygonF>> rings = store.wandOutline(QStringLiteral("pic"), QPointF(60, 40));
        QVERIFY(rings);
        QCOMPARE(rings->size(), 1);
        // The outline also comes back in frame units: the pixel square (20, 10, 20, 20) doubled is
        // (40, 20, 40, 40).
        QCOMPARE(rings->first().boundingRect(), QRectF(40, 20, 40, 40));
        QVERIFY(store.wandColor());
        QCOMPARE(store.wandColor()->layerID, QStringLiteral("pic"));
        // The recorded colour is that of the pressed region, the square's "#0000ff", and it is
        // tied to the layer id.
        QCOMPARE(store.wandColor()->hex, QStringLiteral("#0000ff"));
        // Outside pixel-selection mode the region is not kept as a selection.
        QVERIFY(!store.pixelSelectRings());

        // The press point decides: the red around the square is a ring with a hole.
        const std::optional<QList<QPolygonF>> around = store.wandOutline(QStringLiteral("pic"), QPointF(4, 4));
        QVERIFY(around);
        // A region with a hole comes back as two rings, the outer boundary first and then the
        // hole.
        QCOMPARE(around->size(), 2);
        // The outer ring spans the whole frame: 100 x 50 pixels doubled.
        QCOMPARE(around->at(0).boundingRect(), QRectF(0, 0, 200, 100));
        QCOMPARE(around->at(1).boundingRect(), QRectF(40, 20, 40, 40));
        QCOMPARE(store.wandColor()->hex, QStringLiteral("#ff0000"));
    }

    void colourEraseKeepsItsNameThroughTheTrim()
    {
        // Erasing the red around the square leaves the square alone: the picture is
        // trimmed to it in the same step, which keeps the erase's name.
        auto fixture = pictureStore(redPicture(100, 50, QRect(20, 10, 20, 20)), QRectF(0, 0, 100, 50));
        DocumentStore& store = *fixture.store;
        // Choosing the wand pick puts the layer in pixel-selection mode, so the wand's region is
        // kept as the selection that deleteSelection erases.
        store.choosePixelPick(DocumentStore::PixelPick::wand, QStringLiteral("pic"));
        QVERIFY(store.wandOutline(QStringLiteral("pic"), QPointF(4, 4)));
        // The erased red touches every edge, so the store also trims the frame to what is left.
        store.deleteSelection();
        // One undo step holds both the erase and the trim.
        QCOMPARE(store.undoManager().count(), 1);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Erase Color"));
        // Frame and picture are at one unit per pixel here, so the trimmed frame equals the
        // square's pixel rectangle.
        QCOMPARE(fixture.layer().frame, QRectF(20, 10, 20, 20));
    }

    void wandOnNothing()
    {
        auto fixture = pictureStore(redPicture(100, 50), QRectF(0, 0, 100, 50));
        DocumentStore& store = *fixture.store;
        store.setStatus(QString());
        // (-5, 10) lies left of the frame, so there is no pixel there and no region.
        QVERIFY(!store.wandOutline(QStringLiteral("pic"), QPointF(-5, 10)));
        // The status was cleared first, so this message must come from the wand call.
        QCOMPARE(store.status(), QStringLiteral("Nothing to select there"));
        QVERIFY(!store.wandColor());
    }

    void wandRegionDeletesOnce()
    {
        auto fixture = pictureStore(redPicture(100, 50, QRect(20, 10, 20, 20)), QRectF(0, 0, 100, 50));
        DocumentStore& store = *fixture.store;
        store.choosePixelPick(DocumentStore::PixelPick::wand, QStringLiteral("pic"));
        // In wand mode, the press at (30, 20) picks the square.
        QVERIFY(store.wandOutline(QStringLiteral("pic"), QPointF(30, 20)));
        QVERIFY(store.pixelSelectRings());
        store.deleteSelection();
        // The second delete finds no selection left and must add no stroke and no undo step.
        store.deleteSelection();
        QCOMPARE(fixture.layer().eraseStrokes.size(), 1);
        // A wand region is erased as a polygon stroke, keeping the shape of its rings.
        QCOMPARE(fixture.layer().eraseStrokes.first().shape, EraseStroke::Shape::Polygon);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Erase Color"));
        QCOMPARE(store.status(), QStringLiteral("Erased that color"));
        QVERIFY(!store.pixelSelectRings());
        // The square lies inside the picture with red all around it, so removing it leaves a hole
        // and no trim.
        QCOMPARE(fixture.layer().frame, QRectF(0, 0, 100, 50));
    }

    void enterPixelSelect_data()
    {
        QTest::addColumn<DocumentStore::PixelPick>("pick");
        QTest::addColumn<QString>("begins");
        QTest::newRow("oval") << DocumentStore::PixelPick::oval << QStringLiteral("Drag an oval · ");
        QTest::newRow("box") << DocumentStore::PixelPick::box << QStringLiteral("Drag a box · ");
        // The wand row expects the same status opening as the box row.
        QTest::newRow("wand") << DocumentStore::PixelPick::wand << QStringLiteral("Drag a box · ");
    }

    void enterPixelSelect()
    {
        QFETCH(DocumentStore::PixelPick, pick);
        QFETCH(QString, begins);
        auto fixture = pictureStore(redPicture(10, 10), QRectF(0, 0, 10, 10));
        DocumentStore& store = *fixture.store;
        // The pick is set first; enterPixelSelect reads it to choose the status text.
        store.setPixelPick(pick);
        store.enterPixelSelect(QStringLiteral("pic"));
        QVERIFY(store.status().startsWith(begins));
        QCOMPARE(store.pixelSelectID(), std::optional<QString>(QStringLiteral("pic")));
        // Entering pixel-selection mode also makes this layer the only selected one.
        QCOMPARE(store.selection(), QSet<QString>{QStringLiteral("pic")});
    }
};

TQ_TEST_MAIN(TestPixelCrop)
#include "tst_pixelcrop.moc"
