#include "platform/WebPage.h"

#include "platform/Background.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

WebPage::Opener& currentOpener()
{
    static WebPage::Opener opener;
    return opener;
}

// Starts the desktop's opener with the page; one at a time, in the order asked.
QThreadPool* launchers() { return &Workers::pool(Workers::Pool::browserLaunches); }

// Starts `program` with `argument` in a session of its own, with the signals as a new
// program expects them. Spawned, not forked: a fork copies the page tables of a process
// of gigabytes and stood the main thread still 0.2-0.6 s even when another thread forked.
// The child's id, or 0 when it could not start.
pid_t spawn(const QByteArray& program, const QByteArray& argument)
{
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return 0;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* arguments[] = {const_cast<char*>(program.constData()), const_cast<char*>(argument.constData()), nullptr};
    pid_t child = 0;
    const int failed = posix_spawn(&child, program.constData(), nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? child : 0;
}

// Collects the opener once it ends (it may run as long as the browser it started), so it
// leaves no zombie behind; asked again each second.
void reapWhenDone(pid_t child)
{
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, child] {
        if (waitpid(child, nullptr, WNOHANG) != 0)
            poll->deleteLater();
    });
    poll->start(1000);
}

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
    if (opener.isEmpty() || !QCoreApplication::instance()) {
        // No desktop opener: Qt's own search for a browser, here.
        tell(QDesktopServices::openUrl(page));
        return;
    }
    QObject* home = context ? context : QCoreApplication::instance();
    Background::run(
        launchers(), QCoreApplication::instance(),
        [program = QFile::encodeName(opener), address = page.toEncoded()] { return spawn(program, address); },
        [done = std::move(done), watched = QPointer<QObject>(home)](pid_t child) {
            if (child > 0)
                reapWhenDone(child);
            if (done && watched)
                done(child > 0);
        });
}

void WebPage::setOpener(Opener opener) { currentOpener() = std::move(opener); }
