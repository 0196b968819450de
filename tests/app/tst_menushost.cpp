#include "tests/app/AppFixtures.h"
#include "tests/support/TestSupport.h"

#include "app/ContentView.h"
#include "app/DocumentWindow.h"
#include "app/Menus.h"
#include "app/RecentDocumentsMenu.h"
#include "app/SideRails.h"
#include "app/WindowTabbing.h"
#include "platform/Defaults.h"

#include <QMenuBar>
#include <QSignalSpy>

namespace {

bool showsChat(const DocumentWindow* window)
{
    return window->content().rightRail()->findChild<QWidget*>(QStringLiteral("chatPane")) != nullptr;
}

QAction* toolsItem(const QMenuBar& bar, const QString& text)
{
    QAction* tools = appfixtures::actionTitled(bar.actions(), QStringLiteral("Tools"));
    return tools && tools->menu() ? appfixtures::actionTitled(tools->menu()->actions(), text) : nullptr;
}

} // namespace

// The menus in the application's own host windows.
class TestMenusHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Defaults::standard().remove(ContentView::showChatKey); }

    void cleanup()
    {
        for (WindowTabbing::Host* host : WindowTabbing::hosts())
            for (DocumentWindow* window : host->documentWindows())
                window->closeNow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void hostWindowsCarryTheMenus()
    {
        Menus::installInHostWindows();
        DocumentWindow* window = DocumentWindow::open();
        WindowTabbing::Host* host = WindowTabbing::hostOf(window);
        QVERIFY(host);
        auto* menus = host->menuBar()->findChild<Menus*>();
        QVERIFY(menus);
        QCOMPARE(host->menuBar()->actions().first()->text(), QStringLiteral("&File"));
        // Open Recent follows the (empty) recent list.
        QAction* recent = menus->action(QStringLiteral("openRecent"));
        QVERIFY(qobject_cast<RecentDocumentsMenu*>(recent->menu()));
        QVERIFY(!recent->isEnabled());
    }

    // Tools ▸ Ask… flips the shared chat setting once per post, whatever the number of
    // windows: one post hides the chat in both windows, the next shows it in both.
    void askFlipsTheChatOfEveryWindowOnce()
    {
        Menus::installInHostWindows();
        DocumentWindow* first = DocumentWindow::open();
        DocumentWindow* second = DocumentWindow::open();
        WindowTabbing::Host* firstHost = WindowTabbing::hostOf(first);
        WindowTabbing::Host* secondHost = firstHost->moveToNewWindow(second);
        QVERIFY(secondHost && secondHost != firstHost);
        QVERIFY(showsChat(first) && showsChat(second));

        QAction* ask = toolsItem(*firstHost->menuBar(), QStringLiteral("Ask…"));
        QVERIFY(ask);
        ask->trigger();
        QCOMPARE(Defaults::standard().boolValue(ContentView::showChatKey), std::optional<bool>(false));
        QVERIFY(!showsChat(first) && !showsChat(second));

        // The key equivalent in the other window posts once more.
        QApplication::setActiveWindow(secondHost);
        QVERIFY(QTest::qWaitForWindowActive(secondHost));
        QTest::keyClick(secondHost, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(Defaults::standard().boolValue(ContentView::showChatKey), std::optional<bool>(true));
        QVERIFY(showsChat(first) && showsChat(second));
    }

    // With no document window a post is heard by nobody and changes nothing.
    void askWithoutWindowsChangesNothing()
    {
        QMenuBar bar;
        Menus menus(bar, [] { return nullptr; });
        QSignalSpy posted(&MenuNotifications::shared(), &MenuNotifications::posted);
        toolsItem(bar, QStringLiteral("Ask…"))->trigger();
        QCOMPARE(posted.size(), 1);
        QVERIFY(!Defaults::standard().contains(ContentView::showChatKey));
    }
};

TQ_TEST_MAIN(TestMenusHost)
#include "tst_menushost.moc"
