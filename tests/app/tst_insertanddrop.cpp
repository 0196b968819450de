/*
 * Tests adding shapes through the toolbar's Insert menu and its key, and dropping files or image
 * data onto a content view. Most slots start from shownWindow: a store holding Page 1 with one red
 * 100 by 100 layer A, viewed by a ContentView sized 1200 by 760, so one added layer shows as a
 * layer count of two. Results are read back through the store's layer count, selection, status and
 * undo text, and drops are delivered as synthesised enter and drop events.
 */
#include "tests/support/TestSupport.h"

#include "app/ContentView.h"
#include "app/Toolbar.h"
#include "document/DocumentStore.h"
#include "tests/app/WindowFixtures.h"

#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUndoStack>

using windowfixtures::rectangle;

namespace {

// Members are built in declaration order and destroyed in reverse, so the view is built over an
// existing store and destroyed before it.
struct Window {
    DocumentStore store;
    ContentView view{store};
};

// Returned through unique_ptr so the pair is never moved or copied after the view has been built
// on the store.
std::unique_ptr<Window> shownWindow()
{
    auto window = std::make_unique<Window>();
    window->store.adopt(windowfixtures::document(
                            {{QStringLiteral("Page 1"), {rectangle(QRectF(0, 0, 100, 100), Qt::red, QStringLiteral("A"))}}}),
                        {});
    window->view.resize(1200, 760);
    window->view.show();
    return window;
}

// Zero when the store has no page, as with a store that never got a document.
int layerCount(const DocumentStore& store) { return store.page() ? int(store.page()->layers.size()) : 0; }

// The name of the layer the last step selected.
QString selectedName(const DocumentStore& store)
{
    const std::optional<QString> id = store.selectedLayerID();
    // Gives an empty name when nothing is selected, there is no page, or the id is not found on
    // the page.
    const Layer* layer = id && store.page() ? store.page()->find(*id) : nullptr;
    return layer ? layer->name : QString();
}

void dropOn(ContentView& view, QMimeData& data)
{
    // Enter and drop both go to the view's centre with the copy action; sendEvent delivers them
    // synchronously, but callers still wait since placing can finish later.
    const QPoint at = view.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
}

QUrl writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    // The URL is returned even when the file can't be opened, so a failed write shows up as a
    // failed drop.
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return QUrl::fromLocalFile(path);
}

// Three shapes: two rects and a circle; a drop of it adds one layer named after the file and
// reports 3 shapes.
const QByteArray threeShapes = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                               "<rect width='10' height='10'/><rect x='20' width='10' height='10'/>"
                               "<circle cx='60' cy='60' r='10'/></svg>";

// The key both menuBarKeysWin's menu bar item and the Insert menu's artboard entry use.
const QKeySequence artboardKeys(QStringLiteral("Ctrl+Shift+A"));

} // namespace

class TestInsertAndDrop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void insertMenuAddsShapes_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("undoName");
        // Each row pairs the menu entry's text with the undo text the insert must leave.
        QTest::newRow("artboard") << "Artboard" << "Insert Artboard";
        QTest::newRow("star") << "Star" << "Insert Star";
        QTest::newRow("polygon") << "Polygon" << "Insert Polygon";
    }

    // Clicks Insert on the toolbar, then the entry in the menu that opens.
    void insertMenuAddsShapes()
    {
        QFETCH(QString, title);
        QFETCH(QString, undoName);
        auto window = shownWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window->view));
        auto* insert = window->view.findChild<QToolButton*>(QStringLiteral("insert"));
        QTest::mouseClick(insert, Qt::LeftButton);
        QMenu* menu = window->view.toolbar()->insertMenu();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QAction* entry = nullptr;
        // Keeps the last action whose text matches, or null when none does.
        for (QAction* action : menu->actions())
            entry = action->text() == title ? action : entry;
        QVERIFY(entry);
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(entry).center());
        // One inserted layer makes two; it is the only selection and the menu has closed.
        QTRY_COMPARE(layerCount(window->store), 2);
        QCOMPARE(window->store.undoManager().undoText(), undoName);
        QCOMPARE(window->store.selection().size(), 1);
        QVERIFY(!menu->isVisible());
    }

    // The Insert menu is hidden until clicked; its key still works while the window is active.
    void artboardKeyWorksInTheWindow()
    {
        auto window = shownWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window->view));
        // The key works without opening the Insert menu first.
        QTest::keySequence(&window->view, artboardKeys);
        QCOMPARE(layerCount(window->store), 2);
        QCOMPARE(window->store.undoManager().undoText(), QStringLiteral("Insert Artboard"));

        // Without a document the Insert menu and its key are off.
        DocumentStore empty;
        ContentView view(empty);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QTest::keySequence(&view, artboardKeys);
        QVERIFY(!empty.page());
        QVERIFY(!empty.canUndo());
    }

    // A key held by the window's menu bar and by the Insert menu runs the menu bar's item only.
    void menuBarKeysWin()
    {
        DocumentStore store;
        store.newDocument();
        QMainWindow host;
        int held = 0;
        host.menuBar()->addMenu(QStringLiteral("Elsewhere"))->addAction(QStringLiteral("Held"), [&] { ++held; })
            ->setShortcut(artboardKeys);
        host.setCentralWidget(new ContentView(store));
        host.resize(1200, 760);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // Only the menu bar's item runs; the store's layer count stays 0.
        QTest::keySequence(&host, artboardKeys);
        QCOMPARE(held, 1);
        QCOMPARE(layerCount(store), 0);
    }

    void droppedSvgPlacesItsShapes()
    {
        QTemporaryDir folder;
        auto window = shownWindow();
        QMimeData data;
        data.setUrls({writeFile(folder, QStringLiteral("Badge.svg"), threeShapes)});
        dropOn(window->view, data);
        // The SVG becomes one layer named after the file without its extension, selected, with
        // status Pasted 3 shapes and undo text Paste SVG.
        QVERIFY(tq::test::waitUntil([&] { return layerCount(window->store) == 2; }));
        QCOMPARE(selectedName(window->store), QStringLiteral("Badge"));
        QCOMPARE(window->store.status(), QStringLiteral("Pasted 3 shapes"));
        QCOMPARE(window->store.undoManager().undoText(), QStringLiteral("Paste SVG"));
    }

    void droppedPngPlacesAPicture()
    {
        QTemporaryDir folder;
        auto window = shownWindow();
        QMimeData data;
        data.setUrls({writeFile(folder, QStringLiteral("Sunset.png"), tq::test::solidPng(30, 20, Qt::yellow))});
        dropOn(window->view, data);
        QVERIFY(tq::test::waitUntil([&] { return layerCount(window->store) == 2; }));
        // The PNG becomes an image layer named Sunset whose frame matches the 30 by 20 pixel size.
        const Layer layer = *window->store.page()->layer(*window->store.selectedLayerID());
        QCOMPARE(layer.name, QStringLiteral("Sunset"));
        QVERIFY(layer.kind.isImage());
        QCOMPARE(layer.frame.size(), QSizeF(30, 20));
        QCOMPARE(window->store.undoManager().undoText(), QStringLiteral("Place Image"));
    }

    void dropHandlesTheFirstFileOnly()
    {
        QTemporaryDir folder;
        auto window = shownWindow();
        QMimeData data;
        data.setUrls({writeFile(folder, QStringLiteral("one.png"), tq::test::solidPng(4, 4, Qt::red)),
                      writeFile(folder, QStringLiteral("two.svg"), threeShapes),
                      writeFile(folder, QStringLiteral("three.png"), tq::test::solidPng(5, 5, Qt::blue))});
        dropOn(window->view, data);
        QVERIFY(tq::test::waitUntil([&] { return layerCount(window->store) > 1; }));
        // Waits 50 ms more after the first layer lands so a second or third placement would have
        // shown up; only one.png is placed.
        QTest::qWait(50);
        QCOMPARE(layerCount(window->store), 2);
        QCOMPARE(selectedName(window->store), QStringLiteral("one"));
    }

    void droppedImageDataHasNoName()
    {
        auto window = shownWindow();
        QMimeData data;
        // Raw PNG data without a URL has no file name, so the layer is named Dropped image and
        // framed at the 4 by 3 pixel size.
        data.setData(QStringLiteral("image/png"), tq::test::solidPng(4, 3, Qt::red));
        dropOn(window->view, data);
        QVERIFY(tq::test::waitUntil([&] { return layerCount(window->store) == 2; }));
        QCOMPARE(selectedName(window->store), QStringLiteral("Dropped image"));
        QCOMPARE(window->store.page()->find(*window->store.selectedLayerID())->frame.size(), QSizeF(4, 3));
    }

    void dropWithoutItemsIsRefused()
    {
        auto window = shownWindow();
        QMimeData data;
        data.setText(QStringLiteral("just words"));
        QDragEnterEvent enter(window->view.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window->view, &enter);
        // Text-only data is refused on enter; the drop is still sent, and it adds no layer and
        // leaves nothing to undo.
        QVERIFY(!enter.isAccepted());
        QDropEvent drop(window->view.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window->view, &drop);
        QTest::qWait(20);
        QCOMPARE(layerCount(window->store), 1);
        QVERIFY(!window->store.canUndo());
    }
};

TQ_TEST_MAIN(TestInsertAndDrop)
#include "tst_insertanddrop.moc"
