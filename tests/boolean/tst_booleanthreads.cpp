#include "core/boolean/PathBoolean.h"
#include "tests/support/TestSupport.h"

#include <QPainterPath>

#include <atomic>
#include <dlfcn.h>
#include <thread>
#include <vector>

// Booleans run on several threads at once (a page's combined shapes are worked out over
// the thread pool). lib2geom grows a process-wide table of binomial coefficients without
// a guard; it must be grown before threads share it.

namespace {

// lib2geom's count of the rows of its table (a unique symbol, one for the process).
const unsigned* binomialRows()
{
    return static_cast<const unsigned*>(dlsym(RTLD_DEFAULT, "_ZZN4Geom6chooseIdEET_jjE9rows_done"));
}

QPainterPath ring(double x)
{
    QPainterPath path;
    path.addEllipse(QRectF(x, 0, 40, 40));
    path.addEllipse(QRectF(x + 8, 8, 24, 24));
    return path;
}

QPainterPath bar(double x)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x - 4, 17, 48, 6), 3, 3);
    return path;
}

} // namespace

class TestBooleanThreads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Once any path has reached lib2geom its table holds more rows than cubic curves use.
    void tableGrownBeforeCurvesMeetLib2geom()
    {
        const unsigned* rows = binomialRows();
        if (!rows)
            QSKIP("lib2geom's table is not visible in this build");
        QPainterPath box;
        box.addRect(0, 0, 10, 10);
        PathBoolean::normalized(box);
        QVERIFY2(*rows > 16, qPrintable(QString::number(*rows)));
    }

    // Many threads combining curved shapes at once get what one thread gets.
    void threadsCombineAtOnce()
    {
        constexpr int threads = 8;
        constexpr int rounds = 20;
        std::vector<QPainterPath> expected;
        for (int i = 0; i < rounds; ++i)
            expected.push_back(PathBoolean::combine(ring(i), bar(i), BooleanOp::Union).valueOr(QPainterPath()));
        std::atomic<int> ready{0};
        std::atomic<int> wrong{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                ++ready;
                while (ready.load() < threads) {
                }
                for (int i = 0; i < rounds; ++i) {
                    if (PathBoolean::combine(ring(i), bar(i), BooleanOp::Union).valueOr(QPainterPath()) != expected[size_t(i)])
                        ++wrong;
                }
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        QCOMPARE(wrong.load(), 0);
    }
};

TQ_TEST_MAIN(TestBooleanThreads)
#include "tst_booleanthreads.moc"
