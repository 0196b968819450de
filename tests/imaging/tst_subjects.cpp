#include "tests/support/TestSupport.h"

#include "core/imaging/Subjects.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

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
