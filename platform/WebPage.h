#pragma once

#include <QUrl>

#include <functional>

// Opens web pages in the user's default browser. Tests replace the opener to
// see which page would open without starting a browser. Main thread.
class WebPage {
public:
    WebPage() = delete;

    using Opener = std::function<bool(const QUrl&)>;

    // True when the page was handed to the browser.
    static bool open(const QUrl& page);
    // Replaces the opener; an empty function restores the system browser.
    static void setOpener(Opener opener);
};
