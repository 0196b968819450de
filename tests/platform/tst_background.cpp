#include "platform/Background.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <vector>

// Work on a thread pool whose result comes back on the context object's thread.
class TestBackground : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Work that ends at about the moment its result handler is attached, thousands of
    // times: every result arrives exactly once, on the main thread.
    void everyResultArrivesOnceOnTheContextThread()
    {
        constexpr int count = 3000;
        QObject context;
        std::vector<int> arrivals(count, 0);
        int offThread = 0;
        for (int i = 0; i < count; ++i) {
            const qint64 spinNs = (i * 37) % 20000;
            Background::run(
                &context,
                [i, spinNs] {
                    QElapsedTimer clock;
                    clock.start();
                    while (clock.nsecsElapsed() < spinNs) {
                    }
                    return i;
                },
                [&](int index) {
                    ++arrivals[size_t(index)];
                    if (QThread::currentThread() != context.thread())
                        ++offThread;
                });
        }
        QVERIFY(tq::test::waitUntil([&] { return std::count(arrivals.begin(), arrivals.end(), 0) == 0; }, 30000));
        tq::test::waitForDrawings();
        QCoreApplication::processEvents();
        QCOMPARE(std::count(arrivals.begin(), arrivals.end(), 1), qsizetype(count));
        QCOMPARE(offThread, 0);
    }

    void workRunsOffTheMainThread()
    {
        QObject context;
        QThread* workedOn = nullptr;
        bool done = false;
        Background::run(&context, [] { return QThread::currentThread(); }, [&](QThread* thread) {
            workedOn = thread;
            done = true;
        });
        QVERIFY(tq::test::waitUntil([&] { return done; }));
        QVERIFY(workedOn != QThread::currentThread());
    }

    void nothingArrivesOnceTheContextIsGone()
    {
        QSemaphore release;
        std::atomic<bool> finished = false;
        bool arrived = false;
        auto* context = new QObject;
        Background::run(context, [&] {
            release.acquire();
            finished = true;
            return 7;
        }, [&](int) { arrived = true; });
        delete context;
        release.release();
        QVERIFY(tq::test::waitUntil([&] { return finished.load(); }));
        tq::test::waitForDrawings();
        QCoreApplication::processEvents();
        QVERIFY(!arrived);
    }

    void runsOnTheGivenPool()
    {
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QSemaphore release;
        QObject context;
        int results = 0;
        Background::run(&pool, &context, [&] { release.acquire(); return 1; }, [&](int value) { results += value; });
        Background::run(&pool, &context, [] { return 10; }, [&](int value) { results += value; });
        QVERIFY(tq::test::waitUntil([&] { return pool.activeThreadCount() == 1; }));
        QCOMPARE(results, 0);
        release.release();
        QVERIFY(tq::test::waitUntil([&] { return results == 11; }));
    }

    void workWithoutAResult()
    {
        QObject context;
        std::atomic<int> worked = 0;
        bool arrived = false;
        Background::run(&context, [&] { ++worked; }, [&] { arrived = true; });
        QVERIFY(tq::test::waitUntil([&] { return arrived; }));
        QCOMPARE(worked.load(), 1);
    }
};

TQ_TEST_CORE_MAIN(TestBackground)
#include "tst_background.moc"
