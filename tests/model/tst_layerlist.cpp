/*
 * Tests a layer list that copies lazily, keeps an index from id to slot, and tracks marks per
 * layer, plus the Page lookups built on it. The helpers build flat lists of empty path layers and
 * pages of groups, and walkTo gives a reference answer by a plain page-order walk, which
 * foundChain's Page::find and ancestors answer is compared with. The tests check order at sizes
 * near storage boundaries, and that a changed copy still shares its untouched layers with the
 * original. They also check that slotHolding and layer counts follow inserts, removals, renames
 * and reparenting, and that the QtConcurrent forms of updateEach and Made::addEachChanged match
 * the one-by-one forms.
 */
#include "tests/support/TestSupport.h"

#include "core/model/Page.h"

#include <QRandomGenerator>
#include <QTest>
#include <QtConcurrent>

namespace {

// An empty path layer whose name equals its id, so tests can check names against id-derived
// strings such as "L3".
Layer leaf(const QString& id)
{
    Layer layer(LayerKind::makePath(VectorPath()), id);
    layer.name = id;
    return layer;
}

// Like leaf, but a group holding the given children, named after its id.
Layer group(const QString& id, LayerList children)
{
    Layer layer(LayerKind::makeGroup(std::move(children)), id);
    layer.name = id;
    return layer;
}

QStringList idsIn(const LayerList& list)
{
    QStringList out;
    for (const Layer& layer : list)
        out.append(layer.id);
    return out;
}

// For example, numbered(3) gives "L0", "L1", "L2", and a count of 0 gives an empty list; the
// number in each id equals its index, which later tests rely on.
QStringList numbered(int count, const QString& prefix = QStringLiteral("L"))
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(prefix + QString::number(i));
    return out;
}

// Builds the list in one go from a vector, the counterpart of the one-by-one append path in
// holdsLayersInOrder.
LayerList listOf(const QStringList& ids)
{
    std::vector<Layer> layers;
    for (const QString& id : ids)
        layers.push_back(leaf(id));
    return LayerList(std::move(layers));
}

// A page of `groups` groups "g<i>", each holding `children` layers "c<i>-<j>".
Page groupedPage(int groups, int children)
{
    // The page holds groups * (children + 1) layers, counting each group itself; groupedPage(100,
    // 5) gives 600.
    Page page(QStringLiteral("Page"));
    std::vector<Layer> top;
    for (int i = 0; i < groups; ++i) {
        std::vector<Layer> inside;
        for (int j = 0; j < children; ++j)
            inside.push_back(leaf(QStringLiteral("c%1-%2").arg(i).arg(j)));
        top.push_back(group(QStringLiteral("g%1").arg(i), LayerList(std::move(inside))));
    }
    page.layers = LayerList(std::move(top));
    return page;
}

// The chain of ids from the top level down to the first layer with the id, found by
// walking every layer in page order; empty when there is none.
bool walkTo(const LayerList& list, const QString& id, QStringList& chain)
{
    // A depth-first walk in page order: each id is pushed before it is checked and popped on
    // backtrack. On success the chain holds exactly the path down to the match. Returning at the
    // first match makes a repeated id resolve to its first holder in page order.
    for (const Layer& layer : list) {
        chain.append(layer.id);
        if (layer.id == id || walkTo(layer.kind.children, id, chain))
            return true;
        chain.removeLast();
    }
    return false;
}

QStringList chainTo(const Page& page, const QString& id)
{
    QStringList chain;
    walkTo(page.layers, id, chain);
    return chain;
}

// Page::find's answer as the same chain: the layer's ancestors and the layer.
QStringList foundChain(const Page& page, const QString& id)
{
    // An absent id gives an empty list, like chainTo, so the two also agree for ids that are not
    // there.
    if (!page.find(id))
        return {};
    // Compared with chainTo, which runs from the top level down, so ancestors must list the
    // outermost group first.
    return page.ancestors(id) << id;
}

} // namespace

class TestLayerList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void holdsLayersInOrder_data()
    {
        // A count of 0 covers the empty list, and 32769 is 32³ + 1.
        QTest::addColumn<int>("count");
        // Around the sizes where the storage grows a level: 32, 32², 32³.
        for (int count : {0, 1, 31, 32, 33, 1023, 1024, 1025, 32769})
            QTest::newRow(qPrintable(QString::number(count))) << count;
    }

    void holdsLayersInOrder()
    {
        QFETCH(int, count);
        const QStringList ids = numbered(count);
        const LayerList built = listOf(ids);
        LayerList appended;
        for (const QString& id : ids)
            appended.append(leaf(id));
        // The cast gives both list elements of the initializer list the same pointer type, since
        // &appended alone would be non-const.
        for (const LayerList* list : {&built, static_cast<const LayerList*>(&appended)}) {
            QCOMPARE(list->size(), count);
            QCOMPARE(list->layerCount(), count);
            QCOMPARE(idsIn(*list), ids);
            // Sampling every 97th index keeps the indexed reads quick, while idsIn has already
            // checked the full order by iteration.
            for (int i = 0; i < count; i += 97)
                QCOMPARE(list->at(i).id, ids.at(i));
            // last() is only asked of a non-empty list.
            if (count > 0)
                QCOMPARE(list->last().id, ids.last());
        }
        QVERIFY(built == appended);
    }

    void changingOneLayerLeavesCopiesAndTheRestShared_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("changed");
        QTest::newRow("small") << 10 << 3;
        QTest::newRow("first of many") << 5000 << 0;
        QTest::newRow("middle of many") << 5000 << 2500;
        QTest::newRow("last of many") << 5000 << 4999;
    }

    void changingOneLayerLeavesCopiesAndTheRestShared()
    {
        QFETCH(int, count);
        QFETCH(int, changed);
        const LayerList original = listOf(numbered(count));
        LayerList copy = original;
        // Writing through operator[] on the copy must leave original's layer at that slot
        // untouched; sharesLayerWith below checks that only that one slot stopped being shared.
        copy[changed].name = QStringLiteral("changed");
        LayerList again = copy;
        // A copy of a copy changed again must not reach back into copy, whose opacity stays 1.0.
        again[changed].opacity = 0.5;
        QCOMPARE(original.at(changed).name, QStringLiteral("L%1").arg(changed));
        QCOMPARE(copy.at(changed).name, QStringLiteral("changed"));
        QCOMPARE(copy.at(changed).opacity, 1.0);
        QCOMPARE(again.at(changed).opacity, 0.5);
        QVERIFY(!copy.sharesLayerWith(changed, original, changed));
        for (int i = 0; i < count; ++i) {
            if (i != changed)
                QVERIFY(copy.sharesLayerWith(i, original, i));
        }
        QVERIFY(!(copy == original));
        QVERIFY(copy.signature() != original.signature());
        // A freshly built list with the same ids has the same signature as original, so the
        // signature follows content rather than which storage holds it.
        QCOMPARE(listOf(numbered(count)).signature(), original.signature());
    }

    void changingEveryLayerThroughIteration()
    {
        const LayerList original = listOf(numbered(2000));
        LayerList copy = original;
        // Non-const iteration writes every layer of the copy, and the original must keep all 2000
        // names.
        for (Layer& layer : copy)
            layer.name += QStringLiteral("!");
        for (int i = 0; i < 2000; ++i) {
            QCOMPARE(original.at(i).name, QStringLiteral("L%1").arg(i));
            QCOMPARE(copy.at(i).name, QStringLiteral("L%1!").arg(i));
        }
    }

    void changesOfShape_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("index");
        for (const char* change : {"insert", "remove", "take"}) {
            // The indexes cover the first slot, both sides of a 32-slot boundary, the middle, and
            // 1024, the last slot of the 1025 layers.
            for (int index : {0, 31, 32, 600, 1024})
                QTest::newRow(qPrintable(QStringLiteral("%1 at %2").arg(QLatin1String(change)).arg(index)))
                    << QString::fromLatin1(change) << index;
        }
        QTest::newRow("reverse") << QStringLiteral("reverse") << 0;
    }

    void changesOfShape()
    {
        QFETCH(QString, change);
        QFETCH(int, index);
        QStringList expected = numbered(1025);
        const LayerList original = listOf(expected);
        LayerList list = original;
        QCOMPARE(list.slotHolding(QStringLiteral("L700")), std::optional<int>(700)); // the index is made before
        if (change == QStringLiteral("insert")) {
            list.insert(index, leaf(QStringLiteral("new")));
            expected.insert(index, QStringLiteral("new"));
        } else if (change == QStringLiteral("remove")) {
            list.removeAt(index);
            expected.removeAt(index);
        } else if (change == QStringLiteral("take")) {
            QCOMPARE(list.takeAt(index).id, expected.takeAt(index));
        } else {
            QList<int> order;
            // A reversal reads the same whichever way reorder maps positions, so the check rests
            // only on the ids landing in reversed slots.
            for (int i = 1024; i >= 0; --i)
                order.append(i);
            list.reorder(order);
            std::reverse(expected.begin(), expected.end());
        }
        QCOMPARE(idsIn(list), expected);
        QCOMPARE(list.layerCount(), int(expected.size()));
        // The copy's changes must not reach the original's layers.
        QCOMPARE(idsIn(original), numbered(1025));
        // Found where they now are, and what left is not found.
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(list.slotHolding(expected.at(i)), std::optional<int>(i));
        // Ids equal their index, so after a remove or take "L<index>" has left the list; after an
        // insert or reverse it is still there.
        if (change != QStringLiteral("insert") && change != QStringLiteral("reverse"))
            QCOMPARE(list.slotHolding(QStringLiteral("L%1").arg(index)), std::nullopt);
        // The original's own index still answers with the old slots after the copy changed shape.
        for (int i = 0; i < 1025; i += 100)
            QCOMPARE(original.slotHolding(QStringLiteral("L%1").arg(i)), std::optional<int>(i));
    }

    void shapeChangesOneAfterAnother()
    {
        QStringList expected = numbered(3000);
        LayerList list = listOf(expected);
        // A fixed seed makes the 200 steps repeat exactly from run to run.
        QRandomGenerator random(11);
        for (int step = 0; step < 200; ++step) {
            const int at = int(random.bounded(quint32(expected.size())));
            // Steps cycle through insert, remove and rename through operator[], so the probes also
            // check that the id index follows a rename made by writing a layer in place.
            if (step % 3 == 0) {
                list.insert(at, leaf(QStringLiteral("n%1").arg(step)));
                expected.insert(at, QStringLiteral("n%1").arg(step));
            } else if (step % 3 == 1) {
                list.removeAt(at);
                expected.removeAt(at);
            } else {
                list[at].id = QStringLiteral("r%1").arg(step);
                expected[at] = QStringLiteral("r%1").arg(step);
            }
            for (int probe = 0; probe < 10; ++probe) {
                const int i = int(random.bounded(quint32(expected.size())));
                QCOMPARE(list.slotHolding(expected.at(i)), std::optional<int>(i));
            }
        }
        QCOMPARE(idsIn(list), expected);
        QCOMPARE(list.layerCount(), int(expected.size()));
    }

    void countsFollowChanges()
    {
        // 100 groups of 5 give 600 layers.
        const Page page = groupedPage(100, 5);
        QCOMPARE(page.layerCount(), 600);
        Page copy = page;
        // One child added inside g50 gives 601, while the page copied from stays at 600.
        copy.updateLayer(QStringLiteral("g50"), [](Layer& layer) { layer.kind.children.append(leaf(QStringLiteral("extra"))); });
        QCOMPARE(copy.layerCount(), 601);
        QCOMPARE(page.layerCount(), 600);
        QVERIFY(copy.removeLayer(QStringLiteral("g7")));
        // Removing g7 takes the group and its 5 children: 601 - 6 = 595.
        QCOMPARE(copy.layerCount(), 595);
        copy.updateLayer(QStringLiteral("c8-1"), [](Layer& layer) {
            layer.kind = LayerKind::makeGroup({leaf(QStringLiteral("x")), leaf(QStringLiteral("y"))});
        });
        // Turning the leaf c8-1 into a group of two adds its 2 children: 597.
        QCOMPARE(copy.layerCount(), 597);
        copy.layers.append(group(QStringLiteral("tail"), {leaf(QStringLiteral("z"))}));
        // Appending the group "tail" holding "z" adds 2 more: 599.
        QCOMPARE(copy.layerCount(), 599);
        QCOMPARE(page.layerCount(), 600);
    }

    void findsLayersAfterChanges()
    {
        Page page = groupedPage(200, 10);
        // A copy taken before the changes, used to check that its lookups keep answering with its
        // own content.
        const Page snapshot = page;
        QCOMPARE(foundChain(page, QStringLiteral("c150-3")), (QStringList{QStringLiteral("g150"), QStringLiteral("c150-3")}));
        QVERIFY(!page.find(QStringLiteral("nowhere")));

        // A layer given another id.
        page.updateLayer(QStringLiteral("c7-2"), [](Layer& layer) { layer.id = QStringLiteral("renamed"); });
        QVERIFY(!page.find(QStringLiteral("c7-2")));
        QCOMPARE(foundChain(page, QStringLiteral("renamed")), (QStringList{QStringLiteral("g7"), QStringLiteral("renamed")}));
        // The snapshot taken before still finds what it holds.
        QCOMPARE(foundChain(snapshot, QStringLiteral("c7-2")), (QStringList{QStringLiteral("g7"), QStringLiteral("c7-2")}));
        QVERIFY(!snapshot.find(QStringLiteral("renamed")));

        // A layer moved into another group, and one appended at the top level.
        QVERIFY(page.reparent({QStringLiteral("c3-0")}, QStringLiteral("g190"), 0));
        QCOMPARE(foundChain(page, QStringLiteral("c3-0")), (QStringList{QStringLiteral("g190"), QStringLiteral("c3-0")}));
        page.layers.append(leaf(QStringLiteral("appended")));
        QCOMPARE(foundChain(page, QStringLiteral("appended")), QStringList{QStringLiteral("appended")});

        // An id that repeats is found first in page order.
        page.updateLayer(QStringLiteral("c180-0"), [](Layer& layer) { layer.id = QStringLiteral("c20-5"); });
        QCOMPARE(page.ancestors(QStringLiteral("c20-5")), QStringList{QStringLiteral("g20")});
        // updateLayer changes the first holder, g20's layer, so the remaining holder, in g180, is
        // found next.
        page.updateLayer(QStringLiteral("c20-5"), [](Layer& layer) { layer.id = QStringLiteral("gone"); });
        QCOMPARE(page.ancestors(QStringLiteral("c20-5")), QStringList{QStringLiteral("g180")});

        // An id that repeated before the first look: once its first holder lets go of
        // it, the next holder in page order is found.
        std::vector<Layer> top = groupedPage(50, 3).layers.items();
        // top[40] is g40, and its child at index 1 (c40-1) takes the id c10-1 before the page is
        // ever searched.
        top[40].kind.children[1].id = QStringLiteral("c10-1");
        Page twice(QStringLiteral("Twice"));
        twice.layers = LayerList(std::move(top));
        QCOMPARE(twice.ancestors(QStringLiteral("c10-1")), QStringList{QStringLiteral("g10")});
        twice.updateLayer(QStringLiteral("c10-1"), [](Layer& layer) { layer.id = QStringLiteral("other"); });
        QCOMPARE(twice.ancestors(QStringLiteral("c10-1")), QStringList{QStringLiteral("g40")});

        // Many layers changed one by one.
        for (int i = 100; i < 160; ++i)
            page.updateLayer(QStringLiteral("c%1-9").arg(i), [i](Layer& layer) { layer.id = QStringLiteral("n%1").arg(i); });
        for (int i = 100; i < 160; ++i) {
            QCOMPARE(page.ancestors(QStringLiteral("n%1").arg(i)), QStringList{QStringLiteral("g%1").arg(i)});
            QVERIFY(!page.find(QStringLiteral("c%1-9").arg(i)));
        }
    }

    void findsAsAWalkWouldAfterRandomChanges()
    {
        Page page = groupedPage(120, 12);
        // A fixed seed makes the 400 random steps repeat from run to run.
        QRandomGenerator random(7);
        QStringList known = chainTo(page, QStringLiteral("c0-0"));
        int made = 0;
        auto anyId = [&] {
            const QList<Layer> all = page.layersInOrder();
            return all.at(int(random.bounded(quint32(all.size())))).id;
        };
        for (int step = 0; step < 400; ++step) {
            const int kind = int(random.bounded(6u));
            const QString id = anyId();
            if (kind == 0) {
                page.updateLayer(id, [&](Layer& layer) { layer.id = QStringLiteral("m%1").arg(made++); });
            } else if (kind == 1) {
                page.removeLayer(id);
            } else if (kind == 2) {
                // The new leaf goes among the siblings of the chosen layer, at a random index
                // below 20.
                page.insertLayer(leaf(QStringLiteral("m%1").arg(made++)), page.parentOf(id), int(random.bounded(20u)));
            } else if (kind == 3) {
                const QString into = anyId();
                const Layer* target = page.find(into);
                // Only a layer that has children is used as a reparent target.
                if (target && target->kind.hasChildren())
                    page.reparent({id}, into, 0);
            } else if (kind == 4) { // an id used twice
                page.updateLayer(id, [&](Layer& layer) { layer.id = anyId(); });
            } else {
                page.updateLayer(id, [](Layer& layer) { layer.opacity = 0.5; });
            }
            for (int probe = 0; probe < 5; ++probe) {
                // The last probe asks for "m<made+1>", an id not made yet, so an absent lookup is
                // checked on both sides as well.
                const QString looked = probe == 4 ? QStringLiteral("m%1").arg(made + 1) : anyId();
                QCOMPARE(foundChain(page, looked), chainTo(page, looked));
            }
        }
        // The stored count must match a full walk after every kind of change.
        QCOMPARE(page.layerCount(), int(page.layersInOrder().size()));
    }

    // Changes made on several threads at once come out as the same changes made in turn: the
    // same layers changed (the others shared still), the same changed indexes in the order
    // asked, and every id found where it now is.
    void changesOnSeveralThreadsEqualChangesInTurn()
    {
        const LayerList before = listOf(numbered(2000));
        std::vector<int> indexes;
        // The indexes visited run downward 1999, 1996, ... 1, 667 in all, each 1 modulo 3.
        for (int i = 1999; i >= 0; i -= 3)
            indexes.push_back(i);
        // n is the number after the first character, so "L10" gives 10. Even layers get opacity
        // 0.5, multiples of 5 get an "x" on their id, and the returned 0 keeps no mark.
        const auto change = [](Layer& layer) -> quint8 {
            const int n = layer.id.mid(1).toInt();
            if (n % 2 == 0)
                layer.opacity = 0.5;
            if (n % 5 == 0)
                layer.id += QStringLiteral("x");
            return 0;
        };
        LayerList inTurn = before;
        std::vector<int> changedInTurn;
        QVERIFY(inTurn.updateEach(indexes, change, &changedInTurn));
        LayerList together = before;
        (void)together.slotHolding(QStringLiteral("L0")); // an index for the change to keep up
        std::vector<int> changedTogether;
        // The runner updateEach is handed: it runs body for every k below count on the
        // QtConcurrent pool, and blockingMap returns only once all have finished.
        const auto runAll = [](int count, const std::function<void(int)>& body) {
            QList<int> ks;
            for (int k = 0; k < count; ++k)
                ks.append(k);
            QtConcurrent::blockingMap(ks, [&body](int k) { body(k); });
        };
        QVERIFY(together.updateEach(indexes, change, runAll, &changedTogether));
        QCOMPARE(changedTogether, changedInTurn);
        QVERIFY(together == inTurn);
        // Every slot, visited or not, must be shared with before exactly when it is not in the
        // changed list, and must still be found by its id.
        for (int i = 0; i < before.size(); ++i) {
            const bool changed = std::find(changedInTurn.begin(), changedInTurn.end(), i) != changedInTurn.end();
            QCOMPARE(together.sharesLayerWith(i, before, i), !changed);
            QCOMPARE(together.slotHolding(together.at(i).id), std::optional<int>(i));
        }
        // Index 10 is among those visited and is a multiple of 5, so its id became L10x, and the
        // index follows the rename.
        QVERIFY(!together.slotHolding(QStringLiteral("L10")));
        QCOMPARE(together.slotHolding(QStringLiteral("L10x")), std::optional<int>(10));
    }

    void copiesOfAWholeListOnSeveralThreads_data()
    {
        QTest::addColumn<int>("before"); // copies made one by one first
        QTest::addColumn<int>("count");  // layers of the list copied whole
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("after a few, none") << 3 << 0;
        QTest::newRow("a part of a leaf") << 0 << 5;
        QTest::newRow("filling a started leaf") << 7 << 25;
        QTest::newRow("whole leaves") << 0 << 96;
        QTest::newRow("from a full leaf") << 32 << 70;
        QTest::newRow("from a started leaf on") << 31 << 2049;
    }

    // A list copied whole, its leaves made on several threads in any order, comes out as the
    // same copies made one by one: same layers, same changes, same order, the facts kept.
    void copiesOfAWholeListOnSeveralThreads()
    {
        QFETCH(int, before);
        QFETCH(int, count);
        const LayerList first = listOf(numbered(before, QStringLiteral("F")));
        const LayerList from = listOf(numbered(count));
        // Even slots of from carry HugsChildren; the layers in first carry no mark.
        for (int i = 0; i < count; i += 2)
            from.setMark(i, LayerList::Mark::HugsChildren);
        const std::function<quint8(Layer&)> change = [](Layer& layer) -> quint8 {
            layer.opacity = 0.25;
            layer.name += QStringLiteral("'");
            // Returning HugsChildren lets a copy keep that mark, so after the change a layer is
            // marked only where its source was.
            return quint8(LayerList::Mark::HugsChildren);
        };
        LayerList::Made inTurn;
        LayerList::Made together;
        // The same copies go into both builders first, so together starts part-way into a leaf, as
        // the data rows name.
        for (int i = 0; i < first.size(); ++i) {
            inTurn.addChanged(first, i, change);
            together.addChanged(first, i, change);
        }
        for (int i = 0; i < from.size(); ++i)
            inTurn.addChanged(from, i, change);
        // Runs the leaves from the last to the first on the pool, so leaves are made out of order.
        const auto backwards = [](int leaves, const std::function<void(int)>& body) {
            QList<int> ks;
            for (int k = leaves - 1; k >= 0; --k)
                ks.append(k);
            QtConcurrent::blockingMap(ks, [&body](int k) { body(k); });
        };
        together.addEachChanged(from, change, backwards);
        QCOMPARE(together.size(), before + count);
        // A Made is moved into a LayerList, which is then read like any other list.
        const LayerList expected(std::move(inTurn));
        const LayerList made(std::move(together));
        QVERIFY(made == expected);
        QCOMPARE(idsIn(made), numbered(before, QStringLiteral("F")) + numbered(count));
        for (int i = 0; i < made.size(); ++i) {
            QCOMPARE(made.at(i).opacity, 0.25);
            // Marks come only from from's even slots, offset by the before layers ahead of them.
            const bool marked = i >= before && (i - before) % 2 == 0;
            QCOMPARE(made.hasMark(i, LayerList::Mark::HugsChildren), marked);
            QCOMPARE(expected.hasMark(i, LayerList::Mark::HugsChildren), marked);
        }
    }

    void aListOfCopiesKnowsTheFactsTheyKept_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("unmarked"); // the layer copied without its mark; -1: none
        QTest::addColumn<bool>("kept");    // whether the change keeps the mark
        QTest::addColumn<bool>("whole");   // copied by addEachChanged rather than one by one
        QTest::newRow("all marked") << 40 << -1 << true << false;
        QTest::newRow("all marked, whole") << 3000 << -1 << true << true;
        QTest::newRow("one unmarked") << 40 << 17 << true << false;
        QTest::newRow("one unmarked, whole") << 3000 << 2999 << true << true;
        QTest::newRow("mark not kept") << 40 << -1 << false << true;
    }

    // A list made of copies alone knows a fact held throughout when every copy's record holds
    // it, and walks for it again otherwise.
    void aListOfCopiesKnowsTheFactsTheyKept()
    {
        QFETCH(int, count);
        QFETCH(int, unmarked);
        QFETCH(bool, kept);
        QFETCH(bool, whole);
        const LayerList from = listOf(numbered(count));
        for (int i = 0; i < count; ++i) {
            if (i != unmarked)
                from.setMark(i, LayerList::Mark::SoundGeometry);
        }
        const std::function<quint8(Layer&)> change = [kept](Layer& layer) -> quint8 {
            layer.opacity = 0.5;
            return kept ? quint8(LayerList::Mark::SoundGeometry) : quint8(0);
        };
        LayerList::Made made;
        if (whole) {
            // A runner that calls body for each leaf in turn on the calling thread.
            made.addEachChanged(from, change, [](int n, const std::function<void(int)>& body) {
                for (int k = 0; k < n; ++k)
                    body(k);
            });
        } else {
            for (int i = 0; i < count; ++i)
                made.addChanged(from, i, change);
        }
        const LayerList list(std::move(made));
        const bool throughout = unmarked < 0 && kept;
        // When any layer lacks the mark, or the change drops it, every layer is reported as
        // possibly lacking it, not only the unmarked one; when the mark is held throughout, none
        // is.
        QCOMPARE(list.mayLack(LayerList::Mark::SoundGeometry).size(), throughout ? size_t(0) : size_t(count));
        // HugsChildren is never set here, so all layers may lack it.
        QVERIFY(list.mayLack(LayerList::Mark::HugsChildren).size() == size_t(count));
    }

    void copiesAreFoundInFromSeveralThreads()
    {
        // 300 groups of 20 give 300 * 21 = 6300 layers.
        const Page page = groupedPage(300, 20);
        QList<int> probes;
        for (int i = 0; i < 300; i += 7)
            probes.append(i);
        // The page is captured by value, and each task copies it again, so lookups and counts on
        // copies are read from several threads at once.
        const QList<bool> right = QtConcurrent::blockingMapped(probes, [page](int i) {
            const Page copy = page;
            // Probes 0, 7, ... 294 each look up a child index i % 20, which is always below 20 and
            // so exists.
            const QString id = QStringLiteral("c%1-%2").arg(i).arg(i % 20);
            return copy.ancestors(id) == QStringList{QStringLiteral("g%1").arg(i)} && copy.layerCount() == 6300;
        });
        QVERIFY(std::all_of(right.begin(), right.end(), [](bool ok) { return ok; }));
    }
};

TQ_TEST_CORE_MAIN(TestLayerList)
#include "tst_layerlist.moc"
