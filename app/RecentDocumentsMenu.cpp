/*
 * Mirrors the recent list as menu items, rebuilt from scratch on every `urlsChanged`, so no stale
 * item survives a change.
 */
#include "app/RecentDocumentsMenu.h"

#include "app/AppDelegate.h"
#include "app/RecentDocuments.h"

#include <QFileInfo>

RecentDocumentsMenu::RecentDocumentsMenu(RecentDocuments& recent, QWidget* parent)
    : QMenu(tr("Open Recent"), parent)
    , m_recent(recent)
{
    setObjectName(QStringLiteral("openRecentMenu"));
    connect(&m_recent, &RecentDocuments::urlsChanged, this, &RecentDocumentsMenu::rebuild);
    rebuild();
}

void RecentDocumentsMenu::rebuild()
{
    clear();
    for (const QUrl& url : m_recent.urls()) {
        // Each item captures its URL by value, and the delegate is looked up only when the item is
        // chosen.
        addAction(QFileInfo(url.toLocalFile()).fileName(), this, [url] {
            if (AppDelegate* delegate = AppDelegate::shared())
                delegate->openSomewhere(url);
        });
    }
    if (!m_recent.urls().isEmpty()) {
        addSeparator();
        // Clearing empties the stored list; the resulting signal rebuilds this menu into its
        // empty, disabled state.
        addAction(tr("Clear Menu"), &m_recent, &RecentDocuments::clear);
    }
    setEnabled(!m_recent.urls().isEmpty());
}
