#include "tests/support/TestSupport.h"

#include "platform/UnixSignals.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr char childOption[] = "--signalled-child";

// The other side of the test: a process that turns termination signals into a quit, and
// either finishes it at once ("finishes") or never returns from it ("held", as a quit
// stuck writing would).
int runChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool held = argc > 2 && std::strcmp(argv[2], "held") == 0;
    const bool measures = argc > 2 && std::strcmp(argv[2], "measures") == 0;
    if (measures) {
        // Tells how long its quit has left a while after the signal, and ends well before
        // the watchdog would.
        UnixSignals::setGraceTime(std::chrono::milliseconds(120000));
        auto* unixSignals = new UnixSignals(&app);
        QObject::connect(unixSignals, &UnixSignals::terminationRequested, &app, [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::printf("left %lld\n", static_cast<long long>(UnixSignals::timeLeft().count()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
        std::printf("before %lld\nready\n", static_cast<long long>(UnixSignals::timeLeft().count()));
        std::fflush(stdout);
        return app.exec();
    }
    // A quit that finishes has all the time it needs; a held one is cut short soon.
    UnixSignals::setGraceTime(held ? std::chrono::milliseconds(100) : std::chrono::milliseconds(120000));
    UnixSignals unixSignals;
    QObject::connect(&unixSignals, &UnixSignals::terminationRequested, &app, [held] {
        while (held)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        QCoreApplication::exit(0);
    });
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

// Starts this test program as the child that runs `role`, and waits until it says it is ready.
bool startChild(QProcess& child, const QString& role, QByteArray& output)
{
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childOption), role});
    if (!child.waitForStarted(30000))
        return false;
    return tq::test::waitUntil([&] {
        output += child.readAllStandardOutput();
        return output.contains("ready");
    }, 60000);
}

} // namespace

// Termination signals run the quit; a quit that does not finish is ended by the watchdog,
// and the exit status tells which happened.
class TestUnixSignals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exitStatusTellsWhetherTheQuitFinished_data()
    {
        QTest::addColumn<QString>("quit");
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("status");
        QTest::newRow("finished after SIGTERM") << QStringLiteral("finishes") << SIGTERM << 0;
        QTest::newRow("held, SIGTERM") << QStringLiteral("held") << SIGTERM << 128 + SIGTERM;
        QTest::newRow("held, SIGINT") << QStringLiteral("held") << SIGINT << 128 + SIGINT;
        QTest::newRow("held, SIGHUP") << QStringLiteral("held") << SIGHUP << 128 + SIGHUP;
    }

    void exitStatusTellsWhetherTheQuitFinished()
    {
        QFETCH(QString, quit);
        QFETCH(int, signalNumber);
        QFETCH(int, status);
        QProcess child;
        QByteArray output;
        QVERIFY(startChild(child, quit, output));
        QCOMPARE(::kill(pid_t(child.processId()), signalNumber), 0);
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), status);
        const bool cutShort = child.readAllStandardError().contains("the quit did not finish in time");
        QCOMPARE(cutShort, status != 0);
    }

    // The quit plans within the time the watchdog leaves it, counted from the first signal:
    // a quit that began a while after the signal has that much less.
    void timeLeftCountsFromTheSignal()
    {
        QProcess child;
        QByteArray output;
        QVERIFY(startChild(child, QStringLiteral("measures"), output));
        QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        output += child.readAllStandardOutput();
        const auto value = [&](const QByteArray& key) {
            const qsizetype at = output.indexOf(QByteArray(key + ' '));
            return at < 0 ? -1LL : output.mid(at + key.size() + 1, output.indexOf('\n', at) - at - key.size() - 1).toLongLong();
        };
        // Before any signal the whole grace time is left; 300 ms after one, at most the rest.
        QCOMPARE(value("before"), 120000LL);
        const long long left = value("left");
        QVERIFY2(left >= 0 && left <= 120000 - 300, output.constData());
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], childOption) == 0)
        return runChild(argc, argv);
    tq::test::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestUnixSignals test;
    return tq::test::run(&test, argc, argv);
}

#include "tst_unixsignals.moc"
