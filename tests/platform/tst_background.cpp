#include "platform/Background.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Where a result on its way back meets the main thread taking its context away: the
// result handler below counts the times a worker thread copies or moves it, and at the
// chosen one stops there until the main thread has deleted the context.
struct Crossing {
    QMutex mutex;
    QWaitCondition changed;
    QThread* main = QThread::currentThread();
    int stopAt = 0; // the worker's copy or move the handler stops at, counted from 1
    int steps = 0;
    bool stopped = false;
    bool goOn = false;

    bool hasStopped()
    {
        const QMutexLocker lock(&mutex);
        return stopped;
    }
    void letGo()
    {
        const QMutexLocker lock(&mutex);
        goOn = true;
        changed.wakeAll();
    }
};

class StoppingHandler {
public:
    StoppingHandler(std::shared_ptr<Crossing> crossing, std::shared_ptr<std::atomic<int>> calls)
        : m_crossing(std::move(crossing)), m_calls(std::move(calls))
    {
    }
    StoppingHandler(const StoppingHandler& other) : m_crossing(other.m_crossing), m_calls(other.m_calls) { step(); }
    StoppingHandler(StoppingHandler&& other) noexcept : m_crossing(other.m_crossing), m_calls(other.m_calls)
    {
        step();
    }
    StoppingHandler& operator=(const StoppingHandler&) = delete;
    StoppingHandler& operator=(StoppingHandler&&) = delete;
    ~StoppingHandler() = default;

    void operator()(int) const { ++*m_calls; }

private:
    void step() const
    {
        if (QThread::currentThread() == m_crossing->main)
            return;
        QMutexLocker lock(&m_crossing->mutex);
        if (++m_crossing->steps != m_crossing->stopAt)
            return;
        m_crossing->stopped = true;
        while (!m_crossing->goOn)
            m_crossing->changed.wait(&m_crossing->mutex);
    }

    std::shared_ptr<Crossing> m_crossing;
    std::shared_ptr<std::atomic<int>> m_calls;
};

} // namespace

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

    // The context is deleted while the work's result is on its way back: before the work
    // ends, or while the worker thread hands the result over (each row stops the worker at
    // another point of that). Nothing arrives, and nothing touches the deleted context.
    void contextDeletedWhileTheResultIsOnItsWay_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::newRow("before the work ends") << 0;
        for (int step = 1; step <= 6; ++step)
            QTest::newRow(qPrintable(QStringLiteral("at the worker's step %1").arg(step))) << step;
    }

    void contextDeletedWhileTheResultIsOnItsWay()
    {
        QFETCH(int, stopAt);
        auto crossing = std::make_shared<Crossing>();
        crossing->stopAt = stopAt;
        auto calls = std::make_shared<std::atomic<int>>(0);
        QThreadPool pool;
        QSemaphore release;
        auto* context = new QObject;
        Background::run(&pool, context, [&release] {
            release.acquire();
            return 7;
        }, StoppingHandler(crossing, calls));
        if (stopAt == 0)
            delete std::exchange(context, nullptr);
        release.release();
        // A row past the worker's last step deletes the context once the work is over.
        while (!crossing->hasStopped() && !pool.waitForDone(1)) {
        }
        delete context;
        crossing->letGo();
        QVERIFY(pool.waitForDone(30000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(calls->load(), 0);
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
