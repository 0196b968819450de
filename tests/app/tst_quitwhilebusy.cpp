#include "canvas/PageCanvas.h"
#include "core/Workers.h"
#include "platform/WorkersAtQuit.h"
#include "tests/support/HeavyGroups.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTimer>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <memory>

// Quitting while a heavy page is still being read, laid out and composed: the work still
// running is dropped or left behind, and the process ends cleanly (status 0), never with
// a crash while its objects are taken apart under that work, nor after waiting for it.

namespace {

constexpr char composeAndQuit[] = "--compose-and-quit";

// Made last, so taken apart first when the process's static objects go: by then no
// worker may still run, or it meets them as they go (the fonts its text layout asks).
struct NothingRunsAsObjectsGo {
    ~NothingRunsAsObjectsGo()
    {
        if (Workers::pool(Workers::Pool::compositions).activeThreadCount() == 0)
            return;
        std::puts("a composition still runs as the process's objects go");
        std::fflush(stdout);
        std::_Exit(4);
    }
};

// The other process of the test: an application that shows a canvas of `groups` groups,
// ends its event loop `delay` ms after the page's composition went to the pool, and
// ends as the application's main() does. It ends with status 4 when the composition
// still runs as its static objects are taken apart.
int composeThenQuit(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const int groups = std::atoi(argv[2]);
    const int delay = std::atoi(argv[3]);
    QApplication app(argc, argv);
    WorkersAtQuit workers;
    auto canvas = std::make_unique<PageCanvas>();
    canvas->resize(800, 600);
    canvas->show();
    canvas->setPage(tq::test::heavyGroupsDocument(groups).pages.first());
    if (!canvas->compositionPending())
        return 3;
    std::puts("composing");
    std::fflush(stdout);
    QTimer::singleShot(delay, &app, [] { QCoreApplication::exit(0); });
    const int code = app.exec();
    canvas.reset();
    workers.setExitCode(code);
    static const NothingRunsAsObjectsGo check;
    return code;
}

} // namespace

class TestQuitWhileBusy : public QObject {
    Q_OBJECT
private:
    QTemporaryDir folder;
    QString heavyFile;

    // The launched application's settings: the agent server off, so a launched instance
    // never takes the port of the user's own copy or of another test run.
    static void forgetEarlierLaunches()
    {
        QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Tavelquill")).removeRecursively();
        const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/com.tavelquill.Tavelquill.json");
        QDir().mkpath(QFileInfo(settings).absolutePath());
        QFile file(settings);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(R"({"mcp.enabled": false})") < 0)
            qFatal("cannot write the launched application's settings");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        heavyFile = folder.filePath(QStringLiteral("groups.lq"));
        const QByteArray bytes = tq::test::heavyGroupsFile(5000);
        QFile file(heavyFile);
        QVERIFY(!bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }

    void init() { forgetEarlierLaunches(); }

    // The application itself, asked to end at each stage of opening the 5,000 groups: as
    // the file is read, as its page arrives (its layout and composition start), and while
    // the page is composed.
    void quitsCleanlyWhileAHeavyPageIsOpened_data()
    {
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("as the file is read") << QByteArray("opening \"") << 0;
        QTest::newRow("as the page arrives") << QByteArray("status: \"1 page\"") << 0;
        QTest::newRow("while the page is composed") << QByteArray("status: \"1 page\"") << 300;
    }
    void quitsCleanlyWhileAHeavyPageIsOpened()
    {
        QFETCH(QByteArray, after);
        QFETCH(int, delayMs);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.tavelquill.Tavelquill.app.info=true"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(tq::test::executablePath(), {heavyFile});
        QByteArray output;
        QVERIFY(tq::test::waitUntil([&] {
            output += process.readAll();
            return output.contains(after) || process.state() == QProcess::NotRunning;
        }, 60000));
        QVERIFY2(process.state() == QProcess::Running, output.constData());
        QThread::msleep(delayMs);
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        // Only against a hang: the process would end by its watchdog otherwise.
        QVERIFY(process.waitForFinished(30000));
        output += process.readAll();
        QVERIFY2(process.exitStatus() == QProcess::NormalExit, output.constData());
        QVERIFY2(process.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("quit with code 0"), output.constData());
    }

    // An application that quits while its canvas composes a heavy page, at once or a
    // little later, ends cleanly every time.
    void quitsCleanlyWhileACanvasComposes_data()
    {
        QTest::addColumn<int>("delayMs");
        for (int round = 1; round <= 2; ++round) {
            QTest::addRow("at once, %d", round) << 0;
            QTest::addRow("after 50 ms, %d", round) << 50;
            QTest::addRow("after 200 ms, %d", round) << 200;
        }
    }
    void quitsCleanlyWhileACanvasComposes()
    {
        QFETCH(int, delayMs);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QCoreApplication::applicationFilePath(),
                      {QString::fromLatin1(composeAndQuit), QStringLiteral("10000"), QString::number(delayMs)});
        QVERIFY(process.waitForFinished(60000));
        const QByteArray output = process.readAll();
        QVERIFY2(output.contains("composing"), output.constData());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit, output.constData());
        QVERIFY2(process.exitCode() == 0, output.constData());
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], composeAndQuit) == 0)
        return composeThenQuit(argc, argv);
    tq::test::isolateEnvironment();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestQuitWhileBusy tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return tq::test::run(&tc, argc, argv);
}
#include "tst_quitwhilebusy.moc"
