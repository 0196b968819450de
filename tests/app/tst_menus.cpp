/*
 * Tests drive the menu bar that Menus builds inside a host window. They check titles, key
 * sequences and enabling, and how each item reaches the active DocumentStore or the focused text
 * field. Every test builds a Host, whose store provider returns the Host's active pointer, so a
 * test picks the target store by setting that field before triggering items. Store operations are
 * replaced through setOperation to count or record calls. Real key presses go through QTest only
 * after showActive has made the window active. Helpers build a wavy path page and read layer ids
 * and point counts back out of a store.
 */
#include "tests/support/TestSupport.h"
#include "tests/document/StoreFixtures.h"

#include "app/Menus.h"
#include "app/ShortcutsWindow.h"
#include "core/commands/Shortcuts.h"
#include "document/DocumentStore.h"
#include "models/ModelCredits.h"
#include "platform/Defaults.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainterPath>
#include <QSignalSpy>
#include <QUndoStack>
#include <QVBoxLayout>

#include <memory>

using namespace storefixtures;

namespace {

// A host window: a menu bar filled by Menus, a text field and a plain focusable area.
struct Host {
    // The window parents the central widget, and through it the field and canvas, so Qt's parent
    // ownership frees those widgets with the Host.
    QMainWindow window;
    QLineEdit* field = nullptr;
    QWidget* canvas = nullptr;
    Menus* menus = nullptr;
    // Read by the provider lambda on every call, so a test can set it after construction and later
    // clear it to nullptr to leave the menus without a store.
    DocumentStore* active = nullptr;
    // Counts calls to the newWindow hook; withoutAStoreItemsDoNothing expects exactly one after
    // triggering New.
    int newWindows = 0;

    Host()
    {
        auto* central = new QWidget(&window);
        auto* layout = new QVBoxLayout(central);
        field = new QLineEdit(central);
        canvas = new QWidget(central);
        // A plain QWidget takes no focus by default, so without StrongFocus the tests' setFocus
        // calls on the canvas would leave focus elsewhere.
        canvas->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(field);
        layout->addWidget(canvas);
        window.setCentralWidget(central);
        Menus::Hooks hooks;
        hooks.newWindow = [this] { ++newWindows; };
        // Only newWindow is set among the hooks, so openRecentMenu stays empty here;
        // onlyOpenRecentIsDisabled expects Open Recent to be the one disabled item in this setup.
        menus = new Menus(*window.menuBar(), [this] { return active; }, hooks);
    }

    // Looks an item up by its id; an unknown id gives null, which pricedTitlesAndTheLabsItem uses
    // to prove the labs item is absent.
    QAction* item(const char* id) const { return menus->action(QString::fromLatin1(id)); }

    // Returns whether the window became active; callers wrap it in QVERIFY so key-press checks
    // never run against an inactive window.
    bool showActive()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }
};

// Walks every top-level menu depth first and collects each action, including submenu entries and
// their children, but not separators or the action named aiToolsHeading.
QList<QAction*> allItems(const QMenuBar& bar)
{
    QList<QAction*> items;
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
        for (QAction* action : actions) {
            // The heading is left out so it is not counted among the items that
            // onlyOpenRecentIsDisabled requires to be enabled.
            if (action->isSeparator() || action->objectName() == QLatin1String("aiToolsHeading"))
                continue;
            items.append(action);
            if (action->menu())
                walk(action->menu()->actions());
        }
    };
    // Dereferences menu() on each top-level action, so every action on the bar must carry a menu.
    for (QAction* top : bar.actions())
        walk(top->menu()->actions());
    return items;
}

// A page holding one wavy open path of many points, "wave".
Document wavyPage()
{
    VectorPath path;
    // Builds 201 corner points for i from 0 to 200 with y = 20 + 20·sin(i/15), so y stays within
    // 0..40; at i = 0, y is 20. One period spans about 94 units, giving a little over two waves
    // across the path, enough points for simplification to remove.
    for (int i = 0; i <= 200; ++i)
        path.points.append(VectorPoint::corner(QPointF(i, 20 + 20 * std::sin(i / 15.0))));
    Layer layer(LayerKind::makePath(path), QStringLiteral("wave"));
    // The frame covers the full x range 0..200 and y range 0..40 of the points.
    layer.frame = QRectF(0, 0, 200, 40);
    Document document;
    document.pages.append(Page(QStringLiteral("Page 1")));
    document.pages[0].layers.append(layer);
    return document;
}

// Assumes a layer with id "wave" exists on the current page, as wavyPage provides; the result is
// dereferenced without a check.
int wavePoints(const DocumentStore& store) { return store.page()->find(QStringLiteral("wave"))->kind.path.pointCount(); }

// Lists ids in the order of the page's layers, so comparisons check both which layers remain and
// their order.
QStringList layerIDs(const DocumentStore& store)
{
    QStringList ids;
    for (const Layer& layer : store.page()->layers)
        ids.append(layer.id);
    return ids;
}

} // namespace

class TestMenus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menuBarReadsInOrder()
    {
        Host host;
        QStringList titles;
        for (QAction* menu : host.window.menuBar()->actions())
            titles.append(menu->text());
        // Titles keep their ampersand mnemonics, which is what lets Alt and the letter open each
        // menu.
        QCOMPARE(titles, QStringList({"&File", "&Edit", "&View", "&Path", "&Arrange", "&Tools", "&Window", "&Help"}));
    }

    // Alt and a title's first letter opens that menu from the keyboard, as on every desktop;
    // Escape closes it and leaves the focus where it was.
    void altAndALetterOpensItsMenu_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("menu");
        QTest::newRow("Alt+F") << int(Qt::Key_F) << QStringLiteral("File");
        QTest::newRow("Alt+E") << int(Qt::Key_E) << QStringLiteral("Edit");
        QTest::newRow("Alt+A") << int(Qt::Key_A) << QStringLiteral("Arrange");
        QTest::newRow("Alt+H") << int(Qt::Key_H) << QStringLiteral("Help");
    }

    void altAndALetterOpensItsMenu()
    {
        QFETCH(int, key);
        QFETCH(QString, menu);
        Host host;
        QVERIFY(host.showActive());
        host.canvas->setFocus();
        // Finds the menu by an object name equal to its title without the ampersand.
        auto* opened = host.window.menuBar()->findChild<QMenu*>(menu);
        QVERIFY(opened);
        QVERIFY(!opened->isVisible());
        QTest::keyClick(&host.window, Qt::Key(key), Qt::AltModifier);
        // The menu pops up asynchronously after the key event, so QTRY_VERIFY polls until it
        // shows, and does the same again after Escape.
        QTRY_VERIFY(opened->isVisible());
        QTest::keyClick(opened, Qt::Key_Escape);
        QTRY_VERIFY(!opened->isVisible());
    }

    void itemTitlesAndKeysComeFromTheTable_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QKeySequence>("keys");
        // The keys are written out here, not read from the shortcut table, so a key that moves shows.
        const QList<std::array<const char*, 4>> rows = {
            {"new", "New", "File", "Ctrl+N"}, {"open", "Open…", "File", "Ctrl+O"},
            {"newPage", "New Page", "File", "Ctrl+Shift+N"}, {"close", "Close", "File", "Ctrl+W"},
            {"closeAll", "Close All", "File", "Ctrl+Shift+W"}, {"save", "Save", "File", "Ctrl+S"},
            {"saveAs", "Save As…", "File", "Ctrl+Shift+S"}, {"exportPage", "Export Page as SVG…", "File", "Ctrl+E"},
            {"exportAll", "Export All Pages as SVG…", "File", "Ctrl+Shift+E"}, {"undo", "Undo", "Edit", "Ctrl+Z"},
            {"redo", "Redo", "Edit", "Ctrl+Shift+Z"}, {"cut", "Cut", "Edit", "Ctrl+X"},
            {"copy", "Copy", "Edit", "Ctrl+C"}, {"paste", "Paste", "Edit", "Ctrl+V"},
            {"pasteAtSelection", "Paste at Selection", "Edit", "Ctrl+Shift+V"},
            {"duplicate", "Duplicate", "Edit", "Ctrl+D"}, {"selectAll", "Select All", "Edit", "Ctrl+A"},
            {"zoomIn", "Zoom In", "View", "Ctrl+="}, {"zoomOut", "Zoom Out", "View", "Ctrl+-"},
            {"actualSize", "Actual Size", "View", "Ctrl+0"}, {"zoomFit", "Zoom to Fit", "View", "Ctrl+1"},
            {"zoomSelection", "Zoom to Selection", "View", "Ctrl+2"}, {"union", "Union", "Path", "Ctrl+Alt+U"},
            {"subtract", "Subtract", "Path", "Ctrl+Alt+S"}, {"intersect", "Intersect", "Path", "Ctrl+Alt+I"},
            {"difference", "Difference", "Path", "Ctrl+Alt+X"},
            {"convertToOutlines", "Convert to Outlines", "Path", "Ctrl+Alt+O"},
            {"flatten", "Flatten Path", "Path", "Ctrl+Alt+F"},
            {"bringForward", "Bring Forward", "Arrange", "Ctrl+]"},
            {"bringToFront", "Bring to Front", "Arrange", "Ctrl+Alt+]"},
            {"sendBackward", "Send Backward", "Arrange", "Ctrl+["}, {"sendToBack", "Send to Back", "Arrange", "Ctrl+Alt+["},
            {"group", "Group", "Arrange", "Ctrl+G"}, {"ungroup", "Ungroup", "Arrange", "Ctrl+Shift+G"},
            {"mask", "Use as Mask", "Arrange", "Ctrl+M"}, {"ignoreMask", "Ignore Mask", "Arrange", "Ctrl+Shift+M"},
            {"hide", "Hide/Show Layer", "Arrange", "Ctrl+Shift+H"}, {"lock", "Lock/Unlock Layer", "Arrange", "Ctrl+Shift+L"},
            {"ask", "Ask…", "Tools", "Ctrl+K"}, {"keyboardShortcuts", "Keyboard Shortcuts", "Help", "Ctrl+Shift+/"},
        };
        // Each row is named by its id. Key strings are parsed in portable text form, so "Ctrl" and
        // the other names read the same on every platform.
        for (const auto& [id, title, menu, keys] : rows)
            QTest::newRow(id) << QString::fromLatin1(id) << QString::fromUtf8(title) << QString::fromLatin1(menu)
                              << QKeySequence::fromString(QString::fromLatin1(keys), QKeySequence::PortableText);
    }

    void itemTitlesAndKeysComeFromTheTable()
    {
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, menu);
        QFETCH(QKeySequence, keys);
        Host host;
        QAction* action = host.menus->action(id);
        QVERIFY(action);
        QCOMPARE(action->text(), title);
        // A menu-bound key must not also be a plain canvas key; the two kinds of key stay
        // disjoint.
        QVERIFY(!Shortcuts::lookup(id).plainCanvasKey);
        // An unparsable key string would give an empty sequence that could match an item with no
        // key, so emptiness is rejected first.
        QVERIFY(!keys.isEmpty());
        QCOMPARE(action->shortcut(), keys);
        // contains looks only at the menu's direct actions, so the item must sit in that menu
        // itself and not in a submenu.
        QVERIFY(host.window.menuBar()->findChild<QMenu*>(menu)->actions().contains(action));
    }

    void fixedKeysReadAsDesigned()
    {
        Host host;
        // Builds the expected sequences from key codes rather than strings, so a fault in string
        // parsing cannot hide a wrong binding.
        QCOMPARE(host.item("keyboardShortcuts")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Slash));
        QCOMPARE(host.item("convertToOutlines")->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O));
    }

    // Real presses of the fixed keys reach their items.
    void boundKeysReachTheirItems_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("keyboard shortcuts") << QStringLiteral("keyboardShortcuts") << int(Qt::Key_Slash)
                                            << (Qt::ControlModifier | Qt::ShiftModifier);
        QTest::newRow("convert to outlines") << QStringLiteral("convertToOutlines") << int(Qt::Key_O)
                                             << (Qt::ControlModifier | Qt::AltModifier);
    }
    void boundKeysReachTheirItems()
    {
        QFETCH(QString, id);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        Host host;
        QVERIFY(host.showActive());
        // The spy is attached before the key press so the trigger is caught.
        QSignalSpy triggered(host.menus->action(id), &QAction::triggered);
        host.canvas->setFocus();
        // The press goes to the focused canvas, which has no key handling of its own, so only a
        // menu shortcut can fire the item.
        QTest::keyClick(host.canvas, Qt::Key(key), modifiers);
        QCOMPARE(triggered.size(), 1);
        // Closes any window ShortcutsWindow::window() reports after the key press, so it does not
        // stay open into later tests.
        if (QWidget* shortcuts = ShortcutsWindow::window())
            shortcuts->close();
    }

    void itemsWithoutIdsHaveNoKeys_data()
    {
        QTest::addColumn<QString>("id");
        // Each of these items exists but has no key sequence; select, vector, brush and erase take
        // plain keys on the canvas instead.
        for (const char* id : {"select", "vector", "brush", "erase", "scissors", "delete", "punchOut", "editPath",
                               "duplicatePage", "alignLeft", "aiDraw"})
            QTest::newRow(id) << QString::fromLatin1(id);
    }

    void itemsWithoutIdsHaveNoKeys()
    {
        QFETCH(QString, id);
        Host host;
        QVERIFY(host.menus->action(id));
        QVERIFY(host.menus->action(id)->shortcut().isEmpty());
    }

    void plainCanvasKeysNeverReachTheMenus_data()
    {
        QTest::addColumn<Qt::Key>("key");
        // A failing QVERIFY here stops the data function. Each tool's first key code becomes the
        // row's key.
        for (const char* id : {"select", "vector", "brush", "erase"}) {
            const Shortcut entry = Shortcuts::lookup(QString::fromLatin1(id));
            QVERIFY(entry.plainCanvasKey);
            QTest::newRow(id) << Qt::Key(entry.keyCodes.first());
        }
    }

    void plainCanvasKeysNeverReachTheMenus()
    {
        QFETCH(Qt::Key, key);
        Host host;
        DocumentStore store;
        // Starting from erase means a menu item that switched tools would show up as a changed
        // tool.
        store.setTool(DocumentStore::Tool::erase);
        host.active = &store;
        QVERIFY(host.showActive());
        host.canvas->setFocus();
        // An unmodified tool key on the canvas must not reach a menu item, so the tool stays
        // erase.
        QTest::keyClick(host.canvas, key);
        QCOMPARE(store.tool(), DocumentStore::Tool::erase);
        host.field->setFocus();
        QTest::keyClick(host.field, key);
        // In the text field the same key types one character instead of being taken as a shortcut.
        QCOMPARE(host.field->text().size(), 1);
        QCOMPARE(store.tool(), DocumentStore::Tool::erase);
        // A bound key does reach its item.
        host.canvas->setFocus();
        // Ctrl+= is a bound key and reaches Zoom In, which advances the zoom request serial by
        // one, here from 0 to 1.
        QTest::keyClick(host.canvas, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(store.zoomRequest().serial, 1);
    }

    void textFieldTakesCopyAndUndoStaysWithTheDocument()
    {
        Host host;
        DocumentStore store;
        // The one-page fixture holds layers P0-a, P0-b and P0-c, and adopting it registers no undo
        // step.
        store.adopt(pages(1), {});
        // Registers one undo step named "Draw Path", which the Undo below must reverse.
        store.addLayer(rect(QStringLiteral("new")), QStringLiteral("Draw Path"));
        host.active = &store;
        int storeCopies = 0;
        // Replaces the store's copy with a counter, so the test can tell whether Copy went to the
        // store or to the field.
        host.menus->setOperation(QStringLiteral("copy"), [&](DocumentStore&) { ++storeCopies; });
        QVERIFY(host.showActive());
        host.field->setFocus();
        QTest::keyClicks(host.field, QStringLiteral("hello world"));
        // Selects the first five characters, "hello".
        host.field->setSelection(0, 5);

        // With the field focused, Copy puts the field's selected text on the clipboard and leaves
        // the store's copy uncalled.
        host.item("copy")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
        QCOMPARE(storeCopies, 0);

        // Undo does not go to the field: its text stays whole while the store's "Draw Path" step
        // is reversed and becomes redoable.
        host.item("undo")->trigger();
        QCOMPARE(host.field->text(), QStringLiteral("hello world"));
        QVERIFY(!layerIDs(store).contains(QStringLiteral("new")));
        QVERIFY(store.canRedo());

        // Once the canvas has focus, the same item goes to the store's copy.
        host.canvas->setFocus();
        host.item("copy")->trigger();
        QCOMPARE(storeCopies, 1);
    }

    // Opening the Edit menu names the steps Undo and Redo would run in the active store.
    void undoItemsNameTheirSteps()
    {
        Host host;
        DocumentStore store;
        store.adopt(pages(1), {});
        host.active = &store;
        QVERIFY(host.showActive());
        QMenu* edit = host.window.menuBar()->findChild<QMenu*>(QStringLiteral("Edit"));
        QVERIFY(edit);
        QMenuBar* bar = host.window.menuBar();
        // Clicks the Edit title on the bar, waits for the menu, then hides it. Titles are checked
        // only after an opening, since that is when the test expects them to be refreshed.
        const auto opened = [&] {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(edit->menuAction()).center());
            const bool shown = tq::test::waitUntil([edit] { return edit->isVisible(); });
            edit->hide();
            return shown;
        };
        QVERIFY(opened());
        QCOMPARE(host.item("undo")->text(), QStringLiteral("Undo"));
        QCOMPARE(host.item("redo")->text(), QStringLiteral("Redo"));
        // Selecting P0-a and nudging one unit right registers a step named "Nudge".
        store.setSelection({QStringLiteral("P0-a")});
        store.nudge(1, 0);
        QVERIFY(opened());
        QCOMPARE(host.item("undo")->text(), QStringLiteral("Undo Nudge"));
        QCOMPARE(host.item("redo")->text(), QStringLiteral("Redo"));
        host.item("undo")->trigger();
        QVERIFY(opened());
        QCOMPARE(host.item("undo")->text(), QStringLiteral("Undo"));
        QCOMPARE(host.item("redo")->text(), QStringLiteral("Redo Nudge"));
        // Keys stay as they were.
        QCOMPARE(host.item("undo")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
        // With no active store the titles fall back to plain names, even though the store still
        // holds a redoable Nudge.
        host.active = nullptr;
        QVERIFY(opened());
        QCOMPARE(host.item("redo")->text(), QStringLiteral("Redo"));
    }

    // Select All goes to the field being edited; Delete never looks at it.
    void selectAllGoesToTheFieldFirst()
    {
        Host host;
        DocumentStore store;
        store.adopt(pages(1), {});
        store.setSelection({QStringLiteral("P0-a")});
        host.active = &store;
        int storeSelects = 0;
        host.menus->setOperation(QStringLiteral("selectAll"), [&](DocumentStore&) { ++storeSelects; });
        QVERIFY(host.showActive());
        host.field->setText(QStringLiteral("abc"));
        host.field->setFocus();
        // Deselecting first makes the full selection after Select All a visible change.
        host.field->deselect();
        host.item("selectAll")->trigger();
        QCOMPARE(host.field->selectedText(), QStringLiteral("abc"));
        QCOMPARE(storeSelects, 0);

        // Delete acts on the store's selection while the field still has focus, removing P0-a and
        // leaving the field's text alone.
        host.item("delete")->trigger();
        QVERIFY(!layerIDs(store).contains(QStringLiteral("P0-a")));
        QCOMPARE(host.field->text(), QStringLiteral("abc"));
    }

    // Duplicate renames the step Paste registered, and only that one.
    void duplicateNamesOnlyThePastedStep_data()
    {
        QTest::addColumn<int>("pasted");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("topName");
        // Two pasted layers give two steps, Draw Path and the paste renamed Duplicate; with
        // nothing pasted only Draw Path remains, and it keeps its name.
        QTest::newRow("two layers") << 2 << 2 << QStringLiteral("Duplicate");
        QTest::newRow("nothing pasted") << 0 << 1 << QStringLiteral("Draw Path");
    }

    void duplicateNamesOnlyThePastedStep()
    {
        QFETCH(int, pasted);
        QFETCH(int, steps);
        QFETCH(QString, topName);
        Host host;
        DocumentStore store;
        store.adopt(pages(1), {});
        store.addLayer(rect(QStringLiteral("new")), QStringLiteral("Draw Path"));
        // Two layers are selected so the copy operation has something to act on.
        store.setSelection({QStringLiteral("P0-a"), QStringLiteral("P0-b")});
        host.active = &store;
        QStringList calls;
        host.menus->setOperation(QStringLiteral("copy"), [&](DocumentStore&) { calls.append(QStringLiteral("copy")); });
        // The paste replacement appends `pasted` rectangles in one mutatePage call named "Paste N
        // Layers", which Duplicate is expected to rename.
        host.menus->setOperation(QStringLiteral("paste"), [&](DocumentStore& s) {
            calls.append(QStringLiteral("paste"));
            s.mutatePage(QStringLiteral("Paste %1 Layers").arg(pasted), [&](Page& page) {
                for (int i = 0; i < pasted; ++i)
                    page.layers.append(rect(QStringLiteral("copy%1").arg(i)));
            });
        });

        // Duplicate runs the copy operation and then the paste operation, in that order.
        host.item("duplicate")->trigger();
        QCOMPARE(calls, QStringList({"copy", "paste"}));
        QCOMPARE(store.undoManager().count(), steps);
        QCOMPARE(store.undoManager().undoText(), topName);
        // Three fixture layers plus "new" make 4, plus the pasted count: 6 with two pasted, 4 with
        // none.
        QCOMPARE(store.page()->layers.size(), 4 + pasted);
        store.undo();
        // Undo removes the Duplicate step back to 4 layers, or with nothing pasted it removes
        // "Draw Path", leaving 3.
        QCOMPARE(store.page()->layers.size(), pasted ? 4 : 3);
    }

    void cutCopiesThenDeletes()
    {
        Host host;
        DocumentStore store;
        store.adopt(pages(1), {});
        store.setSelection({QStringLiteral("P0-a")});
        host.active = &store;
        QVERIFY(host.showActive());
        host.canvas->setFocus();
        // Clearing the clipboard first shows that Cut itself wrote the store's pasteboard format.
        QGuiApplication::clipboard()->clear();
        host.item("cut")->trigger();
        // Cut removes only the selected P0-a and keeps the order of the rest.
        QCOMPARE(layerIDs(store), QStringList({"P0-b", "P0-c"}));
        QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(DocumentStore::pasteboardType()));
        store.undo();
        QCOMPARE(layerIDs(store), QStringList({"P0-a", "P0-b", "P0-c"}));
    }

    // Copy, Paste, Paste at Selection and Duplicate go through the system clipboard.
    void clipboardItemsReachTheStore()
    {
        Host host;
        DocumentStore store;
        store.adopt(pages(1), {});
        host.active = &store;
        QVERIFY(host.showActive());
        host.canvas->setFocus();
        store.setSelection({QStringLiteral("P0-a")});
        host.item("copy")->trigger();
        host.item("paste")->trigger();
        // The three fixture layers plus one pasted copy make 4, and the paste registers a step
        // named "Paste".
        QCOMPARE(store.page()->layers.size(), 4);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Paste"));
        // In front of the copied layer, 20 units right and down.
        QCOMPARE(store.page()->layers.at(1).frame, QRectF(20, 40, 10, 10));

        store.setSelection({QStringLiteral("P0-c")});
        // The clipboard still holds P0-a's copy; this paste is expected at the top of the page
        // with frame (0, 20, 10, 10), with no 20-unit offset.
        host.item("pasteAtSelection")->trigger();
        QCOMPARE(store.page()->layers.size(), 5);
        QCOMPARE(store.page()->layers.last().frame, QRectF(0, 20, 10, 10));

        store.setSelection({QStringLiteral("P0-b")});
        // Duplicate of P0-b places its copy at index 3 with the same 20-unit offset and a step
        // named "Duplicate".
        host.item("duplicate")->trigger();
        QCOMPARE(store.page()->layers.size(), 6);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Duplicate"));
        QCOMPARE(store.page()->layers.at(3).frame, QRectF(20, 40, 10, 10));
    }

    void zoomItemsAdvanceTheSerial_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<ZoomRequest::ZoomIntent>("intent");
        QTest::newRow("in") << QStringLiteral("zoomIn") << ZoomRequest::ZoomIntent::zoomIn;
        QTest::newRow("out") << QStringLiteral("zoomOut") << ZoomRequest::ZoomIntent::zoomOut;
        QTest::newRow("actual") << QStringLiteral("actualSize") << ZoomRequest::ZoomIntent::actualSize;
        QTest::newRow("fit") << QStringLiteral("zoomFit") << ZoomRequest::ZoomIntent::fit;
        QTest::newRow("selection") << QStringLiteral("zoomSelection") << ZoomRequest::ZoomIntent::toSelection;
    }

    void zoomItemsAdvanceTheSerial()
    {
        QFETCH(QString, id);
        QFETCH(ZoomRequest::ZoomIntent, intent);
        Host host;
        DocumentStore store;
        // Starting from serial 5, two triggers must give 7: each trigger adds one and sets the
        // item's intent, even for the fit row whose intent is already fit.
        store.setZoomRequest({5, ZoomRequest::ZoomIntent::fit});
        host.active = &store;
        host.menus->action(id)->trigger();
        host.menus->action(id)->trigger();
        QCOMPARE(store.zoomRequest().serial, 7);
        QCOMPARE(store.zoomRequest().intent, intent);
    }

    void onlyOpenRecentIsDisabled()
    {
        Host host;
        const QList<QAction*> items = allItems(*host.window.menuBar());
        // A lower bound on the count keeps the loop from passing trivially if the walk found
        // almost nothing.
        QVERIFY(items.size() > 70);
        for (QAction* item : items)
            QVERIFY2(item->isEnabled() != (item == host.item("openRecent")), qPrintable(item->text()));
        QCOMPARE(host.item("openRecent")->text(), QStringLiteral("Open Recent"));
    }

    void openRecentComesFromTheShell()
    {
        QMenuBar bar;
        Menus::Hooks hooks;
        // The shell hook builds Open Recent's submenu; with it supplied the item is enabled and
        // carries that menu.
        hooks.openRecentMenu = [](QWidget* parent) {
            auto* menu = new QMenu(parent);
            menu->addAction(QStringLiteral("a.lq"));
            return menu;
        };
        // The provider always returns nullptr, so this test needs no store.
        Menus menus(bar, [] { return nullptr; }, hooks);
        QAction* recent = menus.action(QStringLiteral("openRecent"));
        QVERIFY(recent->isEnabled());
        QCOMPARE(recent->text(), QStringLiteral("Open Recent"));
        QCOMPARE(recent->menu()->actions().first()->text(), QStringLiteral("a.lq"));
    }

    void withoutAStoreItemsDoNothing()
    {
        Host host;
        QHash<QString, int> calls;
        QStringList ids;
        // Takes only the store operations that have an item on this menu bar.
        for (const QString& id : Menus::storeOperations().keys())
            if (host.menus->action(id))
                ids.append(id);
        for (const QString& id : ids)
            host.menus->setOperation(id, [&calls, id](DocumentStore&) { ++calls[id]; });
        QSignalSpy posted(&MenuNotifications::shared(), &MenuNotifications::posted);

        for (const QString& id : ids)
            host.menus->action(id)->trigger();
        // With no active store none of the replaced operations run.
        QVERIFY(calls.isEmpty());
        // New and Ask work without a store: New calls the host's hook, and Ask posts one named
        // notification through the shared MenuNotifications.
        host.item("new")->trigger();
        QCOMPARE(host.newWindows, 1);
        host.item("ask")->trigger();
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first().first().toString(), QStringLiteral("tavelquill.showCommandBar"));

        DocumentStore store;
        host.active = &store;
        for (const QString& id : ids)
            host.menus->action(id)->trigger();
        // calls counts distinct ids, so equality with the id list means each item reached its
        // operation once a store was active.
        QCOMPARE(calls.size(), ids.size());
    }

    void aiDrawRunsOnTheActiveStore()
    {
        Host host;
        DocumentStore store;
        Document document;
        document.pages.append(Page(QStringLiteral("Page 1")));
        document.pages[0].layers.append(rect(QStringLiteral("box")));
        store.adopt(document, {});
        store.setSelection({QStringLiteral("box")});
        host.active = &store;
        QCOMPARE(host.item("aiDraw")->text(), QStringLiteral("AI Draw"));
        host.item("aiDraw")->trigger();
        // A selected shape is not a picture, so AI Draw only reports that in the status.
        QCOMPARE(store.status(), QStringLiteral("AI Draw works on a picture. You have a shape selected."));
    }

    // Remove ▸ Simple and With AI arm the Remove tool for their mode; Background asks for a picture.
    void removeItems_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("usesModel");
        QTest::addColumn<QString>("status");
        QTest::newRow("simple") << QStringLiteral("removeSimple") << false << QStringLiteral("Box the thing that should go");
        QTest::newRow("with AI") << QStringLiteral("removeWithAI") << true
                                 << QStringLiteral("Box the thing that should go \u2014 the model will fill it in");
    }

    void removeItems()
    {
        QFETCH(QString, id);
        QFETCH(bool, usesModel);
        QFETCH(QString, status);
        Host host;
        DocumentStore store;
        host.active = &store;
        // Both Remove items arm the remove tool; only With AI sets pendingUsesModel, and each sets
        // its own prompt.
        host.menus->action(id)->trigger();
        QCOMPARE(store.tool(), DocumentStore::Tool::remove);
        QCOMPARE(store.pendingUsesModel(), usesModel);
        QCOMPARE(store.status(), status);

        // With an empty store Background finds no picture and reports that nothing is selected.
        host.menus->action(QStringLiteral("removeBackground"))->trigger();
        QCOMPARE(store.status(), QStringLiteral("Remove Background works on a picture. Nothing is selected."));
    }

    // Arrange items reach the store's commands and name their undo steps as the menu reads.
    void arrangeItemsNameTheirSteps_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("undoName");
        QTest::newRow("centre") << QStringLiteral("alignHorizontalCenters") << QStringLiteral("Align Center");
        QTest::newRow("bottom") << QStringLiteral("alignBottom") << QStringLiteral("Align Bottom");
        QTest::newRow("group") << QStringLiteral("group") << QStringLiteral("Group");
    }

    void arrangeItemsNameTheirSteps()
    {
        QFETCH(QString, id);
        QFETCH(QString, undoName);
        Page page(QStringLiteral("Page 1"));
        QPainterPath square;
        square.addRect(0, 0, 10, 10);
        // Two squares with different frames, so aligning them changes their positions: their
        // bottoms sit at 10 and 50 before Align Bottom.
        for (const QRectF& frame : {QRectF(0, 0, 10, 10), QRectF(40, 30, 20, 20)}) {
            Layer layer(LayerKind::makePath(VectorPath::fromPainterPath(square)));
            layer.frame = frame;
            page.layers.append(layer);
        }
        Document document;
        document.pages.append(page);
        Host host;
        DocumentStore store;
        store.adopt(document, {});
        // The layers get generated ids, so the selection reads them back from the page.
        store.setSelection({store.page()->layers.at(0).id, store.page()->layers.at(1).id});
        host.active = &store;
        host.menus->action(id)->trigger();
        QVERIFY(store.canUndo());
        QCOMPARE(store.undoManager().undoText(), undoName);
    }

    // Each Simplify item gives what the store's simplify gives at its detail; with nothing
    // selected the item shows nothing and registers nothing.
    void simplifyItemsPassTheirDetail_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<double>("detail");
        QTest::newRow("light") << QStringLiteral("simplifyLight") << 0.8;
        QTest::newRow("medium") << QStringLiteral("simplifyMedium") << 0.5;
        QTest::newRow("strong") << QStringLiteral("simplifyStrong") << 0.25;
    }
    void simplifyItemsPassTheirDetail()
    {
        QFETCH(QString, id);
        QFETCH(double, detail);
        // Each call builds a fresh store from wavyPage, so every detail starts from the same 201
        // points.
        const auto simplified = [](double at) {
            DocumentStore direct;
            direct.adopt(wavyPage(), {});
            direct.setSelection({QStringLiteral("wave")});
            direct.simplifySelection(at);
            return wavePoints(direct);
        };
        // The three details give three different results, so each item's detail shows.
        for (const double other : {0.8, 0.5, 0.25})
            QCOMPARE(simplified(other) == simplified(detail), other == detail);

        Host host;
        DocumentStore store;
        store.adopt(wavyPage(), {});
        store.setStatus(QStringLiteral("before"));
        host.active = &store;
        // With nothing selected the item registers no step and leaves the status as "before".
        host.menus->action(id)->trigger();
        QCOMPARE(store.undoManager().count(), 0);
        QCOMPARE(store.status(), QStringLiteral("before"));

        store.setSelection({QStringLiteral("wave")});
        host.menus->action(id)->trigger();
        // With the wave selected the item gives the same point count as a direct simplifySelection
        // at its detail, under the step name "Simplify".
        QCOMPARE(wavePoints(store), simplified(detail));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Simplify"));
    }

    void creditsText_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("text");
        // The price is multiplied by 100 and rounded half up: 0.4 gives 40 and 0.125 gives 12.5,
        // which rounds to 13. Only a count of exactly 1 reads "credit".
        QTest::newRow("menus") << 0.4 << QStringLiteral("40 credits");
        QTest::newRow("one") << 0.01 << QStringLiteral("1 credit");
        QTest::newRow("half up") << 0.125 << QStringLiteral("13 credits");
        QTest::newRow("none") << 0.0 << QStringLiteral("0 credits");
    }

    void creditsText()
    {
        QFETCH(double, price);
        QFETCH(QString, text);
        QCOMPARE(modelCredits(price), text);
    }

    void pricedTitlesAndTheLabsItem()
    {
        // The labs flag is switched off before the Host is built, so the test item starts absent.
        Defaults::standard().set(QString::fromLatin1(Menus::labsKey), false);
        Host host;
        QCOMPARE(host.item("removeWithAI")->text(), QStringLiteral("With AI (40 credits)"));
        QCOMPARE(host.item("extendWithAI")->text(), QStringLiteral("With AI (40 credits)"));
        QMenu* vectorize = host.window.menuBar()->findChild<QMenu*>(QStringLiteral("vectorizeImage"));
        const auto titles = [vectorize] {
            QStringList texts;
            for (QAction* action : vectorize->actions())
                texts.append(action->text());
            return texts;
        };
        QCOMPARE(titles(), QStringList({"Black and White (40 credits)", "Full Color (40 credits)"}));
        // With labs off the test vectorize item has no action at all.
        QVERIFY(!host.item("vectorizeFullColorTest"));

        // Turning labs on after the menus exist adds the item to the existing vectorize submenu,
        // and turning it off removes it again.
        Defaults::standard().set(QString::fromLatin1(Menus::labsKey), true);
        QCOMPARE(titles(), QStringList({"Black and White (40 credits)", "Full Color (40 credits)",
                                        "Full Color (test) (40 credits)"}));
        DocumentStore store;
        host.active = &store;
        host.item("vectorizeFullColorTest")->trigger();
        QCOMPARE(store.status(), QStringLiteral("Vectorize works on a picture. Nothing is selected."));

        Defaults::standard().set(QString::fromLatin1(Menus::labsKey), false);
        QCOMPARE(titles().size(), 2);
    }

    void toolItems_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<DocumentStore::Tool>("tool");
        QTest::addColumn<QString>("status");
        // Select and vector leave the status untouched; erase and brush set their own prompts.
        const QString untouched = QStringLiteral("before");
        QTest::newRow("select") << QStringLiteral("select") << DocumentStore::Tool::select << untouched;
        QTest::newRow("vector") << QStringLiteral("vector") << DocumentStore::Tool::pen << untouched;
        QTest::newRow("erase") << QStringLiteral("erase") << DocumentStore::Tool::erase << DocumentStore::eraserPrompt();
        QTest::newRow("brush") << QStringLiteral("brush") << DocumentStore::Tool::brush
                               << QStringLiteral("Paint on a picture. Escape when you're done.");
    }

    void toolItems()
    {
        QFETCH(QString, id);
        QFETCH(DocumentStore::Tool, tool);
        QFETCH(QString, status);
        Host host;
        DocumentStore store;
        // Starting from the text tool and a known status makes both changes visible for every row.
        store.setTool(DocumentStore::Tool::text);
        store.setStatus(QStringLiteral("before"));
        host.active = &store;
        QStringList order;
        // Records the order of the change signals; the tool must be signalled first, and rows that
        // change no status record only "tool".
        connect(&store, &DocumentStore::toolChanged, &store, [&] { order.append(QStringLiteral("tool")); });
        connect(&store, &DocumentStore::statusChanged, &store, [&] { order.append(QStringLiteral("status")); });
        host.menus->action(id)->trigger();
        QCOMPARE(store.tool(), tool);
        QCOMPARE(store.status(), status);
        QCOMPARE(order.first(), QStringLiteral("tool"));
    }

    void editPathNeedsOnePath_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<int>("token");
        // Each trigger advances the edit-path token by one only when exactly one path is selected:
        // two triggers give 2 for one path and 0 for two paths or none.
        QTest::newRow("one path") << QStringList({"P0-a"}) << 2;
        QTest::newRow("two paths") << QStringList({"P0-a", "P0-b"}) << 0;
        QTest::newRow("nothing") << QStringList() << 0;
    }

    void editPathNeedsOnePath()
    {
        QFETCH(QStringList, selection);
        QFETCH(int, token);
        Host host;
        DocumentStore store;
        store.adopt(pages(1), {});
        // setSelection takes a set, so the row's list is converted.
        store.setSelection(QSet<QString>(selection.begin(), selection.end()));
        host.active = &store;
        host.item("editPath")->trigger();
        host.item("editPath")->trigger();
        QCOMPARE(store.editPathToken(), token);
    }

    void closeAllAsksEveryWindow()
    {
        // Ignores every close event, standing for a window that declines to close.
        struct Refusing : QWidget {
            void closeEvent(QCloseEvent* event) override { event->ignore(); }
        };
        Host host;
        Refusing refusing;
        QWidget plain;
        host.window.show();
        refusing.show();
        plain.show();
        // Close All asks each shown window to close: the host and the plain widget hide, while the
        // refusing one stays visible.
        host.item("closeAll")->trigger();
        QVERIFY(!host.window.isVisible());
        QVERIFY(!plain.isVisible());
        QVERIFY(refusing.isVisible());
    }
};

TQ_TEST_MAIN(TestMenus)
#include "tst_menus.moc"
