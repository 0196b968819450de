#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A file bookmark: remembers a file so that it can be found again after it was renamed
// within its folder. The data is compact JSON {path, dev, ino, size, mtime, mtimeNs} of the
// file when the bookmark was made. Resolving gives the path when a file with the same device
// and inode is still there, else the file in the original folder with that device and
// inode, else the recorded path when something exists there (a replaced file). A file
// moved to another folder is not found. Safe on any thread.
class Bookmark {
public:
    Bookmark() = delete;

    // None when no file exists at the path or it cannot be examined.
    static std::optional<QByteArray> create(const QString& path);
    // The file's present path, or none for data that is no bookmark or a file that is gone.
    static std::optional<QString> resolve(const QByteArray& data);
    // Whether the file at the path (through its links) is the one the bookmark recorded,
    // unchanged: the same device and inode, size and modification time.
    static bool isUnchanged(const QByteArray& data, const QString& path);
    // Whether the two paths name one file (the same device and inode), however spelled;
    // paths where no file is are compared as cleaned paths.
    static bool sameFile(const QString& first, const QString& second);
    // What a path's file is: "device:inode" while a file is there, else the cleaned path.
    static QString identityKey(const QString& path);
};
