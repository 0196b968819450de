#include "tests/app/AppFixtures.h"
#include "tests/app/PictureDocument.h"
#include "tests/support/TestSupport.h"

#include "app/AppDelegate.h"
#include "app/CloseGuard.h"
#include "app/Application.h"
#include "app/ApplicationServices.h"
#include "app/ApplicationTray.h"
#include "app/DocumentWindow.h"
#include "app/Menus.h"
#include "app/WindowTabbing.h"
#include "chat/ChatArchive.h"
#include "chat/ChatSession.h"
#include "core/model/Document.h"
#include "document/DocumentStore.h"
#include "tests/support/SignedInService.h"

#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

namespace {

DocumentWindow* windowOf(const DocumentStore* store)
{
    return store ? qobject_cast<DocumentWindow*>(store->window()) : nullptr;
}

// Makes the host the active window, as a click on it would.
bool activate(WindowTabbing::Host* host)
{
    QApplication::setActiveWindow(host);
    return QTest::qWaitForWindowActive(host);
}

// Runs the event loop until something ends it, or until `ms` have passed and `code` ends
// it. The timer dies with this call, so it never ends the loop of a later test.
int execEndingAfter(int ms, int code)
{
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [code] { QCoreApplication::exit(code); });
    fallback.start(ms);
    return QApplication::exec();
}


} // namespace

// Closing documents and quitting the application with the File menu's keys, the tray,
// and the last window's close button.
class TestCloseAndQuit : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<AppDelegate> m_delegate;

    // Two document windows sharing one host, the second current.
    WindowTabbing::Host* hostWithTwoTabs()
    {
        m_delegate->newDocumentWindow();
        m_delegate->newDocumentWindow();
        if (m_delegate->stores().size() != 2)
            return nullptr;
        WindowTabbing::Host* host = WindowTabbing::hostOf(windowOf(m_delegate->stores().first()));
        if (!host || host->tabs()->count() != 2 || !activate(host))
            return nullptr;
        return host;
    }

private Q_SLOTS:
    void initTestCase()
    {
        Application::prepare();
        Menus::installInHostWindows();
    }

    void init() { m_delegate = std::make_unique<AppDelegate>(QStringList{}, ApplicationServices::make({})); }

    void cleanup()
    {
        for (DocumentStore* store : m_delegate->stores())
            if (DocumentWindow* window = windowOf(store))
                window->closeNow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_delegate.reset();
    }

    // Ctrl+W closes the current document's tab only; the other document and its frame stay.
    void closeClosesTheCurrentDocumentOnly()
    {
        WindowTabbing::Host* host = hostWithTwoTabs();
        QVERIFY(host);
        DocumentStore* first = m_delegate->stores().at(0);
        QPointer<DocumentWindow> second = windowOf(m_delegate->stores().at(1));
        QCOMPARE(host->currentDocumentWindow(), second.data());

        QTest::keyClick(host, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(tq::test::waitUntil([&] { return second.isNull(); }));
        QCOMPARE(m_delegate->stores(), QList<DocumentStore*>{first});
        QVERIFY(host->isVisible());
        QCOMPARE(host->documentWindows(), QList<DocumentWindow*>{windowOf(first)});

        // Close on the last tab closes its frame with it.
        QPointer<WindowTabbing::Host> watched(host);
        QTest::keyClick(host, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(tq::test::waitUntil([&] { return watched.isNull() || !watched->isVisible(); }));
        QVERIFY(m_delegate->stores().isEmpty());
    }

    // A document unchanged but for the empty board of an AI Draw under way closes
    // without asking to save it: the board goes with the run.
    void closingDuringAIDrawAsksNothingForItsBoard()
    {
        const std::unique_ptr<tq::test::FakeHttpServer> server = tq::test::signedInService();
        server->setHolding(true);
        QTemporaryDir folder;
        m_delegate->newDocumentWindow();
        QCOMPARE(m_delegate->stores().size(), 1);
        DocumentStore* store = m_delegate->stores().first();
        openPicture(*store, QUrl::fromLocalFile(folder.filePath(QStringLiteral("drawing.lq"))));
        QVERIFY(!store->isDirty());
        store->aiDrawSelection();
        QVERIFY(tq::test::waitUntil([&] { return server->heldCount() > 0; }));
        QCOMPARE(store->page()->layers.size(), 2);
        QVERIFY(store->isDirty());
        QPointer<DocumentWindow> window = windowOf(store);
        QVERIFY(window->requestClose());
        QVERIFY(!window->closeGuard().sheet());
        QCOMPARE(store->page()->layers.size(), 1);
        QVERIFY(!store->isDirty());
        const QUrl url = store->url();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
        QCOMPARE(ChatArchive::load(url).last().text, QStringLiteral("AI Draw stopped when the window closed."));
    }

    // A window closed during Vectorize (the application goes on) says so in the
    // conversation it keeps.
    void closingAWindowDuringVectorizeSaysSo()
    {
        const std::unique_ptr<tq::test::FakeHttpServer> server = tq::test::signedInService();
        server->setHolding(true);
        QTemporaryDir folder;
        m_delegate->newDocumentWindow();
        DocumentStore* store = m_delegate->stores().first();
        const QUrl url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("photo.lq")));
        openPicture(*store, url);
        store->vectorizeSelection(QStringLiteral("color"));
        store->chat().note(store->chat().messages().last().id, QStringLiteral("Sent"));
        QVERIFY(tq::test::waitUntil([&] { return server->heldCount() == 1; }));
        QPointer<DocumentWindow> window = windowOf(store);
        QVERIFY(window->requestClose());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
        QVERIFY(!m_delegate->terminating());
        const QList<ChatMessage> kept = ChatArchive::load(url);
        QVERIFY(!kept.isEmpty());
        QCOMPARE(kept.last().text, QStringLiteral("Vectorize stopped when the window closed."));
        QCOMPARE(kept.last().role, ChatRole::error);
        QVERIFY(kept.last().steps.contains(QStringLiteral("Sent")));
    }

    // Ctrl+Shift+W closes every document of every window.
    void closeAllClosesEveryDocument()
    {
        WindowTabbing::Host* host = hostWithTwoTabs();
        QVERIFY(host);
        QPointer<WindowTabbing::Host> watched(host);
        QTest::keyClick(host, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(tq::test::waitUntil([&] { return m_delegate->stores().isEmpty(); }));
        QVERIFY(watched.isNull() || !watched->isVisible());
    }

    // File ▸ Quit sits in the File menu under the desktop's key, and a real Ctrl+Q runs the
    // quit sequence and ends the event loop.
    void quitKeyRunsTheQuitSequence()
    {
        m_delegate->newDocumentWindow();
        WindowTabbing::Host* host = WindowTabbing::hostOf(windowOf(m_delegate->active()));
        QVERIFY(host && activate(host));
        auto* menus = host->menuBar()->findChild<Menus*>();
        QAction* quit = menus->action(QStringLiteral("quit"));
        QVERIFY(quit);
        QCOMPARE(quit->text(), QStringLiteral("Quit"));
        QCOMPARE(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        QAction* file = appfixtures::actionTitled(host->menuBar()->actions(), QStringLiteral("File"));
        QCOMPARE(file->menu()->actions().last(), quit);

        QTimer::singleShot(0, host, [host] { QTest::keyClick(host, Qt::Key_Q, Qt::ControlModifier); });
        QCOMPARE(execEndingAfter(10000, 7), 0);
        QVERIFY(m_delegate->terminating());
    }

    void trayQuitRunsTheQuitSequence()
    {
        ApplicationTray tray(*m_delegate, false);
        QAction* quit = appfixtures::actionTitled(tray.menu()->actions(), QStringLiteral("Quit"));
        QVERIFY(quit);
        QTimer::singleShot(0, quit, &QAction::trigger);
        QCOMPARE(execEndingAfter(10000, 7), 0);
        QVERIFY(m_delegate->terminating());
    }

    // With a tray icon the application outlives its last window; without one, closing the
    // last window quits through the quit sequence, so no unreachable process is left.
    void lastWindowQuitsUnlessATrayShowsTheIcon_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("waitMs"); // how long the application is watched to stay, or at most to quit
        QTest::newRow("tray") << true << 7 << 500;
        QTest::newRow("no tray") << false << 0 << 10000;
    }

    void lastWindowQuitsUnlessATrayShowsTheIcon()
    {
        QFETCH(bool, tray);
        QFETCH(int, exitCode);
        QFETCH(int, waitMs);
        if (tray) // The test platform has no tray of its own to follow.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("systemTrayWindowChanged")));
        ApplicationTray icon(*m_delegate, tray);
        QCOMPARE(icon.showsIcon(), tray);
        Application::quitWithLastWindowUnlessTray(*m_delegate, icon);
        m_delegate->newDocumentWindow();
        m_delegate->newDocumentWindow();
        QCOMPARE(m_delegate->stores().size(), 2);
        QPointer<DocumentWindow> first = windowOf(m_delegate->stores().at(0));
        QPointer<WindowTabbing::Host> host = WindowTabbing::hostOf(first);
        QVERIFY(host);

        // Closing one of two documents never quits.
        QTimer::singleShot(0, first.data(), [first] { first->requestClose(); });
        QCOMPARE(execEndingAfter(300, 9), 9);
        QCOMPARE(m_delegate->stores().size(), 1);

        QTimer::singleShot(0, host.data(), [host] { host->close(); });
        QCOMPARE(execEndingAfter(waitMs, 7), exitCode);
        QVERIFY(m_delegate->stores().isEmpty());
        QCOMPARE(m_delegate->terminating(), !tray);
    }
};

TQ_TEST_MAIN(TestCloseAndQuit)
#include "tst_closeandquit.moc"
