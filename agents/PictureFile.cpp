#include "agents/PictureFile.h"

#include "core/render/PictureCache.h"
#include "core/source/PictureKey.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace PictureFile {

namespace {

std::optional<QString> homeOf(const QString& user)
{
    if (user.isEmpty())
        return QDir::homePath();
    const QByteArray name = user.toLocal8Bit();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return std::nullopt;
    return QFile::decodeName(found->pw_dir);
}

} // namespace

QString expand(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (slash < 0)
        slash = path.size();
    const std::optional<QString> home = homeOf(path.mid(1, slash - 1));
    return home ? *home + path.mid(slash) : path;
}

std::optional<QByteArray> read(const QString& path, qint64 limit)
{
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;
    // Non-blocking, so that opening a pipe with no writer returns at once.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status{};
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= limit) {
        QByteArray data;
        data.reserve(qsizetype(status.st_size));
        char chunk[65536];
        bool failed = false;
        // The file may grow while it is read; past the limit it is refused all the same.
        while (data.size() <= limit) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failed = true;
                break;
            }
            if (got == 0)
                break;
            data.append(chunk, qsizetype(got));
        }
        if (!failed && data.size() <= limit)
            bytes = std::move(data);
    }
    ::close(fd);
    return bytes;
}

std::optional<Picture> readPicture(const QString& path, qint64 limit)
{
    std::optional<QByteArray> bytes = read(path, limit);
    if (!bytes)
        return std::nullopt;
    Picture picture{*bytes, PictureKey::of(*bytes), QSize()};
    const std::optional<QImage> decoded = PictureCache::shared().decoded(picture.key, picture.bytes);
    if (!decoded)
        return std::nullopt;
    picture.pixels = decoded->size();
    return picture;
}

} // namespace PictureFile
