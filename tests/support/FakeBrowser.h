#pragma once

#include "tests/support/FakeHttpServer.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace tq::test {

// Stands in for the user's browser during a sign-in: every page the application opens
// is recorded and, while `follow` is on, fetched like a browser would; when the page
// redirects to "tavelquill://…" that address is handed to `deliver` (the desktop
// entry's part). Installs itself as the web-page opener; uninstalls when destroyed.
class FakeBrowser {
public:
    explicit FakeBrowser(std::function<bool(const QUrl&)> deliver);
    ~FakeBrowser();

    QList<QUrl> opened;
    bool follow = true;
    bool refuse = false; // the browser cannot be started
    // Where the last followed page sent the browser.
    std::optional<QUrl> redirectedTo;

    // A provider route that sends the browser back with these query items (and the
    // state it was given, when `echoState`).
    static FakeHttpServer::Handler authorizePage(const QString& query, bool echoState = true);

private:
    std::function<bool(const QUrl&)> m_deliver;
};

} // namespace tq::test
