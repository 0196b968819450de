#include "tests/support/TestSupport.h"

#include "canvas/MinimapPainting.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cstdlib>

namespace {

MinimapLook look()
{
    return {QColor(40, 44, 52, 235), QColor(90, 90, 90), QColor(220, 220, 220, 54), QColor(10, 132, 255)};
}

const QRectF box(16, 300, 160, 120);
const QList<QRectF> shapes{QRectF(0, 0, 400, 300), QRectF(500, 100, 200, 400)};
const QRectF visible(-100, 50, 600, 500);
const QTransform map = QTransform::fromScale(0.2, 0.2) * QTransform::fromTranslate(20, 10);

QImage canvas(double ratio)
{
    QImage image(QSize(400, 500) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(250, 250, 250));
    return image;
}

// The map as one painter draws it straight onto the canvas, every fill over the whole box.
void paintAtOnce(QPainter& painter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(box, 10, 10);
    painter.fillPath(rounded, look().panel);
    painter.setPen(QPen(look().border, 1));
    painter.drawPath(rounded);
    painter.setClipPath(rounded);
    painter.translate(box.topLeft());
    for (const QRectF& r : shapes)
        painter.fillRect(map.mapRect(r).adjusted(-0.5, -0.5, 0.5, 0.5), look().shape);
    painter.setPen(QPen(look().visible, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(map.mapRect(visible));
    painter.restore();
}

int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max({largest, std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
        }
    }
    return largest;
}

// Every thread of Qt's global pool held until let go (or a fail-safe half minute passes,
// noted as given up).
class HeldPool {
public:
    HeldPool()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->waitForDone(30000);
        for (int i = 0; i < pool->maxThreadCount(); ++i) {
            pool->start([this] {
                ++m_holding;
                QElapsedTimer waited;
                waited.start();
                while (!m_released.load()) {
                    if (waited.elapsed() > 30000) {
                        m_gaveUp.store(true);
                        break;
                    }
                    QThread::msleep(1);
                }
                --m_holding;
            });
        }
    }
    ~HeldPool()
    {
        m_released.store(true);
        QThreadPool::globalInstance()->waitForDone(60000);
    }
    bool waitUntilHeld()
    {
        return tq::test::waitUntil([this] { return m_holding.load() == QThreadPool::globalInstance()->maxThreadCount(); });
    }
    void release() { m_released.store(true); }
    bool gaveUp() const { return m_gaveUp.load(); }

private:
    std::atomic<int> m_holding = 0;
    std::atomic<bool> m_released = false;
    std::atomic<bool> m_gaveUp = false;
};

} // namespace

class TestMinimapPainting : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Painted band by band, the map looks as it does painted in one pass, at any pixel ratio.
    void bandsLookAsOnePass_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("1") << 1.0;
        QTest::newRow("2") << 2.0;
        QTest::newRow("1.5") << 1.5;
    }
    void bandsLookAsOnePass()
    {
        QFETCH(double, ratio);
        QImage once = canvas(ratio);
        {
            QPainter painter(&once);
            paintAtOnce(painter);
        }
        QImage banded = canvas(ratio);
        {
            QPainter painter(&banded);
            paintMinimap(painter, box, map, shapes, visible, look());
        }
        QVERIFY(once != canvas(ratio));
        QVERIFY2(largestDifference(once, banded) <= 2, qPrintable(QString::number(largestDifference(once, banded))));
    }

    // The main thread paints the map without Qt's global pool: with each of its threads
    // held (as the drawings of other threads hold them with their fills), the map is still
    // painted, and the same as with the pool free.
    void paintsWhileQtsPoolIsHeld()
    {
        QImage free = canvas(1);
        {
            QPainter painter(&free);
            paintMinimap(painter, box, map, shapes, visible, look());
        }
        QImage painted = canvas(1);
        HeldPool held;
        QVERIFY(held.waitUntilHeld());
        {
            QPainter painter(&painted);
            paintMinimap(painter, box, map, shapes, visible, look());
        }
        held.release();
        QThreadPool::globalInstance()->waitForDone(60000);
        QVERIFY(!held.gaveUp());
        QCOMPARE(painted, free);
    }
};

QTEST_MAIN(TestMinimapPainting)
#include "tst_minimappainting.moc"
