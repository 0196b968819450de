#include "platform/WebPage.h"

#include "platform/Background.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace {

WebPage::Opener& currentOpener()
{
    static WebPage::Opener opener;
    return opener;
}

// Starts the desktop's opener with the page; one at a time, in the order asked.
QThreadPool* launchers() { return &Background::pool("browser launches", {1, 30000}); }

} // namespace

void WebPage::open(const QUrl& page, QObject* context, Done done)
{
    const auto tell = [&done](bool opened) {
        if (done)
            done(opened);
    };
    if (!page.isValid()) {
        tell(false);
        return;
    }
    if (currentOpener()) {
        tell(currentOpener()(page));
        return;
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // No desktop opener: Qt's own search for a browser, here.
        tell(QDesktopServices::openUrl(page));
        return;
    }
    // Detached, so the browser outlives nothing of ours and leaves no child to reap.
    const QString address = page.toString(QUrl::FullyEncoded);
    QObject* home = context ? context : QCoreApplication::instance();
    Background::run(launchers(), home, [opener, address] { return QProcess::startDetached(opener, {address}); },
                    [done = std::move(done), watched = QPointer<QObject>(context), hasContext = context != nullptr](bool opened) {
                        if (done && (!hasContext || watched))
                            done(opened);
                    });
}

void WebPage::setOpener(Opener opener) { currentOpener() = std::move(opener); }
