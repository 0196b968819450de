#include "files/AsideFiles.h"

#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

#include <climits>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// What tells a file aside of ours from any other hidden file beside the target: no other
// program names its files so.
constexpr char tag[] = ".tavelquill-";
constexpr int tagLength = int(sizeof tag) - 1;
constexpr int letterCount = 6;

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Opens a file aside to take its lock: for reading, or for writing when it may not be read.
int openForLock(int folder, const char* name)
{
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const int descriptor = ::openat(folder, name, O_RDONLY | flags);
    return descriptor >= 0 || errno != EACCES ? descriptor : ::openat(folder, name, O_WRONLY | flags);
}

// Removes a file aside when it is this user's regular file and no write holds its lock.
// The lock is taken on the file that was opened, and the name is removed only while it
// still names that file.
bool removeIfOurs(int folder, const QByteArray& name)
{
    const int descriptor = openForLock(folder, name.constData());
    if (descriptor < 0)
        return false;
    struct stat held {};
    struct stat named {};
    bool removed = false;
    if (::fstat(descriptor, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid()
        && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        removed = ::unlinkat(folder, name.constData(), 0) == 0;
    ::close(descriptor);
    return removed;
}

// The names of the extended attributes of the file, or none when it has none or they
// cannot be listed.
QList<QByteArray> attributeNames(const QByteArray& path)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::llistxattr(path.constData(), nullptr, 0);
        if (size <= 0)
            return {};
        QByteArray names(size, Qt::Uninitialized);
        const ssize_t got = ::llistxattr(path.constData(), names.data(), size_t(size));
        if (got < 0 && errno == ERANGE)
            continue; // an attribute came meanwhile
        if (got <= 0)
            return {};
        names.truncate(got);
        if (names.endsWith('\0'))
            names.chop(1);
        return names.split('\0');
    }
    return {};
}

std::optional<QByteArray> attributeValue(const QByteArray& path, const QByteArray& name)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::lgetxattr(path.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t got = size == 0 ? 0 : ::lgetxattr(path.constData(), name.constData(), value.data(), size_t(size));
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return std::nullopt;
        value.truncate(got);
        return value;
    }
    return std::nullopt;
}

} // namespace

namespace AsideFiles {

int nameLimit(int folder)
{
    const long limit = ::fpathconf(folder, _PC_NAME_MAX);
    return limit > 0 && limit < NAME_MAX ? int(limit) : NAME_MAX;
}

QByteArray randomLetters()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray letters(letterCount, Qt::Uninitialized);
    for (char& letter : letters)
        letter = alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
    return letters;
}

QByteArray stemOf(const QByteArray& targetName, int limit)
{
    const qsizetype room = std::max(1, limit - 1 - tagLength - letterCount);
    if (targetName.size() <= room)
        return targetName;
    qsizetype cut = room;
    // Never inside a character: its continuation bytes are 10xxxxxx.
    while (cut > 1 && (quint8(targetName.at(cut)) & 0xC0) == 0x80)
        --cut;
    return targetName.left(cut);
}

std::optional<QByteArray> stemIn(const QByteArray& name)
{
    const qsizetype stemLength = name.size() - 1 - tagLength - letterCount;
    if (stemLength < 1 || !name.startsWith('.') || name.mid(1 + stemLength, tagLength) != tag)
        return std::nullopt;
    for (qsizetype i = name.size() - letterCount; i < name.size(); ++i) {
        if (!isLetterOrDigit(name.at(i)))
            return std::nullopt;
    }
    return name.mid(1, stemLength);
}

int removeLeftovers(int folder, const std::function<bool(const QByteArray& stem)>& accepts)
{
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0)
        return 0;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return 0;
    }
    std::vector<QByteArray> candidates;
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        const std::optional<QByteArray> stem = stemIn(name);
        if (stem && accepts(*stem))
            candidates.push_back(name);
    }
    ::closedir(entries);
    int removed = 0;
    for (const QByteArray& name : candidates)
        removed += removeIfOurs(folder, name) ? 1 : 0;
    return removed;
}

void takeOverFrom(int descriptor, const QByteArray& replacedPath, const struct stat& replaced, unsigned mode)
{
    // Owner and group first: a change of owner clears the set-id bits the mode then gives.
    if (replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid()) {
        if (::fchown(descriptor, replaced.st_uid, replaced.st_gid) != 0)
            (void)::fchown(descriptor, uid_t(-1), replaced.st_gid); // a member keeps the file's group
    }
    ::fchmod(descriptor, mode_t(mode));
    // Access control lists live among them and come after the mode, which they refine.
    for (const QByteArray& name : attributeNames(replacedPath)) {
        if (const std::optional<QByteArray> value = attributeValue(replacedPath, name))
            (void)::fsetxattr(descriptor, name.constData(), value->constData(), size_t(value->size()), 0);
    }
}

} // namespace AsideFiles
