#include "tests/support/TestSupport.h"

#include "app/DocumentWindow.h"
#include "app/Menus.h"
#include "app/WindowTabbing.h"
#include "document/DocumentStore.h"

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

        host->show();
        QApplication::setActiveWindow(host);
        QVERIFY(QTest::qWaitForWindowActive(host));
        const int serial = window->store().zoomRequest().serial;
        menus->action(QStringLiteral("zoomIn"))->trigger();
        QCOMPARE(window->store().zoomRequest().serial, serial + 1);

        // New opens another document window, whose store the menus then act on.
        menus->action(QStringLiteral("new"))->trigger();
        QVERIFY(tq::test::waitUntil([&] { return WindowTabbing::keyDocumentWindow() != window; }));
        DocumentWindow* second = WindowTabbing::keyDocumentWindow();
        QVERIFY(second);
        const int secondSerial = second->store().zoomRequest().serial;
        menus->action(QStringLiteral("zoomOut"))->trigger();
        QCOMPARE(second->store().zoomRequest().serial, secondSerial + 1);
        QCOMPARE(window->store().zoomRequest().serial, serial + 1);
    }
};

TQ_TEST_MAIN(TestMenusHost)
#include "tst_menushost.moc"
