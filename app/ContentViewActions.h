#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class DocumentStore;

// The store operations and shell services the window's controls call that live
// in other parts of the application and are not members of the store yet
// (inserting, scissors, opening and dropping files, settings, app icon). Each is installed once at start-up by the part that provides it; a
// control whose operation is not installed does nothing when used. Main thread.
struct ContentViewActions {
    // `DocumentStore.insert` with a kind ("artboard", "star", "polygon") and undo name.
    std::function<void(DocumentStore&, const QString& kind, const QString& actionName)> insert;
    std::function<void(DocumentStore&)> insertImage;
    std::function<void(DocumentStore&)> armScissors;
    // A file dropped on the window, and an image dropped with its suggested name.
    std::function<void(DocumentStore&, const QUrl&)> acceptDropped;
    std::function<void(DocumentStore&, const QByteArray&, const std::optional<QString>& name)> acceptDroppedImage;
    // The file panel of the empty state.
    std::function<void(DocumentStore&)> openPanel;
    // Brings up the Settings window.
    std::function<void()> openSettings;
    // The current app icon theme's thumbnail for the toolbar; null for none.
    std::function<QPixmap()> appIconThumbnail;

    static ContentViewActions& shared();
};
