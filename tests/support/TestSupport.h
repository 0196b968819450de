#pragma once

#include <QCoreApplication>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QTest>

#include <QSemaphore>

#include <functional>

class QThreadPool;

namespace tq::test {

// Holds every thread of a pool busy until released (or destroyed), so work handed to it
// meanwhile waits: a test sees what shows while it is pending, in any order it likes.
class PoolHold {
public:
    explicit PoolHold(QThreadPool& pool);
    ~PoolHold();
    // Lets the pool go on, and waits until what was queued meanwhile has run.
    void release();
    PoolHold(const PoolHold&) = delete;
    PoolHold& operator=(const PoolHold&) = delete;

private:
    QThreadPool& m_pool;
    QSemaphore m_started;
    QSemaphore m_gate;
    int m_held = 0;
};

// Puts HOME and the XDG folders in a fresh temporary folder, switches
// QStandardPaths to test mode and forces the offscreen platform, so a test
// never reads or writes a user's files. Call before the application object.
void isolateEnvironment();

// The temporary home made by isolateEnvironment().
QString temporaryHome();

// A path under the repository, and under the outside test suites beside it: the folder
// ../shared next to this checkout ("fixtures/svg-suite", "fixtures/sketch", "fixtures/fig",
// "fixtures/hostile"), which a clone of the repository alone does not have.
QString sourcePath(const QString& relative);
QString sharedPath(const QString& relative);
// Whether the outside file or folder `relative` (as for sharedPath) is there, and the one
// line a test that needs it skips with when it is not.
bool hasShared(const QString& relative);
QString missingShared(const QString& relative);

// The application executable this build made.
QString executablePath();

// The picture encoded in a format the image plugins write ("PNG", "JPEG", ...).
QByteArray encodedImage(const QImage& image, const char* format);
// PNG bytes of a picture of one colour.
QByteArray solidPng(int width, int height, const QColor& color);
// PNG bytes of a picture in four equal quadrants: red, green / blue, `fourth`.
QByteArray quadrantsPng(int width, int height, const QColor& fourth);
// A dark blue oval (`subjectOval`) with a lighter patch standing on a grainy, nearly plain
// sand background, 300 × 200 pixels: a subject that Remove Background lifts.
QImage subjectPicture();
QRectF subjectOval();

// One PNG chunk: its length, type, data and CRC.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data);
// PNG bytes whose header declares `size` (8-bit RGBA), then `chunks` as given, one small data
// chunk and the end: what a reader sees of a picture before it decodes any pixel.
QByteArray declaredPng(QSize size, const QByteArray& chunks = {});

// Removes every key of the standard user defaults (between tests that set some).
void clearDefaults();

// Runs the test object like QTest::qExec, and fails the run when a test logged a warning or
// critical message it did not declare with QTest::ignoreMessage (messages of the offscreen
// platform about what it cannot do are expected everywhere and pass).
int run(QObject* testObject, int argc, char** argv);

// Spins the event loop until the predicate holds or the timeout passes.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 5000);

// Waits until the drawings and parallel loops handed to the application's shared pool
// (Workers::Pool::shared) have run, for a test that checks what lands after them. Qt's
// global pool never holds that work.
void waitForDrawings();

} // namespace tq::test

// Skips the running test (or data row) when the outside file or folder `relative` is absent.
#define TQ_SKIP_WITHOUT_SHARED(relative)                                          \
    do {                                                                         \
        if (!tq::test::hasShared(relative))                                      \
            QSKIP(qPrintable(tq::test::missingShared(relative)));                \
    } while (false)

// Like QTEST_MAIN, with the isolated environment set up first.
#define TQ_TEST_MAIN(TestObject)                                      \
    int main(int argc, char** argv)                                  \
    {                                                                \
        tq::test::isolateEnvironment();                              \
        QApplication app(argc, argv);                                \
        app.setAttribute(Qt::AA_Use96Dpi, true);                     \
        TestObject tc;                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                   \
        return tq::test::run(&tc, argc, argv);                       \
    }

// For tests of code without widgets or painting.
#define TQ_TEST_CORE_MAIN(TestObject)                                 \
    int main(int argc, char** argv)                                  \
    {                                                                \
        tq::test::isolateEnvironment();                              \
        QCoreApplication app(argc, argv);                            \
        TestObject tc;                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                   \
        return tq::test::run(&tc, argc, argv);                       \
    }

#include <QApplication>
