/*
 * Checks the two texts of the tracing conversation built by ModelPrompt. trace(width, height,
 * lineArt) builds the system message. traceAgain(comparison, pass, plan, filledLineArt) builds
 * each follow-up request. The tests look only for required substrings, so other wording may change
 * freely. They pin the canvas size wording, which advice paragraph appears, the JSON reply keys,
 * and how the plan and the comparison are laid out.
 */
#include "tests/support/TestSupport.h"

#include "core/commands/ModelPrompt.h"

// The texts of the tracing conversation: what each one must carry to the model.
class TestTracePrompt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void systemMessage_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("lineArt");
        QTest::addColumn<QString>("canvas");
        QTest::addColumn<QString>("advice");
        QTest::newRow("line art") << 640.0 << 480.0 << true << "canvas of 640 × 480 units"
                                  << "This picture is line art";
        // Sizes are rounded to the nearest unit: 300.4 becomes 300 and 199.6 becomes 200.
        QTest::newRow("colour, rounded size") << 300.4 << 199.6 << false << "canvas of 300 × 200 units"
                                              << "Draw areas of colour as filled shapes";
    }

    void systemMessage()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(bool, lineArt);
        QFETCH(QString, canvas);
        QFETCH(QString, advice);
        const QString text = ModelPrompt::trace(width, height, lineArt);
        QVERIFY(text.contains(canvas));
        QVERIFY(text.contains(advice));
        // Exactly one of the two advice paragraphs appears, chosen by lineArt.
        QVERIFY(!text.contains(lineArt ? "Draw areas of colour" : "This picture is line art"));
        QVERIFY(text.contains("\"plan\""));
        QVERIFY(text.contains("{\"op\":\"add\",\"kind\":\"path\""));
        // No unfilled %1 placeholder may remain, so every argument was substituted.
        QVERIFY(!text.contains("%1"));
    }

    void nextRequest_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("filledLineArt");
        QTest::addColumn<QString>("planShown");
        // The plan is trimmed of surrounding spaces; an empty plan is shown as "(none yet)".
        QTest::newRow("with a plan") << "  sky, then hills  " << false << "YOUR PLAN\nsky, then hills";
        QTest::newRow("no plan yet, filled line art") << "" << true << "YOUR PLAN\n(none yet)";
    }

    void nextRequest()
    {
        QFETCH(QString, plan);
        QFETCH(bool, filledLineArt);
        QFETCH(QString, planShown);
        const QString text = ModelPrompt::traceAgain("Overall agreement: 41%.", 3, plan, filledLineArt);
        QVERIFY(text.startsWith("Attached: the picture, your drawing after pass 3, and the overlay"));
        QVERIFY(text.contains("WHERE THEY DIFFER\nOverall agreement: 41%."));
        QVERIFY(text.contains(planShown));
        // The line-art redraw paragraph appears exactly when filledLineArt is true.
        QCOMPARE(text.contains("the picture is line art. Redraw its lines as stroked paths"), filledLineArt);
    }
};

TQ_TEST_CORE_MAIN(TestTracePrompt)
#include "tst_traceprompt.moc"
