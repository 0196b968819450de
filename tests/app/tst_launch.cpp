#include "tests/support/TestSupport.h"

#include <QProcess>

#include <csignal>

// Starts the real executable headless, as a user's desktop would.
class TestLaunch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versionPrintsVersion()
    {
        QProcess process;
        process.start(QStringLiteral(TQ_EXECUTABLE), {QStringLiteral("--version")});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(QString::fromUtf8(process.readAllStandardOutput()).contains(QStringLiteral("Tavelquill")));
    }

    void showsWindowAndQuitsOnSigterm()
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.tavelquill.Tavelquill.app.info=true"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TQ_EXECUTABLE), {});
        QVERIFY(process.waitForStarted(20000));

        QByteArray output;
        QVERIFY(tq::test::waitUntil([&] {
            output += process.readAll();
            return output.contains("window shown: \"Untitled\"");
        }, 30000));

        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        output += process.readAll();
        QVERIFY(output.contains("termination requested by signal"));
    }
};

TQ_TEST_CORE_MAIN(TestLaunch)
#include "tst_launch.moc"
