#include "app/Application.h"

#include "app/DocumentWindow.h"
#include "app/TypingWins.h"

#include "core/Logging.h"
#include "platform/UnixSignals.h"

#include <tavelquill/Version.h>

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>
#include <QTimer>

namespace Application {

int run(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavelquill"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(DisplayName));
    QApplication::setOrganizationDomain(QStringLiteral("tavelquill.com"));
    QApplication::setApplicationVersion(QStringLiteral(TAVELQUILL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.tavelquill.Tavelquill"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vector illustration"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Documents to open."), QStringLiteral("[FILE...]"));
    parser.process(app);

    TypingWins::start();
    DocumentWindow* window = DocumentWindow::open();

    auto* quit = new QAction(QObject::tr("Quit"), &app);
    quit->setShortcut(QKeySequence::Quit);
    quit->setShortcutContext(Qt::ApplicationShortcut);
    window->addAction(quit);
    QObject::connect(quit, &QAction::triggered, &app, &QApplication::quit);

    UnixSignals unixSignals;
    QObject::connect(&unixSignals, &UnixSignals::terminationRequested, &app, [](int number) {
        qCInfo(lcApp) << "termination requested by signal" << number;
        QApplication::quit();
    });

    QTimer::singleShot(0, window, [window] { qCInfo(lcApp) << "window shown:" << window->window()->windowTitle(); });

    const int code = app.exec();
    qCInfo(lcApp) << "quit with code" << code;
    return code;
}

} // namespace Application
