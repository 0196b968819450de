/*
 * Opens a path read-only as a regular file and keeps the descriptor, the size seen at open time
 * and the path. Reads go through pread in chunks of 1 MiB, either of the whole file or at an
 * offset. A process-wide flag, set by abandonReads, makes every later open and read fail with a
 * "stopped" message and ends reads in progress at their next chunk. Moving an object hands over
 * the descriptor and leaves -1 in the source, so only one object closes it.
 */
#include "core/source/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only abandonReads writes it, and nothing in this file clears it.
std::atomic_bool g_abandoned = false;
constexpr qint64 kChunk = 1 << 20;

// The reason in words a user can act on, from the errno of the failed call.
Failure unreadable(const QString& path, int error)
{
    QString reason;
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        reason = QStringLiteral("it does not exist");
        break;
    case EACCES:
    case EPERM:
        reason = QStringLiteral("you do not have permission to read it");
        break;
    case ELOOP:
        reason = QStringLiteral("its symbolic links lead round in a loop");
        break;
    case ENAMETOOLONG:
        reason = QStringLiteral("its name is too long");
        break;
    case EIO:
        reason = QStringLiteral("the disk reported an error");
        break;
    default:
        // Any other errno gives the message without a reason.
        return Failure{QStringLiteral("The file \"%1\" cannot be read.").arg(path)};
    }
    return Failure{QStringLiteral("The file \"%1\" cannot be read: %2.").arg(path, reason)};
}

Failure abandoned(const QString& path)
{
    return Failure{QStringLiteral("Reading \"%1\" was stopped.").arg(path)};
}

} // namespace

RegularFile::RegularFile(int descriptor, qint64 size, QString path)
    : m_descriptor(descriptor), m_size(size), m_path(std::move(path))
{
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_size(other.m_size), m_path(std::move(other.m_path))
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_size = other.m_size;
        m_path = std::move(other.m_path);
    }
    return *this;
}

RegularFile::~RegularFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Result<RegularFile> RegularFile::open(const QString& path)
{
    if (g_abandoned)
        return abandoned(path);
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return unreadable(path, errno);
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        // errno is saved before close, which may change it.
        const int error = errno;
        ::close(descriptor);
        // A failed fstat leaves info zeroed, so a st_mode of 0 marks an fstat failure reported by
        // errno, while any other mode means the path is something other than a regular file.
        if (info.st_mode != 0 && !S_ISREG(info.st_mode))
            return Failure{QStringLiteral("The file \"%1\" cannot be read: it is not a regular file.").arg(path)};
        return unreadable(path, error);
    }
    return RegularFile(descriptor, qint64(info.st_size), path);
}

Result<QByteArray> RegularFile::readAll(qint64 maxBytes, const QString& tooLarge)
{
    // The size is the one seen at open; if the file has grown since, only that many bytes are
    // read.
    if (m_size > maxBytes)
        return Failure{tooLarge};
    return readAt(0, m_size);
}

Result<QByteArray> RegularFile::readAt(qint64 offset, qint64 length) const
{
    if (g_abandoned)
        return abandoned(m_path);
    // An offset at or past the end gives an empty array, not a failure. With a size of 10, offset
    // 4 and length 100 read 6 bytes.
    if (offset < 0 || length < 0 || offset >= m_size)
        return QByteArray();
    length = std::min(length, m_size - offset);
    QByteArray bytes;
    bytes.resize(qsizetype(length));
    qint64 done = 0;
    // In chunks, so a read abandoned at quit ends soon.
    while (done < length) {
        if (g_abandoned)
            return abandoned(m_path);
        const ssize_t got = ::pread(m_descriptor, bytes.data() + done, size_t(std::min(kChunk, length - done)),
                                    off_t(offset + done));
        // A read interrupted by a signal is retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return unreadable(m_path, errno);
        // Zero means the file ended early, for example after shrinking since open; the bytes are
        // cut to what was read.
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(qsizetype(done));
    return bytes;
}

void RegularFile::abandonReads()
{
    g_abandoned = true;
}
