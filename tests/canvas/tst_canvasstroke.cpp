#include "tests/canvas/CanvasFixtures.h"
#include "tests/files/PixelFixtures.h"

#include "core/render/BitmapAdjust.h"
#include "core/render/PictureCache.h"
#include "core/render/PictureLevels.h"
#include "core/source/PictureKey.h"

#include <algorithm>
#include <cmath>

using canvasfixtures::Harness;
using pixelfixtures::png;
using pixelfixtures::redPicture;

// A brush or eraser stroke on the canvas: a press draws at once, every pointer position
// leaves paint, the stroke meets the resting frame without a seam, and after the release
// the picture shows the stroke while the stroked picture is made on the pool, never blank
// and never as it was before.

namespace {

const QColor red(255, 0, 0);
const QColor blue(0, 0, 255);
const QColor green(0, 255, 0);

// A picture "Pic" shown at (100, 100, 400, 300) at scale 1, with `below` and `above` on
// the page under and over it (optionally all on an artboard).
struct StrokeHarness : Harness {
    QString pic;
    QString key;
    QByteArray bytes;

    explicit StrokeHarness(QSize pixels = QSize(1600, 1200), const QList<Layer>& below = {},
                           const QList<Layer>& above = {}, bool onArtboard = false)
    {
        // Red, with a blue square in the middle quarter.
        bytes = png(redPicture(pixels.width(), pixels.height(),
                               QRect(pixels.width() * 3 / 8, pixels.height() / 3, pixels.width() / 4, pixels.height() / 3)));
        key = PictureKey::of(bytes);
        Layer picture(LayerKind::makeImage(key));
        picture.name = QStringLiteral("Pic");
        picture.frame = QRectF(100, 100, 400, 300);
        QList<Layer> layers = below;
        layers.append(picture);
        layers.append(above);
        if (onArtboard)
            layers = {canvasfixtures::framedGroup(QStringLiteral("Board"), QRectF(0, 0, 700, 500), layers, true)};
        store.adopt(windowfixtures::document({{QStringLiteral("Page 1"), layers}}), {{key, bytes}});
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        settle();
        canvas.setViewport(QPointF(0, 0), 1);
        pic = id(QStringLiteral("Pic"));
        store.setSelection({pic});
        settle();
        waitForPictures();
    }

    // Frames until every picture shows as made at its drawn size.
    void waitForPictures()
    {
        QVERIFY(tq::test::waitUntil(
            [&] {
                canvas.renderFrame();
                return !canvas.drawsStandIns() && !PictureLevels::busy();
            },
            20000));
    }

    const Layer& picture() const { return *store.page()->find(pic); }

    // Whether the picture as the layer shows it now is made at full size.
    bool stateMade(const Layer& layer) const
    {
        PictureCache::HeldOnly peek;
        return BitmapAdjust::displayImage(bytes, key, layer).has_value();
    }

    void useBrush()
    {
        store.setBrushColor(Color{0, 1, 0, 1});
        store.setBrushRadius(8);
        store.setBrushSoftness(0);
        store.setEraseRadius(8);
        store.setEraseSoftness(0);
        store.setTool(DocumentStore::Tool::brush);
        settle();
    }
};

QColor at(const QImage& frame, const PageCanvas& canvas, QPointF page)
{
    return frame.pixelColor((canvas.pageToView().map(page) * frame.devicePixelRatio()).toPoint());
}

QList<QPointF> wave(QPointF from, int steps, double step, double height)
{
    QList<QPointF> points;
    for (int i = 0; i <= steps; ++i)
        points << from + QPointF(i * step, height * std::sin(i / 5.0));
    return points;
}

} // namespace

class TestCanvasStroke : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Every test starts from pictures not made, so none finds another's strokes made.
        QVERIFY(tq::test::waitUntil([] { return !PictureLevels::busy(); }));
        PictureCache::shared().clear();
    }

    // The press draws the tiles under the brush, not the whole view; steps draw the tiles
    // their pieces reach.
    void pressDrawsOnlyWhereTheBrushReaches()
    {
        StrokeHarness h;
        h.useBrush();
        h.press(QPointF(300, 200));
        h.canvas.renderFrame();
        const qint64 pressed = h.canvas.strokeDrawnPixels();
        QVERIFY2(pressed > 0 && pressed <= 4 * 256 * 256, qPrintable(QString::number(pressed)));
        QVERIFY(pressed * 2 < qint64(h.canvas.width()) * h.canvas.height());
        h.move(QPointF(480, 380));
        h.canvas.renderFrame();
        QVERIFY(h.canvas.strokeDrawnPixels() > pressed);
        h.release(QPointF(480, 380));
        h.settle();
    }

    // Away from the stroke the stroke's frame is the resting frame, pixel for pixel: the
    // tiles drawn under the stroke meet the rest without a seam, also with layers below and
    // above the picture on an artboard, and with the view scrolled by a part of a pixel.
    void strokeMeetsTheRestingFrame_data()
    {
        QTest::addColumn<bool>("layered");
        QTest::addColumn<QPointF>("origin");
        QTest::addColumn<int>("tool");
        for (const auto& [name, tool] : {std::pair{"brush", DocumentStore::Tool::brush}, std::pair{"eraser", DocumentStore::Tool::erase}}) {
            QTest::addRow("%s, picture alone", name) << false << QPointF(0, 0) << int(tool);
            QTest::addRow("%s, layers around it on an artboard", name) << true << QPointF(0, 0) << int(tool);
            QTest::addRow("%s, scrolled a part of a pixel", name) << true << QPointF(-0.37, 0.61) << int(tool);
        }
    }

    void strokeMeetsTheRestingFrame()
    {
        QFETCH(bool, layered);
        QFETCH(QPointF, origin);
        QFETCH(int, tool);
        const QList<Layer> below{canvasfixtures::rectangle(QRectF(60, 80, 200, 360), QColor(90, 90, 90), QStringLiteral("Under"))};
        QList<Layer> above{canvasfixtures::rectangle(QRectF(250, 60, 60, 400), QColor(255, 255, 255, 128), QStringLiteral("Over"))};
        StrokeHarness h(QSize(1600, 1200), layered ? below : QList<Layer>(), layered ? above : QList<Layer>(), layered);
        h.useBrush();
        h.store.setTool(DocumentStore::Tool(tool));
        h.settle();
        h.canvas.setViewport(origin, 1);
        h.waitForPictures();
        const QImage rest = h.canvas.renderFrame().copy();
        const QList<QPointF> path = wave(QPointF(140, 250), 40, 8, 60);
        h.press(path.first());
        for (const QPointF& p : path.mid(1))
            h.move(p);
        const QImage stroked = h.canvas.renderFrame().copy();
        h.release(path.last());
        h.settle();
        // Within the brush's radius of the stroke's line, and a little more for its rim and
        // for the pointer landing on whole view points.
        const auto reached = [&](QPointF view) {
            const QPointF page = h.canvas.pagePoint(view);
            for (qsizetype i = 1; i < path.size(); ++i) {
                const QPointF a = path[i - 1];
                const QPointF d = path[i] - a;
                const double t = std::clamp(QPointF::dotProduct(page - a, d) / QPointF::dotProduct(d, d), 0.0, 1.0);
                const QPointF off = page - (a + t * d);
                if (std::hypot(off.x(), off.y()) <= 8 + 3)
                    return true;
            }
            return false;
        };
        int differing = 0;
        int paintedUnderTheBand = 0;
        for (int y = 0; y < rest.height(); y += 2) {
            for (int x = 0; x < rest.width(); x += 2) {
                if (reached(QPointF(x, y)))
                    continue;
                if (!canvasfixtures::near(rest.pixelColor(x, y), stroked.pixelColor(x, y), 1))
                    ++differing;
            }
        }
        QCOMPARE(differing, 0);
        // On the stroke's line, the stroke shows; under the translucent band, beneath it.
        for (const QPointF& p : path) {
            const QColor shown = at(stroked, h.canvas, p);
            QVERIFY(!canvasfixtures::near(shown, at(rest, h.canvas, p), 24));
            if (layered && p.x() > 255 && p.x() < 305)
                paintedUnderTheBand += shown.blue() > 100 || shown.red() > 100;
        }
        QVERIFY(!layered || paintedUnderTheBand > 0);
    }

    // Quick strokes on a large picture, one after another, while the pool makes nothing:
    // each release shows the stroke at once (before the page with it arrives and after),
    // the next press draws at once on the picture with the stroke before, and a curve of
    // pointer moves that arrive together leaves paint at every position.
    void quickStrokesOnALargePicture_data()
    {
        QTest::addColumn<int>("tool");
        QTest::newRow("brush") << int(DocumentStore::Tool::brush);
        QTest::newRow("eraser") << int(DocumentStore::Tool::erase);
    }

    void quickStrokesOnALargePicture()
    {
        QFETCH(int, tool);
        StrokeHarness h;
        h.useBrush();
        h.store.setTool(DocumentStore::Tool(tool));
        h.settle();
        const QColor canvasColour = h.canvas.renderFrame().pixelColor(40, 40);
        const QColor paint = tool == int(DocumentStore::Tool::brush) ? green : canvasColour;
        const auto painted = [&](const QImage& frame, QPointF p) { return canvasfixtures::near(at(frame, h.canvas, p), paint, 40); };
        const QList<QPointF> first = wave(QPointF(130, 160), 30, 11, 0);
        const QList<QPointF> second = wave(QPointF(130, 330), 40, 8, 40);
        const auto check = [&](const QImage& frame, const QList<QPointF>& line, const char* when) {
            for (const QPointF& p : line) {
                // The brush's ring lies around the last point.
                if (std::hypot(p.x() - line.last().x(), p.y() - line.last().y()) < 12)
                    continue;
                QVERIFY2(painted(frame, p), qPrintable(QStringLiteral("%1: (%2, %3)").arg(when).arg(p.x()).arg(p.y())));
            }
            // Off the strokes the picture shows as it is.
            QVERIFY2(canvasfixtures::near(at(frame, h.canvas, QPointF(130, 240)), red), when);
            QVERIFY2(canvasfixtures::near(at(frame, h.canvas, QPointF(300, 240)), blue), when);
        };
        {
            const PictureLevels::HoldRequests hold;
            h.press(first.first());
            for (const QPointF& p : first.mid(1))
                h.move(p);
            h.release(first.last());
            check(h.canvas.renderFrame(), first, "let go");
            h.settle();
            QCOMPARE(h.picture().eraseStrokes.size(), 1);
            const Layer oneStroke = h.picture();
            check(h.canvas.renderFrame(), first, "added");
            // Moves that arrive together, before the frame.
            h.press(second.first());
            for (const QPointF& p : second.mid(1))
                h.move(p);
            const QImage during = h.canvas.renderFrame();
            check(during, second, "the next stroke");
            check(during, first, "the next stroke");
            QVERIFY2(!h.stateMade(oneStroke), "a frame made the stroked picture rather than the pool");
            h.release(second.last());
            h.settle();
            QCOMPARE(h.picture().eraseStrokes.size(), 2);
            const QImage added = h.canvas.renderFrame();
            check(added, first, "both added");
            check(added, second, "both added");
        }
        // Once the pool has made it, the stroked picture itself, the same.
        h.waitForPictures();
        QVERIFY(h.stateMade(h.picture()));
        const QImage made = h.canvas.renderFrame();
        check(made, first, "made");
        check(made, second, "made");
    }

    // A stroke the store refuses (the picture was locked meanwhile) goes once let go.
    void refusedStrokeGoes()
    {
        StrokeHarness h(QSize(200, 150));
        h.useBrush();
        h.press(QPointF(150, 200));
        h.move(QPointF(300, 200));
        QVERIFY(canvasfixtures::near(at(h.canvas.renderFrame(), h.canvas, QPointF(200, 200)), green, 40));
        h.store.toggleLock();
        h.settle();
        h.release(QPointF(300, 200));
        h.settle();
        QVERIFY(h.picture().eraseStrokes.isEmpty());
        QVERIFY(canvasfixtures::near(at(h.canvas.renderFrame(), h.canvas, QPointF(200, 200)), red));
    }

    // Pixel edits of a large picture that change what it shows (a trim after an erased
    // box, a crop) show at once while the edited picture is made, never blank.
    void pixelEditsShowAtOnce_data()
    {
        QTest::addColumn<bool>("crop");
        QTest::newRow("erased strip, trimmed") << false;
        QTest::newRow("crop") << true;
    }

    void pixelEditsShowAtOnce()
    {
        QFETCH(bool, crop);
        StrokeHarness h;
        const QColor canvasColour = h.canvas.renderFrame().pixelColor(40, 40);
        const PictureLevels::HoldRequests hold;
        if (crop)
            h.store.applyCrop(h.pic, QRectF(0.25, 0, 0.75, 1));
        else
            h.store.eraseRect(h.pic, QRectF(0, 0, 100, 300));
        h.settle();
        QCOMPARE(h.picture().frame, QRectF(200, 100, 300, 300));
        const QImage frame = h.canvas.renderFrame();
        QVERIFY(canvasfixtures::near(at(frame, h.canvas, QPointF(150, 250)), canvasColour));
        QVERIFY(canvasfixtures::near(at(frame, h.canvas, QPointF(230, 130)), red));
        QVERIFY(canvasfixtures::near(at(frame, h.canvas, QPointF(300, 250)), blue));
    }

    // With the brush or the eraser the window system hands over every pointer move; the
    // merging comes back once no canvas has either.
    void everyPointerMoveWhileBrushOrEraserIsChosen()
    {
        QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, true);
        StrokeHarness one(QSize(200, 150));
        StrokeHarness two(QSize(200, 150));
        one.store.setTool(DocumentStore::Tool::brush);
        one.settle();
        QVERIFY(!QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents));
        two.store.setTool(DocumentStore::Tool::erase);
        two.settle();
        one.store.setTool(DocumentStore::Tool::select);
        one.settle();
        QVERIFY(!QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents));
        two.store.setTool(DocumentStore::Tool::select);
        two.settle();
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents));
    }
};

TQ_TEST_MAIN(TestCanvasStroke)
#include "tst_canvasstroke.moc"
