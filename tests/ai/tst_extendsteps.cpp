/*
 * Checks three pieces of ExtendSteps on their own: the texts report picks from a grow's error
 * score, saneAnswer's verdict on a returned size against the size that was sent, and mergeAnswer,
 * which puts a band of a model answer into the grown picture and returns PNG bytes or nothing.
 * Most thresholds live in the _data rows, so a change to a cutoff shows up there first.
 */
#include "tests/support/TestSupport.h"

#include "ai/ExtendSteps.h"
#include "core/render/Renderer.h"

#include <QBuffer>

// The texts of a simple grow, the check of a model's answer and its merge.
class TestExtendSteps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportByError_data()
    {
        QTest::addColumn<double>("error");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("note");
        const QString good = QStringLiteral("Grew it from what was already at the edge. Nothing was sent anywhere.");
        const QString busy = QStringLiteral("Grew it, but the picture was going somewhere \u2014 look before you keep it.");
        const QString goodNote = QStringLiteral("Not quite right? The model can redraw the new part for 40 credits.");
        const QString busyNote = QStringLiteral(
            "The picture was going somewhere I can't follow. The model can redraw the new part for 40 credits.");
        // The rows bracket the cutoff: 9.99 still gives the clean texts and 10.0 already gives the
        // warning, so the split is below 10 against 10 and up.
        QTest::newRow("clean") << 0.0 << good << QStringLiteral("Extended") << goodNote;
        QTest::newRow("just under") << 9.99 << good << QStringLiteral("Extended") << goodNote;
        QTest::newRow("exactly 10") << 10.0 << busy << QStringLiteral("Extended \u2014 check it") << busyNote;
        QTest::newRow("far off") << 255.0 << busy << QStringLiteral("Extended \u2014 check it") << busyNote;
    }

    void reportByError()
    {
        QFETCH(double, error);
        const ExtendSteps::Report report = ExtendSteps::report(error);
        QTEST(report.ending, "ending");
        QTEST(report.status, "status");
        QTEST(report.offerNote, "note");
    }

    void saneAnswers_data()
    {
        QTest::addColumn<QSize>("answer");
        QTest::addColumn<QSize>("sent");
        QTest::addColumn<bool>("sane");
        // Accepted answers keep the sent shape within a small margin (640 x 200 against 600 x 200
        // passes) at one or two times the size. A fifth or five times the size, a square, a single
        // pixel and an empty size are all rejected.
        QTest::newRow("same size") << QSize(600, 200) << QSize(600, 200) << true;
        QTest::newRow("twice, same shape") << QSize(1200, 400) << QSize(600, 200) << true;
        QTest::newRow("a little off the shape") << QSize(640, 200) << QSize(600, 200) << true;
        QTest::newRow("another shape") << QSize(600, 600) << QSize(600, 200) << false;
        QTest::newRow("one pixel") << QSize(1, 1) << QSize(600, 200) << false;
        QTest::newRow("a fifth") << QSize(120, 40) << QSize(600, 200) << false;
        QTest::newRow("five times") << QSize(3000, 1000) << QSize(600, 200) << false;
        QTest::newRow("empty") << QSize(0, 0) << QSize(600, 200) << false;
    }

    void saneAnswers()
    {
        QFETCH(QSize, answer);
        QFETCH(QSize, sent);
        // QTEST compares the returned bool with the row's sane column.
        QTEST(ExtendSteps::saneAnswer(answer, sent), "sane");
    }

    // The band comes from the answer (scaled up when it came back smaller); the rest
    // keeps the grown picture's pixels.
    void mergeTakesTheBand()
    {
        QImage grown(60, 40, QImage::Format_ARGB32);
        grown.fill(QColor(255, 0, 0));
        QImage answer(30, 20, QImage::Format_ARGB32);
        answer.fill(QColor(0, 128, 0));
        // The answer matches the sent 30 x 20 while the grown picture is 60 x 40, and the result
        // keeps the grown size. The band (0, 20, 60, 20) is the lower half.
        const std::optional<QByteArray> merged =
            ExtendSteps::mergeAnswer(*Renderer::png(answer), QSize(30, 20), grown, QRectF(0, 20, 60, 20));
        QVERIFY(merged);
        QImage image;
        QVERIFY(image.loadFromData(*merged, "PNG"));
        QCOMPARE(image.size(), QSize(60, 40));
        // Corners of each half: rows 0 to 19 keep the grown red, rows 20 to 39 show the answer's
        // green.
        QCOMPARE(image.pixelColor(5, 5), QColor(255, 0, 0));
        QCOMPARE(image.pixelColor(59, 19), QColor(255, 0, 0));
        QCOMPARE(image.pixelColor(5, 25), QColor(0, 128, 0));
        QCOMPARE(image.pixelColor(59, 39), QColor(0, 128, 0));
    }

    void unreadableAnswersMergeNothing_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QImage square(40, 40, QImage::Format_ARGB32);
        square.fill(Qt::green);
        // Every row must make mergeAnswer return no value: bytes that are not an image, no bytes,
        // a square against a 60 x 40 shape, and a PNG whose header declares 60000 x 40000.
        QTest::newRow("not a picture") << QByteArray("<html>busy</html>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("wrong shape") << *Renderer::png(square);
        QTest::newRow("claims a huge picture") << tq::test::declaredPng(QSize(60000, 40000));
    }

    void unreadableAnswersMergeNothing()
    {
        QFETCH(QByteArray, answer);
        QImage grown(60, 40, QImage::Format_ARGB32);
        grown.fill(Qt::red);
        QVERIFY(!ExtendSteps::mergeAnswer(answer, QSize(60, 40), grown, QRectF(0, 20, 60, 20)));
    }
};

TQ_TEST_MAIN(TestExtendSteps)
#include "tst_extendsteps.moc"
