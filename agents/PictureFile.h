#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

// Files that the agent server's place_image reads.
namespace PictureFile {

// The path with a leading "~" (alone, before "/", or with a user name) replaced by that
// home folder; any other path as it is.
QString expand(const QString& path);

// The bytes of the file when `path` is absolute and names a regular file of at most
// `limit` bytes (symbolic links followed); none for anything else — relative paths,
// folders, devices, pipes, sockets, larger or unreadable files — so that callers give one
// answer whatever the reason. Never blocks on a pipe or device. Blocking file I/O: call
// it off the main thread.
std::optional<QByteArray> read(const QString& path, qint64 limit);

// A picture file's bytes, their picture key and the size of the decoded picture in pixels.
struct Picture {
    QByteArray bytes;
    QString key;
    QSize pixels;
};

// `read`, and then only when the bytes decode as a picture, with their picture key. The
// decoded picture is left in the shared picture cache, so drawing it first finds it there
// rather than decoding it on the main thread; placing it needs only its size, which comes
// with the bytes, so a picture the cache has let go meanwhile is not decoded again there.
// Blocking and slow: off the main thread.
std::optional<Picture> readPicture(const QString& path, qint64 limit);

} // namespace PictureFile
