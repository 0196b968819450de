#include "tests/canvas/CanvasFixtures.h"

#include "core/geometry/Compose.h"
#include "core/render/PictureLevels.h"
#include "core/render/Renderer.h"

#include <QBuffer>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

// A large picture drawn small on the canvas: the first frame never waits for the
// picture to be averaged down (it shows a stand-in), the canvas redraws by itself
// once the averaged picture is held, and after an edit it never shows the picture
// as it was before.
class TestCanvasPictures : public QObject {
    Q_OBJECT

    using Harness = canvasfixtures::Harness;

    // Opaque vertical stripes, three white columns to one black: sampled they come out
    // white, black or between; averaged, an even grey of 191.
    static QByteArray stripesPng(int side)
    {
        QImage image(side, side, QImage::Format_RGB32);
        for (int y = 0; y < side; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < side; ++x)
                line[x] = x % 4 == 3 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // Keeps every thread of the picture levels' pool busy until released, so that what
    // the canvas asks for waits and its first frame is deterministic.
    struct PoolHold {
        QSemaphore gate;
        int threads = PictureLevels::pool().maxThreadCount();
        PoolHold()
        {
            PictureLevels::pool().waitForDone();
            for (int i = 0; i < threads; ++i)
                PictureLevels::pool().start([this] { gate.acquire(); });
        }
        ~PoolHold() { release(); }
        void release()
        {
            gate.release(threads);
            threads = 0;
        }
    };

    static QString placeStripes(Harness& h)
    {
        h.open({});
        h.canvas.show();
        if (!h.store.placeImage(stripesPng(2048), QStringLiteral("Stripes"), QPointF(0, 0), QSizeF(2048, 2048)))
            return {};
        // Nothing selected: no outline or handles over the picture.
        h.store.setSelection({});
        h.settle();
        // Drawn about 307 view points across.
        h.canvas.setViewport(QPointF(-20, -20), 0.15);
        return h.id(QStringLiteral("Stripes"));
    }

    // The view pixels inside the picture, kept off its edges.
    static QRect pictureArea(const Harness& h, const QRectF& frame)
    {
        return h.canvas.pageToView().mapRect(frame).toAlignedRect().adjusted(4, 4, -4, -4) & h.canvas.rect();
    }

    // The page as a renderer that waits for every picture draws it at the canvas's
    // viewport over `background`, from a cache of its own.
    static QImage reference(const Harness& h, const QColor& background)
    {
        QImage image(h.canvas.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(h.canvas.pageToView());
        PictureCache cache;
        Renderer(h.canvas.images(), std::nullopt, false, cache)
            .draw(Compose::flatten(h.store.page()->layers), painter, h.canvas.visibleArea());
        return image;
    }

    static int difference(QRgb a, QRgb b)
    {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    }

    // How many pixels of `area` differ by more than `tolerance`.
    static int differing(const QImage& a, const QImage& b, const QRect& area, int tolerance)
    {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                count += difference(a.pixel(x, y), b.pixel(x, y)) > tolerance ? 1 : 0;
        }
        return count;
    }

private Q_SLOTS:
    // The first frame shows the picture sampled at once; when the averaged level is
    // held the canvas draws again by itself and shows it.
    void averagedPictureFollowsTheStandIn()
    {
        Harness h(QSize(400, 400));
        PoolHold hold;
        const QString id = placeStripes(h);
        QVERIFY(!id.isEmpty());
        // Drawn afresh at the final scale: no settling redraw is pending that would hide
        // whether the arriving level brings one.
        h.canvas.settleBackdrop();
        const QImage first = h.canvas.renderFrame().copy();
        QVERIFY(!h.canvas.settlePending());
        QVERIFY(h.canvas.drawsStandIns());
        const QRect area = pictureArea(h, h.store.page()->find(id)->frame);
        QVERIFY(area.width() > 200);
        // The canvas's own colour, well away from the picture.
        const QColor background = first.pixelColor(h.canvas.width() - 3, 3);
        const QImage expected = reference(h, background);
        // Sampled stripes are no even grey.
        QVERIFY(differing(first, expected, area, 20) > area.width() * area.height() / 10);

        const int builds = h.canvas.backdropBuilds();
        hold.release();
        QTRY_VERIFY(h.canvas.backdropBuilds() > builds && !h.canvas.drawsStandIns());
        const QImage settled = h.canvas.renderFrame().copy();
        QVERIFY(!h.canvas.drawsStandIns());
        QCOMPARE(differing(settled, expected, area, 3), 0);
        QVERIFY(std::abs(settled.pixelColor(area.center()).red() - 191) <= 2);
    }

    void editedPictureNeverShowsItsOldLevel_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("brightness") << QStringLiteral("brightness");
        QTest::newRow("saturation and contrast") << QStringLiteral("contrast");
        QTest::newRow("crop") << QStringLiteral("crop");
        QTest::newRow("erased") << QStringLiteral("erase");
    }

    void editedPictureNeverShowsItsOldLevel()
    {
        QFETCH(QString, edit);
        Harness h(QSize(400, 400));
        const QString id = placeStripes(h);
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY((h.canvas.renderFrame(), !h.canvas.drawsStandIns() && !PictureLevels::busy()));
        const QImage before = h.canvas.renderFrame().copy();
        const QRect area = pictureArea(h, h.store.page()->find(id)->frame);
        const QColor background = before.pixelColor(h.canvas.width() - 3, 3);

        PoolHold hold;
        if (edit == QLatin1String("brightness")) {
            h.store.edit({id}, QStringLiteral("Bright"), std::nullopt, [](Layer& l) { l.brightness = -0.5; });
        } else if (edit == QLatin1String("contrast")) {
            h.store.edit({id}, QStringLiteral("Contrast"), std::nullopt, [](Layer& l) {
                l.contrast = 0.4;
                l.saturation = 0.5;
            });
        } else if (edit == QLatin1String("crop")) {
            h.store.applyCrop(id, QRectF(0, 0, 0.5, 1));
        } else {
            h.store.eraseRect(id, QRectF(0, 0, 1024, 2048));
        }
        h.store.setSelection({});
        h.settle();
        const QImage first = h.canvas.renderFrame().copy();
        const QImage expected = reference(h, background);
        // Where the edit changed the look, the first frame shows anything but the old
        // level there.
        int changed = 0;
        int stale = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (difference(expected.pixel(x, y), before.pixel(x, y)) <= 30)
                    continue;
                ++changed;
                stale += difference(first.pixel(x, y), before.pixel(x, y)) <= 3 ? 1 : 0;
            }
        }
        QVERIFY(changed > 0);
        QCOMPARE(stale, 0);

        hold.release();
        QTRY_VERIFY((h.canvas.renderFrame(), !h.canvas.drawsStandIns() && !PictureLevels::busy()));
        QCOMPARE(differing(h.canvas.renderFrame(), expected, area, 4), 0);
    }
};

TQ_TEST_MAIN(TestCanvasPictures)
#include "tst_canvaspictures.moc"
