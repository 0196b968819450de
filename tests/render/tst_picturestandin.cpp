#include "tests/files/PixelFixtures.h"
#include "tests/support/TestSupport.h"

#include "core/geometry/Compose.h"
#include "core/render/BitmapAdjust.h"
#include "core/render/PictureCache.h"
#include "core/render/PictureLevels.h"
#include "core/render/PictureStandIn.h"
#include "core/render/Renderer.h"

#include <QPainter>

using pixelfixtures::png;
using pixelfixtures::redPicture;

// What a live frame shows of a picture just edited while the edited picture is made: the
// picture held from before the edit, at about its drawn size, with the edit laid on.
class TestPictureStandIn : public QObject {
    Q_OBJECT

private:
    // A red picture of 800 x 600 pixels with a blue square, in a frame of its pixel size.
    struct Picture {
        QString key = QStringLiteral("images/7-7.png");
        QByteArray bytes = png(redPicture(800, 600, QRect(300, 200, 200, 200)));
        Layer layer{LayerKind::makeImage(QStringLiteral("images/7-7.png"))};

        Picture() { layer.frame = QRectF(0, 0, 800, 600); }

        // The picture as shown at `level`, made (and held) in `cache`.
        QImage shown(const Layer& state, int level, PictureCache& cache) const
        {
            const std::optional<QImage> made = BitmapAdjust::displayImage(bytes, key, state, cache);
            return made ? PictureLevels::level(*made, level, cache) : QImage();
        }
        bool made(const Layer& state, PictureCache& cache) const
        {
            PictureCache::HeldOnly peek;
            return BitmapAdjust::displayImage(bytes, key, state, cache).has_value();
        }
    };

    static const QSizeF drawnHalf; // the level of half the pixels: 400 x 300

    static Layer withStroke(Layer layer, const EraseStroke& stroke)
    {
        layer.eraseStrokes.append(stroke);
        return layer;
    }

    static EraseStroke brush() { return EraseStroke::ofPoints({{100, 100}, {400, 300}, {700, 120}}, 30, 0.2, Color{0, 1, 0, 1}); }
    static EraseStroke eraser() { return EraseStroke::ofPoints({{80, 500}, {600, 480}}, 40, 0.5); }

    // How many pixels match no pixel of the exact picture within one pixel of their place
    // (`tolerance` in every channel), and how many the edit changed at all. Edges laid on at
    // the smaller size round differently, by up to a pixel.
    struct Comparison {
        qint64 astray = 0;
        qint64 changed = 0;
        qint64 pixels = 0;
    };
    static Comparison compare(const QImage& standIn, const QImage& exact, const QImage& before, int tolerance = 32)
    {
        Comparison result;
        const QImage a = standIn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage b = exact.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage c = before.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const auto close = [tolerance](QRgb p, QRgb q) {
            return std::abs(qRed(p) - qRed(q)) <= tolerance && std::abs(qGreen(p) - qGreen(q)) <= tolerance
                && std::abs(qBlue(p) - qBlue(q)) <= tolerance && std::abs(qAlpha(p) - qAlpha(q)) <= tolerance;
        };
        for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
            for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
                ++result.pixels;
                bool matched = false;
                for (int dy = -1; dy <= 1 && !matched; ++dy) {
                    for (int dx = -1; dx <= 1 && !matched; ++dx) {
                        const QPoint at(x + dx, y + dy);
                        matched = b.valid(at) && close(a.pixel(x, y), b.pixel(at));
                    }
                }
                if (!matched)
                    ++result.astray;
                if (b.pixel(x, y) != c.pixel(x, y))
                    ++result.changed;
            }
        }
        return result;
    }

    // The stand-in for `after`, checked against its exact picture at the same level: it
    // shows the edit (a good part of the pixels changed) and is astray only along the
    // edit's edges, where the smaller size rounds differently.
    static void checkAgainstExact(const Picture& picture, const Layer& before, const Layer& after,
                                  PictureCache& cache)
    {
        const std::optional<QImage> standIn = PictureStandIn::afterEdits(picture.bytes, picture.key, after, drawnHalf, cache);
        QVERIFY(standIn);
        QVERIFY2(!picture.made(after, cache), "the stand-in made the edited picture itself");
        PictureCache elsewhere;
        const QImage exact = picture.shown(after, 1, elsewhere);
        const QImage shownBefore = picture.shown(before, 1, elsewhere);
        QCOMPARE(standIn->size(), exact.size());
        const Comparison c = compare(*standIn, exact, shownBefore);
        QVERIFY2(c.changed * 50 > c.pixels, qPrintable(QStringLiteral("the edit changed %1 pixels").arg(c.changed)));
        QVERIFY2(c.astray * 100 < c.changed,
                 qPrintable(QStringLiteral("%1 astray of %2 changed").arg(c.astray).arg(c.changed)));
    }

private Q_SLOTS:
    // Nothing of the picture decoded: nothing to stand in with.
    void nothingHeldGivesNone()
    {
        PictureCache cache;
        const Picture picture;
        QVERIFY(!PictureStandIn::afterEdits(picture.bytes, picture.key, withStroke(picture.layer, brush()), drawnHalf, cache));
    }

    void editLaidOnThePictureBefore_data()
    {
        QTest::addColumn<EraseStroke>("edit");
        QTest::newRow("brush stroke") << brush();
        QTest::newRow("eraser stroke") << eraser();
        QTest::newRow("erased box") << EraseStroke::ofRect(QRectF(50, 50, 300, 200));
        QTest::newRow("erased outline with a hole")
            << EraseStroke::ofPolygon(QPolygonF({{400, 100}, {780, 100}, {780, 580}, {400, 580}}),
                                      {QPolygonF({{500, 250}, {650, 250}, {650, 400}, {500, 400}})});
    }

    void editLaidOnThePictureBefore()
    {
        QFETCH(EraseStroke, edit);
        PictureCache cache;
        const Picture picture;
        const Layer before = withStroke(picture.layer, eraser());
        picture.shown(before, 1, cache);
        const Layer after = withStroke(before, edit);
        checkAgainstExact(picture, before, after, cache);
        // Held under its own key: the next frame finds the same image.
        const std::optional<QImage> first = PictureStandIn::afterEdits(picture.bytes, picture.key, after, drawnHalf, cache);
        const std::optional<QImage> again = PictureStandIn::afterEdits(picture.bytes, picture.key, after, drawnHalf, cache);
        QVERIFY(first && again);
        QCOMPARE(again->cacheKey(), first->cacheKey());
    }

    // Quick strokes one after another: each stands in from the stand-in before it, as
    // none of the edited pictures is made yet.
    void editsOneAfterAnother()
    {
        PictureCache cache;
        const Picture picture;
        picture.shown(picture.layer, 1, cache);
        Layer state = picture.layer;
        for (const EraseStroke& edit : {brush(), eraser(), EraseStroke::ofRect(QRectF(600, 20, 150, 150))}) {
            state = withStroke(state, edit);
            QVERIFY(PictureStandIn::afterEdits(picture.bytes, picture.key, state, drawnHalf, cache));
        }
        checkAgainstExact(picture, picture.layer, state, cache);
    }

    // The stand-in of a stroke is laid on the stand-in before it, in place: that one is no
    // longer held, and its pixels (when no frame holds them) become the new stand-in's.
    void earlierStandInIsUsedUp()
    {
        PictureCache cache;
        const Picture picture;
        picture.shown(picture.layer, 1, cache);
        const Layer one = withStroke(picture.layer, brush());
        const qint64 heldBefore = cache.drawnUsed();
        const uchar* pixels = PictureStandIn::afterEdits(picture.bytes, picture.key, one, drawnHalf, cache)->constBits();
        QVERIFY(cache.drawnUsed() > heldBefore);
        const qint64 heldOne = cache.drawnUsed();
        const Layer two = withStroke(one, eraser());
        const std::optional<QImage> second = PictureStandIn::afterEdits(picture.bytes, picture.key, two, drawnHalf, cache);
        QVERIFY(second);
        QCOMPARE(second->constBits(), pixels);
        QCOMPARE(cache.drawnUsed(), heldOne);
        // Undone, the first stroke stands in again, from the picture before it.
        const std::optional<QImage> again = PictureStandIn::afterEdits(picture.bytes, picture.key, one, drawnHalf, cache);
        QVERIFY(again);
        QVERIFY(again->constBits() != pixels);
        checkAgainstExact(picture, picture.layer, one, cache);
    }

    // A crop or a trim leaves no picture of the layer before it: the stored picture's
    // level is cut to the crop, and the strokes laid on.
    void cropFromTheStoredPicture()
    {
        PictureCache cache;
        const Picture picture;
        picture.shown(picture.layer, 1, cache);
        Layer cropped = withStroke(picture.layer, brush());
        cropped.crop = QRectF(0.125, 0.25, 0.5, 0.5);
        cropped.frame = QRectF(100, 150, 400, 300);
        for (EraseStroke& stroke : cropped.eraseStrokes)
            stroke = stroke.moved(-100, -150);
        // Drawn at half its pixels, as the whole picture was.
        const std::optional<QImage> standIn =
            PictureStandIn::afterEdits(picture.bytes, picture.key, cropped, QSizeF(200, 150), cache);
        QVERIFY(standIn);
        PictureCache elsewhere;
        const QImage exact = picture.shown(cropped, 1, elsewhere);
        QCOMPARE(standIn->size(), exact.size());
        const Comparison c = compare(*standIn, exact, picture.shown(picture.layer, 1, elsewhere).copy(50, 75, 200, 150));
        QVERIFY2(c.changed * 50 > c.pixels, qPrintable(QString::number(c.changed)));
        QVERIFY2(c.astray * 100 < c.changed, qPrintable(QStringLiteral("%1 of %2").arg(c.astray).arg(c.changed)));
    }

    // Paint laid on a picture whose colours are adjusted takes the adjusted colour.
    void adjustedPictureTakesTheAdjustedPaint()
    {
        PictureCache cache;
        const Picture picture;
        Layer before = picture.layer;
        before.brightness = -0.2;
        before.saturation = 0.5;
        picture.shown(before, 1, cache);
        checkAgainstExact(picture, before, withStroke(before, brush()), cache);
    }

    // A distorted picture cropped anew has nothing held to stand in with.
    void distortedCropGivesNone()
    {
        PictureCache cache;
        const Picture picture;
        picture.shown(picture.layer, 1, cache);
        Layer warped = picture.layer;
        warped.distortion = {QPointF(0.1, 0), QPointF(1, 0.1), QPointF(0.9, 1), QPointF(0, 0.9)};
        warped.crop = QRectF(0, 0, 0.5, 0.5);
        QVERIFY(!PictureStandIn::afterEdits(picture.bytes, picture.key, warped, drawnHalf, cache));
    }

    // A live frame of a large picture just stroked shows the stroke at once (and says it
    // drew a stand-in, so the canvas draws again when the picture is made), never the
    // picture blank.
    void liveFrameShowsTheEditAtOnce()
    {
        PictureCache cache;
        const QString key = QStringLiteral("images/8-8.png");
        const QByteArray bytes = png(redPicture(1600, 1200));
        Layer layer(LayerKind::makeImage(key));
        layer.frame = QRectF(0, 0, 400, 300);
        {
            const std::optional<QImage> shown = BitmapAdjust::displayImage(bytes, key, layer, cache);
            QVERIFY(shown);
            PictureLevels::level(*shown, 2, cache);
        }
        layer.eraseStrokes.append(EraseStroke::ofPoints({{20, 150}, {380, 150}}, 10, 0, Color{0, 0, 1, 1}));
        QImage frame(400, 300, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::white);
        {
            // The stroked picture waits on the pool while the frame is drawn.
            const PictureLevels::HoldRequests hold;
            Renderer renderer({{key, bytes}}, std::nullopt, false, cache);
            renderer.setImmediate(true);
            QPainter painter(&frame);
            Page page(QStringLiteral("P"));
            page.layers.append(layer);
            renderer.draw(Compose::flatten(page.layers), painter, QRectF(0, 0, 400, 300));
            QVERIFY(renderer.drewStandIns());
        }
        QVERIFY(tq::test::waitUntil([] { return !PictureLevels::busy(); }));
        QCOMPARE(frame.pixelColor(200, 150), QColor(0, 0, 255));
        QCOMPARE(frame.pixelColor(200, 60), QColor(255, 0, 0));
    }
};

const QSizeF TestPictureStandIn::drawnHalf(400, 300);

TQ_TEST_MAIN(TestPictureStandIn)
#include "tst_picturestandin.moc"
