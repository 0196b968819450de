/*
 * Gives document stores the shell-level behaviour they call through hooks. This covers building
 * the Open panel's filters and showing the panel, and passing a file already shown in another
 * window to the application delegate. It also covers finding another store on the same file,
 * closing windows, noting recent documents and beeping. Every hook that needs the delegate gets it
 * through AppDelegate::shared() and does nothing when that returns null.
 */
#include "app/ApplicationOpening.h"

#include "app/AppDelegate.h"
#include "app/RecentDocuments.h"
#include "document/DocumentStore.h"
#include "files/FileChooser.h"
#include "platform/Beep.h"
#include "platform/Bookmark.h"

#include <QWidget>

namespace ApplicationOpening {

QStringList openFilters()
{
    // Each pair is a label and its space-separated glob patterns; one label may carry several
    // patterns.
    const QList<QPair<QString, QString>> kinds = {
        {QStringLiteral("Tavelquill documents"), QStringLiteral("*.lq")},
        {QStringLiteral("SVG drawings"), QStringLiteral("*.svg")},
        {QStringLiteral("Sketch files"), QStringLiteral("*.sketch")},
        {QStringLiteral("Figma files"), QStringLiteral("*.fig")},
        {QStringLiteral("Pictures"),
         QStringLiteral("*.png *.jpg *.jpeg *.gif *.tif *.tiff *.heic *.heif *.webp *.bmp")},
    };
    QStringList patterns;
    QStringList filters;
    for (const auto& [name, pattern] : kinds) {
        patterns.append(pattern);
        // Gives entries such as "SVG drawings (*.svg)".
        filters.append(name + QStringLiteral(" (") + pattern + QLatin1Char(')'));
    }
    // Put first, it joins every kind's patterns into one entry: "All readable files (*.lq *.svg
    // *.sketch *.fig *.png …)".
    filters.prepend(QStringLiteral("All readable files (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    filters.append(QStringLiteral("All files (*)"));
    return filters;
}

std::optional<QUrl> chooseFile(DocumentStore& store)
{
    FileChooser::OpenRequest request;
    request.message = QString::fromUtf8(PanelMessage);
    request.nameFilters = openFilters();
    request.folder = store.documentFolder();
    // When the store's window is not a widget, the panel opens without a parent; otherwise it
    // opens over that widget's top-level window.
    auto* window = qobject_cast<QWidget*>(store.window());
    const std::optional<QString> path = FileChooser::current().chooseOpenFile(request, window ? window->window() : nullptr);
    // An empty path counts the same as a cancel.
    if (!path || path->isEmpty())
        return std::nullopt;
    const QUrl url = QUrl::fromLocalFile(*path);
    if (showElsewhere(store, url))
        return std::nullopt;
    return url;
}

bool showElsewhere(const DocumentStore& store, const QUrl& url)
{
    // Two windows on one file would overwrite each other's saves: the window that shows
    // it comes to the front instead.
    AppDelegate* delegate = AppDelegate::shared();
    DocumentStore* showing = delegate ? delegate->storeWithFile(url) : nullptr;
    // With no store on the file, or only the asking one, the open goes ahead in this store.
    if (!showing || showing == &store)
        return false;
    // The URL goes to the delegate's queue instead of being opened here.
    delegate->enqueue({url});
    return true;
}

void install()
{
    DocumentStore::OpenHooks hooks;
    hooks.chooseFile = chooseFile;
    // Without a delegate (it is gone while the application quits) nothing opens.
    hooks.openElsewhere = [](const QUrl& url) {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->enqueue({url});
    };
    hooks.showElsewhere = showElsewhere;
    hooks.otherWithFile = [](const DocumentStore& asking, const QUrl& url) -> DocumentStore* {
        AppDelegate* delegate = AppDelegate::shared();
        if (!delegate)
            return nullptr;
        // Files are matched by identity key rather than by URL text. Untitled stores, whose URL is
        // empty, are skipped.
        const QString key = Bookmark::identityKey(url.toLocalFile());
        for (DocumentStore* store : delegate->stores()) {
            if (store != &asking && !store->url().isEmpty() && Bookmark::identityKey(store->url().toLocalFile()) == key)
                return store;
        }
        return nullptr;
    };
    hooks.closeWindow = [](DocumentStore& store) {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->closeWindow(store);
    };
    hooks.noteRecent = [](const QUrl& url) { RecentDocuments::shared().note(url); };
    hooks.beep = [] { Beep::ring(); };
    DocumentStore::setOpenHooks(std::move(hooks));
}

} // namespace ApplicationOpening
