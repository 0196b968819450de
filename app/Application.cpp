#include "app/Application.h"

#include "app/AppDelegate.h"
#include "app/ApplicationOpening.h"
#include "app/ApplicationServices.h"
#include "app/ApplicationTray.h"
#include "app/Menus.h"
#include "core/Logging.h"
#include "core/model/SlotPool.h"
#include "core/render/BitmapImage.h"
#include "models/OAuthFlow.h"
#include "platform/Defaults.h"
#include "platform/MemoryRelease.h"
#include "platform/SingleInstance.h"
#include "platform/UnixSignals.h"
#include "platform/WorkersAtQuit.h"

#include <tavelquill/Version.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace Application {

namespace {

// Launch arguments as URLs: paths become absolute file URLs, URLs with a scheme (a
// sign-in callback) stay as they are.
QList<QUrl> launchURLs(const QStringList& arguments)
{
    QList<QUrl> urls;
    for (const QString& argument : arguments) {
        const QUrl url(argument);
        const bool isURL = url.isValid() && !url.scheme().isEmpty()
            && (argument.contains(QLatin1String("://")) || url.scheme() == QLatin1String("file"));
        urls.append(isURL ? url : QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath()));
    }
    return urls;
}

// The options every launch understands; --version and --help print and exit.
void describeOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Vector illustration"));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption fixture(QStringLiteral("ui-test-fixture"));
    QCommandLineOption caption(QStringLiteral("ui-test-text"));
    fixture.setFlags(QCommandLineOption::HiddenFromHelp);
    caption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({fixture, caption});
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Documents to open."), QStringLiteral("[FILE...]"));
}

// True when the command line only asks for the version or the help text, which need no display.
bool asksOnlyForInformation(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--version" || argument == "-v" || argument == "--help" || argument == "-h"
            || argument == "--help-all" || argument == "-?")
            return true;
    }
    return false;
}

} // namespace

QList<QUrl> documentsAmong(const QList<QUrl>& urls)
{
    QList<QUrl> documents;
    for (const QUrl& url : urls) {
        if (OAuthFlow::isCallback(url)) {
            if (!OAuthFlow::handleCallback(url))
                qCInfo(lcApp) << "a sign-in callback arrived with no sign-in waiting for it";
            continue;
        }
        if (!url.isLocalFile()) {
            // Only the scheme: the rest of an address from outside may carry anything.
            qCInfo(lcApp) << "ignored an address that is neither a file nor a sign-in callback:" << url.scheme();
            continue;
        }
        documents.append(url);
    }
    return documents;
}

// The quit sequence has decided already, so the event loop ends without the windows'
// own close questions (which a plain quit() would ask first).
void quit()
{
    AppDelegate* delegate = AppDelegate::shared();
    if (!delegate || delegate->shouldTerminate())
        QCoreApplication::exit(0);
}

void quitWithLastWindowUnlessTray(AppDelegate& delegate, const ApplicationTray& tray)
{
    delegate.services().lastWindowClosed = [&delegate, &tray] {
        if (tray.showsIcon())
            return;
        // A window asked for in the same turn (New right after Close) keeps the application.
        QTimer::singleShot(0, &delegate, [&delegate] {
            if (delegate.stores().isEmpty() && delegate.windowsOnTheWay() == 0 && !delegate.terminating())
                quit();
        });
    };
}

void prepare()
{
    QApplication::setApplicationName(QStringLiteral("Tavelquill"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(DisplayName));
    QApplication::setOrganizationDomain(QStringLiteral("tavelquill.com"));
    QApplication::setApplicationVersion(QStringLiteral(TAVELQUILL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.tavelquill.Tavelquill"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The first layer made in a session, or after a rest handed the node slabs back, takes
    // a slab cleared ahead on the spare slabs' thread: clearing one took the main thread
    // 7 to 14 ms at the first picture an agent placed.
    SlotPool::keepSpareAtLeast(SlotPool::kSlabBytes);
}

namespace {

// The small window a second launch shows while the running instance is too busy to answer.
std::unique_ptr<QMessageBox> waitingNotice(const QList<QUrl>& urls)
{
    auto notice = std::make_unique<QMessageBox>();
    notice->setObjectName(QStringLiteral("waitingForRunningInstance"));
    notice->setWindowTitle(QStringLiteral("Tavelquill"));
    notice->setIcon(QMessageBox::Information);
    notice->setText(QStringLiteral("Waiting for Tavelquill to answer…"));
    const QString what = urls.isEmpty() ? QStringLiteral("shows its windows")
        : urls.size() == 1             ? QStringLiteral("opens “%1”").arg(urls.first().fileName())
                                       : QStringLiteral("opens the %1 files").arg(urls.size());
    notice->setInformativeText(
        QStringLiteral("The Tavelquill that is already running is busy. It %1 as soon as it is free.").arg(what));
    notice->setStandardButtons(QMessageBox::Close);
    notice->setWindowModality(Qt::NonModal);
    // Closing the notice ends only this waiting launch; the request stays with the instance.
    QObject::connect(notice.get(), &QMessageBox::finished, notice.get(), [] { QCoreApplication::exit(0); });
    return notice;
}

// What a quit without questions keeps for itself before the watchdog's end: the rest of
// the quit after its snapshots, and the process's exit.
constexpr std::chrono::milliseconds quitMargin{1000};

// Ends the process at once, with the settings written out first: threads still at work
// would hold up the exit and then meet the process's objects as they are torn down.
[[noreturn]] void endNow(int code)
{
    Defaults::standard().sync();
    std::fflush(nullptr);
    std::_Exit(code);
}

// Hands the launch's files (or a reopen) to the instance that owns the windows and waits
// for it, however busy it is: one process owns every window, so a file never opens twice.
// Returns this process's exit code when it is done, or none when it is to be that
// instance (then `instance` listens).
std::optional<int> handOverOrOwn(const QList<QUrl>& urls, SingleInstance& instance)
{
    std::unique_ptr<QMessageBox> notice;
    const auto tellWaiting = [&] {
        std::fputs("Tavelquill: the running Tavelquill is busy; waiting for it to answer…\n", stderr);
        std::fflush(stderr);
        notice = waitingNotice(urls);
        notice->show();
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        switch (SingleInstance::forward(urls, tellWaiting)) {
        case SingleInstance::Handover::Taken:
            qCInfo(lcApp) << "handed" << urls.size() << "files to the running instance";
            return 0;
        case SingleInstance::Handover::Abandoned:
            qCInfo(lcApp) << "stopped waiting for the running instance";
            return 0;
        case SingleInstance::Handover::Gone:
            qCWarning(lcApp) << "the running instance ended before answering";
            break;
        case SingleInstance::Handover::NoneRunning:
            break;
        }
        notice.reset();
        if (instance.listen())
            return std::nullopt;
        // Another launch began to listen meanwhile: it owns the windows; hand over to it.
    }
    qCWarning(lcApp) << "another instance may be starting; this one keeps its own windows";
    return std::nullopt;
}

} // namespace

int run(int argc, char** argv)
{
    MemoryRelease::limitArenas();
    if (asksOnlyForInformation(argc, argv)) {
        // Without a window system: a terminal user gets the text even with no display.
        QCoreApplication information(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Tavelquill"));
        QCoreApplication::setApplicationVersion(QStringLiteral(TAVELQUILL_VERSION));
        QCommandLineParser parser;
        describeOptions(parser);
        parser.process(information);
        return 0;
    }

    QApplication app(argc, argv);
    // Goes after the windows and documents, before the application object.
    WorkersAtQuit workers;
    // Pictures up to 100 megapixels decode anywhere (paste included), not only through our
    // own reader.
    BitmapImage::allowLargestPictures();
    prepare();

    QCommandLineParser parser;
    describeOptions(parser);
    parser.process(app);

    const QStringList arguments = QApplication::arguments();
    const QList<QUrl> urls = launchURLs(parser.positionalArguments());
    SingleInstance instance;
    if (const std::optional<int> done = handOverOrOwn(urls, instance))
        return *done;

    ApplicationOpening::install();
    Menus::installInHostWindows();
    AppDelegate delegate(arguments, ApplicationServices::make(arguments));
    QObject::connect(&instance, &SingleInstance::openRequested, &delegate, [&delegate](const QList<QUrl>& urls) {
        const QList<QUrl> documents = documentsAmong(urls);
        if (!documents.isEmpty() || urls.isEmpty())
            delegate.openURLs(documents);
    });
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate, &AppDelegate::reopen);

    ApplicationTray tray(delegate);

    UnixSignals unixSignals;
    QObject::connect(&unixSignals, &UnixSignals::terminationRequested, &app, [&delegate](int number) {
        qCInfo(lcApp) << "termination requested by signal" << number;
        // The quit ends itself a while before the watchdog would, so it can still say
        // what it could not keep.
        const QDeadlineTimer deadline(std::max<qint64>(0, (UnixSignals::timeLeft() - quitMargin).count()));
        if (!delegate.terminating() && !delegate.terminateWithoutAsking(deadline)) {
            // A snapshot still being written is left: the recovery folder keeps the one
            // before it whole, and the note of the quit tells of it at the next launch.
            qCWarning(lcApp) << "unsaved work was not kept in time; ending now";
            endNow(128 + number);
        }
        QCoreApplication::exit(0);
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, [&delegate](QSessionManager&) {
        delegate.terminateWithoutAsking();
    });

    quitWithLastWindowUnlessTray(delegate, tray);

    // The window the application opens at launch, before the restore looks for windows.
    delegate.services().openDocumentWindow();
    delegate.didFinishLaunching();
    if (const QList<QUrl> documents = documentsAmong(urls); !documents.isEmpty())
        delegate.openURLs(documents);

    const int code = app.exec();
    qCInfo(lcApp) << "quit with code" << code;
    workers.setExitCode(code);
    return code;
}

} // namespace Application
