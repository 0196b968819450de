/*
 * Tests how DocumentStore places new layers and carries out the canvas gestures: drag, nudge,
 * resize, rotate and delete. Each test opens a store on fixture pages, either pages(n) or
 * onepage::open with a layer list, sets a selection, and runs a begin/end pair or a single call.
 * It then checks frames, parents, page positions read through LayerGeometry::pageTransform, the
 * selection, and the undo stack's count and text. An end call with no begin before it, one after a
 * page switch, or a second end for the same begin must record nothing. Locked layers, and layers
 * inside locked groups, must not move. Some tests also bound the cost: how many id indexes
 * LayerList builds, and that history dropped from the undo stack is freed on a worker pool.
 */
#include "core/boolean/LayerGeometry.h"
#include "core/geometry/PageSpace.h"
#include "document/DocumentStore.h"
#include "tests/document/OnePage.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include "core/Workers.h"

#include <QRegularExpression>
#include <QSemaphore>
#include <QThreadPool>
#include <QUndoStack>

#include <memory>

using namespace storefixtures;
using namespace onepage;

namespace {

// Boards "A" at (0, 0) and "B" at (200, 0), 100 × 100 each; "a1" and "a2" in A, "b1" in B.
QList<Layer> twoBoards()
{
    Layer a = group(QStringLiteral("A"), {rect(QStringLiteral("a1"), QRectF(10, 10, 10, 10)),
                                          rect(QStringLiteral("a2"), QRectF(40, 40, 10, 10))}, true);
    Layer b = group(QStringLiteral("B"), {rect(QStringLiteral("b1"), QRectF(10, 10, 10, 10))}, true);
    // B is moved 200 to the right, so b1, at (10, 10) inside it, sits at page (210, 10).
    b.frame.moveLeft(200);
    return {a, b};
}

// Lists a parent's children in page order; nullopt asks for the top-level layers.
QStringList childIDs(const DocumentStore& store, const std::optional<QString>& parent)
{
    QStringList ids;
    for (const Layer& child : store.page()->children(parent))
        ids << child.id;
    return ids;
}

QPointF onPage(const DocumentStore& store, const QString& id)
{
    // Maps the layer's own origin through every ancestor's transform, rotation included, giving
    // where the page shows it.
    return LayerGeometry::pageTransform(*store.page(), id).map(QPointF(0, 0));
}

// Positions that pass through a rotation carry rounding error, so they are compared within 1e-6.
bool near(QPointF a, QPointF b) { return QLineF(a, b).length() < 1e-6; }

// Runs one of the gestures of the lock tests' table on the selection; a drag starts at `dragged`.
void runGesture(DocumentStore& store, const QString& gesture, const QString& dragged)
{
    // Any name not matched below falls through to deleting the unlocked selection, which the
    // tables call "delete".
    if (gesture == QLatin1String("drag")) {
        store.beginDrag(dragged);
        store.endDrag(QSizeF(5, 5));
    } else if (gesture == QLatin1String("nudge")) {
        store.nudge(5, 5);
    } else if (gesture == QLatin1String("resize")) {
        store.beginResize();
        store.endResize(QSizeF(2, 2), QPointF(0, 0));
    } else if (gesture == QLatin1String("rotate")) {
        store.beginRotate();
        // The rotation pivot (15, 5) lies inside neither test layer's untouched frame.
        store.endRotate(45, QPointF(15, 5));
    } else {
        store.deleteUnlockedSelection();
    }
}

} // namespace

// Placing layers and the canvas gestures: drag, nudge, resize, rotate, Delete.
class TestGestures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placeShape_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QString>("undoName");
        QTest::addColumn<bool>("sized");
        QTest::addColumn<bool>("textEdit");
        // The up-left row has a negative size and must be normalised to the same 30 × 40 box. The
        // narrow row's width of 1.5 is not kept as given. A text click has an empty box.
        QTest::newRow("rect") << int(DocumentStore::Tool::rect) << QRectF(10, 20, 30, 40) << "Insert Rectangle" << true << false;
        QTest::newRow("oval dragged up-left") << int(DocumentStore::Tool::oval) << QRectF(40, 60, -30, -40) << "Insert Oval" << true << false;
        QTest::newRow("narrow box") << int(DocumentStore::Tool::rect) << QRectF(10, 20, 1.5, 40) << "Insert Rectangle" << false << false;
        QTest::newRow("text click") << int(DocumentStore::Tool::text) << QRectF(10, 20, 0, 0) << "Insert Text" << false << true;
    }

    void placeShape()
    {
        QFETCH(int, tool);
        QFETCH(QRectF, box);
        QFETCH(QString, undoName);
        QFETCH(bool, sized);
        QFETCH(bool, textEdit);
        DocumentStore store;
        store.adopt(pages(1), {});
        store.setTool(DocumentStore::Tool(tool));
        // placeShape returns the new layer's id, or nullopt when nothing could be placed.
        const std::optional<QString> id = store.placeShape(DocumentStore::Tool(tool), box);
        QVERIFY(id);
        const Layer placed = layer(store, *id);
        // Every row expects the corner (10, 20): for the up-left box that is (40, 60) plus (−30,
        // −40).
        QCOMPARE(placed.frame.topLeft(), QPointF(10, 20));
        if (sized)
            QCOMPARE(placed.frame.size(), QSizeF(30, 40));
        else
            QVERIFY(placed.frame.width() >= 2 && placed.frame.height() >= 2);
        QCOMPARE(placed.kind.isText(), DocumentStore::Tool(tool) == DocumentStore::Tool::text);
        QCOMPARE(store.selection(), QSet<QString>{*id});
        // Only the text tool asks for a text edit of the new layer.
        QCOMPARE(store.pendingTextEdit(), textEdit ? id : std::nullopt);
        // After placing, the tool always goes back to select.
        QCOMPARE(store.tool(), DocumentStore::Tool::select);
        QCOMPARE(store.undoManager().count(), 1);
        QCOMPARE(store.undoManager().undoText(), undoName);
    }

    void placeShapeWithoutPageStillReturnsToSelect()
    {
        DocumentStore store;
        store.setTool(DocumentStore::Tool::oval);
        // With no document adopted there is no page, so placeShape fails, yet it still resets the
        // tool.
        QVERIFY(!store.placeShape(DocumentStore::Tool::oval, QRectF(0, 0, 10, 10)));
        QCOMPARE(store.tool(), DocumentStore::Tool::select);
    }

    void insertKeepsTheTool()
    {
        DocumentStore store;
        store.adopt(pages(1), {});
        store.setTool(DocumentStore::Tool::pen);
        // insert takes a kind name and the undo text, and leaves the current tool as it was.
        store.insert(QStringLiteral("star"), QStringLiteral("Insert Star"));
        QCOMPARE(store.selection().size(), 1);
        QVERIFY(layer(store, *store.selectedLayerID()).autoShape != AutoShape());
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Insert Star"));
        QCOMPARE(store.tool(), DocumentStore::Tool::pen);
    }

    // A new artboard goes to the next board slot beside the boards already there; other
    // new layers land in the middle of what is shown (the content until the canvas
    // reports its visible area), never at the origin over the drawing.
    void insertLandsBesideOrInView_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<QRectF>("frame");
        // Board B ends at x 300, and the expected new artboard starts 40 further on at 340,
        // whatever area is shown.
        QTest::newRow("artboard beside the boards") << "artboard" << QRectF() << QRectF(340, 0, 800, 600);
        QTest::newRow("artboard beside, whatever is shown") << "artboard" << QRectF(2000, 2000, 500, 500)
                                                           << QRectF(340, 0, 800, 600);
        // With no visible area reported, the star is centred on the content, which spans 0–300 ×
        // 0–100: the centre (150, 50) minus half of 100 × 100 gives (100, 0).
        QTest::newRow("star in the content") << "star" << QRectF() << QRectF(100, 0, 100, 100);
        // The visible area's centre is (1200, 2150), so a 100 × 100 polygon centred on it starts
        // at (1150, 2100).
        QTest::newRow("polygon in the visible area") << "polygon" << QRectF(1000, 2000, 400, 300)
                                                     << QRectF(1150, 2100, 100, 100);
    }

    void insertLandsBesideOrInView()
    {
        QFETCH(QString, kind);
        QFETCH(QRectF, visible);
        QFETCH(QRectF, frame);
        DocumentStore store;
        onepage::open(store, twoBoards());
        store.setVisibleArea(visible);
        store.insert(kind, QStringLiteral("Insert"));
        QVERIFY(store.selectedLayerID());
        const QString id = *store.selectedLayerID();
        const Layer added = layer(store, id);
        // Compares the new layer's page position together with its size against the expected page
        // rectangle.
        QCOMPARE(QRectF(onPage(store, id), added.frame.size()), frame);
        QCOMPARE(added.isArtboard, kind == QLatin1String("artboard"));
    }

    void insertOnAnEmptyPageGoesToTheOrigin()
    {
        DocumentStore store;
        onepage::open(store, {});
        store.insert(QStringLiteral("artboard"), QStringLiteral("Insert Artboard"));
        // On an empty page there are no boards to sit beside, so the artboard goes to the origin
        // at 800 × 600.
        QCOMPARE(layer(store, *store.selectedLayerID()).frame, QRectF(0, 0, 800, 600));
    }

    void dragBetweenBoards_data()
    {
        QTest::addColumn<QSizeF>("offset");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QPointF>("pageOrigin");
        // a1 starts at page (10, 10). Offset (200, 0) lands it in B at (210, 10), and offset (0,
        // 300) lands it below both boards, so it moves to the top level.
        QTest::newRow("onto the other board") << QSizeF(200, 0) << "B" << QPointF(210, 10);
        QTest::newRow("within its board") << QSizeF(20, 5) << "A" << QPointF(30, 15);
        QTest::newRow("onto empty canvas") << QSizeF(0, 300) << "" << QPointF(10, 310);
    }

    void dragBetweenBoards()
    {
        QFETCH(QSizeF, offset);
        QFETCH(QString, parent);
        QFETCH(QPointF, pageOrigin);
        DocumentStore store;
        open(store, twoBoards());
        store.setSelection(ids({"a1"}));
        store.beginDrag(QStringLiteral("a1"));
        store.endDrag(offset);
        // value_or(NaN) makes a missing layer fail the comparison, because NaN equals nothing.
        QCOMPARE(store.page()->absoluteOrigin(QStringLiteral("a1")).value_or(QPointF(qQNaN(), 0)), pageOrigin);
        const std::optional<QString> into = parent.isEmpty() ? std::nullopt : std::optional<QString>(parent);
        QCOMPARE(store.page()->parentOf(QStringLiteral("a1")), into);
        // Staying in A keeps a1 before a2; moving into another parent makes a1 that parent's last
        // child.
        if (parent == QLatin1String("A"))
            QCOMPARE(childIDs(store, into), (QStringList{QStringLiteral("a1"), QStringLiteral("a2")}));
        else
            QCOMPARE(childIDs(store, into).last(), QStringLiteral("a1"));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Move"));
        QCOMPARE(store.selection(), ids({"a1"}));
        store.undo();
        // Undo puts a1 back into A in its first place.
        QCOMPARE(childIDs(store, QStringLiteral("A")), (QStringList{QStringLiteral("a1"), QStringLiteral("a2")}));
    }

    // A drag of many layers at once sorts each into the board under its centre, the
    // frontmost of overlapping boards, or onto the page; every one keeps its place.
    void aDragOfManySortsEachIntoTheBoardUnderIt()
    {
        QList<Layer> layers = twoBoards();
        // Board C is added after A and starts at x 50, so it overlaps A's right half and is listed
        // in front of it.
        Layer c = group(QStringLiteral("C"), {}, true);
        c.frame.moveLeft(50);
        layers << c;
        QSet<QString> selected = ids({"a1"});
        for (int i = 0; i < 10; ++i) {
            // p0 to p9 are 10 wide and 30 apart. After the move by 1, their centres fall at 6, 36,
            // 66 … 276.
            layers << rect(QStringLiteral("p%1").arg(i), QRectF(i * 30, 50, 10, 10));
            selected.insert(QStringLiteral("p%1").arg(i));
        }
        DocumentStore store;
        open(store, layers);
        store.setSelection(selected);
        store.beginDrag(QStringLiteral("p0"));
        // Only p0 is pressed, but it is selected, so the whole selection moves, a1 included.
        store.endDrag(QSizeF(1, 0));
        // Centres 6 and 36 lie only in A. Centres 66, 96 and 126 lie in C, and 66 and 96 also in
        // A, where the frontmost board C wins. Centres 156 and 186 lie in no board. The last three
        // lie in B.
        const QStringList parents{"A", "A", "C", "C", "C", "", "", "B", "B", "B"};
        for (int i = 0; i < 10; ++i) {
            const QString id = QStringLiteral("p%1").arg(i);
            const std::optional<QString> into =
                parents[i].isEmpty() ? std::nullopt : std::optional<QString>(parents[i]);
            QVERIFY2(store.page()->parentOf(id) == into, qPrintable(id));
            // Page positions are exactly the start plus one, wherever each layer ends up.
            QCOMPARE(store.page()->absoluteOrigin(id).value_or(QPointF(qQNaN(), 0)), QPointF(i * 30 + 1, 50));
        }
        QCOMPARE(store.page()->parentOf(QStringLiteral("a1")), std::optional<QString>(QStringLiteral("A")));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Move"));
    }

    void dragMovesThePressedLayerOrTheSelection_data()
    {
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<QSet<QString>>("moved");
        // Pressing a selected layer moves the whole selection. Pressing an unselected one moves
        // only that layer, and the selection stays as it was.
        QTest::newRow("pressed in the selection") << "a1" << ids({"a1", "a2"});
        QTest::newRow("pressed outside it") << "b1" << ids({"b1"});
    }

    void dragMovesThePressedLayerOrTheSelection()
    {
        QFETCH(QString, pressed);
        QFETCH(QSet<QString>, moved);
        DocumentStore store;
        open(store, twoBoards());
        store.setSelection(ids({"a1", "a2"}));
        store.beginDrag(pressed);
        store.endDrag(QSizeF(3, 4));
        for (const QString& id : {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1")}) {
            // The shift is read in each layer's own board space, against the frame the fixture
            // built.
            const QPointF shift = layer(store, id).frame.topLeft() - twoBoardsOrigin(id);
            QCOMPARE(shift, moved.contains(id) ? QPointF(3, 4) : QPointF(0, 0));
        }
        QCOMPARE(store.selection(), ids({"a1", "a2"}));
    }

    void dragThatDoesNothing_data()
    {
        QTest::addColumn<QString>("how");
        // The rows are: a zero offset, an end with no begin, a page switch between begin and end,
        // and a second end after one full drag.
        QTest::newRow("zero offset") << "zero";
        QTest::newRow("no begin") << "nobegin";
        QTest::newRow("page switched") << "page";
        QTest::newRow("second end of one begin") << "twice";
    }

    void dragThatDoesNothing()
    {
        QFETCH(QString, how);
        DocumentStore store;
        store.adopt(pages(2), {});
        store.setSelection(ids({"P0-a"}));
        if (how != QLatin1String("nobegin"))
            store.beginDrag(QStringLiteral("P0-a"));
        if (how == QLatin1String("page"))
            store.setPageIndex(1);
        if (how == QLatin1String("twice"))
            store.endDrag(QSizeF(5, 0));
        // The step count is taken just before the last endDrag, so the "twice" row checks only
        // that second end.
        const int steps = store.undoManager().count();
        store.endDrag(how == QLatin1String("zero") ? QSizeF(0, 0) : QSizeF(5, 0));
        QCOMPARE(store.undoManager().count(), steps);
        store.setPageIndex(0);
        // In the "twice" row the first end really moved the layer, so its position and dirty flag
        // are not checked.
        if (how != QLatin1String("twice")) {
            QCOMPARE(x(store, QStringLiteral("P0-a")), 0.0);
            QVERIFY(!store.isDirty());
        }
    }

    void dragKeepsLayersInTheirDraggedGroup()
    {
        // G sits at (10, 10) and inner at G's own origin, so inner is at page (10, 10).
        Layer box = group(QStringLiteral("G"), {rect(QStringLiteral("inner"), QRectF(0, 0, 10, 10))});
        box.frame = QRectF(10, 10, 10, 10);
        Layer board = group(QStringLiteral("B"), {}, true);
        board.frame.moveLeft(200);
        DocumentStore store;
        open(store, {box, board});
        store.setSelection(ids({"G", "inner"}));
        store.beginDrag(QStringLiteral("inner"));
        // With both G and inner selected, G moves as a whole into B, and inner stays inside G.
        store.endDrag(QSizeF(200, 0));
        // Ancestors are listed outermost first: B, then G.
        QCOMPARE(store.page()->ancestors(QStringLiteral("inner")), (QStringList{QStringLiteral("B"), QStringLiteral("G")}));
        QCOMPARE(store.page()->absoluteOrigin(QStringLiteral("inner")).value_or(QPointF(qQNaN(), 0)), QPointF(210, 10));
    }

    // Layers at different depths move together, each in its own parent's space; what the
    // drop leaves alone stays exactly as it was, and undo and redo give back both states.
    void dropMovesNestedAndTopLevelLayersByTheDelta()
    {
        Layer turned = group(QStringLiteral("G"), {rect(QStringLiteral("in"), QRectF(10, 0, 10, 10)),
                                                  rect(QStringLiteral("stay"), QRectF(0, 0, 5, 5))});
        // G is turned 90°, so a page delta is not the same vector in G's space. This shows each
        // layer is moved in its own parent's space.
        turned.rotation = 90;
        turned.frame = QRectF(50, 50, 40, 20);
        Layer other = group(QStringLiteral("H"), {rect(QStringLiteral("h1"), QRectF(0, 0, 8, 8))});
        other.frame = QRectF(300, 300, 8, 8);
        DocumentStore store;
        open(store, {rect(QStringLiteral("top"), QRectF(0, 0, 10, 10)), turned, other});
        // A copy of the page before the drop, used to measure the shifts and to compare after
        // undo.
        const Page before = *store.page();
        const QPointF delta(7, -3);
        store.setSelection(ids({"in", "top"}));
        store.beginDrag(QStringLiteral("top"));
        store.endDrag(QSizeF(delta.x(), delta.y()));
        for (const char* id : {"in", "top"})
            QVERIFY2(near(onPage(store, QLatin1String(id)) - LayerGeometry::pageTransform(before, QLatin1String(id)).map(QPointF()), delta), id);
        // An unselected sibling, G itself and the other group must keep frames that compare equal,
        // so G must not fit itself again.
        for (const char* id : {"stay", "G", "H", "h1"})
            QVERIFY2(store.page()->find(QLatin1String(id))->frame == before.find(QLatin1String(id))->frame, id);
        QCOMPARE(store.page()->parentOf(QStringLiteral("in")), std::optional<QString>(QStringLiteral("G")));
        const Page after = *store.page();
        store.undoManager().undo();
        // Undo and redo are compared as whole layer lists, not only as positions.
        QVERIFY(store.page()->layers == before.layers);
        store.undoManager().redo();
        QVERIFY(store.page()->layers == after.layers);
    }

    // A large move the history drops (a new edit after its undo) is taken apart off the
    // main thread: the edit that drops it does not wait for that.
    void aDroppedLargeMoveIsFreedOffTheMainThread()
    {
        QList<Layer> layers;
        for (int i = 0; i < 400; ++i)
            layers << rect(QStringLiteral("r%1").arg(i), QRectF(i, 0, 10, 10));
        DocumentStore store;
        open(store, layers);
        QSet<QString> all;
        for (const Layer& layer : layers)
            all.insert(layer.id);
        store.setSelection(all);
        store.beginDrag(QStringLiteral("r0"));
        store.endDrag(QSizeF(5, 0));
        // After the undo only the undone step holds the moved layers.
        std::weak_ptr<const Layer> moved = store.page()->layers.shared(0);
        store.undoManager().undo();
        QCOMPARE(store.page()->find(QStringLiteral("r0"))->frame.x(), 0.0);
        // Once undone, the move's redo side is the only owner left, so the layer is still alive.
        QVERIFY(!moved.expired());

        // The pool's one thread is held, so what is handed to it waits.
        QThreadPool& released = Workers::pool(Workers::Pool::releasedHistory);
        QSemaphore hold;
        QSemaphore started;
        // The task blocks the pool's thread until hold is released. Waiting on started makes sure
        // it already runs before the nudge.
        released.start([&] {
            started.release();
            hold.acquire();
        });
        started.acquire();
        // A new step clears the redo side, which drops the move. Its layers must outlive this call
        // while the pool is blocked, so they are freed on the pool and not here.
        store.nudge(1, 0);
        QVERIFY(!store.undoManager().canRedo());
        QVERIFY2(!moved.expired(), "the dropped step was taken apart on the main thread");
        hold.release();
        released.waitForDone();
        // After waitForDone the queued release has run, and the last owner is gone.
        QVERIFY(moved.expired());
    }

    // Presses of a held arrow move what each finds then: a layer locked, a group made and
    // locked, an undo or a narrower selection between two nudges is taken into account.
    void nudgeAfterAChangeMovesWhatItFinds_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<QList<int>>("moves"); // units each of r0 to r4 moved in all
        // The rows, in order: nothing changes; r1 gets locked; r0 and r1 are grouped and the group
        // locked; the first nudge is undone; r4 leaves the selection.
        QTest::newRow("nothing") << "nothing" << QList<int>{2, 2, 2, 2, 2};
        QTest::newRow("one locked") << "lock" << QList<int>{2, 1, 2, 2, 2};
        QTest::newRow("two grouped, the group locked") << "group" << QList<int>{1, 1, 2, 2, 2};
        QTest::newRow("undone") << "undo" << QList<int>{1, 1, 1, 1, 1};
        QTest::newRow("one let go") << "narrow" << QList<int>{2, 2, 2, 2, 1};
    }

    void nudgeAfterAChangeMovesWhatItFinds()
    {
        QFETCH(QString, between);
        QFETCH(QList<int>, moves);
        QList<Layer> made;
        QSet<QString> all;
        for (int i = 0; i < 5; ++i) {
            made.append(rect(QStringLiteral("r%1").arg(i), QRectF(i * 20, 0, 10, 10)));
            all.insert(made.last().id);
        }
        DocumentStore store;
        open(store, made);
        store.setSelection(all);
        // This first nudge moves all five by 1, before any change.
        store.nudge(1, 0);
        if (between == QLatin1String("lock")) {
            store.setSelection(ids({"r1"}));
            store.toggleLock();
        } else if (between == QLatin1String("group")) {
            store.setSelection(ids({"r0", "r1"}));
            store.groupSelection();
            store.toggleLock();
        } else if (between == QLatin1String("undo")) {
            store.undo();
        } else if (between == QLatin1String("narrow")) {
            // Only the "narrow" row shrinks the set that is selected again below, so r4 moves only
            // once.
            all.remove(QStringLiteral("r4"));
        }
        // The same ids as before, in a set of their own.
        store.setSelection(QSet<QString>(all.begin(), all.end()));
        store.nudge(1, 0);
        for (int i = 0; i < 5; ++i) {
            const QString id = QStringLiteral("r%1").arg(i);
            // The page position goes through the new group in the "group" row, so a locked group's
            // children show as moved only once.
            QCOMPARE(onPage(store, id).x(), i * 20.0 + moves.at(i));
        }
    }

    // Twenty nudges of a selection (top-level layers, one in a turned group, one locked)
    // and their twenty undos give back the page exactly, each nudge its own step.
    void twentyNudgesUndoneGiveThePageBack()
    {
        // Turned 30°, so nudges of "in" pass through a rotation and its rounding.
        Layer turned = group(QStringLiteral("G"), {rect(QStringLiteral("in"), QRectF(10, 0, 10, 10))});
        turned.rotation = 30;
        turned.frame = QRectF(50, 50, 40, 20);
        QList<Layer> made{turned};
        for (int i = 0; i < 6; ++i)
            made.append(rect(QStringLiteral("r%1").arg(i), QRectF(i * 20.3, 7.1, 10, 10)));
        // made[0] is G, so made[4] is r3.
        made[4].locked = true; // r3
        DocumentStore store;
        open(store, made);
        const Page original = *store.page();
        store.setSelection(ids({"in", "r0", "r1", "r2", "r3", "r4", "r5"}));
        for (int i = 0; i < 20; ++i)
            store.nudge(i % 3 == 0 ? 10 : 1, i % 4 == 0 ? -1 : 0);
        // The locked r3 is selected but never moves.
        QCOMPARE(onPage(store, QStringLiteral("r3")), QPointF(3 * 20.3, 7.1));
        // Shows the nudges really moved the free layers, so the undos below have something to give
        // back.
        QVERIFY(!near(onPage(store, QStringLiteral("r0")), QPointF(0, 7.1)));
        for (int i = 0; i < 20; ++i) {
            QVERIFY(store.undoManager().canUndo());
            store.undo();
        }
        // Checks both value equality and the content signature against the original page.
        QVERIFY(*store.page() == original);
        QCOMPARE(store.page()->contentSignature(), original.contentSignature());
    }

    void nudgeInARotatedGroupFollowsTheKey_data()
    {
        QTest::addColumn<QPointF>("key");
        QTest::newRow("right") << QPointF(1, 0);
        QTest::newRow("down by ten") << QPointF(0, 10);
    }

    void nudgeInARotatedGroupFollowsTheKey()
    {
        QFETCH(QPointF, key);
        Layer turned = group(QStringLiteral("G"), {rect(QStringLiteral("in"), QRectF(10, 0, 10, 10))});
        // At 90° a page step to the right is a different axis inside G. The move is checked in
        // page space, so the key's direction must hold on screen.
        turned.rotation = 90;
        turned.frame = QRectF(50, 50, 40, 20);
        DocumentStore store;
        open(store, {turned});
        store.setSelection(ids({"in"}));
        const QPointF before = onPage(store, QStringLiteral("in"));
        store.nudge(key.x(), key.y());
        QVERIFY(near(onPage(store, QStringLiteral("in")) - before, key));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Nudge"));
        QCOMPARE(store.page()->parentOf(QStringLiteral("in")), std::optional<QString>(QStringLiteral("G")));
    }

    // A nudge or a drop that carries layers past the coordinate bound gets them clamped,
    // also when the page was found sound before and most of the moved layers stay within
    // it; undo puts back exactly where they were.
    void movePastTheBoundIsRepaired_data()
    {
        QTest::addColumn<int>("layers");
        // The columns are the layer count and how many of those layers start at the edge.
        QTest::addColumn<int>("leaving");
        QTest::addColumn<bool>("drag");
        for (const bool drag : {false, true}) {
            const char* how = drag ? "drag: " : "nudge: ";
            QTest::addRow("%sone of a hundred", how) << 100 << 1 << drag;
            QTest::addRow("%shalf of a hundred", how) << 100 << 50 << drag;
            QTest::addRow("%sthe only one", how) << 1 << 1 << drag;
        }
    }

    void movePastTheBoundIsRepaired()
    {
        QFETCH(int, layers);
        QFETCH(int, leaving);
        QFETCH(bool, drag);
        // Half a unit inside the bound, so a move of 1 carries a layer past it.
        const double edge = Page::maxCoordinate - 0.5;
        QList<Layer> made;
        for (int i = 0; i < layers; ++i)
            made.append(rect(QStringLiteral("r%1").arg(i), QRectF(i % (layers / leaving) == 0 ? edge : 10.0 * i, 0, 10, 10)));
        DocumentStore store;
        open(store, made);
        store.selectAll();
        // Found sound by a first change of every layer.
        store.nudge(0, 1);
        QVERIFY(store.status().isEmpty() || !store.status().startsWith(QStringLiteral("Repaired")));
        // r0 always starts at the edge, since 0 is a multiple of every step, so the repair log
        // names it first.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Repaired unusable geometry on: r0")));
        if (drag) {
            store.beginDrag(made.constFirst().id);
            store.endDrag(QSizeF(1, 0));
        } else {
            store.nudge(1, 0);
        }
        int clamped = 0;
        for (const Layer& original : std::as_const(made)) {
            const double x = layer(store, original.id).frame.x();
            // Layers at the edge end exactly on maxCoordinate instead of at edge + 1; the others
            // move by 1.
            if (original.frame.x() == edge) {
                QCOMPARE(x, Page::maxCoordinate);
                ++clamped;
            } else {
                QCOMPARE(x, original.frame.x() + 1);
            }
        }
        QCOMPARE(clamped, leaving);
        QVERIFY2(store.status().startsWith(QStringLiteral("Repaired")), qPrintable(store.status()));
        // Undo gives back the state after the first nudge: the original corner plus (0, 1).
        store.undo();
        for (const Layer& original : std::as_const(made))
            QCOMPARE(layer(store, original.id).frame.topLeft(), original.frame.topLeft() + QPointF(0, 1));
        // A later nudge of the repaired page starts from the undone values.
        store.redo();
        // After redo the clamped layers sit on maxCoordinate, so −1 takes them to maxCoordinate −
        // 1. The others return to their first x.
        store.nudge(-1, 0);
        for (const Layer& original : std::as_const(made)) {
            const double x = layer(store, original.id).frame.x();
            QCOMPARE(x, original.frame.x() == edge ? Page::maxCoordinate - 1 : original.frame.x());
        }
    }

    // Undo and redo of a nudge select the layers it moved: the whole selection when it
    // moved every selected layer, else only those it moved.
    void undoOfANudgeSelectsWhatMoved_data()
    {
        QTest::addColumn<bool>("withLocked");
        QTest::addColumn<bool>("reselect");
        // The rows vary whether a locked layer is in the nudged selection and whether another
        // selection is made before undo.
        QTest::newRow("all moved") << false << false;
        QTest::newRow("all moved, another selection before undo") << false << true;
        QTest::newRow("a locked layer selected") << true << false;
        QTest::newRow("a locked layer selected, another selection before undo") << true << true;
    }

    void undoOfANudgeSelectsWhatMoved()
    {
        QFETCH(bool, withLocked);
        QFETCH(bool, reselect);
        Layer locked = rect(QStringLiteral("locked"), QRectF(0, 0, 10, 10));
        locked.locked = true;
        DocumentStore store;
        open(store, {locked, rect(QStringLiteral("a"), QRectF(20, 0, 10, 10)), rect(QStringLiteral("b"), QRectF(40, 0, 10, 10)),
                     rect(QStringLiteral("c"), QRectF(60, 0, 10, 10))});
        // A selected locked layer is part of the selection but cannot be moved by the nudge.
        const QSet<QString> chosen = withLocked ? ids({"locked", "a", "c"}) : ids({"a", "c"});
        store.setSelection(chosen);
        store.nudge(3, 0);
        QCOMPARE(store.selection(), chosen);
        if (reselect)
            store.setSelection(ids({"b"}));
        store.undo();
        // The full selection comes back only when the nudge moved every selected layer and nothing
        // was reselected. Otherwise undo selects just a and c, the layers it moved.
        QCOMPARE(store.selection(), (reselect || withLocked) ? ids({"a", "c"}) : chosen);
        QCOMPARE(x(store, QStringLiteral("a")), 20.0);
        QCOMPARE(x(store, QStringLiteral("b")), 40.0);
        store.redo();
        QCOMPARE(store.selection(), (reselect || withLocked) ? ids({"a", "c"}) : chosen);
        // Redo moves c by 3 again, from 60 to 63, and the locked layer stays at 0.
        QCOMPARE(x(store, QStringLiteral("c")), 63.0);
        QCOMPARE(x(store, QStringLiteral("locked")), 0.0);
    }

    void gesturesLeaveLockedLayers_data()
    {
        QTest::addColumn<QString>("gesture");
        // The locked-group test below reuses these rows.
        for (const char* gesture : {"drag", "nudge", "resize", "rotate", "delete"})
            QTest::newRow(gesture) << QString::fromLatin1(gesture);
    }

    void gesturesLeaveLockedLayers()
    {
        QFETCH(QString, gesture);
        Layer locked = rect(QStringLiteral("locked"), QRectF(0, 0, 10, 10));
        locked.locked = true;
        DocumentStore store;
        open(store, {locked, rect(QStringLiteral("free"), QRectF(20, 0, 10, 10))});
        store.setSelection(ids({"locked", "free"}));
        // The drag is started on the locked layer itself.
        runGesture(store, gesture, QStringLiteral("locked"));
        // The whole locked layer, not only its frame, must equal the one built.
        QCOMPARE(layer(store, QStringLiteral("locked")), locked);
        // Each gesture records one step, for the free layer.
        QCOMPARE(store.undoManager().count(), 1);
        const Layer* free = store.page()->find(QStringLiteral("free"));
        // The free layer must be deleted, moved, resized or turned.
        QVERIFY(!free || free->frame != QRectF(20, 0, 10, 10) || free->rotation != 0);
    }

    // A layer inside a locked group is locked with it: selected with a free layer, it
    // stays where the page shows it through every gesture, and so does its group (a
    // moved child would carry its group along when the group fits itself to it again).
    void gesturesLeaveLayersInALockedGroup_data() { gesturesLeaveLockedLayers_data(); }

    void gesturesLeaveLayersInALockedGroup()
    {
        QFETCH(QString, gesture);
        // G is locked and placed away from free, at (200, 0).
        Layer locked = group(QStringLiteral("G"), {rect(QStringLiteral("inner"), QRectF(10, 10, 10, 10))});
        locked.frame = QRectF(200, 0, 100, 100);
        locked.locked = true;
        DocumentStore store;
        open(store, {rect(QStringLiteral("free"), QRectF(20, 0, 10, 10)), locked});
        const Layer before = layer(store, QStringLiteral("G"));
        const QPointF innerOnPage = onPage(store, QStringLiteral("inner"));
        store.setSelection(ids({"inner", "free"}));
        // The drag starts on free, so both selected layers are asked to move.
        runGesture(store, gesture, QStringLiteral("free"));
        QCOMPARE(store.undoManager().count(), 1);
        // The group is compared whole, so a refit to a moved child would also fail.
        QCOMPARE(layer(store, QStringLiteral("G")), before);
        QVERIFY(near(onPage(store, QStringLiteral("inner")), innerOnPage));
        const Layer* free = store.page()->find(QStringLiteral("free"));
        QVERIFY(!free || free->frame != QRectF(20, 0, 10, 10) || free->rotation != 0);
    }

    // A drag of many layers finds them in one walk of the page and of a few by their ids:
    // either way it moves exactly the pressed layers that neither are locked nor lie in a
    // locked group, and undo puts every one back.
    void dragOfManyLayersMovesTheUnlockedOnes_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<QStringList>("moved");
        // r0, r1, r38 and r39 are free, r2 to r37 are locked, and "locked" and group G are locked
        // too.
        const QStringList free = {QStringLiteral("r0"), QStringLiteral("r1"), QStringLiteral("r38"),
                                  QStringLiteral("r39")};
        // In the "none" rows the selection is empty, so only the pressed layer can move. Pressing
        // the locked layer must move nothing and record nothing.
        QTest::newRow("every layer, some locked") << "all" << "r1" << free;
        QTest::newRow("every free layer") << "free" << "r1" << free;
        QTest::newRow("one layer of many") << "none" << "r38" << QStringList{QStringLiteral("r38")};
        QTest::newRow("one locked layer of many") << "none" << "locked" << QStringList();
    }

    void dragOfManyLayersMovesTheUnlockedOnes()
    {
        QFETCH(QString, selected);
        QFETCH(QString, pressed);
        QFETCH(QStringList, moved);
        QList<Layer> layers;
        for (int i = 0; i < 40; ++i)
            layers.append(rect(QStringLiteral("r%1").arg(i), QRectF(i * 20, 0, 10, 10)));
        for (int i = 2; i < 38; ++i)
            layers[i].locked = true;
        Layer locked = rect(QStringLiteral("locked"), QRectF(0, 50, 10, 10));
        locked.locked = true;
        Layer shut = group(QStringLiteral("G"), {rect(QStringLiteral("inner"), QRectF(10, 10, 10, 10))});
        shut.frame = QRectF(0, 100, 50, 50);
        shut.locked = true;
        layers << locked << shut;
        DocumentStore store;
        open(store, layers);
        const Page before = *store.page();
        QSet<QString> chosen;
        if (selected == QLatin1String("all")) {
            for (const Layer& each : layers)
                chosen.insert(each.id);
            // inner lies inside the locked G, so selecting it must not move it.
            chosen.insert(QStringLiteral("inner"));
        } else if (selected == QLatin1String("free")) {
            chosen = ids({"r0", "r1", "r38", "r39"});
        }
        store.setSelection(chosen);
        store.beginDrag(pressed);
        store.endDrag(QSizeF(3, 4));
        // shut's first child is inner, so it is checked as well as the top-level layers.
        for (const Layer& each : layers + QList<Layer>{shut.kind.children.at(0)}) {
            const QPointF shift = onPage(store, each.id) - LayerGeometry::pageTransform(before, each.id).map(QPointF());
            QVERIFY2(near(shift, moved.contains(each.id) ? QPointF(3, 4) : QPointF()), qPrintable(each.id));
        }
        QCOMPARE(store.undoManager().count(), moved.isEmpty() ? 0 : 1);
        if (!moved.isEmpty()) {
            store.undoManager().undo();
            QVERIFY(store.page()->layers == before.layers);
        }
    }

    void lockedAloneIsNotDeletedOnTheCanvasButByTheMenu()
    {
        Layer locked = rect(QStringLiteral("locked"));
        locked.locked = true;
        DocumentStore store;
        open(store, {locked});
        store.setSelection(ids({"locked"}));
        // A selection of only locked layers is left in place, and still selected, by the canvas
        // delete.
        store.deleteUnlockedSelection();
        QVERIFY(store.page()->contains(QStringLiteral("locked")));
        QCOMPARE(store.selection(), ids({"locked"}));
        store.deleteSelection();
        QVERIFY(!store.page()->contains(QStringLiteral("locked")));
        // The menu delete does remove a locked layer, under its own undo name.
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Delete locked"));
    }

    void resizeScalesFromTheRecordedFrames()
    {
        DocumentStore store;
        open(store, {rect(QStringLiteral("r"), QRectF(10, 10, 10, 20))});
        store.setSelection(ids({"r"}));
        store.beginResize();
        // The nudge between begin and end moves r to x 110. endResize still scales the frame
        // recorded at begin about (10, 10): width 10 × 2 and height 20 × 0.5 give (10, 10, 20,
        // 10).
        store.nudge(100, 0);
        store.endResize(QSizeF(2, 0.5), QPointF(10, 10));
        QCOMPARE(layer(store, QStringLiteral("r")).frame, QRectF(10, 10, 20, 10));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Resize"));
    }

    // The side a resize holds still stays exactly where it was (X 270 stays 270, not
    // 269.99999999999994), and so does a side the resize does not scale across, for a
    // layer alone, beside another on the same side, or in a moved group.
    void resizeKeepsTheAnchoredSideExact_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QString>("handle");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("inGroup");
        // Fractional frames, one at negative coordinates, where scaling about an anchor easily
        // leaves rounding error.
        const QList<QRectF> frames{QRectF(270.3, 130.1, 120.7, 80.3), QRectF(33.3, 0.7, 129.1, 71.3),
                                   QRectF(-0.1, -0.2, 100.3, 50.7)};
        for (const QRectF& frame : frames) {
            for (const char* handle : {"e", "s", "se"}) {
                for (const bool inGroup : {false, true}) {
                    const QString name = QStringLiteral("%1,%2 %3%4").arg(frame.x()).arg(frame.y()).arg(QLatin1String(handle))
                                             .arg(inGroup ? QStringLiteral(", in a group") : QString());
                    QTest::newRow(qPrintable(name)) << frame << QString::fromLatin1(handle) << 1.37 << inGroup;
                }
            }
        }
    }

    void resizeKeepsTheAnchoredSideExact()
    {
        QFETCH(QRectF, frame);
        QFETCH(QString, handle);
        QFETCH(double, scale);
        QFETCH(bool, inGroup);
        // The "e" handle scales only x, "s" only y, and "se" both.
        const double sx = handle == QLatin1String("s") ? 1 : scale;
        const double sy = handle == QLatin1String("e") ? 1 : scale;
        // s sits 30.1 below r, sharing its left edge, so both lie on the same anchored side.
        const QRectF other(frame.x(), frame.bottom() + 30.1, 50.3, 20);
        DocumentStore store;
        if (inGroup) {
            // The children are offset by (17.9, 33.3) and the group by the opposite amount, so
            // page positions pass through floating-point sums.
            Layer holder = group(QStringLiteral("G"), {rect(QStringLiteral("r"), frame.translated(17.9, 33.3)),
                                                      rect(QStringLiteral("s"), other.translated(17.9, 33.3))});
            holder.frame = QRectF(-17.9, -33.3, 500, 500);
            open(store, {holder});
        } else {
            open(store, {rect(QStringLiteral("r"), frame), rect(QStringLiteral("s"), other)});
        }
        // In the group only r is selected, so the group's other child does not widen the box.
        store.setSelection(inGroup ? ids({"r"}) : ids({"r", "s"}));
        // The handle's opposite side or corner of the selection's box as the canvas finds
        // it: the shown bounds of the layers on the page.
        QRectF box;
        for (const QString& id : store.selection())
            box = box.united(PageSpace::shownBounds(*store.page(), id));
        // The anchor is the box's left edge, or its centre x for "s", which does not scale x. It
        // is the box's top, or its centre y for "e", which does not scale y.
        const QPointF anchor(handle == QLatin1String("s") ? box.center().x() : box.left(),
                             handle == QLatin1String("e") ? box.center().y() : box.top());
        const QRectF before = layer(store, QStringLiteral("r")).frame;
        store.beginResize();
        store.endResize(QSizeF(sx, sy), anchor);
        const QRectF after = layer(store, QStringLiteral("r")).frame;
        // Exact equality on purpose: a near match such as 269.99999999999994 must fail.
        QVERIFY2(after.x() == before.x(), qPrintable(QString::asprintf("X %.17g became %.17g", before.x(), after.x())));
        // y is compared exactly for "s" and "se", where the anchor lies on the top edge.
        if (handle != QLatin1String("e"))
            QVERIFY2(after.y() == before.y(), qPrintable(QString::asprintf("Y %.17g became %.17g", before.y(), after.y())));
        // Sizes are allowed rounding error, but must be the old size times the factor.
        QVERIFY(std::abs(after.width() - before.width() * sx) < 1e-9);
        QVERIFY(std::abs(after.height() - before.height() * sy) < 1e-9);
        // The neighbour s shares r's left edge and must keep it exactly.
        if (!inGroup)
            QVERIFY(layer(store, QStringLiteral("s")).frame.x() == frame.x());
    }

    void rotateTurnsAboutTheCentre()
    {
        DocumentStore store;
        open(store, {rect(QStringLiteral("r"), QRectF(0, 0, 10, 10))});
        store.setSelection(ids({"r"}));
        store.beginRotate();
        // (5, 5) is r's centre, so a 90° turn leaves the centre where it was.
        store.endRotate(90, QPointF(5, 5));
        QCOMPARE(layer(store, QStringLiteral("r")).rotation, 90.0);
        QCOMPARE(layer(store, QStringLiteral("r")).frame.center(), QPointF(5, 5));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Rotate"));
        store.undo();
        QCOMPARE(layer(store, QStringLiteral("r")).rotation, 0.0);
    }

    // A resize or turn of thousands of layers (top-level ones, ones in a turned group,
    // locked ones) leaves each exactly as the same gesture of that layer alone would, finds
    // each layer once (the page's id index is made a few times, not after every few
    // changes), and its undo gives the page back.
    void gestureOfThousandsChangesEachAsAlone_data()
    {
        QTest::addColumn<bool>("turn");
        QTest::newRow("resize") << false;
        QTest::newRow("rotate") << true;
    }

    void gestureOfThousandsChangesEachAsAlone()
    {
        QFETCH(bool, turn);
        LayerList inside;
        for (int i = 0; i < 300; ++i)
            inside.append(rect(QStringLiteral("G%1").arg(i), QRectF(i % 20 * 7.3, i / 20 * 5.1, 6.1, 4.7)));
        Layer turned = group(QStringLiteral("G"), inside);
        turned.frame = QRectF(40.5, 60.25, 150, 80);
        turned.rotation = 30;
        QList<Layer> layers{turned};
        QSet<QString> selected;
        for (int i = 0; i < 3000; ++i) {
            Layer layer = rect(QStringLiteral("L%1").arg(i), QRectF(i % 50 * 12.7, i / 50 * 11.3, 10.1, 9.3));
            // Every 97th layer is locked and every 7th is already turned by 15°, so the gesture
            // meets mixed starting states.
            layer.locked = i % 97 == 0;
            layer.rotation = i % 7 == 0 ? 15 : 0;
            layers << layer;
            selected.insert(layer.id);
        }
        // Every third child of the turned group is selected too.
        for (int i = 0; i < 300; i += 3)
            selected.insert(QStringLiteral("G%1").arg(i));
        DocumentStore store;
        open(store, layers);
        store.setSelection(selected);
        const Page before = *store.page();
        const QPointF anchor(13.25, 7.5);
        // A build counter taken before the gesture; the gesture may add at most four indexes.
        const quint64 made = LayerList::indexesMade();
        if (turn) {
            store.beginRotate();
            store.endRotate(37.5, anchor);
        } else {
            store.beginResize();
            store.endResize(QSizeF(1.75, 0.625), anchor);
        }
        const quint64 indexes = LayerList::indexesMade() - made;
        QVERIFY2(indexes <= 4, qPrintable(QStringLiteral("%1 indexes made").arg(indexes)));
        QCOMPARE(store.undoManager().count(), 1);
        // Each layer alone, from the page before, as the gesture of that one layer.
        int changed = 0;
        for (const QString& id : std::as_const(selected)) {
            const Layer* was = before.find(id);
            // Applies Page::rotate or Page::scale to a copy of the page for this id alone, with
            // its own old rotation and frame, as a gesture of just that layer would.
            Page alone = before;
            if (!was->locked) {
                if (turn)
                    alone.rotate({id}, anchor, 37.5, {{id, was->rotation}}, {{id, was->frame}});
                else
                    alone.scale({id}, anchor, 1.75, 0.625, {{id, was->frame}});
            }
            QCOMPARE(*store.page()->find(id), *alone.find(id));
            // 31 of the 3000 top-level layers are locked (multiples of 97 up to 2910). With the
            // 100 selected children, 3069 layers change, above the 3000 required.
            changed += *store.page()->find(id) != *was;
        }
        QVERIFY(changed > 3000);
        store.undo();
        // Undo is checked through the content signature of the whole page.
        QCOMPARE(store.page()->contentSignature(), before.contentSignature());
    }

    void neutralResizeOrRotateRegistersNothing_data()
    {
        QTest::addColumn<bool>("resize");
        QTest::newRow("scale 1 × 1") << true;
        QTest::newRow("turn by 0") << false;
    }

    void neutralResizeOrRotateRegistersNothing()
    {
        QFETCH(bool, resize);
        DocumentStore store;
        store.adopt(pages(1), {});
        store.setSelection(ids({"P0-a"}));
        if (resize) {
            store.beginResize();
            store.endResize(QSizeF(1, 1), QPointF(0, 0));
            // The 1 × 1 end used up the begin, so this real scale must register nothing either.
            store.endResize(QSizeF(2, 2), QPointF(0, 0)); // the record was used up
        } else {
            store.beginRotate();
            store.endRotate(0, QPointF(0, 0));
            // Likewise, the turn by 0 used up the begin, so the 30° turn is ignored.
            store.endRotate(30, QPointF(0, 0));
        }
        QCOMPARE(store.undoManager().count(), 0);
        QVERIFY(!store.isDirty());
    }

private:
    // Returns where the fixture placed a board's child in its board, or (0, 0) for an id found in
    // no board.
    static QPointF twoBoardsOrigin(const QString& id)
    {
        for (const Layer& board : twoBoards()) {
            for (const Layer& child : board.children()) {
                if (child.id == id)
                    return child.frame.topLeft();
            }
        }
        return {};
    }
};

TQ_TEST_MAIN(TestGestures)
#include "tst_gestures.moc"
