/*
 * Records a file as compact JSON of its absolute path, device, inode, size and modification time,
 * and finds it again from that record. Every lookup goes through stat, so links are followed and a
 * missing or unexaminable path reads as no file. Resolving tries the recorded path, then each file
 * of the recorded folder by device and inode, then whatever exists at the recorded path.
 * identityKey and sameFile compare files by device and inode, falling back to the cleaned path.
 */
#include "platform/Bookmark.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace {

struct Identity {
    quint64 dev = 0;
    quint64 ino = 0;
};

// An empty path is refused before stat runs; any stat failure, such as a missing file or no
// permission, gives nullopt.
std::optional<struct stat> statOf(const QString& path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

std::optional<Identity> identity(const QString& path)
{
    const std::optional<struct stat> info = statOf(path);
    if (!info)
        return std::nullopt;
    return Identity{quint64(info->st_dev), quint64(info->st_ino)};
}

// Example: 1700000000 s and 123456789 ns give 1700000000123 ms; the sub-millisecond part is
// dropped.
qint64 milliseconds(const struct stat& info) { return qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000; }
// The same example gives 1700000000123456789 ns, which still fits a qint64.
qint64 nanoseconds(const struct stat& info) { return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec; }

// Numbers travel as decimal text: inode numbers do not fit a JSON double.
quint64 number(const QJsonObject& object, const char* key)
{
    // A missing key or text that is not a decimal number gives 0.
    return object.value(QLatin1String(key)).toString().toULongLong();
}

bool same(const std::optional<Identity>& found, quint64 dev, quint64 ino)
{
    return found && found->dev == dev && found->ino == ino;
}

} // namespace

std::optional<QByteArray> Bookmark::create(const QString& path)
{
    const std::optional<struct stat> info = statOf(path);
    if (!info)
        return std::nullopt;
    QJsonObject object;
    object.insert(QStringLiteral("path"), QFileInfo(path).absoluteFilePath());
    object.insert(QStringLiteral("dev"), QString::number(quint64(info->st_dev)));
    object.insert(QStringLiteral("ino"), QString::number(quint64(info->st_ino)));
    object.insert(QStringLiteral("size"), QString::number(qint64(info->st_size)));
    object.insert(QStringLiteral("mtime"), QString::number(milliseconds(*info)));
    object.insert(QStringLiteral("mtimeNs"), QString::number(nanoseconds(*info)));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool Bookmark::isUnchanged(const QByteArray& data, const QString& path)
{
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    const std::optional<struct stat> info = statOf(path);
    // Malformed data parses to an empty object, so it never counts as unchanged.
    if (!info || object.isEmpty())
        return false;
    // Bookmarks made before the nanoseconds were kept compare by milliseconds.
    const bool sameTime = object.contains(QStringLiteral("mtimeNs"))
        ? object.value(QStringLiteral("mtimeNs")).toString().toLongLong() == nanoseconds(*info)
        : object.value(QStringLiteral("mtime")).toString().toLongLong() == milliseconds(*info);
    // Device, inode, size and time must all match; any one differing means changed.
    return number(object, "dev") == quint64(info->st_dev) && number(object, "ino") == quint64(info->st_ino)
        && object.value(QStringLiteral("size")).toString().toLongLong() == qint64(info->st_size) && sameTime;
}

bool Bookmark::sameFile(const QString& first, const QString& second)
{
    return identityKey(first) == identityKey(second);
}

QString Bookmark::identityKey(const QString& path)
{
    // Inode numbers repeat across devices, so the device is part of the key.
    if (const std::optional<Identity> id = identity(path))
        return QStringLiteral("%1:%2").arg(id->dev).arg(id->ino);
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

std::optional<QString> Bookmark::resolve(const QByteArray& data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QString path = object.value(QStringLiteral("path")).toString();
    const quint64 dev = number(object, "dev");
    const quint64 ino = number(object, "ino");
    // An inode of 0 here means the field was absent or unreadable, so such data is refused.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || ino == 0)
        return std::nullopt;
    if (same(identity(path), dev, ino))
        return path;
    const QDir folder = QFileInfo(path).absoluteDir();
    // Only files are searched, hidden and system ones included; subfolders and other folders are
    // not.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString candidate = folder.filePath(name);
        if (same(identity(candidate), dev, ino))
            return candidate;
    }
    // Reached when nothing in the folder has the recorded identity: a file now at the recorded
    // path, such as one replaced by a save, is taken instead.
    if (QFileInfo::exists(path))
        return path;
    return std::nullopt;
}
