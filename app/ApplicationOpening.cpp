#include "app/ApplicationOpening.h"

#include "app/AppDelegate.h"
#include "app/RecentDocuments.h"
#include "document/DocumentStore.h"
#include "files/FileChooser.h"
#include "platform/Beep.h"

#include <QWidget>

namespace ApplicationOpening {

std::optional<QUrl> chooseFile(DocumentStore& store)
{
    FileChooser::OpenRequest request;
    request.message = QString::fromUtf8(PanelMessage);
    auto* window = qobject_cast<QWidget*>(store.window());
    const std::optional<QString> path = FileChooser::current().chooseOpenFile(request, window ? window->window() : nullptr);
    if (!path || path->isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(*path);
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
    hooks.noteRecent = [](const QUrl& url) { RecentDocuments::shared().note(url); };
    hooks.beep = [] { Beep::ring(); };
    DocumentStore::setOpenHooks(std::move(hooks));
}

} // namespace ApplicationOpening
