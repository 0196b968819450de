#include "tests/support/TestSupport.h"

#include "core/imaging/Subjects.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QThread>

#include <cmath>

// Lifting a subject off a plain background.
class TestSubjects : public QObject {
    Q_OBJECT

private:
    // A textured orange blob over a slightly noisy pale grey, and where the blob is.
    static QImage subjectOnPlain(QSize size, QImage* truth)
    {
        QPainterPath blob;
        const double w = size.width(), h = size.height();
        blob.addEllipse(QRectF(w * 0.3, h * 0.2, w * 0.35, h * 0.55));
        blob.addRect(QRectF(w * 0.45, h * 0.6, w * 0.25, h * 0.25));
        blob.setFillRule(Qt::WindingFill);
        QImage image(size, QImage::Format_ARGB32);
        QRandomGenerator random(11);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const int n = random.bounded(9) - 4;
                image.setPixel(x, y, qRgb(215 + n, 218 + n, 222 + n));
            }
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(230, 120, 30));
        painter.drawPath(blob);
        painter.setClipPath(blob);
        for (int k = 0; k < 40; ++k)
            painter.fillRect(QRectF(w * 0.3 + (k * 37) % int(w * 0.4), h * 0.2 + (k * 53) % int(h * 0.6), 12, 6),
                             QColor(150 + k, 60, 20));
        painter.end();
        *truth = QImage(size, QImage::Format_Grayscale8);
        truth->fill(0);
        QPainter mask(truth);
        mask.setPen(Qt::NoPen);
        mask.setBrush(Qt::white);
        mask.drawPath(blob);
        return image;
    }

    // A plain pale picture with a smooth-edged (antialiased) dark red disc.
    static QImage discOnPlain(QSize size, QPointF centre, double radius, QColor colour = QColor(150, 30, 40))
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(QColor(236, 234, 226));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(centre, radius, radius);
        return image;
    }

    // How far a pixel's centre lies outside the disc (negative inside).
    static double outside(int x, int y, QPointF centre, double radius)
    {
        return std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) - radius;
    }

private Q_SLOTS:
    void keepsTheSubject_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("small, worked at full size") << QSize(400, 300);
        QTest::newRow("large, worked on a smaller copy") << QSize(1600, 1200);
    }

    void keepsTheSubject()
    {
        QFETCH(QSize, size);
        QImage truth;
        const QImage picture = subjectOnPlain(size, &truth);
        const auto lifted = Subjects::lifted(picture);
        QVERIFY(lifted);
        QCOMPARE(lifted->size(), size);
        long long both = 0, either = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const bool kept = qAlpha(lifted->pixel(x, y)) > 127;
                const bool subject = qGray(truth.pixel(x, y)) > 127;
                both += kept && subject;
                either += kept || subject;
            }
        const double iou = double(both) / double(either);
        QVERIFY2(iou > 0.9, qPrintable(QString::number(iou)));
        // The subject keeps its colours.
        const QRgb centre = lifted->pixel(int(size.width() * 0.4), int(size.height() * 0.45));
        QCOMPARE(qAlpha(centre), 255);
        QCOMPARE(centre & 0xffffff, picture.pixel(int(size.width() * 0.4), int(size.height() * 0.45)) & 0xffffff);
    }

    // The cut follows the subject's real edge at full size: solid two pixels in, clear
    // two pixels out, partly covered only within a pixel and a half of it, and every
    // pixel that is kept wears the subject's colour, not a pale mix of the background.
    void cutsCleanlyAtFullSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("radius");
        QTest::newRow("small, worked at full size") << QSize(300, 200) << 60.0;
        QTest::newRow("large, worked on a copy a tenth the size") << QSize(4000, 3000) << 900.0;
    }

    void cutsCleanlyAtFullSize()
    {
        QFETCH(QSize, size);
        QFETCH(double, radius);
        const QPointF centre(size.width() * 0.45, size.height() * 0.5);
        const auto lifted = Subjects::lifted(discOnPlain(size, centre, radius));
        QVERIFY(lifted);
        const QRect around = QRectF(centre.x() - radius - 4, centre.y() - radius - 4, 2 * radius + 8, 2 * radius + 8)
                                 .toAlignedRect();
        int edgePixels = 0;
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x) {
                const double d = outside(x, y, centre, radius);
                const QRgb p = lifted->pixel(x, y);
                const int a = qAlpha(p);
                if (d <= -2)
                    QVERIFY2(a == 255, qPrintable(QStringLiteral("(%1, %2) inside: %3").arg(x).arg(y).arg(a)));
                else if (d >= 2)
                    QVERIFY2(a == 0, qPrintable(QStringLiteral("(%1, %2) outside: %3").arg(x).arg(y).arg(a)));
                else if (a > 0 && a < 255)
                    QVERIFY2(std::abs(d) < 1.5, qPrintable(QStringLiteral("(%1, %2) feathered %3 px off").arg(x).arg(y).arg(d)));
                if (a > 0) {
                    ++edgePixels;
                    const bool subjectColour = std::abs(qRed(p) - 150) <= 24 && std::abs(qGreen(p) - 30) <= 24
                        && std::abs(qBlue(p) - 40) <= 24;
                    QVERIFY2(subjectColour, qPrintable(QStringLiteral("(%1, %2) kept as #%3 at alpha %4")
                                                           .arg(x).arg(y).arg(p & 0xffffff, 6, 16, QLatin1Char('0')).arg(a)));
                }
            }
        QVERIFY(edgePixels > 0);
        // Far from the disc the background is gone, up to the picture's own edge.
        QCOMPARE(qAlpha(lifted->pixel(0, 0)), 0);
        QCOMPARE(qAlpha(lifted->pixel(size.width() - 1, size.height() - 1)), 0);
    }

    // A subject cut off by the picture's edge stays whole up to the last row of pixels,
    // with no clear strip where the border was taken for background, and the edge row
    // beside it stays clear.
    void aSubjectCutByTheEdgeReachesIt_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("small") << QSize(200, 150);
        QTest::newRow("large") << QSize(2000, 1500);
    }

    void aSubjectCutByTheEdgeReachesIt()
    {
        QFETCH(QSize, size);
        // In units of a 200 x 150 picture: a disc 110 across whose bottom is cut off by
        // the picture's bottom edge, which it meets from x 77 to 123.
        const double unit = size.width() / 200.0;
        const auto lifted = Subjects::lifted(discOnPlain(size, QPointF(100, 100) * unit, 55 * unit));
        QVERIFY(lifted);
        const int bottom = size.height() - 1;
        for (int y = bottom - int(12 * unit); y <= bottom; ++y)
            for (const double x : {85.0, 100.0, 115.0})
                QVERIFY2(qAlpha(lifted->pixel(int(x * unit), y)) == 255,
                         qPrintable(QStringLiteral("(%1, %2)").arg(x * unit).arg(y)));
        for (const double x : {20.0, 70.0, 130.0, 180.0})
            QVERIFY2(qAlpha(lifted->pixel(int(x * unit), bottom)) == 0, qPrintable(QString::number(x * unit)));
    }

    // A dark slab that rises from the bottom edge is background, as the border it
    // touches: it goes whole, with no rim of its outline left standing beside the disc.
    void aShapeTouchingTheEdgeLeavesNoRim()
    {
        QImage picture(1600, 1200, QImage::Format_ARGB32);
        QPainter painter(&picture);
        QLinearGradient ground(0, 0, 0, 1200);
        ground.setColorAt(0, QColor(236, 232, 224));
        ground.setColorAt(1, QColor(214, 208, 196));
        painter.fillRect(picture.rect(), ground);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QPointF centre(650, 550);
        const double radius = 300;
        painter.setBrush(QColor(192, 57, 43));
        painter.drawEllipse(centre, radius, radius);
        painter.setBrush(QColor(44, 62, 80));
        painter.drawRoundedRect(QRectF(900, 500, 400, 800), 60, 60);
        painter.end();
        const auto lifted = Subjects::lifted(picture);
        QVERIFY(lifted);
        QPainterPath slabInside;
        slabInside.addRoundedRect(QRectF(902, 502, 396, 796), 58, 58);
        int stray = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(lifted->pixel(x, y)) > 0
                    && (outside(x, y, centre, radius) > 2 || slabInside.contains(QPointF(x + 0.5, y + 0.5))))
                    ++stray;
        QCOMPARE(stray, 0);
        QCOMPARE(qAlpha(lifted->pixel(500, 550)), 255);
    }

    // The same picture gives the same cut every time and on any thread, whatever was
    // lifted there before: the chat's picture note and keepSubjects, which lift on
    // different threads, then number the same subjects.
    void theSameOnEveryThread()
    {
        // Whether the disc cut by the corner is a subject is a close call for the
        // colour models, which start from random draws.
        QImage picture = discOnPlain(QSize(200, 150), QPointF(90, 60), 30, QColor(30, 30, 30));
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(30, 30, 30));
        painter.drawEllipse(QPointF(190, 150), 50, 50);
        painter.end();
        const auto first = Subjects::lifted(picture);
        QVERIFY(first);
        for (int again = 0; again < 5; ++again)
            QCOMPARE(Subjects::lifted(picture).value_or(QImage()), *first);
        std::optional<QImage> there;
        std::unique_ptr<QThread> thread(QThread::create([&] { there = Subjects::lifted(picture); }));
        thread->start();
        QVERIFY(thread->wait(30000));
        QVERIFY(there);
        QCOMPARE(*there, *first);
    }

    void nothingStandsOut_data()
    {
        QTest::addColumn<QImage>("picture");
        QImage plain(300, 200, QImage::Format_ARGB32);
        plain.fill(qRgb(90, 90, 90));
        QTest::newRow("one colour") << plain;
        QTest::newRow("null") << QImage();
        QTest::newRow("tiny") << QImage(4, 4, QImage::Format_ARGB32);
    }

    void nothingStandsOut()
    {
        QFETCH(QImage, picture);
        QVERIFY(!Subjects::lifted(picture));
    }
};

TQ_TEST_MAIN(TestSubjects)
#include "tst_subjects.moc"
