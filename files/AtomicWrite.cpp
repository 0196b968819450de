#include "files/AtomicWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> injectedFault{0};

// The file a write lands in: the target of a symbolic link, else the path itself.
QString landingPath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty())
            return target;
    }
    return info.absoluteFilePath();
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Closes the descriptor and removes the file aside unless it has been moved into place.
class Aside {
public:
    explicit Aside(const QString& target)
    {
        const QByteArray dir = QFile::encodeName(QFileInfo(target).absolutePath());
        // The name beside the target, hidden, so a file browser does not show it.
        m_path = dir + "/." + QFile::encodeName(QFileInfo(target).fileName()) + ".XXXXXX";
        m_descriptor = ::mkostemp(m_path.data(), O_CLOEXEC);
        if (m_descriptor < 0)
            m_error = errno;
    }
    ~Aside()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        if (!m_placed && m_error == 0)
            ::unlink(m_path.constData());
    }
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;

    int descriptor() const { return m_descriptor; }
    int error() const { return m_error; }
    const QByteArray& path() const { return m_path; }
    // Closes the file, reporting a failure the system only tells at closing.
    int close()
    {
        const int result = ::close(m_descriptor);
        m_descriptor = -1;
        return result == 0 ? 0 : errno;
    }
    void placed() { m_placed = true; }

private:
    QByteArray m_path;
    int m_descriptor = -1;
    int m_error = 0;
    bool m_placed = false;
};

} // namespace

namespace AtomicWrite {

QString reason(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC: return QStringLiteral("The disk is full.");
    case EDQUOT: return QStringLiteral("The disk quota is used up.");
    case EACCES:
    case EPERM: return QStringLiteral("You don't have permission to write there.");
    case EROFS: return QStringLiteral("The disk is read-only.");
    case EFBIG: return QStringLiteral("The file is too large for the disk.");
    case ENOENT:
    case ENOTDIR: return QStringLiteral("The folder no longer exists.");
    case EISDIR: return QStringLiteral("A folder has that name.");
    case ENAMETOOLONG: return QStringLiteral("The name is too long.");
    case EIO: return QStringLiteral("The disk reported an error.");
    case EMFILE:
    case ENFILE: return QStringLiteral("Too many files are open.");
    default: break;
    }
    QString text = QString::fromLocal8Bit(std::strerror(errorNumber));
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

int writeAll(int descriptor, const QByteArray& bytes)
{
    if (const int fault = injectedFault.load())
        return fault;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(std::min<qsizetype>(left, qsizetype(1) << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        left -= written;
    }
    return 0;
}

void injectFault(int errorNumber) { injectedFault.store(errorNumber); }

} // namespace AtomicWrite

Status writeAtomically(const QString& path, const QByteArray& bytes)
{
    return writeAtomically(path, QList<QByteArray>{bytes});
}

Status writeAtomically(const QString& path, const QList<QByteArray>& pieces)
{
    const auto failed = [&](int errorNumber) {
        return Failure{QStringLiteral("“%1” couldn't be written: %2")
                           .arg(QFileInfo(path).fileName(), AtomicWrite::reason(errorNumber))};
    };
    const QString target = landingPath(path);
    if (QFileInfo(target).isDir())
        return failed(EISDIR);
    Aside aside(target);
    if (aside.descriptor() < 0)
        return failed(aside.error());
    // The file made aside is private; it takes the permissions the file it replaces had,
    // or those a new file gets.
    struct stat existing {};
    const mode_t mode = ::stat(QFile::encodeName(target).constData(), &existing) == 0
        ? (existing.st_mode & 07777)
        : (0666 & ~currentUmask());
    ::fchmod(aside.descriptor(), mode);
    for (const QByteArray& bytes : pieces) {
        if (const int error = AtomicWrite::writeAll(aside.descriptor(), bytes))
            return failed(error);
    }
    if (::fsync(aside.descriptor()) != 0 && errno != EINVAL && errno != EROFS)
        return failed(errno);
    if (const int error = aside.close())
        return failed(error);
    if (::rename(aside.path().constData(), QFile::encodeName(target).constData()) != 0)
        return failed(errno);
    aside.placed();
    return Done{};
}
