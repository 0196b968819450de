#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

// Starts the real executable headless, as a user's desktop would.
class TestLaunch : public QObject {
    Q_OBJECT
private:
    // A running instance with its output gathered as it comes.
    struct Running {
        std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
        QByteArray output;

        bool waitFor(const QByteArray& text, int timeoutMs = 30000)
        {
            return tq::test::waitUntil([&] {
                output += process->readAll();
                return output.contains(text);
            }, timeoutMs);
        }
        bool stop()
        {
            ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
            const bool finished = process->waitForFinished(20000);
            output += process->readAll();
            return finished && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        }
    };

    QTemporaryDir folder;

    static std::unique_ptr<Running> start(const QStringList& arguments)
    {
        auto running = std::make_unique<Running>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.tavelquill.Tavelquill.app.info=true"));
        running->process->setProcessEnvironment(environment);
        running->process->setProcessChannelMode(QProcess::MergedChannels);
        running->process->start(QStringLiteral(TQ_EXECUTABLE), arguments);
        return running;
    }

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
        std::unique_ptr<Running> first = start({});
        QVERIFY(first->waitFor("window shown: \"Tavelquill\""));
        QVERIFY(first->stop());
        QVERIFY(first->output.contains("termination requested by signal"));
        QVERIFY(first->output.contains("quit confirmed"));
    }

    void secondLaunchHandsFileToFirst()
    {
        std::unique_ptr<Running> first = start({});
        QVERIFY(first->waitFor("window shown: \"Tavelquill\""));
        const QString path = folder.filePath(QStringLiteral("handed over.lq"));
        std::unique_ptr<Running> second = start({path});
        QVERIFY(second->process->waitForFinished(20000));
        QCOMPARE(second->process->exitCode(), 0);
        second->output += second->process->readAll();
        QVERIFY2(second->output.contains("handed 1 files to the running instance"), second->output.constData());
        QVERIFY(!second->output.contains("window shown"));
        QVERIFY(first->waitFor(("opening \"" + path + "\"").toUtf8()));
        QVERIFY(first->stop());
    }
};

TQ_TEST_CORE_MAIN(TestLaunch)
#include "tst_launch.moc"
