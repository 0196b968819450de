#include "files/AtomicWrite.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> injectedWriteFault{0};
std::atomic<int> injectedRenameFault{0};

// As many links as the system follows in one path before it answers ELOOP.
constexpr int maxLinks = 40;
constexpr int asideLetters = 6;

// The folder part and the name of a path as the system reads it: split at the last slash,
// with nothing folded (".." after a linked folder is the linked folder's parent).
QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}
QByteArray nameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// The target a name aside is for ("." + target + "." + six letters or digits), or nothing.
std::optional<QString> asideTarget(const QString& name)
{
    const qsizetype targetLength = name.size() - 2 - asideLetters;
    if (targetLength < 1 || name.front() != QLatin1Char('.') || name.at(targetLength + 1) != QLatin1Char('.'))
        return std::nullopt;
    for (qsizetype i = name.size() - asideLetters; i < name.size(); ++i) {
        if (!isAsciiLetterOrDigit(name.at(i)))
            return std::nullopt;
    }
    return name.mid(1, targetLength);
}

QByteArray randomLetters()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray letters(asideLetters, Qt::Uninitialized);
    for (char& letter : letters)
        letter = alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
    return letters;
}

// Removes a file aside unless a write holds its lock. The lock is taken on the file that
// was opened, and the name is removed only while it still names that file.
bool removeIfUnlocked(const QByteArray& path)
{
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return false;
    struct stat held {};
    struct stat named {};
    bool removed = false;
    if (::fstat(descriptor, &held) == 0 && S_ISREG(held.st_mode) && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0
        && ::lstat(path.constData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        removed = ::unlink(path.constData()) == 0;
    ::close(descriptor);
    return removed;
}

int removeLeftoversWhere(const QString& folder, const std::function<bool(const QString&)>& isOurs)
{
    int removed = 0;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        entries.next();
        const std::optional<QString> target = asideTarget(entries.fileName());
        if (target && isOurs(*target) && removeIfUnlocked(QFile::encodeName(entries.filePath())))
            ++removed;
    }
    return removed;
}

// The file made beside the target, hidden so a file browser does not show it, and locked
// for as long as this object lives: a later write's clean-up tells it from one a killed
// process left by the lock. Removed unless it has been moved into place.
class Aside {
public:
    explicit Aside(const QByteArray& target)
    {
        const QByteArray stem = folderOf(target) + "/." + nameOf(target) + '.';
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_path = stem + randomLetters();
            // The system gives a new file the permissions the umask leaves of 0666.
            const int descriptor = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (descriptor < 0) {
                if (errno == EEXIST)
                    continue;
                m_error = errno;
                return;
            }
            if (lock(descriptor)) {
                m_descriptor = descriptor;
                m_lock = ::dup(descriptor);
                return;
            }
            ::close(descriptor); // a clean-up took it for a leftover and removes it
        }
        m_error = EEXIST;
    }
    ~Aside()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        if (!m_placed && m_error == 0)
            ::unlink(m_path.constData());
        if (m_lock >= 0)
            ::close(m_lock);
    }
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;

    int descriptor() const { return m_descriptor; }
    int error() const { return m_error; }
    const QByteArray& path() const { return m_path; }
    // Closes the file for writing, reporting a failure the system only tells at closing;
    // the lock stays held until this object goes.
    int close()
    {
        const int result = ::close(m_descriptor);
        m_descriptor = -1;
        return result == 0 ? 0 : errno;
    }
    void placed() { m_placed = true; }

private:
    // True when the file is ours to write: locked and still named. On a file system
    // without locks it is written unlocked (and no clean-up can lock it either).
    static bool lock(int descriptor)
    {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0)
            return errno != EWOULDBLOCK;
        struct stat info {};
        return ::fstat(descriptor, &info) == 0 && info.st_nlink > 0;
    }

    QByteArray m_path;
    int m_descriptor = -1;
    int m_lock = -1; // a second descriptor of the file, holding its lock
    int m_error = 0;
    bool m_placed = false;
};

// Makes the rename itself durable: the folder's entry reaches the disk.
void syncFolder(const QByteArray& folder)
{
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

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
    case ELOOP: return QStringLiteral("Its symbolic links lead round in a loop.");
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
    if (const int fault = injectedWriteFault.load())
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

Result<QString, int> landingPath(const QString& path)
{
    QByteArray current = QFile::encodeName(path);
    if (!current.startsWith('/'))
        current = QFile::encodeName(QDir::currentPath()) + '/' + current;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (::lstat(current.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return QFile::decodeName(current);
        if (links == maxLinks)
            return ELOOP;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(current.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            return errno;
        target.truncate(length);
        current = target.startsWith('/') ? target : folderOf(current) + '/' + target;
    }
}

bool isAsideName(const QString& name, const QString& targetName) { return asideTarget(name) == targetName; }

int removeLeftovers(const QString& folder, const QString& targetName)
{
    return removeLeftoversWhere(folder, [&](const QString& target) { return target == targetName; });
}

int removeLeftovers(const QString& folder, bool (*accepts)(const QString& targetName))
{
    return removeLeftoversWhere(folder, accepts);
}

void injectFault(int errorNumber, Step step)
{
    (step == Step::write ? injectedWriteFault : injectedRenameFault).store(errorNumber);
}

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
    const Result<QString, int> landing = AtomicWrite::landingPath(path);
    if (!landing)
        return failed(landing.error());
    const QByteArray target = QFile::encodeName(*landing);
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return failed(EISDIR);
    AtomicWrite::removeLeftovers(QFile::decodeName(folderOf(target)), QFile::decodeName(nameOf(target)));
    Aside aside(target);
    if (aside.descriptor() < 0)
        return failed(aside.error());
    // A file replaced keeps its permissions; a new one has those it was made with.
    if (exists)
        ::fchmod(aside.descriptor(), existing.st_mode & 07777);
    for (const QByteArray& bytes : pieces) {
        if (const int error = AtomicWrite::writeAll(aside.descriptor(), bytes))
            return failed(error);
    }
    if (::fsync(aside.descriptor()) != 0 && errno != EINVAL && errno != EROFS)
        return failed(errno);
    if (const int error = aside.close())
        return failed(error);
    if (const int fault = injectedRenameFault.load())
        return failed(fault);
    if (::rename(aside.path().constData(), target.constData()) != 0)
        return failed(errno);
    aside.placed();
    syncFolder(folderOf(target));
    return Done{};
}
