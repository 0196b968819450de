#include "tests/support/TestSupport.h"

#include "platform/Defaults.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tq::test {

namespace {

QTemporaryDir* homeFolder()
{
    static QTemporaryDir* folder = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tavelquill-test-XXXXXX"));
    return folder;
}

} // namespace

void isolateEnvironment()
{
    const QString home = homeFolder()->path();
    const auto put = [&](const char* name, const QString& relative) {
        const QString path = relative.isEmpty() ? home : home + QLatin1Char('/') + relative;
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    };
    put("HOME", QString());
    put("XDG_CONFIG_HOME", QStringLiteral(".config"));
    put("XDG_DATA_HOME", QStringLiteral(".local/share"));
    put("XDG_CACHE_HOME", QStringLiteral(".cache"));
    put("XDG_STATE_HOME", QStringLiteral(".local/state"));
    put("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
}

QString temporaryHome() { return homeFolder()->path(); }

QString sourcePath(const QString& relative)
{
    return QStringLiteral(TQ_SOURCE_DIR) + QLatin1Char('/') + relative;
}

QString sharedPath(const QString& relative)
{
    return QDir::cleanPath(QStringLiteral(TQ_SOURCE_DIR) + QStringLiteral("/../shared/") + relative);
}

QString executablePath() { return QStringLiteral(TQ_EXECUTABLE); }

QByteArray solidPng(int width, int height, const QColor& color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    return QTest::qWaitFor(predicate, timeoutMs);
}

void clearDefaults()
{
    for (const QString& key : Defaults::standard().keys())
        Defaults::standard().remove(key);
}

} // namespace tq::test
