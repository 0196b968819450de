#include "core/model/SlotPool.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QUndoStack>
#include <QWidget>

using namespace storefixtures;

// Delete, Group and Ungroup of thousands of selected layers, their undo and redo, and a
// held arrow key on them.

namespace {

constexpr int kFlat = 1500;  // top-level rectangles "R<i>"
constexpr int kGroups = 300; // groups "G<i>" of "G<i>-0" ... "G<i>-3", the last a group
                             // holding "G<i>-3-0" and "G<i>-3-1"

// Page "P0": the rectangles (every 50th locked), then the groups (every 25th locked), all
// spread out; page "P1": three rectangles.
Document document()
{
    Page page(QStringLiteral("P0"));
    std::vector<Layer> top;
    for (int i = 0; i < kFlat; ++i) {
        Layer layer = rect(QStringLiteral("R%1").arg(i), QRectF(i % 50 * 12, i / 50 * 12, 10, 10));
        layer.locked = i % 50 == 7;
        top.push_back(layer);
    }
    for (int g = 0; g < kGroups; ++g) {
        const QString id = QStringLiteral("G%1").arg(g);
        const QPointF at(g % 20 * 60, 400 + g / 20 * 60);
        Layer inner = group(id + QStringLiteral("-3"), LayerList{rect(id + QStringLiteral("-3-0"), QRectF(0, 0, 8, 8)),
                                                                  rect(id + QStringLiteral("-3-1"), QRectF(10, 10, 8, 8))});
        inner.frame = QRectF(30, 30, 18, 18);
        Layer outer = group(id, LayerList{rect(id + QStringLiteral("-0"), QRectF(0, 0, 10, 10)),
                                          rect(id + QStringLiteral("-1"), QRectF(20, 0, 10, 10)),
                                          rect(id + QStringLiteral("-2"), QRectF(0, 20, 10, 10)), inner});
        outer.frame = QRectF(at, QSizeF(48, 48));
        outer.locked = g % 25 == 3;
        top.push_back(outer);
    }
    page.layers = LayerList(std::move(top));
    Document made;
    made.pages.append(page);
    made.pages.append(pages(2).pages.at(1));
    return made;
}

QStringList numbered(const QString& format, int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(format.arg(i));
    return ids;
}

QSet<QString> setOf(const QStringList& ids) { return QSet<QString>(ids.cbegin(), ids.cend()); }

// The ids of the layers the page holds, anywhere in its tree.
QSet<QString> idsOn(const Page& page)
{
    QSet<QString> ids;
    for (const Layer& layer : page.layersInOrder())
        ids.insert(layer.id);
    return ids;
}

// The selections the tests use, by name.
QStringList chosen(const QString& name)
{
    if (name == QLatin1String("everything")) {
        QStringList all = numbered(QStringLiteral("R%1"), kFlat) + numbered(QStringLiteral("G%1"), kGroups);
        return all;
    }
    if (name == QLatin1String("a child of each group"))
        return numbered(QStringLiteral("G%1-0"), kGroups);
    if (name == QLatin1String("groups and what they hold"))
        return numbered(QStringLiteral("G%1"), kGroups) + numbered(QStringLiteral("G%1-1"), kGroups)
            + numbered(QStringLiteral("G%1-3-0"), kGroups);
    if (name == QLatin1String("spread over every list")) {
        QStringList ids;
        for (int i = 0; i < kFlat; i += 7)
            ids.append(QStringLiteral("R%1").arg(i));
        for (int g = 0; g < kGroups; g += 3)
            ids << QStringLiteral("G%1-2").arg(g) << QStringLiteral("G%1-3-1").arg(g);
        return ids;
    }
    return {};
}

// Few id indexes for a change of thousands of layers: one per change would mean a walk
// of the whole page per layer.
constexpr quint64 kFewIndexes = 8;

} // namespace

class TestLargeSelection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deleteAndItsUndoGiveTheDocumentBack_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("withGone"); // and the id of a layer no longer on the page
        QTest::newRow("everything") << QStringLiteral("everything") << false;
        QTest::newRow("a child of each group") << QStringLiteral("a child of each group") << false;
        QTest::newRow("groups and what they hold") << QStringLiteral("groups and what they hold") << false;
        QTest::newRow("spread over every list") << QStringLiteral("spread over every list") << false;
        QTest::newRow("everything and a layer gone") << QStringLiteral("everything") << true;
        QTest::newRow("groups, what they hold and a layer gone") << QStringLiteral("groups and what they hold") << true;
    }

    void deleteAndItsUndoGiveTheDocumentBack()
    {
        QFETCH(QString, selection);
        QFETCH(bool, withGone);
        DocumentStore store;
        store.adopt(document(), {});
        const Page original = *store.page();
        const QStringList ids = chosen(selection);
        // A layer another step took away (a group undone) stays in the selection.
        store.setSelection(setOf(ids) + (withGone ? QSet<QString>{QStringLiteral("gone")} : QSet<QString>()));
        const quint64 indexes = LayerList::indexesMade();
        store.deleteSelection();
        QVERIFY(LayerList::indexesMade() - indexes <= kFewIndexes);
        QVERIFY(store.selection().isEmpty());
        QVERIFY(!idsOn(*store.page()).intersects(setOf(ids)));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Delete %1 Layers").arg(ids.size()));
        const Page deleted = *store.page();

        const quint64 undoIndexes = LayerList::indexesMade();
        store.undo();
        QVERIFY(LayerList::indexesMade() - undoIndexes <= kFewIndexes);
        QVERIFY(*store.page() == original);
        QCOMPARE(store.page()->contentSignature(), original.contentSignature());
        QCOMPARE(store.source()->page(0)->contentSignature(), original.contentSignature());
        // Every deleted layer comes back selected, those inside other deleted ones too.
        QCOMPARE(store.selection(), setOf(ids));

        store.redo();
        QVERIFY(*store.page() == deleted);
        QVERIFY(store.selection().isEmpty());
        store.undo();
        QVERIFY(*store.page() == original);
    }

    // Delete on the canvas leaves the locked layers and everything in locked groups.
    void deleteOnTheCanvasKeepsLockedLayers()
    {
        DocumentStore store;
        store.adopt(document(), {});
        const Page original = *store.page();
        store.selectAll();
        store.deleteUnlockedSelection();
        QStringList kept;
        for (const Layer& layer : store.page()->layers)
            kept.append(layer.id);
        QStringList locked;
        for (int i = 7; i < kFlat; i += 50)
            locked.append(QStringLiteral("R%1").arg(i));
        for (int g = 3; g < kGroups; g += 25)
            locked.append(QStringLiteral("G%1").arg(g));
        QCOMPARE(kept, locked);
        QVERIFY(store.page()->find(QStringLiteral("G3-3-1")));
        store.undo();
        QVERIFY(*store.page() == original);
        QCOMPARE(store.selection().size(), kFlat + kGroups - locked.size());
        QVERIFY(!store.selection().contains(QStringLiteral("R7")));
    }

    void deleteOnTheCanvasTakesOnlyWhatNoLockHolds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("unknown");
        QTest::newRow("everything") << QStringLiteral("everything") << false;
        QTest::newRow("groups and what they hold") << QStringLiteral("groups and what they hold") << false;
        QTest::newRow("spread over every list") << QStringLiteral("spread over every list") << false;
        QTest::newRow("with an unknown id") << QStringLiteral("groups and what they hold") << true;
    }

    // Of a large selection, Delete on the canvas takes the layers neither locked nor in a
    // locked group (those inside other selected layers too), and its undo selects them.
    void deleteOnTheCanvasTakesOnlyWhatNoLockHolds()
    {
        QFETCH(QString, name);
        QFETCH(bool, unknown);
        DocumentStore store;
        store.adopt(document(), {});
        const Page original = *store.page();
        QSet<QString> selection = setOf(chosen(name));
        if (unknown)
            selection.insert(QStringLiteral("nowhere"));
        QSet<QString> free;
        for (const QString& id : std::as_const(selection)) {
            bool locked = false;
            for (QString at = id; !at.isEmpty() && !locked; at = at.section(QLatin1Char('-'), 0, -2)) {
                const Layer* layer = original.find(at);
                locked = layer && layer->locked;
            }
            if (!locked && original.find(id))
                free.insert(id);
        }
        QVERIFY(!free.isEmpty() && free.size() < selection.size());
        Page expected = original;
        expected.takeLayers(free);
        store.setSelection(selection);
        store.deleteUnlockedSelection();
        // Groups that lost layers fit what they kept: the page holds the layers left.
        QCOMPARE(idsOn(*store.page()), idsOn(expected));
        const Page deleted = *store.page();
        QVERIFY(store.selection().isEmpty());
        store.undo();
        QVERIFY(*store.page() == original);
        QCOMPARE(store.selection(), free);
        store.redo();
        QVERIFY(*store.page() == deleted);
    }

    // The undo of a deletion finds its page by the page's id, wherever the window is.
    void deletionUndoesOnItsOwnPage()
    {
        DocumentStore store;
        store.adopt(document(), {});
        const Page original = *store.page();
        store.setSelection(setOf(chosen(QStringLiteral("spread over every list"))));
        store.deleteSelection();
        store.setPageIndex(1);
        QTRY_COMPARE(store.page()->name, QStringLiteral("P1"));
        const Page other = *store.page();
        store.source()->insert(Page(QStringLiteral("Inserted")), 0);
        store.undo();
        QTRY_VERIFY(store.page() && store.page()->id == original.id);
        QCOMPARE(store.pageIndex(), 1);
        QVERIFY(*store.page() == original);
        QVERIFY(*store.source()->page(2) == other);
        store.redo();
        QVERIFY(!store.page()->contains(QStringLiteral("R0")));
        QVERIFY(*store.source()->page(2) == other);
    }

    void groupAndUngroupGiveTheDocumentBack_data()
    {
        QTest::addColumn<QString>("selection");
        for (const char* selection : {"everything", "a child of each group", "groups and what they hold", "spread over every list"})
            QTest::newRow(selection) << QString::fromLatin1(selection);
    }

    void groupAndUngroupGiveTheDocumentBack()
    {
        QFETCH(QString, selection);
        DocumentStore store;
        store.adopt(document(), {});
        const Page original = *store.page();
        const QStringList ids = chosen(selection);
        store.setSelection(setOf(ids));
        quint64 indexes = LayerList::indexesMade();
        store.groupSelection();
        QVERIFY(LayerList::indexesMade() - indexes <= kFewIndexes);
        QCOMPARE(store.selection().size(), 1);
        const QString made = *store.selection().cbegin();
        const Layer* holder = store.page()->find(made);
        QVERIFY(holder && holder->kind.isGroup());
        // The group holds the selected layers that lie in no other selected layer.
        QSet<QString> members;
        for (const Layer& member : holder->children())
            members.insert(member.id);
        for (const QString& id : ids) {
            QVERIFY(store.page()->find(id));
            if (original.ancestors(id).isEmpty() || !setOf(original.ancestors(id)).intersects(setOf(ids)))
                QVERIFY2(members.contains(id), qPrintable(id));
        }
        QCOMPARE(store.page()->layerCount(), original.layerCount() + 1);
        // Every member stays where it was on the page.
        for (const QString& id : members)
            QCOMPARE(store.page()->absoluteOrigin(id), original.absoluteOrigin(id));
        const Page grouped = *store.page();

        // Ungrouping it again frees the members, selected, each where it showed.
        indexes = LayerList::indexesMade();
        store.ungroupSelection();
        QVERIFY(LayerList::indexesMade() - indexes <= kFewIndexes);
        QCOMPARE(store.selection(), members);
        QVERIFY(!store.page()->contains(made));
        QCOMPARE(store.page()->layerCount(), original.layerCount());
        const Page ungrouped = *store.page();
        for (const QString& id : members)
            QCOMPARE(store.page()->absoluteOrigin(id), original.absoluteOrigin(id));

        store.undo();
        QVERIFY(*store.page() == grouped);
        store.undo();
        QVERIFY(*store.page() == original);
        QCOMPARE(store.page()->contentSignature(), original.contentSignature());
        store.redo();
        QVERIFY(*store.page() == grouped);
        store.redo();
        QVERIFY(*store.page() == ungrouped);
    }

    // Group publishes its page with the group selected already; its undo leaves the
    // selection as it is (the group's id, which names no layer of the page put back) and
    // its redo finds the group there again. What hears of the page (the toolbar asks
    // whether the one selected layer is a path) looks that id up once without making an
    // index of every id of the page. Select All makes no index itself.
    void groupUndoLeavesTheSelectionAndIndexesNothing()
    {
        DocumentStore store;
        {
            Document plain = document();
            std::vector<Layer> rects;
            for (int i = 0; i < 2500; ++i) // so many that Select All looks none of them up
                rects.push_back(rect(QStringLiteral("R%1").arg(i), QRectF(i % 50 * 12, i / 50 * 12, 10, 10)));
            plain.pages[0].layers = LayerList(std::move(rects));
            store.adopt(plain, {});
        }
        const quint64 adopted = LayerList::indexesMade();
        store.selectAll();
        QCOMPARE(LayerList::indexesMade(), adopted);
        QList<QSet<QString>> heard;
        QList<bool> editable;
        connect(&store, &DocumentStore::pageChanged, &store, [&] {
            heard.append(store.selection());
            editable.append(store.canEditPath());
        });
        store.groupSelection();
        const QSet<QString> made = store.selection();
        QCOMPARE(made.size(), 1);
        QVERIFY(store.page()->contains(*made.cbegin()));
        QCOMPARE(heard, QList<QSet<QString>>{made});

        heard.clear();
        editable.clear();
        const quint64 indexes = LayerList::indexesMade();
        store.undo();
        QCOMPARE(LayerList::indexesMade(), indexes);
        QCOMPARE(store.selection(), made);
        QVERIFY(!store.page()->findOnce(*made.cbegin()));
        QCOMPARE(heard, QList<QSet<QString>>{made});
        QCOMPARE(editable, QList<bool>{false});

        store.redo();
        QCOMPARE(store.selection(), made);
        QVERIFY(store.page()->contains(*made.cbegin()));
        QCOMPARE(store.page()->findOnce(*made.cbegin()), store.page()->find(*made.cbegin()));
    }

    // A single look-up finds what the indexed look-up finds, at any depth, with or without
    // an index made, and makes none itself.
    void lookUpOnceFindsWhatTheIndexFinds()
    {
        const Page page = document().pages.at(0);
        const QStringList ids = numbered(QStringLiteral("R%1"), 5) + numbered(QStringLiteral("G%1"), 3)
            + numbered(QStringLiteral("G%1-3"), 3) + numbered(QStringLiteral("G%1-3-1"), 3)
            + QStringList{QStringLiteral("nowhere")};
        for (const bool indexedFirst : {false, true}) {
            const Page copy = page;
            if (indexedFirst)
                copy.find(QStringLiteral("R0"));
            const quint64 indexes = LayerList::indexesMade();
            QList<const Layer*> once;
            for (const QString& id : ids)
                once.append(copy.findOnce(id));
            QCOMPARE(LayerList::indexesMade(), indexes);
            for (int i = 0; i < ids.size(); ++i) {
                QCOMPARE(once[i], copy.find(ids[i]));
                QCOMPARE(once[i] != nullptr, ids[i] != QLatin1String("nowhere"));
            }
        }
    }

    // Ungroup of every group, those inside others too: all that was inside them is freed.
    void ungroupOfNestedGroups()
    {
        DocumentStore store;
        store.adopt(document(), {});
        const Page original = *store.page();
        store.setSelection(setOf(numbered(QStringLiteral("G%1"), kGroups) + numbered(QStringLiteral("G%1-3"), kGroups)));
        const quint64 indexes = LayerList::indexesMade();
        store.ungroupSelection();
        QVERIFY(LayerList::indexesMade() - indexes <= kFewIndexes);
        QCOMPARE(store.page()->layers.size(), kFlat + kGroups * 5);
        QCOMPARE(store.page()->layerCount(), kFlat + kGroups * 5);
        QCOMPARE(store.selection().size(), kGroups * 5);
        QVERIFY(store.selection().contains(QStringLiteral("G7-3-1")));
        QVERIFY(!store.selection().contains(QStringLiteral("G7-3")));
        QCOMPARE(store.page()->absoluteOrigin(QStringLiteral("G7-3-1")), original.absoluteOrigin(QStringLiteral("G7-3-1")));
        store.undo();
        QVERIFY(*store.page() == original);
    }

    // One selected group of many layers: Ungroup copies each of them into its new place,
    // so room for them is made ready while the group is selected and the edit maps none.
    void ungroupOfALargeGroupTakesRoomMadeAhead()
    {
        constexpr int members = 20000;
        std::vector<Layer> inside;
        for (int i = 0; i < members; ++i)
            inside.push_back(rect(QStringLiteral("M%1").arg(i), QRectF(i % 100 * 12, i / 100 * 12, 10, 10)));
        Layer holder = group(QStringLiteral("big"), LayerList(std::move(inside)));
        holder.frame = QRectF(40, 30, 1200, 2400);
        Document made;
        made.pages.append(Page(QStringLiteral("P0")));
        made.pages[0].layers.append(holder);
        DocumentStore store;
        store.adopt(made, {});
        const std::optional<QPointF> before = store.page()->absoluteOrigin(QStringLiteral("M777"));
        store.setSelection({QStringLiteral("big")});
        // Each layer's node takes more room than the layer alone.
        QVERIFY(SlotPool::spareAim() >= members * sizeof(Layer) / SlotPool::kSlabBytes);
        QTRY_COMPARE(SlotPool::spareSlabs(), SlotPool::spareAim());
        const std::size_t mapped = SlotPool::slabsMappedHere();
        store.ungroupSelection();
        QCOMPARE(SlotPool::slabsMappedHere(), mapped);
        QCOMPARE(store.page()->layers.size(), members);
        QCOMPARE(store.selection().size(), members);
        QCOMPARE(store.page()->absoluteOrigin(QStringLiteral("M777")), before);
        // A small selection again lets the room go.
        store.setSelection({QStringLiteral("M1")});
        QTRY_COMPARE(SlotPool::spareSlabs(), std::size_t(0));
    }

    // Whatever hears of the ungrouped page (the toolbar looks the one selected layer up)
    // finds the freed layers selected already, not the groups gone; the selection's own
    // change follows, once.
    void ungroupPublishesThePageWithTheFreedLayersSelected_data()
    {
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("one group") << QStringList{QStringLiteral("G5")};
        QTest::newRow("every group") << numbered(QStringLiteral("G%1"), kGroups);
    }

    void ungroupPublishesThePageWithTheFreedLayersSelected()
    {
        QFETCH(QStringList, groups);
        DocumentStore store;
        store.adopt(document(), {});
        store.setSelection(setOf(groups));
        QSet<QString> freed;
        for (const QString& id : groups) {
            for (const Layer& member : store.page()->find(id)->children())
                freed.insert(member.id);
        }
        QList<QSet<QString>> heard;
        int selectionChanges = 0;
        for (auto signal : {&DocumentStore::pageChanged, &DocumentStore::isDirtyChanged, &DocumentStore::canUndoChanged})
            connect(&store, signal, &store, [&] { heard.append(store.selection()); });
        connect(&store, &DocumentStore::selectionChanged, &store, [&] { ++selectionChanges; });
        store.ungroupSelection();
        QVERIFY(!heard.isEmpty());
        for (const QSet<QString>& selection : std::as_const(heard))
            QCOMPARE(selection, freed);
        QCOMPARE(selectionChanges, 1);
        QCOMPARE(store.selection(), freed);
        QVERIFY(!store.page()->contains(groups.first()));
        // Nothing to ungroup: the page and the selection stay as they are.
        store.setSelection({QStringLiteral("R3")});
        const Page before = *store.page();
        heard.clear();
        selectionChanges = 0;
        store.ungroupSelection();
        QVERIFY(*store.page() == before);
        QCOMPARE(store.selection(), QSet<QString>{QStringLiteral("R3")});
        QVERIFY(heard.isEmpty());
        QCOMPARE(selectionChanges, 0);
    }

    // Arrow presses that come while a nudge is made join into the next nudge: one step of
    // their summed offset.
    void heldArrowPressesJoin()
    {
        DocumentStore store;
        store.adopt(document(), {});
        store.selectAll();
        const QPointF start = store.page()->find(QStringLiteral("R0"))->frame.topLeft();
        const auto moved = [&] { return store.page()->find(QStringLiteral("R0"))->frame.topLeft() - start; };
        store.nudgeByKey(1, 0);
        // The first press moves at once; those delivered before the event loop turns wait.
        QCOMPARE(moved(), QPointF(1, 0));
        store.nudgeByKey(1, 0);
        store.nudgeByKey(0, 10);
        store.nudgeByKey(1, 0);
        QCOMPARE(moved(), QPointF(1, 0));
        QTRY_COMPARE(moved(), QPointF(3, 10));
        QCOMPARE(store.undoManager().count(), 2);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Nudge"));
        // The loop has turned: the next press moves at once again.
        QTest::qWait(20);
        store.nudgeByKey(-1, 0);
        QCOMPARE(moved(), QPointF(2, 10));
        store.undo();
        store.undo();
        QCOMPARE(moved(), QPointF(1, 0));
        store.undo();
        QCOMPARE(moved(), QPointF(0, 0));
    }

    // Presses that cancel out make no step.
    void heldPressesThatCancelOutMoveNothing()
    {
        DocumentStore store;
        store.adopt(document(), {});
        store.selectAll();
        store.nudgeByKey(1, 0);
        store.nudgeByKey(-1, 0);
        store.nudgeByKey(1, 0);
        store.nudgeByKey(0, 1);
        store.nudgeByKey(0, -1);
        QTest::qWait(20);
        QCOMPARE(store.undoManager().count(), 1);
        QCOMPARE(store.page()->find(QStringLiteral("R0"))->frame.x(), 1.0);
    }

    // What comes after held presses (an undo, a click, a new selection) finds their nudge made.
    void heldPressesComeBeforeWhatFollows_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("undo") << QStringLiteral("undo");
        QTest::newRow("click") << QStringLiteral("click");
        QTest::newRow("selection") << QStringLiteral("selection");
    }

    void heldPressesComeBeforeWhatFollows()
    {
        QFETCH(QString, next);
        DocumentStore store;
        store.adopt(document(), {});
        store.setSelection({QStringLiteral("R0"), QStringLiteral("R1")});
        const auto x = [&](const char* id) { return store.page()->find(QLatin1String(id))->frame.x(); };
        store.nudgeByKey(1, 0);
        store.nudgeByKey(1, 0);
        store.nudgeByKey(1, 0);
        QCOMPARE(x("R0"), 1.0);
        if (next == QLatin1String("undo")) {
            store.undo();
            QCOMPARE(x("R0"), 1.0);
            QCOMPARE(store.undoManager().count(), 2);
        } else if (next == QLatin1String("click")) {
            QWidget widget;
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(&widget, &press);
            QCOMPARE(x("R0"), 3.0);
        } else {
            store.setSelection({QStringLiteral("R1")});
            QCOMPARE(x("R0"), 3.0);
            QCOMPARE(x("R1"), 15.0);
        }
        QTest::qWait(20);
        QCOMPARE(store.undoManager().count(), 2);
    }
};

TQ_TEST_MAIN(TestLargeSelection)
#include "tst_largeselection.moc"
