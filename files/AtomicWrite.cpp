#include "files/AtomicWrite.h"

#include "files/AsideFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
std::atomic<int> injectedSyncFault{0};
std::atomic<int> injectedRenameFault{0};

std::function<void(const QString&)>& writeObserver()
{
    static std::function<void(const QString&)> observer;
    return observer;
}

// As many links as the system follows in one path before it answers ELOOP.
constexpr int maxLinks = 40;

// The folder part and the name of a path as the system reads it: split at the last slash,
// with nothing folded (".." after a linked folder is the linked folder's parent).
QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}
QByteArray nameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// The file made beside the target, hidden so a file browser does not show it, and locked
// for as long as this object lives: a later write's clean-up tells it from one a killed
// process left by the lock. Removed unless it has been moved into place.
class Aside {
public:
    Aside(int folder, const QByteArray& targetName) : m_folder(folder)
    {
        const int limit = AsideFiles::nameLimit(folder);
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_name = AtomicWrite::asideName(targetName, AsideFiles::randomLetters(), limit);
            // The system gives a new file the permissions the umask leaves of 0666.
            const int descriptor = ::openat(folder, m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
            ::unlinkat(m_folder, m_name.constData(), 0);
        if (m_lock >= 0)
            ::close(m_lock);
    }
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;

    int descriptor() const { return m_descriptor; }
    int error() const { return m_error; }
    const QByteArray& name() const { return m_name; }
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

    int m_folder;
    QByteArray m_name;
    int m_descriptor = -1;
    int m_lock = -1; // a second descriptor of the file, holding its lock
    int m_error = 0;
    bool m_placed = false;
};

// An open folder, closed when this goes.
class Folder {
public:
    explicit Folder(const QByteArray& path) : m_descriptor(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~Folder()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int descriptor() const { return m_descriptor; }

private:
    int m_descriptor;
};

// Makes the bytes written durable, or says why they may not be.
int syncFile(int descriptor)
{
    if (const int fault = injectedSyncFault.load())
        return fault;
    if (::fsync(descriptor) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    return 0;
}

// Why an existing file may not be replaced, as a plain write of it would be refused; empty
// when it may. A privileged process may write any file, but one that nobody may write was
// made read-only on purpose and is refused too.
QString refusal(int folder, const QByteArray& name, const struct stat& existing)
{
    if ((existing.st_mode & 0222) == 0)
        return QStringLiteral("The file is read-only.");
    if (::faccessat(folder, name.constData(), W_OK, AT_EACCESS) != 0)
        return AtomicWrite::reason(errno);
    return {};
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

QByteArray asideName(const QByteArray& targetName, const QByteArray& letters, int nameLimit)
{
    return '.' + AsideFiles::stemOf(targetName, nameLimit) + ".tavelquill-" + letters;
}

bool isAsideName(const QString& name, const QString& targetName)
{
    const std::optional<QByteArray> stem = AsideFiles::stemIn(QFile::encodeName(name));
    return stem && *stem == AsideFiles::stemOf(QFile::encodeName(targetName), NAME_MAX);
}

namespace {

int removeLeftoversWhere(const QString& folderPath, const std::function<bool(const QByteArray& stem)>& accepts)
{
    const Folder folder(QFile::encodeName(folderPath));
    return folder.descriptor() < 0 ? 0 : AsideFiles::removeLeftovers(folder.descriptor(), accepts);
}

} // namespace

int removeLeftovers(const QString& folder, const QString& targetName)
{
    const QByteArray name = QFile::encodeName(targetName);
    return removeLeftoversWhere(folder, [&](const QByteArray& stem) {
        return stem == AsideFiles::stemOf(name, NAME_MAX);
    });
}

int removeLeftovers(const QString& folder, bool (*accepts)(const QString& targetName))
{
    return removeLeftoversWhere(folder, [&](const QByteArray& stem) { return accepts(QFile::decodeName(stem)); });
}

bool makeOwnerOnlyFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    struct stat info {};
    const QByteArray encoded = QFile::encodeName(path);
    if (::stat(encoded.constData(), &info) != 0)
        return false;
    return (info.st_mode & 07777) == 0700 || ::chmod(encoded.constData(), 0700) == 0;
}

void observeWrites(std::function<void(const QString& path)> observer) { writeObserver() = std::move(observer); }

void injectFault(int errorNumber, Step step)
{
    switch (step) {
    case Step::write: injectedWriteFault.store(errorNumber); break;
    case Step::sync: injectedSyncFault.store(errorNumber); break;
    case Step::rename: injectedRenameFault.store(errorNumber); break;
    }
}

} // namespace AtomicWrite

Status writeAtomically(const QString& path, const QByteArray& bytes)
{
    return AtomicWrite::write(path, QList<QByteArray>{bytes}, AtomicWrite::Access::asBefore);
}

Status writeAtomically(const QString& path, const QList<QByteArray>& pieces)
{
    return AtomicWrite::write(path, pieces, AtomicWrite::Access::asBefore);
}

Status AtomicWrite::write(const QString& path, const QList<QByteArray>& pieces, Access access, Durability durability)
{
    const auto failedWith = [&](const QString& cause) {
        return Failure{QStringLiteral("“%1” couldn't be written: %2").arg(QFileInfo(path).fileName(), cause)};
    };
    const auto failed = [&](int errorNumber) { return failedWith(reason(errorNumber)); };
    if (writeObserver())
        writeObserver()(path);
    const Result<QString, int> landing = landingPath(path);
    if (!landing)
        return failed(landing.error());
    const QByteArray target = QFile::encodeName(*landing);
    const QByteArray name = nameOf(target);
    // Names only, relative to the open folder: the file aside's path may be longer than
    // the target's, and past the longest path the system takes.
    const Folder folder(folderOf(target));
    if (folder.descriptor() < 0)
        return failed(errno);
    struct stat existing {};
    const bool exists = ::fstatat(folder.descriptor(), name.constData(), &existing, 0) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return failed(EISDIR);
    if (exists) {
        if (const QString refused = refusal(folder.descriptor(), name, existing); !refused.isEmpty())
            return failedWith(refused);
    }
    const QByteArray stem = AsideFiles::stemOf(name, AsideFiles::nameLimit(folder.descriptor()));
    AsideFiles::removeLeftovers(folder.descriptor(), [&](const QByteArray& found) { return found == stem; });
    Aside aside(folder.descriptor(), name);
    if (aside.descriptor() < 0)
        return failed(aside.error());
    if (access == Access::ownerOnly)
        ::fchmod(aside.descriptor(), 0600);
    else if (exists)
        AsideFiles::takeOverFrom(aside.descriptor(), target, existing, existing.st_mode & 07777);
    for (const QByteArray& bytes : pieces) {
        if (const int error = writeAll(aside.descriptor(), bytes))
            return failed(error);
    }
    if (durability == Durability::disk) {
        if (const int error = syncFile(aside.descriptor()))
            return failed(error);
    }
    if (const int error = aside.close())
        return failed(error);
    if (const int fault = injectedRenameFault.load())
        return failed(fault);
    if (::renameat(folder.descriptor(), aside.name().constData(), folder.descriptor(), name.constData()) != 0)
        return failed(errno);
    aside.placed();
    // The rename itself becomes durable: the folder's entry reaches the disk.
    if (durability == Durability::disk)
        ::fsync(folder.descriptor());
    return Done{};
}
