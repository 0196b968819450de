#include "app/Application.h"

#include "app/AppDelegate.h"
#include "app/ApplicationOpening.h"
#include "app/ApplicationServices.h"
#include "app/ApplicationTray.h"
#include "app/Menus.h"
#include "core/Logging.h"
#include "core/render/BitmapImage.h"
#include "document/OpenReads.h"
#include "models/OAuthFlow.h"
#include "platform/Defaults.h"
#include "platform/SingleInstance.h"
#include "platform/UnixSignals.h"

#include <tavelquill/Version.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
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

// Sign-in callbacks go to the sign-in that waits for them; everything else is a document.
QList<QUrl> documentsAmong(const QList<QUrl>& urls)
{
    QList<QUrl> documents;
    for (const QUrl& url : urls) {
        if (OAuthFlow::isCallback(url)) {
            if (!OAuthFlow::handleCallback(url))
                qCInfo(lcApp) << "a sign-in callback arrived with no sign-in waiting for it";
            continue;
        }
        documents.append(url);
    }
    return documents;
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
}

namespace {

// Everything is kept by now. A file still being read or parsed is not waited for: its thread
// would hold up the exit and then meet the process's objects as they are torn down, so the
// process ends here, with the settings written out first.
void leaveUnfinishedReads(int code)
{
    if (!OpenReads::abandon())
        return;
    qCInfo(lcApp) << "a file read was left unfinished";
    Defaults::standard().sync();
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace

int run(int argc, char** argv)
{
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
    // Pictures up to 100 megapixels decode anywhere (paste included), not only through our
    // own reader.
    BitmapImage::allowLargestPictures();
    prepare();

    QCommandLineParser parser;
    describeOptions(parser);
    parser.process(app);

    const QStringList arguments = QApplication::arguments();
    const QList<QUrl> urls = launchURLs(parser.positionalArguments());
    if (SingleInstance::forward(urls)) {
        qCInfo(lcApp) << "handed" << urls.size() << "files to the running instance";
        return 0;
    }
    SingleInstance instance;
    if (!instance.listen())
        qCWarning(lcApp) << "another instance may be starting; this one keeps its own windows";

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
        if (!delegate.terminating())
            delegate.terminateWithoutAsking();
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
    leaveUnfinishedReads(code);
    return code;
}

} // namespace Application
