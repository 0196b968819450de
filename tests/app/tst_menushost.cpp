#include "tests/support/TestSupport.h"

#include "app/DocumentWindow.h"
#include "app/Menus.h"
#include "app/RecentDocumentsMenu.h"
#include "app/WindowTabbing.h"

#include <QMenuBar>

// The menus in the application's own host windows.
class TestMenusHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hostWindowsCarryTheMenus()
    {
        Menus::installInHostWindows();
        DocumentWindow* window = DocumentWindow::open();
        WindowTabbing::Host* host = WindowTabbing::hostOf(window);
        QVERIFY(host);
        auto* menus = host->menuBar()->findChild<Menus*>();
        QVERIFY(menus);
        QCOMPARE(host->menuBar()->actions().first()->text(), QStringLiteral("File"));
        // Open Recent follows the (empty) recent list.
        QAction* recent = menus->action(QStringLiteral("openRecent"));
        QVERIFY(qobject_cast<RecentDocumentsMenu*>(recent->menu()));
        QVERIFY(!recent->isEnabled());
    }
};

TQ_TEST_MAIN(TestMenusHost)
#include "tst_menushost.moc"
