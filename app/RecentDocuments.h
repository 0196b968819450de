#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class Defaults;

// The application's own list of recently used documents, newest first, stored under
// "recentDocuments" as file-system paths (each once, at most 20). `urls` holds the
// stored entries whose files can be found and is what File ▸ Open Recent shows; it is
// rebuilt at creation, after `note` and after `clear`, never otherwise.
//
// Main thread only.
class RecentDocuments : public QObject {
    Q_OBJECT
public:
    static constexpr const char* Key = "recentDocuments";
    static constexpr int Capacity = 20;

    // The instance the application uses, over the standard defaults.
    static RecentDocuments& shared();
    explicit RecentDocuments(Defaults& defaults, QObject* parent = nullptr);

    const QList<QUrl>& urls() const { return m_urls; }
    Defaults& defaults() const { return m_defaults; }

    // Records that the document at `url` was just opened or saved.
    void note(const QUrl& url);
    // Rebuilds `urls` from the stored list; the stored list itself is left alone, so a
    // file that comes back is listed again.
    void refresh();
    // Clear Menu: removes the stored list.
    void clear();

    // `path` first, then the entries of `list` that differ from it, at most 20.
    static QStringList adding(const QString& path, const QStringList& list);

Q_SIGNALS:
    void urlsChanged();

private:
    QStringList stored() const;

    Defaults& m_defaults;
    QList<QUrl> m_urls;
};
