#pragma once

#include <QUrl>

#include <functional>

class QObject;

// Opens web pages in the user's default browser. Tests replace the opener to
// see which page would open without starting a browser. Main thread.
class WebPage {
public:
    WebPage() = delete;

    using Opener = std::function<bool(const QUrl&)>;
    // Hears whether the page was handed to the browser.
    using Done = std::function<void(bool opened)>;

    // Hands the page to the browser. The system's way spawns the desktop's opener
    // (xdg-open) off the main thread: Qt's own forks, and a fork of a process of gigabytes
    // held the window 0.1–0.3 s. `done`, when given, hears on the main thread whether it
    // started (nothing once `context` is gone); at once for an invalid page or a replaced
    // opener.
    static void open(const QUrl& page, QObject* context = nullptr, Done done = {});
    // Replaces the opener; an empty function restores the system browser.
    static void setOpener(Opener opener);
};
