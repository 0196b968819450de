/*
 * Keeps recent-document paths in the defaults under one key and mirrors those still findable into
 * `urls`. Each change writes the stored list first, then calls `refresh`, which rebuilds `urls`
 * and emits `urlsChanged` even when nothing differs.
 */
#include "app/RecentDocuments.h"

#include "platform/Defaults.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString key() { return QString::fromLatin1(RecentDocuments::Key); }

// A document kept in a cloud folder whose local copy was evicted leaves a placeholder
// ".<name>.icloud" beside where it was.
bool canBeFound(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return true;
    // A missing file still counts when its placeholder sits in the same folder, e.g. "/a/b/Doc.tq"
    // is found through "/a/b/.Doc.tq.icloud".
    return QFileInfo::exists(info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".icloud")));
}

} // namespace

RecentDocuments& RecentDocuments::shared()
{
    // Allocated once and never deleted, so it lives for the whole run.
    static RecentDocuments* instance = new RecentDocuments(Defaults::standard());
    return *instance;
}

RecentDocuments::RecentDocuments(Defaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    refresh();
}

QStringList RecentDocuments::stored() const { return m_defaults.stringListOr(key()); }

QStringList RecentDocuments::adding(const QString& path, const QStringList& list)
{
    QStringList result{path};
    for (const QString& entry : list) {
        // Checked before each append, so with 20 stored entries the new path keeps only the first
        // 19 others; a copy of `path` is dropped wherever it sits.
        if (result.size() >= Capacity)
            break;
        if (entry != path)
            result.append(entry);
    }
    return result;
}

void RecentDocuments::note(const QUrl& url)
{
    m_defaults.set(key(), adding(url.toLocalFile(), stored()));
    refresh();
}

void RecentDocuments::refresh()
{
    QList<QUrl> found;
    for (const QString& path : stored()) {
        if (canBeFound(path))
            found.append(QUrl::fromLocalFile(path));
    }
    m_urls = found;
    Q_EMIT urlsChanged();
}

void RecentDocuments::clear()
{
    m_defaults.remove(key());
    refresh();
}
