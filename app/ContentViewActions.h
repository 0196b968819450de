#pragma once

#include <QPixmap>
#include <QString>

#include <functional>

// The shell services the window's controls call that live in other parts of the
// application (settings, app icon). Each is installed once at start-up by the part
// that provides it; a control whose service is not installed does nothing. Main thread.
struct ContentViewActions {
    // Brings up the Settings window.
    std::function<void()> openSettings;
    // Brings up the Settings window on the pane where the model account and keys are
    // set (an alert about credits, a key or a sign-in offers it).
    std::function<void()> openAccountSettings;
    // The current app icon theme's thumbnail for the toolbar; null for none.
    std::function<QPixmap()> appIconThumbnail;

    static ContentViewActions& shared();
};
