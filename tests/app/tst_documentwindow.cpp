/*
 * Exercises document windows through the Qt test runner: opening windows, the store registration
 * hooks, tab hosts that group several windows, the edited mark, the close guard's save sheet, and
 * where typed keys go. Each slot opens windows with DocumentWindow::open and reads results back
 * through WindowTabbing's host queries and each window's store. Cleanup runs after every slot and
 * deletes every host, then resets the window hooks, the store's recovery hooks and the shared
 * content view actions, so no slot sees another's windows or lambdas. Helpers in the anonymous
 * namespace make a store dirty, find message box buttons by their text, and drive tab drags with
 * synthesised mouse events.
 */
#include "tests/support/TestSupport.h"

#include "app/CanvasArea.h"
#include "app/CloseGuard.h"
#include "app/ContentView.h"
#include "app/ContentViewActions.h"
#include "app/DocumentWindow.h"
#include "app/TypingWins.h"
#include "app/WindowTabbing.h"
#include "canvas/PageCanvas.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "tests/app/WindowFixtures.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>

namespace {

// Recovery hooks that only count their calls, so closeGuardAnswers can check that a close clears
// recovery; it is installed from a local in that slot, and cleanup sets the store's recovery hooks
// back to null.
class CountingRecovery : public DocumentStore::RecoveryHooks {
public:
    void scheduleAutosave(DocumentStore&) override { ++scheduled; }
    void clearRecovery(DocumentStore&) override { ++cleared; }
    int scheduled = 0;
    int cleared = 0;
};

// Adds one red 40 by 30 rectangle layer named Box as an undoable step titled Add Box; the tests
// use this edit to make the store dirty and, in toolKeysReachTheCanvas, to give the layer outline
// a row to click.
void makeDirty(DocumentStore& store)
{
    store.addLayer(windowfixtures::rectangle(QRectF(0, 0, 40, 30), Qt::red, QStringLiteral("Box")),
                   QStringLiteral("Add Box"));
}

// Matches on the exact shown label, so a renamed button makes this return null; it also returns
// null when the matching button isn't a QPushButton.
QPushButton* buttonNamed(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

// Drags a tab with real mouse events on the tab bar, letting go at a global point.
void dragTab(QTabBar* bar, int index, const QPoint& globalEnd)
{
    // Each event carries the bar-local point and its global mapping and is delivered synchronously
    // with sendEvent, so the drag events are all handled when dragTab returns; what the host does
    // with the drop may still come later, hence the QTRY checks in the callers.
    const auto send = [bar](QEvent::Type type, const QPoint& local, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(local), QPointF(bar->mapToGlobal(local)), button, held, Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
    };
    const QPoint start = bar->tabRect(index).center();
    // The release point can lie far outside the bar, for example a global (1500, 400) well right
    // of the host.
    const QPoint end = bar->mapFromGlobal(globalEnd);
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // One move at the midpoint and one at the end while the left button is held, so the bar sees
    // the pointer travel before the release instead of a press and release with nothing between.
    send(QEvent::MouseMove, (start + end) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
}

// Two document windows as tabs of one host shown at `frame`.
WindowTabbing::Host* hostWithTwoTabs(const QRect& frame)
{
    DocumentWindow* first = DocumentWindow::open();
    WindowTabbing::Host* host = WindowTabbing::hostOf(first);
    // Returns null if the host never gets exposed; callers QVERIFY the result before using it.
    if (!QTest::qWaitForWindowExposed(host))
        return nullptr;
    host->setGeometry(frame);
    // This second window joins the same host as its second tab, as
    // secondWindowJoinsTheFrontHostAsATab checks, so the returned host holds two tabs.
    DocumentWindow::open();
    return host;
}

} // namespace

// Counts the paints of a window that take in its whole content.
struct WholePaints : QObject {
    QWidget* window;
    int count = 0;
    explicit WholePaints(QWidget* watched) : window(watched) { window->installEventFilter(this); }
    // A paint counts only when its rectangle covers the whole window rectangle, so partial
    // repaints such as one tab's icon don't count; returning false lets every paint go through
    // unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window && event->type() == QEvent::Paint
            && static_cast<QPaintEvent*>(event)->rect().contains(window->rect()))
            ++count;
        return false;
    }
};

// QtTest runs the private slots in their declared order and calls cleanup after each one,
// including after a failed check.
class TestDocumentWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With no hosts left, the next slot's first DocumentWindow::open starts a fresh host instead
    // of joining an old one; resetting the hooks keeps lambdas that capture a finished slot's
    // locals from ever being called.
    void cleanup()
    {
        for (WindowTabbing::Host* host : WindowTabbing::hosts())
            delete host;
        DocumentWindow::setHooks({});
        DocumentStore::setRecoveryHooks(nullptr);
        ContentViewActions::shared() = ContentViewActions();
    }

    void windowKeepsItsMinimumSize()
    {
        DocumentWindow* window = DocumentWindow::open();
        QCOMPARE(window->minimumSize(), QSize(900, 560));
        WindowTabbing::Host* host = WindowTabbing::hostOf(window);
        QVERIFY(QTest::qWaitForWindowExposed(host));
        // Asking for 400 by 300 gets clamped: the host's width and the window's height stay at
        // least 900 and 560, so the host's minimum follows that of its tab.
        host->resize(400, 300);
        QVERIFY(host->width() >= 900);
        QVERIFY(window->height() >= 560);
    }

    void appearingRegistersAndGivesABlankDocument()
    {
        QList<DocumentStore*> registered;
        // Only the first of the three hooks is set; it runs with each new store and records it,
        // and exactly one store, this window's, must be recorded.
        DocumentWindow::setHooks({[&](DocumentStore& store) { registered.append(&store); }, {}, {}});
        DocumentWindow* window = DocumentWindow::open();
        QVERIFY(QTest::qWaitForWindowExposed(window->window()));
        QCOMPARE(registered, QList<DocumentStore*>{&window->store()});
        // A window whose register hook left the store alone gets a one-page blank document with
        // status New document, and its store points back at the window.
        QVERIFY(window->store().source());
        QCOMPARE(window->store().source()->pageCount(), 1);
        QCOMPARE(window->store().status(), QStringLiteral("New document"));
        QCOMPARE(window->store().window(), window);
    }

    void aRecoveredStoreKeepsItsDocument()
    {
        // The register hook adopts a one-page document and sets a status before the window would
        // fill in a blank one; the window must keep both, so status and first page name read
        // Restored.
        DocumentWindow::setHooks({[](DocumentStore& store) {
                                      store.adopt(windowfixtures::document({{QStringLiteral("Restored"), {}}}), {});
                                      store.setStatus(QStringLiteral("Restored"));
                                  },
                                  {}, {}});
        DocumentWindow* window = DocumentWindow::open();
        QVERIFY(QTest::qWaitForWindowExposed(window->window()));
        QCOMPARE(window->store().status(), QStringLiteral("Restored"));
        QCOMPARE(window->store().source()->pages().first().name, QStringLiteral("Restored"));
    }

    void closingUnregisters()
    {
        int unregistered = 0;
        // The second hook counts unregistering; a clean window's requestClose returns true and
        // fires it at once, while the window object is deleted later, hence the wait on the
        // QPointer.
        DocumentWindow::setHooks({[](DocumentStore&) {}, [&](DocumentStore&) { ++unregistered; }, {}});
        QPointer<DocumentWindow> window = DocumentWindow::open();
        QVERIFY(QTest::qWaitForWindowExposed(window->window()));
        QVERIFY(window->requestClose());
        QCOMPARE(unregistered, 1);
        QVERIFY(tq::test::waitUntil([&] { return window.isNull(); }));
        // Closing the only tab also removes its host, leaving no hosts at all.
        QVERIFY(WindowTabbing::hosts().isEmpty());
    }

    void secondWindowJoinsTheFrontHostAsATab()
    {
        DocumentWindow* first = DocumentWindow::open();
        WindowTabbing::Host* host = WindowTabbing::hostOf(first);
        QVERIFY(QTest::qWaitForWindowExposed(host));
        // A host with a single tab hides its tab bar.
        QVERIFY(host->tabs()->tabBar()->isHidden());
        host->setGeometry(QRect(40, 50, 1100, 700));
        const QRect frame = host->geometry();

        DocumentWindow* second = DocumentWindow::open();
        QCOMPARE(WindowTabbing::hostOf(second), host);
        QCOMPARE(host->tabs()->count(), 2);
        QCOMPARE(host->currentDocumentWindow(), second);
        QVERIFY(host->tabs()->tabBar()->isVisible());
        // Waits WindowTabbing::frameReapplyDelayMs plus a 50 ms margin so anything scheduled with
        // that delay has run, then the frame must still equal the one set before the second window
        // joined.
        QTest::qWait(WindowTabbing::frameReapplyDelayMs + 50);
        QCOMPARE(host->geometry(), frame);
        QCOMPARE(WindowTabbing::keyDocumentWindow(), second);

        // Without a position, moveToNewWindow gives the window its own host; the old host drops to
        // one tab, hides its bar again, and two hosts exist.
        WindowTabbing::Host* moved = host->moveToNewWindow(second);
        QVERIFY(moved != host);
        QCOMPARE(WindowTabbing::hostOf(second), moved);
        QCOMPARE(host->tabs()->count(), 1);
        QVERIFY(host->tabs()->tabBar()->isHidden());
        QCOMPARE(WindowTabbing::hosts().size(), 2);
    }

    // The documents a launch restores join the launch's window in the turn it was shown,
    // before the window manager has placed it: its placement stays the window manager's
    // (the toolkit's first position, set again, would pin it to the screen's corner with
    // its title bar above the screen). A maximised window stays maximised.
    void windowsJoiningAtLaunchLeaveThePlacementAlone_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("placed by the window manager") << false;
        QTest::newRow("maximised") << true;
    }
    void windowsJoiningAtLaunchLeaveThePlacementAlone()
    {
        QFETCH(bool, maximised);
        DocumentWindow* first = DocumentWindow::open();
        WindowTabbing::Host* host = WindowTabbing::hostOf(first);
        if (maximised)
            host->showMaximized();
        // The host is not mapped yet, so the two windows opened next join it within the same turn
        // in which it was shown.
        QVERIFY(!host->testAttribute(Qt::WA_Mapped));
        DocumentWindow::open();
        DocumentWindow::open();
        QCOMPARE(host->tabs()->count(), 3);
        QVERIFY(QTest::qWaitForWindowExposed(host));
        // Where the window manager put it.
        if (!maximised)
            host->move(300, 120);
        // Waits until the maximised state matches the row, then 20 ms more, so the frame read next
        // already includes the placement and only later changes could differ.
        QVERIFY(tq::test::waitUntil([&] { return host->isMaximized() == maximised; }));
        QTest::qWait(20);
        const QRect placed = host->geometry();
        QTest::qWait(WindowTabbing::frameReapplyDelayMs + 50);
        QCOMPARE(host->geometry(), placed);
        QCOMPARE(host->isMaximized(), maximised);

        // A window that joins it later keeps it as it is too.
        DocumentWindow::open();
        QTest::qWait(WindowTabbing::frameReapplyDelayMs + 50);
        QCOMPARE(host->geometry(), placed);
        QCOMPARE(host->isMaximized(), maximised);
    }

    void tabDraggedOutOfTheBarOpensANewWindow()
    {
        // Two tabs in a host framed at (40, 50) with size 1100 by 700.
        WindowTabbing::Host* host = hostWithTwoTabs(QRect(40, 50, 1100, 700));
        QVERIFY(host);
        DocumentWindow* first = host->documentWindows().at(0);
        DocumentWindow* second = host->documentWindows().at(1);
        QTabBar* bar = host->tabs()->tabBar();
        QVERIFY(bar->isVisible());

        // Let go within the host: the tab stays.
        dragTab(bar, host->tabs()->indexOf(second), bar->mapToGlobal(bar->rect().center() + QPoint(0, 200)));
        QTest::qWait(20);
        QCOMPARE(WindowTabbing::hostOf(second), host);

        // Let go far right of the screen: the new window opens where the pointer held it as
        // far as the screen allows. It is wider than the test screen, so its left edge stays
        // at the screen's, and its title bar and bottom edge stay on screen.
        const QPoint end(1500, 400);
        dragTab(bar, host->tabs()->indexOf(second), end);
        QTRY_VERIFY(WindowTabbing::hostOf(second) != host);
        WindowTabbing::Host* moved = WindowTabbing::hostOf(second);
        const QRect available = moved->screen()->availableGeometry();
        // The new host keeps the old host's size, checked below, and is wider than the available
        // area, so its left edge sits at the area's left instead of following the pointer to x
        // 1500.
        QVERIFY(moved->width() > available.width());
        QCOMPARE(moved->frameGeometry().left(), available.left());
        QVERIFY(moved->frameGeometry().top() >= available.top());
        QVERIFY(moved->frameGeometry().bottom() <= available.bottom());
        QCOMPARE(moved->size(), host->size());
        QCOMPARE(host->tabs()->count(), 1);
        QCOMPARE(WindowTabbing::hostOf(first), host);
        QCOMPARE(WindowTabbing::hosts().size(), 2);
    }

    // Windows are moved, never resized, to lie within the available screen area.
    void framesKeepWithinTheScreen_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("kept");
        // Each row's kept frame follows from the area set in framesKeepWithinTheScreen, (0, 24)
        // with size 1920 by 1000, so right edge 1920 and bottom 1024: x 1500 with width 1000
        // becomes 1920 - 1000 = 920; y -300 becomes 24; x -600 becomes 0 and y 900 with height 700
        // becomes 1024 - 700 = 324; a 2400 by 1200 frame keeps its size and goes to the area's
        // top-left corner.
        const QSize size(1000, 700);
        QTest::newRow("inside") << QRect(QPoint(100, 50), size) << QRect(QPoint(100, 50), size);
        QTest::newRow("mostly right of it") << QRect(QPoint(1500, 300), size) << QRect(QPoint(920, 300), size);
        QTest::newRow("title bar above it") << QRect(QPoint(200, -300), size) << QRect(QPoint(200, 24), size);
        QTest::newRow("below and left") << QRect(QPoint(-600, 900), size) << QRect(QPoint(0, 324), size);
        QTest::newRow("larger than the area") << QRect(QPoint(300, 300), QSize(2400, 1200))
                                              << QRect(QPoint(0, 24), QSize(2400, 1200));
    }

    void framesKeepWithinTheScreen()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, kept);
        const QRect available(0, 24, 1920, 1000);
        // withinArea is checked on its own here, without any window.
        QCOMPARE(WindowTabbing::withinArea(frame, available), kept);
    }

    // A window back from full size returns to a frame within the screen.
    void restoredWindowComesBackOnScreen()
    {
        DocumentWindow* window = DocumentWindow::open();
        WindowTabbing::Host* host = WindowTabbing::hostOf(window);
        QVERIFY(QTest::qWaitForWindowExposed(host));
        // Sends the host far off screen, then maximises and restores it; after showNormal its
        // top-left must come back inside the available area, which can take a few event turns,
        // hence QTRY.
        host->move(3000, -2000);
        host->showMaximized();
        host->showNormal();
        const QRect available = host->screen()->availableGeometry();
        QTRY_VERIFY(available.contains(host->frameGeometry().topLeft()));
    }

    void tabDraggedOntoAnotherHostJoinsIt()
    {
        WindowTabbing::Host* host = hostWithTwoTabs(QRect(40, 50, 1000, 700));
        QVERIFY(host);
        DocumentWindow* first = host->documentWindows().at(0);
        DocumentWindow* second = host->documentWindows().at(1);
        DocumentWindow* third = DocumentWindow::open();
        // With a position, the third window gets its own host at (1200, 60); that host has one
        // tab, so its bar is hidden.
        WindowTabbing::Host* other = host->moveToNewWindow(third, QPoint(1200, 60));
        QVERIFY(QTest::qWaitForWindowExposed(other));
        QVERIFY(other->tabs()->tabBar()->isHidden());

        // Drops the first tab at (40, 4) on the other host's tab widget even though its bar is
        // hidden; the dragged window joins that host and becomes its current tab, and the old host
        // keeps second.
        dragTab(host->tabs()->tabBar(), host->tabs()->indexOf(first), other->tabs()->mapToGlobal(QPoint(40, 4)));
        QTRY_COMPARE(WindowTabbing::hostOf(first), other);
        QCOMPARE(other->tabs()->count(), 2);
        QCOMPARE(other->currentDocumentWindow(), first);
        QCOMPARE(host->tabs()->count(), 1);
        QCOMPARE(WindowTabbing::hostOf(second), host);

        // The last tab of a host joins too, and the empty host goes away.
        QPointer<WindowTabbing::Host> emptied(host);
        // moveToHost inserts at index 0, so the order becomes second, third, first; the source
        // host, now empty, is deleted after this returns, hence QTRY on the QPointer.
        host->moveToHost(second, other, 0);
        QCOMPARE(other->documentWindows(), (QList<DocumentWindow*>{second, third, first}));
        QTRY_VERIFY(emptied.isNull());
    }

    void editedMarkFollowsTheStore()
    {
        DocumentWindow* window = DocumentWindow::open();
        WindowTabbing::Host* host = WindowTabbing::hostOf(window);
        QVERIFY(QTest::qWaitForWindowExposed(host));
        // An untitled clean window titles its host Untitled and shows no edited mark.
        QCOMPARE(host->windowTitle(), QStringLiteral("Untitled"));
        QVERIFY(!window->showsEditedMark());

        makeDirty(window->store());
        // Once dirty, the content subtitle reads Edited, the host title appends it after an em
        // dash, and tab 0 gets an icon for the mark.
        QCOMPARE(window->content().subtitle(), QStringLiteral("Edited"));
        QCOMPARE(host->windowTitle(), QStringLiteral("Untitled \u2014 Edited"));
        QVERIFY(window->showsEditedMark());
        QVERIFY(!host->tabs()->tabIcon(0).isNull());

        // Clearing the dirty flag alone undoes all three, without touching the undo history.
        window->store().setIsDirty(false);
        QCOMPARE(window->content().subtitle(), QString());
        QCOMPARE(host->windowTitle(), QStringLiteral("Untitled"));
        QVERIFY(!window->showsEditedMark());
    }

    // The edited mark of a lone tab (its bar hidden) lays out and repaints nothing else of
    // the window, and the bar shows the mark once a second tab joins.
    void editedMarkOfALoneTabRepaintsNothingElse()
    {
        DocumentWindow* window = DocumentWindow::open();
        WindowTabbing::Host* host = WindowTabbing::hostOf(window);
        QVERIFY(QTest::qWaitForWindowExposed(host));
        QVERIFY(host->tabs()->tabBar()->isHidden());
        WholePaints whole(host);
        // Three rounds of posted events and event processing, so repaints queued by a dirty change
        // are delivered before the count is read.
        const auto settle = [] {
            for (int turn = 0; turn < 3; ++turn) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
        };
        // One dirty and clean round before counting, so the first layout of the mark is not part
        // of the checks below.
        makeDirty(window->store());
        window->store().setIsDirty(false);
        settle();
        whole.count = 0;
        // Dirty, clean, dirty: no state change may repaint the whole window, yet tab 0's icon must
        // follow each one.
        for (const bool dirty : {true, false, true}) {
            window->store().setIsDirty(dirty);
            settle();
            QVERIFY2(whole.count == 0, dirty ? "dirty" : "clean");
            QCOMPARE(host->tabs()->tabIcon(0).isNull(), !dirty);
        }

        DocumentWindow* second = DocumentWindow::open();
        QCOMPARE(WindowTabbing::hostOf(second), host);
        // Once a second tab joins, the bar shows the first window's title and edited icon, and the
        // clean second tab has no icon.
        QTRY_VERIFY(host->tabs()->tabBar()->isVisible());
        const int index = host->tabs()->indexOf(window);
        QVERIFY(!host->tabs()->tabBar()->tabIcon(index).isNull());
        QCOMPARE(host->tabs()->tabBar()->tabText(index), window->content().title());
        QVERIFY(host->tabs()->tabBar()->tabIcon(host->tabs()->indexOf(second)).isNull());
    }

    void cleanWindowClosesWithoutAsking()
    {
        QPointer<DocumentWindow> window = DocumentWindow::open();
        QVERIFY(QTest::qWaitForWindowExposed(window->window()));
        // A clean window answers that it may close and never opens a sheet.
        QVERIFY(window->closeGuard().windowShouldClose());
        QVERIFY(!window->closeGuard().sheet());
    }

    void closeGuardAnswers_data()
    {
        // Each row gives the button clicked, whether saving can succeed, whether the window then
        // closes, and whether the store stays dirty; a failed save acts like Cancel, leaving the
        // window open and dirty.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("saveSucceeds");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("staysDirty");
        QTest::newRow("cancel") << QStringLiteral("Cancel") << false << false << true;
        QTest::newRow("don't save") << QStringLiteral("Don't Save") << false << true << false;
        QTest::newRow("save fails") << QStringLiteral("Save") << false << false << true;
        QTest::newRow("save succeeds") << QStringLiteral("Save") << true << true << false;
    }

    void closeGuardAnswers()
    {
        QFETCH(QString, button);
        QFETCH(bool, saveSucceeds);
        QFETCH(bool, closes);
        QFETCH(bool, staysDirty);

        CountingRecovery recovery;
        DocumentStore::setRecoveryHooks(&recovery);
        // A save fails when the document's file name is taken by a folder.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("drawing.lq"));
        if (!saveSucceeds)
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("drawing.lq")));
        QPointer<DocumentWindow> window = DocumentWindow::open();
        QVERIFY(QTest::qWaitForWindowExposed(window->window()));
        window->store().setUrl(QUrl::fromLocalFile(path));
        makeDirty(window->store());
        QPointer<DocumentStore> store = &window->store();

        // A dirty window refuses requestClose and opens a sheet instead; the sheet names the file
        // from the last part of the store's URL.
        QVERIFY(!window->requestClose());
        QMessageBox* sheet = window->closeGuard().sheet();
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCOMPARE(sheet->text(), QStringLiteral("Do you want to save the changes made to \u201cdrawing.lq\u201d?"));
        QCOMPARE(sheet->informativeText(), QStringLiteral("Your changes will be lost if you don't save them."));
        QVERIFY(buttonNamed(sheet, QStringLiteral("Save")));
        QVERIFY(buttonNamed(sheet, QStringLiteral("Don't Save")));
        QVERIFY(buttonNamed(sheet, QStringLiteral("Cancel")));

        // Only clears from the click on count, so earlier clears don't satisfy the closing rows.
        const int clearedBefore = recovery.cleared;
        QTest::mouseClick(buttonNamed(sheet, button), Qt::LeftButton);
        if (closes) {
            QVERIFY(tq::test::waitUntil([&] { return window.isNull(); }));
            QVERIFY(recovery.cleared > clearedBefore);
            // A file exists at the path only after Save succeeds; Don't Save closes the window
            // without writing one.
            QCOMPARE(QFileInfo(path).isFile(), button == QLatin1String("Save"));
        } else {
            // Waits longer after Save, giving the failing write time to run, before checking that
            // the window stayed open and the sheet went away.
            QTest::qWait(button == QLatin1String("Save") ? 500 : 20);
            QVERIFY(!window.isNull());
            QVERIFY(!window->closeGuard().sheet());
            QCOMPARE(window->store().isDirty(), staysDirty);
        }
    }

    void closingTheHostAsksForEachUnsavedTab()
    {
        QPointer<DocumentWindow> clean = DocumentWindow::open();
        QPointer<DocumentWindow> dirty = DocumentWindow::open();
        QPointer<WindowTabbing::Host> host = WindowTabbing::hostOf(dirty);
        QVERIFY(QTest::qWaitForWindowExposed(host));
        makeDirty(dirty->store());

        // Closing the host closes the clean tab at once and keeps the host open behind the dirty
        // tab's sheet; Don't Save then closes the last tab, and the emptied host goes too.
        host->close();
        QVERIFY(tq::test::waitUntil([&] { return clean.isNull() && dirty && dirty->closeGuard().sheet(); }));
        QVERIFY(host->isVisible());
        QTest::mouseClick(buttonNamed(dirty->closeGuard().sheet(), QStringLiteral("Don't Save")), Qt::LeftButton);
        QVERIFY(tq::test::waitUntil([&] { return dirty.isNull() && host.isNull(); }));
    }

    void toolKeysReachTheCanvas()
    {
        // Started before the window opens; the rest of the slot checks which widget each key press
        // reaches.
        TypingWins::start();
        DocumentWindow* window = DocumentWindow::open();
        WindowTabbing::Host* host = WindowTabbing::hostOf(window);
        QVERIFY(QTest::qWaitForWindowActive(host));
        DocumentStore& store = window->store();
        PageCanvas* canvas = window->content().canvasArea()->canvas();
        // A fresh window: the canvas takes the keys.
        QTRY_COMPARE(QApplication::focusWidget(), canvas);
        // B on the canvas selects the brush; the tool is reset to select before each later check
        // so each key's effect is seen on its own.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_B);
        QTRY_COMPARE(int(store.tool()), int(DocumentStore::Tool::brush));
        store.setTool(DocumentStore::Tool::select);

        // After a click on a row of the layer outline, and of the page list.
        makeDirty(store);
        // Waits for the added layer to show as a row, so the click below lands on a real item.
        QTRY_VERIFY(window->findChild<QTreeView*>(QStringLiteral("layerOutline"))->model()->rowCount() > 0);
        // In both lists a click gives the list focus, yet E still switches the store to the
        // eraser.
        for (const char* name : {"layerOutline", "pageList"}) {
            auto* list = window->findChild<QAbstractItemView*>(QString::fromLatin1(name));
            QVERIFY2(list, name);
            const QModelIndex first = list->model()->index(0, 0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());
            QTRY_COMPARE(QApplication::focusWidget(), list);
            QTest::keyClick(list, Qt::Key_E);
            QCOMPARE(int(store.tool()), int(DocumentStore::Tool::erase));
            store.setTool(DocumentStore::Tool::select);
        }
        // A key the page list has no use for goes on to the canvas: Escape leaves the
        // eraser (the layer outline keeps Escape: it clears the selection there).
        auto* pages = window->findChild<QAbstractItemView*>(QStringLiteral("pageList"));
        QTest::keyClick(pages, Qt::Key_E);
        QCOMPARE(int(store.tool()), int(DocumentStore::Tool::erase));
        // (The canvas hears of the tool with the bridge's next update.)
        QTRY_COMPARE(int(canvas->tool()), int(DocumentStore::Tool::erase));
        QTest::keyClick(pages, Qt::Key_Escape);
        QCOMPARE(int(store.tool()), int(DocumentStore::Tool::select));

        // A text field keeps its typing.
        auto* field = new QLineEdit(window);
        field->show();
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_R);
        QCOMPARE(field->text(), QStringLiteral("r"));
        QCOMPARE(int(store.tool()), int(DocumentStore::Tool::select));
        delete field;

        // A new window (Ctrl+N) starts with its canvas focused too.
        DocumentWindow* second = DocumentWindow::open();
        QTRY_COMPARE(QApplication::focusWidget(), second->content().canvasArea()->canvas());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R);
        QCOMPARE(int(second->store().tool()), int(DocumentStore::Tool::rect));
        QCOMPARE(int(store.tool()), int(DocumentStore::Tool::select));
    }

    // With TypingWins running, Return in an editable field reaches the field (returnPressed fires
    // once) instead of the window's Return shortcut, Ctrl+K still triggers its action, and a
    // read-only field lets Return through to the shortcut.
    void typingGoesToTheFocusedField()
    {
        TypingWins::start();
        QVERIFY(TypingWins::monitor());
        QWidget window;
        auto* field = new QLineEdit(&window);
        int plainFired = 0;
        int commandFired = 0;
        auto* plain = new QAction(&window);
        plain->setShortcut(QKeySequence(Qt::Key_Return));
        connect(plain, &QAction::triggered, this, [&] { ++plainFired; });
        auto* command = new QAction(&window);
        command->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
        connect(command, &QAction::triggered, this, [&] { ++commandFired; });
        window.addActions({plain, command});
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        int returned = 0;
        connect(field, &QLineEdit::returnPressed, this, [&] { ++returned; });

        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(plainFired, 0);
        QCOMPARE(returned, 1);
        QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(commandFired, 1);

        field->setReadOnly(true);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(plainFired, 1);
    }
};

TQ_TEST_MAIN(TestDocumentWindow)
#include "tst_documentwindow.moc"
