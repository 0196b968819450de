/*
 * Qt Test cases that drive a PageCanvas through key presses, context menus and its cursor, and
 * check the results against the DocumentStore behind it. Each test builds its own Harness, opens a
 * small page of layers, changes the selection or tool through the store, and calls settle before
 * it sends keys or reads canvas state. Nudges are checked together with their undo, so the store,
 * the selection handles, the drawn pixels and the content box must all agree after every step. The
 * helpers at the top build bordered squares and turn a menu into the list of its visible titles.
 */
#include "tests/canvas/CanvasFixtures.h"
#include "app/PaletteSymbols.h"

#include "canvas/Cursors.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QUndoStack>

using namespace canvasfixtures;

namespace {

// Builds a red rectangle through the rectangle fixture and replaces its borders with one black, 1
// unit wide, centered border.
Layer square(const QString& name, const QRectF& frame)
{
    Layer layer = rectangle(frame, Qt::red, name);
    layer.borders = {Border{Color::black(), 1, BorderPosition::Center, {}}};
    return layer;
}

// Returns the trimmed text of each action that has text, so plain separators drop out while
// section headers stay. A null menu gives an empty list.
QStringList titles(QMenu* menu)
{
    QStringList found;
    if (!menu)
        return found;
    for (QAction* action : menu->actions()) {
        if (!action->text().isEmpty()) // a section header is a separator with a title
            found.append(action->text().trimmed());
    }
    return found;
}

} // namespace

class TestCanvasKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a key and its modifiers with the tool expected after the press. Shift+O still
    // picks oval, but R with Ctrl, Alt or Meta must leave the tool at select.
    void plainKeysChooseToolsOnlyWithoutCommandKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("tool");
        QTest::newRow("R") << int(Qt::Key_R) << int(Qt::NoModifier) << int(DocumentStore::Tool::rect);
        QTest::newRow("Shift+O") << int(Qt::Key_O) << int(Qt::ShiftModifier) << int(DocumentStore::Tool::oval);
        QTest::newRow("P") << int(Qt::Key_P) << int(Qt::NoModifier) << int(DocumentStore::Tool::pen);
        QTest::newRow("Ctrl+R") << int(Qt::Key_R) << int(Qt::ControlModifier) << int(DocumentStore::Tool::select);
        QTest::newRow("Alt+R") << int(Qt::Key_R) << int(Qt::AltModifier) << int(DocumentStore::Tool::select);
        QTest::newRow("Meta+R") << int(Qt::Key_R) << int(Qt::MetaModifier) << int(DocumentStore::Tool::select);
    }

    // The data columns hold ints, so the key, modifiers and tool are cast back to their Qt and
    // DocumentStore types before use.
    void plainKeysChooseToolsOnlyWithoutCommandKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, tool);
        Harness h;
        h.open({square(QStringLiteral("A"), QRectF(0, 0, 100, 100))});
        showOneToOne(h);
        // Points selected in point editing do not stop the tool keys.
        h.store.select(h.id(QStringLiteral("A")), false);
        h.settle();
        // Return on the selected square enters point editing. The click at page (0, 0) then lands
        // on its top-left corner, which gives exactly one selected point.
        QTest::keyClick(&h.canvas, Qt::Key_Return);
        h.click(QPointF(0, 0));
        QCOMPARE(h.canvas.selectedPoints().size(), 1);
        QTest::keyClick(&h.canvas, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(int(h.store.tool()), tool);
    }

    // Each Escape undoes one level: the selected points first, then path editing, then the entered
    // group, and finally the layer selection.
    void escapeStepsBackOneLevelAtATime()
    {
        Harness h;
        Layer inner = square(QStringLiteral("A"), QRectF(0, 0, 100, 100));
        h.open({framedGroup(QStringLiteral("G"), QRectF(0, 0, 100, 100), {inner})});
        showOneToOne(h);
        h.store.select(h.id(QStringLiteral("A")), false);
        h.settle();
        QTest::keyClick(&h.canvas, Qt::Key_Return); // point editing enters the group too
        h.click(QPointF(0, 0));
        QCOMPARE(h.canvas.selectedPoints().size(), 1);

        // The first Escape clears the points but stays in path editing.
        QTest::keyClick(&h.canvas, Qt::Key_Escape);
        QVERIFY(h.canvas.selectedPoints().isEmpty());
        QVERIFY(h.canvas.editPath());
        QTest::keyClick(&h.canvas, Qt::Key_Escape);
        QVERIFY(!h.canvas.editPath());
        QVERIFY(h.canvas.enteredGroup());
        QTest::keyClick(&h.canvas, Qt::Key_Escape);
        QVERIFY(!h.canvas.enteredGroup());
        // Leaving the group still keeps one layer selected. Only the fourth Escape empties the
        // selection.
        QCOMPARE(h.store.selection().size(), 1);
        QTest::keyClick(&h.canvas, Qt::Key_Escape);
        QVERIFY(h.store.selection().isEmpty());
    }

    void escapeAndReturnWithTheRectangleTool()
    {
        Harness h;
        h.open({square(QStringLiteral("A"), QRectF(0, 0, 100, 100))});
        h.store.select(h.id(QStringLiteral("A")), false);
        h.store.setTool(DocumentStore::Tool::rect);
        h.settle();
        // The undo count is recorded here so the later compare proves that Return pushed no undo
        // step while the rectangle tool was active.
        const int steps = h.store.undoManager().count();
        QTest::keyClick(&h.canvas, Qt::Key_Return);
        QCOMPARE(h.store.tool(), DocumentStore::Tool::rect);
        QVERIFY(!h.canvas.editPath());
        QCOMPARE(h.store.undoManager().count(), steps);
        QTest::keyClick(&h.canvas, Qt::Key_Escape);
        QCOMPARE(h.store.tool(), DocumentStore::Tool::select);
    }

    // A plain arrow moves by 1 and Shift+arrow by 10. The same step size applies to whole layers
    // and to single points.
    void arrowsNudgePointsElseLayers_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<double>("step");
        QTest::newRow("plain") << int(Qt::NoModifier) << 1.0;
        QTest::newRow("Shift") << int(Qt::ShiftModifier) << 10.0;
    }

    // Down first moves the whole square by step, giving the undo text Nudge. Then the square's
    // bottom-right corner is selected in point editing and moved right, giving Nudge Point.
    void arrowsNudgePointsElseLayers()
    {
        QFETCH(int, modifiers);
        QFETCH(double, step);
        Harness h;
        h.open({square(QStringLiteral("A"), QRectF(0, 0, 100, 100))});
        showOneToOne(h);
        h.store.select(h.id(QStringLiteral("A")), false);
        h.settle();
        QTest::keyClick(&h.canvas, Qt::Key_Down, Qt::KeyboardModifiers(modifiers));
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("A"))->frame.topLeft(), QPointF(0, step));
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Nudge"));

        QTest::keyClick(&h.canvas, Qt::Key_Return);
        // The corner moved down with the layer, so it is clicked at (100, 100 + step). Moving it
        // right by step widens the frame, for example to 110 by 100 with Shift.
        h.click(QPointF(100, 100 + step));
        QTest::keyClick(&h.canvas, Qt::Key_Right, Qt::KeyboardModifiers(modifiers));
        h.settle();
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Nudge Point"));
        QCOMPARE(h.layer(QStringLiteral("A"))->frame.size(), QSizeF(100 + step, 100));
    }

    // The selection's frame and handles follow every nudge and its undo at once: the
    // handle a designer grabs next is where the layers now are.
    void handlesFollowANudgeAndItsUndo()
    {
        Harness h;
        h.open({square(QStringLiteral("A"), QRectF(0, 0, 100, 100)), square(QStringLiteral("B"), QRectF(150, 0, 50, 100))});
        showOneToOne(h);
        h.store.selectAll();
        h.settle();
        // The bounds are the union of A (x 0 to 100) and B (x 150 to 200), which gives 0, 0, 200,
        // 100.
        QCOMPARE(h.canvas.selectionBounds(), std::optional<QRectF>(QRectF(0, 0, 200, 100)));
        QTest::keyClick(&h.canvas, Qt::Key_Right, Qt::ShiftModifier);
        h.settle();
        QTest::keyClick(&h.canvas, Qt::Key_Down, Qt::ShiftModifier);
        h.settle();
        // The two Shift nudges move the whole selection 10 right and 10 down.
        QCOMPARE(h.canvas.selectionBounds(), std::optional<QRectF>(QRectF(10, 10, 200, 100)));
        // The squares are drawn where they are now: red where A came to, not where it left.
        const auto red = [&](QPointF page) {
            // The canvas is grabbed fresh on each call. view gives the point in logical pixels, so
            // it is scaled by devicePixelRatio to index the image's physical pixels.
            const QImage shown = h.canvas.grab().toImage();
            const QPoint at = h.view(page) * shown.devicePixelRatio();
            const QColor c = shown.pixelColor(at);
            return c.red() > 200 && c.green() < 60 && c.blue() < 60;
        };
        // After the nudges A spans 10 to 110, so (105, 105) and (60, 60) are inside it and (5, 50)
        // is not.
        QVERIFY(red(QPointF(105, 105)));
        QVERIFY(red(QPointF(60, 60)));
        QVERIFY(!red(QPointF(5, 50)));
        // The bottom-right handle where the layers are now, not where they were.
        h.drag(QPointF(210, 110), QPointF(310, 110));
        h.settle();
        // Dragging the bottom-right handle 100 to the right stretches the 200 wide selection to
        // 300, a factor of 1.5. A keeps its left edge at 10 and grows from 100 to 150 wide.
        QCOMPARE(h.layer(QStringLiteral("A"))->frame, QRectF(10, 10, 150, 100));
        QCOMPARE(h.canvas.selectionBounds(), std::optional<QRectF>(QRectF(10, 10, 300, 100)));
        // Three undos revert the resize and then both nudges.
        for (int i = 0; i < 3; ++i) {
            h.store.undo();
            h.settle();
        }
        QCOMPARE(h.layer(QStringLiteral("A"))->frame, QRectF(0, 0, 100, 100));
        QCOMPARE(h.canvas.selectionBounds(), std::optional<QRectF>(QRectF(0, 0, 200, 100)));
        QVERIFY(red(QPointF(5, 50)));
        QVERIFY(!red(QPointF(105, 105)));
        // This drag starts at the restored handle at (200, 100) and doubles the width to 400. B's
        // left edge goes from 150 to 300 and its width from 50 to 100.
        h.drag(QPointF(200, 100), QPointF(400, 100));
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("B"))->frame, QRectF(300, 0, 100, 100));
    }

    // The box the minimap and Fit show follows every nudge and its undo, for layers of
    // every kind: a turned one, a group, a hidden one and one the nudge leaves alone.
    void contentBoxFollowsNudgesAndTheirUndo()
    {
        Harness h;
        Layer turnedSquare = square(QStringLiteral("T"), QRectF(150, 0, 50, 100));
        turnedSquare.rotation = 30;
        Layer hidden = square(QStringLiteral("H"), QRectF(-400, -400, 20, 20));
        hidden.visible = false;
        Layer locked = square(QStringLiteral("L"), QRectF(450, 300, 40, 40));
        locked.locked = true;
        h.open({square(QStringLiteral("A"), QRectF(0, 0, 100, 100)), turnedSquare,
                framedGroup(QStringLiteral("G"), QRectF(300, 50, 100, 100),
                            {square(QStringLiteral("C"), QRectF(0, 0, 60, 100))}),
                hidden, locked});
        showOneToOne(h);
        // Captured before any nudge. The final compare after all the undos must return to exactly
        // this box.
        const QRectF start = h.canvas.contentBounds();
        QCOMPARE(start, h.store.page()->contentBounds());
        h.store.selectAll();
        h.settle();
        // Compares each edge within 1e-9 rather than exactly, since the turned square's bounds
        // come from floating point sums.
        const auto agrees = [&] {
            const QRectF shown = h.canvas.contentBounds();
            const QRectF measured = h.store.page()->contentBounds();
            return std::abs(shown.left() - measured.left()) < 1e-9 && std::abs(shown.top() - measured.top()) < 1e-9
                && std::abs(shown.right() - measured.right()) < 1e-9
                && std::abs(shown.bottom() - measured.bottom()) < 1e-9;
        };
        // Net movement: two Shift+Left give 20 left, and Right 1 leaves 19 left. Up 1 plus
        // Shift+Up 10 gives 11 up.
        const QList<std::pair<int, Qt::KeyboardModifiers>> keys = {
            {Qt::Key_Left, Qt::ShiftModifier}, {Qt::Key_Left, Qt::ShiftModifier}, {Qt::Key_Up, Qt::NoModifier},
            {Qt::Key_Right, Qt::NoModifier},   {Qt::Key_Up, Qt::ShiftModifier}};
        for (const auto& [key, mods] : keys) {
            QTest::keyClick(&h.canvas, Qt::Key(key), mods);
            h.settle();
            QVERIFY2(agrees(), qPrintable(QStringLiteral("after key %1").arg(key)));
        }
        // Everything but the locked square (right and below the rest) moved 19 left and 11 up.
        QCOMPARE(h.canvas.contentBounds().topLeft(), start.topLeft() - QPointF(19, 11));
        QCOMPARE(h.canvas.contentBounds().bottomRight(), start.bottomRight());
        // One undo per key pressed. After each one the canvas box must still agree with the page's
        // own box.
        for (int i = 0; i < keys.size(); ++i) {
            h.store.undo();
            h.settle();
            QVERIFY(agrees());
        }
        QCOMPARE(h.canvas.contentBounds(), start);
    }

    void ctrlPlusAndMinusZoom()
    {
        Harness h;
        h.open({square(QStringLiteral("A"), QRectF(0, 0, 100, 100))});
        // The scale right after open is the reference. Ctrl+= must reach 1.25 times it and Ctrl+-
        // must come back to it, and both checks poll with waitUntil.
        const double fitted = h.canvas.scale();
        QTest::keyClick(&h.canvas, Qt::Key_Equal, Qt::ControlModifier);
        QVERIFY(tq::test::waitUntil([&] { return std::abs(h.canvas.scale() - fitted * 1.25) < 1e-9; }));
        QTest::keyClick(&h.canvas, Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(tq::test::waitUntil([&] { return std::abs(h.canvas.scale() - fitted) < 1e-9; }));
    }

    void deleteInPixelSelectionNeverDeletesThePicture()
    {
        Harness h;
        Layer picture(LayerKind::makeImage(QStringLiteral("images/1-1.png")));
        picture.name = QStringLiteral("P");
        picture.frame = QRectF(0, 0, 100, 100);
        h.open({picture});
        // Pixel selection is entered through the store. The canvas reports it through
        // pixelSelectID, which the wait below polls for.
        h.store.enterPixelSelect(h.id(QStringLiteral("P")));
        h.settle();
        QVERIFY(tq::test::waitUntil([&] { return h.canvas.pixelSelectID().has_value(); }));
        // The hint names the keys as this desktop writes them.
        QVERIFY(h.store.status().contains(QStringLiteral("Ctrl+C")));
        QVERIFY(!h.store.status().contains(QChar(0x2318)));
        // In pixel selection Backspace must not remove the image layer itself.
        QTest::keyClick(&h.canvas, Qt::Key_Backspace);
        QVERIFY(h.layer(QStringLiteral("P")));
        // Escape leaves pixel selection in the store as well as on the canvas.
        QTest::keyClick(&h.canvas, Qt::Key_Escape);
        QVERIFY(!h.store.pixelSelectID());
    }

    void contextMenuListsLayersAndCommands()
    {
        Harness h;
        Layer locked = square(QStringLiteral("Locked"), QRectF(0, 0, 100, 100));
        locked.locked = true;
        Layer unnamed = square(QString(), QRectF(50, 50, 100, 100));
        Layer skewed = square(QStringLiteral("Skewed"), QRectF(300, 0, 100, 100));
        skewed.skewX = 10;
        Layer picture(LayerKind::makeImage(QStringLiteral("images/1-1.png")));
        picture.name = QStringLiteral("Warped");
        picture.frame = QRectF(300, 300, 100, 100);
        picture.distortion = {{0, 0}, {1, 0.1}, {1, 1}, {0, 1}};
        h.open({locked, unnamed, skewed, picture});
        showOneToOne(h);
        const auto menuAt = [&](QPointF page) {
            // The menu is owned by a unique_ptr, so it is deleted once its titles have been read.
            std::unique_ptr<QMenu> menu(h.canvas.contextMenu(h.canvas.pageToView().map(page)));
            return titles(menu.get());
        };
        // Nothing selected, nothing under the pointer: no menu at all.
        QVERIFY(!h.canvas.contextMenu(h.canvas.pageToView().map(QPointF(250, 250))));

        h.store.setSelection({h.id(QStringLiteral("Locked"))});
        h.settle();
        // Both squares cover (75, 75): the unnamed one is listed as Layer, then Locked follows.
        // Unlock is offered because the selection is locked.
        QCOMPARE(menuAt(QPointF(75, 75)), (QStringList{QStringLiteral("Layers Here"), QStringLiteral("Layer"),
                                                       QStringLiteral("Locked"), QStringLiteral("Unlock"),
                                                       QStringLiteral("Hide"), QStringLiteral("Delete")}));
        {
            // The locked layer carries the lock symbol as an icon, the other none.
            std::unique_ptr<QMenu> menu(h.canvas.contextMenu(h.canvas.pageToView().map(QPointF(75, 75))));
            QHash<QString, bool> iconed;
            for (const QAction* action : menu->actions())
                iconed.insert(action->text().trimmed(), !action->icon().isNull());
            QVERIFY(iconed.value(QStringLiteral("Locked")));
            // The fallback value true makes a missing Layer entry fail this check instead of
            // passing.
            QVERIFY(!iconed.value(QStringLiteral("Layer"), true));
            // Checks that the lock symbol itself renders at 16 px.
            QVERIFY(!Palette::symbol(QStringLiteral("lock.fill"), Qt::black, 16).isNull());
        }
        h.store.setSelection({h.id(QStringLiteral("Locked")), h.id(QStringLiteral("Skewed"))});
        h.settle();
        // At (250, 250) no layer lies under the pointer, so the menu comes only from the
        // selection. A mix of locked and unlocked layers offers Lock.
        QVERIFY(menuAt(QPointF(250, 250)).contains(QStringLiteral("Lock")));

        h.store.setSelection({h.id(QStringLiteral("Skewed"))});
        h.settle();
        // A skewed layer offers Remove Skew, and the image with a distortion offers Flatten
        // Distort.
        QVERIFY(menuAt(QPointF(250, 250)).contains(QStringLiteral("Remove Skew")));
        h.store.setSelection({h.id(QStringLiteral("Warped"))});
        h.settle();
        QVERIFY(menuAt(QPointF(250, 250)).contains(QStringLiteral("Flatten Distort")));

        // A selection that is all hidden offers to show it.
        h.store.toggleLockOrHide(true);
        h.settle();
        QVERIFY(menuAt(QPointF(250, 250)).contains(QStringLiteral("Show")));

        h.store.setTool(DocumentStore::Tool::pen);
        h.settle();
        // With the pen tool active, no menu is built even over a layer.
        QVERIFY(!h.canvas.contextMenu(h.canvas.pageToView().map(QPointF(75, 75))));
    }

    void rightClickOpensTheMenuAndItsItemsAct()
    {
        Harness h;
        h.open({square(QStringLiteral("A"), QRectF(0, 0, 100, 100))});
        showOneToOne(h);
        h.store.select(h.id(QStringLiteral("A")), false);
        h.settle();
        // A real context-menu event goes through the widget's normal handler. The menu is then
        // found among the canvas's children by the object name canvasMenu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, h.view(QPointF(50, 50)), h.canvas.mapToGlobal(h.view(QPointF(50, 50))));
        QCoreApplication::sendEvent(&h.canvas, &event);
        QMenu* menu = h.canvas.findChild<QMenu*>(QStringLiteral("canvasMenu"));
        QVERIFY(menu);
        QVERIFY(tq::test::waitUntil([&] { return menu->isVisible(); }));
        QAction* lock = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("Lock"))
                lock = action;
        }
        QVERIFY(lock);
        // The Lock action is triggered directly instead of being clicked, and then the menu is
        // closed.
        lock->trigger();
        menu->close();
        QVERIFY(h.layer(QStringLiteral("A"))->locked);
    }

    void resizeCursorFollowsTheLayersTurn()
    {
        Harness h;
        Layer turned = square(QStringLiteral("A"), QRectF(0, 0, 100, 100));
        turned.rotation = 30;
        h.open({turned});
        h.store.select(h.id(QStringLiteral("A")), false);
        h.settle();
        // With the layer turned 30, the east handle's angle reads -30.
        QCOMPARE(h.canvas.handleAngle(PageCanvas::Handle::e), -30.0);
        QCOMPARE(h.canvas.rotateAngle(PageCanvas::Handle::se), 15.0);
        const QRectF bounds = *h.canvas.selectionBounds();
        h.canvas.updateCursor(PageCanvas::handlePoint(PageCanvas::Handle::e, bounds));
        // Equal cache keys mean the cursor's pixmap shares its data with the one
        // HandleCursors::resize(-30) returns.
        QCOMPARE(h.canvas.cursor().pixmap().cacheKey(), HandleCursors::resize(-30).pixmap().cacheKey());
    }
};

TQ_TEST_MAIN(TestCanvasKeys)
#include "tst_canvaskeys.moc"
