#include "core/Workers.h"
#include "core/render/Parallel.h"
#include "platform/Background.h"
#include "tests/support/TestSupport.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <sys/resource.h>

#include <atomic>
#include <optional>
#include <thread>
#include <utility>

// The application's worker pools, each made from its one declaration, and their end at
// quit by their rules.
class TestWorkers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A pool is asked for by its entry alone: every ask gets the one pool, with the threads,
    // expiry and name its declaration gives, and each entry is a pool of its own. None is
    // Qt's global pool, which the raster engine has to itself.
    void eachPoolIsMadeFromItsDeclaration_data()
    {
        QTest::addColumn<int>("entry");
        for (const Workers::Declaration& d : Workers::all())
            QTest::newRow(d.name) << int(d.pool);
    }
    void eachPoolIsMadeFromItsDeclaration()
    {
        QFETCH(int, entry);
        const auto which = Workers::Pool(entry);
        const Workers::Declaration& d = Workers::declaration(which);
        QCOMPARE(d.pool, which);
        QThreadPool& pool = Workers::pool(which);
        QCOMPARE(&Workers::pool(which), &pool);
        QCOMPARE(pool.expiryTimeout(), d.expiryMs);
        QVERIFY(&pool != QThreadPool::globalInstance());
        QCOMPARE(pool.maxThreadCount(), Workers::threads(d));
        for (const Workers::Declaration& other : Workers::all()) {
            if (other.pool != which)
                QVERIFY(&Workers::pool(other.pool) != &pool);
        }
        QObject context;
        QString threadName;
        bool done = false;
        Background::run(which, &context, [] { return QThread::currentThread()->objectName(); },
                        [&](const QString& name) {
                            threadName = name;
                            done = true;
                        });
        QVERIFY(tq::test::waitUntil([&] { return done; }));
        QCOMPARE(threadName, QString::fromLatin1(d.name));
    }

    // Qt's global pool keeps the size Qt gave it: making every pool, the shared one among
    // them, leaves it alone.
    void qtsPoolKeepsItsSize()
    {
        for (const Workers::Declaration& d : Workers::all())
            Workers::pool(d.pool);
        QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), QThread::idealThreadCount());
    }

    // Sizes that follow the machine: one per core, one per two cores with a floor.
    void threadsFollowTheCores_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("perCores");
        QTest::addColumn<int>("beyond");
        QTest::addColumn<int>("expected");
        const int cores = QThread::idealThreadCount();
        QTest::newRow("fixed") << 2 << 0 << 0 << 2;
        QTest::newRow("one per core") << 1 << 1 << 0 << cores;
        QTest::newRow("one per two cores, at least two") << 2 << 2 << 0 << std::max(2, cores / 2);
        QTest::newRow("one per core and two more") << 1 << 1 << 2 << cores + 2;
        QTest::newRow("never none") << 0 << 0 << 0 << 1;
        QTest::newRow("one per core but one, at least one") << 2 << 1 << -1 << std::max(2, cores) - 1;
        QTest::newRow("fewer than none") << 1 << 0 << -3 << 1;
    }
    void threadsFollowTheCores()
    {
        QFETCH(int, count);
        QFETCH(int, perCores);
        QFETCH(int, beyond);
        QFETCH(int, expected);
        const Workers::Declaration d{Workers::Pool::panels, "sized", {count, perCores, beyond}, 0, Workers::AtQuit::leave, 0};
        QCOMPARE(Workers::threads(d), expected);
    }

    // The agents' reads and decodes take half the cores, so that with the picture levels
    // made of what they decode the window's main thread keeps a core.
    void agentsAndLevelsTakeHalfTheCoresButOne()
    {
        for (Workers::Pool pool : {Workers::Pool::agents, Workers::Pool::pictureLevels}) {
            const int threads = Workers::threads(Workers::declaration(pool));
            QCOMPARE(threads, std::max(2, QThread::idealThreadCount() / 2 - 1));
            QCOMPARE(Workers::pool(pool).maxThreadCount(), threads);
        }
    }

    // Each pool's threads take their turn on the cores as declared: a background pool's ten
    // steps nicer than the process, every other pool's as the process.
    void threadsTakeTheTurnDeclared_data()
    {
        QTest::addColumn<int>("entry");
        for (const Workers::Declaration& d : Workers::all())
            QTest::newRow(d.name) << int(d.pool);
    }
    void threadsTakeTheTurnDeclared()
    {
        QFETCH(int, entry);
        const Workers::Declaration& d = Workers::declaration(Workers::Pool(entry));
        const int processNice = getpriority(PRIO_PROCESS, 0);
        QObject context;
        std::optional<std::pair<int, bool>> seen;
        Background::run(d.pool, &context, [] { return std::pair(getpriority(PRIO_PROCESS, 0), Workers::onBackgroundThread()); },
                        [&](std::pair<int, bool> found) { seen = found; });
        QVERIFY(tq::test::waitUntil([&] { return seen.has_value(); }));
        const bool inBackground = d.turn == Workers::Turn::background;
        QCOMPARE(seen->first, inBackground ? std::min(19, processNice + 10) : processNice);
        QCOMPARE(seen->second, inBackground);
        QCOMPARE(getpriority(PRIO_PROCESS, 0), processNice);
    }

    // A burst of agents' pictures is read, decoded and halved in the background: the window's
    // main thread and the display server never wait for a core those threads hold. Every
    // other pool, the shared one that draws what the window shows among them, is not.
    void burstPoolsRunInTheBackground()
    {
        for (const Workers::Declaration& d : Workers::all()) {
            const bool burst = d.pool == Workers::Pool::agents || d.pool == Workers::Pool::pictureLevels;
            QCOMPARE(d.turn == Workers::Turn::background, burst);
        }
        QVERIFY(!Workers::onBackgroundThread());
    }

    // Work queued on a pool of its own does not wait for the shared pool: with every shared
    // thread taken, it still runs.
    void poolsRunBesideABusySharedPool()
    {
        QThreadPool& shared = Workers::pool(Workers::Pool::shared);
        QSemaphore release;
        std::atomic<int> started = 0;
        for (int i = 0; i < shared.maxThreadCount(); ++i) {
            shared.start([&] {
                ++started;
                release.acquire();
            });
        }
        QVERIFY(tq::test::waitUntil([&] { return started.load() == shared.maxThreadCount(); }));
        QObject context;
        bool done = false;
        Background::run(Workers::Pool::panels, &context, [] { return 1; }, [&](int) { done = true; });
        const bool ranBeside = tq::test::waitUntil([&] { return done; });
        release.release(shared.maxThreadCount());
        shared.waitForDone();
        QVERIFY(ranBeside);
    }

    // A loop shared out by work that was dropped stops taking items, on the calling thread
    // and on its helpers alike; outside a scope, or not dropped, every item is taken.
    void aDroppedWorksLoopsStopTakingItems_data()
    {
        QTest::addColumn<bool>("scoped");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("dropped") << true << true;
        QTest::newRow("kept") << true << false;
        QTest::newRow("outside a scope") << false << false;
    }
    void aDroppedWorksLoopsStopTakingItems()
    {
        QFETCH(bool, scoped);
        QFETCH(bool, dropped);
        constexpr int count = 20000;
        const Workers::Drop drop;
        std::atomic<int> taken = 0;
        std::optional<Workers::DropScope> scope;
        if (scoped)
            scope.emplace(drop);
        parallelFor(count, [&](int i) {
            ++taken;
            if (i == 0 && dropped)
                drop.drop();
            // Long enough for the helpers to see the drop before the items run out.
            QThread::usleep(20);
        });
        if (dropped)
            QVERIFY2(taken.load() < count / 2, qPrintable(QString::number(taken.load())));
        else
            QCOMPARE(taken.load(), count);
        QCOMPARE(drop.dropped(), dropped);
    }

    // The last test, since the quit is for good. Every piece of work is dropped and the
    // quit's hooks run; a pool to drain is waited for, one to leave is not, and work left
    // running says the process must end at once.
    void theQuitDrainsOrLeavesEachPoolByItsRule()
    {
        const Workers::Drop drop;
        bool hooked = false;
        Workers::whenQuitting([&] { hooked = true; });
        std::atomic<bool> drained = false;
        QVERIFY(Workers::declaration(Workers::Pool::compositions).atQuit == Workers::AtQuit::drain);
        QVERIFY(Workers::declaration(Workers::Pool::clipboardReads).atQuit == Workers::AtQuit::leave);
        QSemaphore started;
        Workers::pool(Workers::Pool::compositions).start([&] {
            started.release();
            QThread::msleep(100);
            drained = true;
        });
        // Work that waits on something outside, which comes only long after.
        QSemaphore outside;
        Workers::pool(Workers::Pool::clipboardReads).start([&] {
            started.release();
            outside.acquire();
        });
        started.acquire(2);
        std::thread answer([&] {
            // Never needed when the quit leaves that pool alone.
            if (!outside.tryAcquire(1, 20000))
                outside.release();
        });
        const bool quiet = Workers::quit();
        outside.release(2);
        answer.join();
        QVERIFY(!quiet);
        QVERIFY(drained.load());
        QVERIFY(hooked);
        QVERIFY(Workers::quitting());
        QVERIFY(drop.dropped());
        // With nothing left running the quit ends quietly.
        Workers::pool(Workers::Pool::clipboardReads).waitForDone();
        QVERIFY(Workers::quit());
    }
};

TQ_TEST_CORE_MAIN(TestWorkers)
#include "tst_workers.moc"
