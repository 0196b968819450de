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

std::optional<Identity> identity(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return Identity{quint64(info.st_dev), quint64(info.st_ino)};
}

// Numbers travel as decimal text: inode numbers do not fit a JSON double.
quint64 number(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString().toULongLong();
}

bool same(const std::optional<Identity>& found, quint64 dev, quint64 ino)
{
    return found && found->dev == dev && found->ino == ino;
}

} // namespace

std::optional<QByteArray> Bookmark::create(const QString& path)
{
    const QFileInfo file(path);
    const std::optional<Identity> id = identity(path);
    if (!id || !file.exists())
        return std::nullopt;
    QJsonObject object;
    object.insert(QStringLiteral("path"), file.absoluteFilePath());
    object.insert(QStringLiteral("dev"), QString::number(id->dev));
    object.insert(QStringLiteral("ino"), QString::number(id->ino));
    object.insert(QStringLiteral("size"), QString::number(file.size()));
    object.insert(QStringLiteral("mtime"), QString::number(file.lastModified().toMSecsSinceEpoch()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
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
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || ino == 0)
        return std::nullopt;
    if (same(identity(path), dev, ino))
        return path;
    const QDir folder = QFileInfo(path).absoluteDir();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString candidate = folder.filePath(name);
        if (same(identity(candidate), dev, ino))
            return candidate;
    }
    if (QFileInfo::exists(path))
        return path;
    return std::nullopt;
}
