/*
 * Gives tests a private, repeatable environment and helpers around it. isolateEnvironment points
 * HOME, the XDG folders and the runtime folder into one temporary home created once by homeFolder,
 * forces the offscreen platform and cuts off the session bus. run executes a QtTest object and,
 * unless the caller chose outputs, also writes a log into that home and counts undeclared warnings
 * as a failure. The rest builds fixture pictures and hand-assembled PNG files, finds source and
 * shared files, keeps a thread pool busy, and waits for background work.
 */
#include "tests/support/TestSupport.h"

#include "core/Workers.h"
#include "core/source/Zip.h"
#include "platform/Defaults.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtEndian>

#include <cstdio>
#include <utility>
#include <cstdlib>

namespace tq::test {

namespace {

QTemporaryDir* homeFolder()
{
    // Allocated once and never deleted, so the folder object survives static destruction; its
    // files go through the atexit handler in isolateEnvironment.
    static QTemporaryDir* folder = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tavelquill-test-XXXXXX"));
    return folder;
}

// The runtime folder holds the single-instance socket, and a socket's path is limited to
// 107 bytes. Under a long TMPDIR the home's own runtime folder would leave too little room,
// so the runtime folder then goes in a short folder of its own under /tmp.
QString runtimeFolder()
{
    // 59 bytes: a folder path of up to 59 encoded bytes, a slash and a 47-byte socket name
    // together stay within 107.
    constexpr qsizetype longestFittingFolder = 107 - 48; // room for a socket name of 47 bytes
    const QString inHome = homeFolder()->path() + QStringLiteral("/runtime");
    if (QFile::encodeName(inHome).size() <= longestFittingFolder)
        return inHome;
    // Created only when the in-home path is too long; if it cannot be created, the long in-home
    // path is returned anyway.
    static QTemporaryDir* shortFolder = new QTemporaryDir(QStringLiteral("/tmp/tavelquill-run-XXXXXX"));
    return shortFolder->isValid() ? shortFolder->path() : inHome;
}

// Warning and critical lines of a QtTest text log that nothing declared.
QStringList undeclaredWarnings(const QString& logPath)
{
    // Lines matching this text count as expected and are not reported.
    static const QRegularExpression expected(QStringLiteral("This plugin does not support "));
    QFile log(logPath);
    // An unreadable log comes back as a single undeclared line, so run still adds a failure.
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("the test log %1 could not be read").arg(logPath)};
    QStringList found;
    for (const QByteArray& raw : log.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if ((line.startsWith(QLatin1String("QWARN")) || line.startsWith(QLatin1String("QCRITICAL"))
             || line.startsWith(QLatin1String("QSYSTEM")))
            && !expected.match(line).hasMatch())
            found.append(line);
    }
    return found;
}

} // namespace

int run(QObject* testObject, int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // A caller that chose its own outputs gets plain qExec and no warning check, since no log file
    // of ours is written.
    if (arguments.contains(QLatin1String("-o")))
        return QTest::qExec(testObject, arguments);

    const QString logPath = temporaryHome() + QStringLiteral("/test-log.txt");
    // Two text outputs: a log file in the temporary home for scanning, and standard output so the
    // run still prints as usual.
    arguments << QStringLiteral("-o") << logPath + QStringLiteral(",txt") << QStringLiteral("-o") << QStringLiteral("-,txt");
    const int failures = QTest::qExec(testObject, arguments);
    const QStringList undeclared = undeclaredWarnings(logPath);
    if (undeclared.isEmpty())
        return failures;
    std::fprintf(stdout, "FAIL!  : %d undeclared warnings (expect them with QTest::ignoreMessage or fix them):\n",
                 int(undeclared.size()));
    for (const QString& line : undeclared)
        std::fprintf(stdout, "         %s\n", qPrintable(line));
    std::fflush(stdout);
    // Undeclared warnings add one to the failure count, so a run whose tests all passed still
    // exits with 1.
    return failures + 1;
}

void isolateEnvironment()
{
    const QString home = homeFolder()->path();
    // The folder goes when the program ends, after the application and its threads.
    static bool removalRegistered = false;
    // The guard keeps repeated calls from registering the cleanup more than once.
    if (!removalRegistered) {
        removalRegistered = true;
        std::atexit([] {
            QDir(runtimeFolder()).removeRecursively();
            QDir(homeFolder()->path()).removeRecursively();
        });
    }
    // Each folder is created before its variable is set, so code that expects these folders to
    // exist finds them.
    const auto put = [&](const char* name, const QString& path) {
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    };
    const QString runtime = runtimeFolder();
    put("HOME", home);
    put("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    put("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    put("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    put("XDG_STATE_HOME", home + QStringLiteral("/.local/state"));
    put("XDG_RUNTIME_DIR", runtime);
    // Owner-only access on the runtime folder, as the XDG base directory specification requires of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only the declared fonts, also when the program runs outside CTest.
    if (!qEnvironmentVariableIsSet("FONTCONFIG_FILE"))
        qputenv("FONTCONFIG_FILE", QFile::encodeName(QStringLiteral(TQ_FONTCONFIG_FILE)));
    // No session bus: the user's keyring and desktop services stay out of reach.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") + runtime + QStringLiteral("/no-bus")));
    // Test mode sends QStandardPaths' writable locations to separate test folders, here under the
    // isolated HOME.
    QStandardPaths::setTestModeEnabled(true);
}

QString temporaryHome() { return homeFolder()->path(); }

QString sourcePath(const QString& relative)
{
    return QStringLiteral(TQ_SOURCE_DIR) + QLatin1Char('/') + relative;
}

QString sharedPath(const QString& relative)
{
    // The shared folder sits beside the source folder; cleanPath folds away the "..", so messages
    // show a plain path.
    return QDir::cleanPath(QStringLiteral(TQ_SOURCE_DIR) + QStringLiteral("/../shared/") + relative);
}

bool hasShared(const QString& relative) { return QFileInfo::exists(sharedPath(relative)); }

QString missingShared(const QString& relative)
{
    return QStringLiteral("outside test files not here: %1 (looked for in ../shared beside the repository)")
        .arg(sharedPath(relative));
}

QString executablePath() { return QStringLiteral(TQ_EXECUTABLE); }

QByteArray encodedImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray solidPng(int width, int height, const QColor& color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return encodedImage(image, "PNG");
}

QByteArray quadrantsPng(int width, int height, const QColor& fourth)
{
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter painter(&image);
    // Halves round down, so the right and bottom quadrants take the odd row and column; e.g. width
    // 5 gives 2 columns left and 3 right.
    const int w = width / 2;
    const int h = height / 2;
    painter.fillRect(0, 0, w, h, QColor(255, 0, 0));
    painter.fillRect(w, 0, width - w, h, QColor(0, 255, 0));
    painter.fillRect(0, h, w, height - h, QColor(0, 0, 255));
    painter.fillRect(w, h, width - w, height - h, fourth);
    painter.end();
    return encodedImage(image, "PNG");
}

QRectF subjectOval() { return QRectF(90, 50, 120, 110); }

QImage subjectPicture()
{
    QImage image(300, 200, QImage::Format_ARGB32);
    // A fixed seed makes the noise identical on every run, so tests can rely on the same pixels.
    QRandomGenerator random(11);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Offsets -4 to 4 are applied equally to all three channels, so the background varies
            // in brightness but not hue; e.g. n = -4 gives (210, 196, 166).
            const int n = int(random.bounded(9)) - 4;
            image.setPixel(x, y, qRgb(214 + n, 200 + n, 170 + n));
        }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 50, 120));
    painter.drawEllipse(subjectOval());
    painter.setBrush(QColor(70, 110, 60));
    painter.drawEllipse(QRectF(130, 80, 40, 30));
    return image;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    // Layout of a PNG chunk: the big-endian length of the data alone, then type and data, then a
    // CRC-32 over type and data but not the length.
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    const QByteArray typed = type + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(Zip::crc32(typed), crc.data());
    return chunk + typed + crc;
}

QByteArray declaredPng(QSize size, const QByteArray& chunks)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(size.width()), header.data());
    qToBigEndian<quint32>(quint32(size.height()), header.data() + 4);
    // The remaining header bytes (compression, filter, interlace) stay 0.
    header[8] = 8; // bits per sample
    header[9] = 6; // RGBA
    // Caller-given chunks go between IHDR and an unchanging IDAT, so tests can vary the declared
    // size and extra chunks while the image data stays the same.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + chunks
        + pngChunk("IDAT", QByteArray::fromHex("789c030000000001")) + pngChunk("IEND", {});
}

// Starts one blocking task per pool thread and waits until each has begun, so every thread is
// occupied when the constructor returns and work queued later waits for release.
PoolHold::PoolHold(QThreadPool& pool) : m_pool(pool), m_held(pool.maxThreadCount())
{
    for (int i = 0; i < m_held; ++i) {
        m_pool.start([this] {
            m_started.release();
            m_gate.acquire();
        });
    }
    m_started.acquire(m_held);
}

PoolHold::~PoolHold() { release(); }

void PoolHold::release()
{
    // m_held at 0 marks the hold as released, so the destructor after an explicit release does
    // nothing.
    if (m_held == 0)
        return;
    // Opening the gate once per held task lets each one finish; waitForDone then returns only
    // after they and any work queued behind them have run.
    m_gate.release(std::exchange(m_held, 0));
    m_pool.waitForDone();
}

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    // qWaitFor processes events between checks, so queued signals and timers can make the
    // predicate true; it gives false on timeout.
    return QTest::qWaitFor(predicate, timeoutMs);
}

// Waits for every task in the shared worker pool, not only drawings, and returns at once when the
// pool is idle.
void waitForDrawings() { Workers::pool(Workers::Pool::shared).waitForDone(); }

void clearDefaults()
{
    for (const QString& key : Defaults::standard().keys())
        Defaults::standard().remove(key);
}

} // namespace tq::test
