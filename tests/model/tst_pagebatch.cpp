#include "tests/support/TestSupport.h"

#include "core/geometry/Compose.h"
#include "core/geometry/PageSpace.h"
#include "core/model/Page.h"
#include "core/model/PlaceRuns.h"

#include <QPainterPath>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <numeric>

// Changes of many layers at once (taking them out and putting them back, grouping and
// ungrouping) give what making them one layer at a time gives, on trees of every shape.

namespace {

// Random pages: paths, groups nested a few deep (some turned, flipped, hidden or locked),
// combined shapes and artboards, ids "L<n>" in the order made.
class TreeMaker {
public:
    explicit TreeMaker(quint32 seed) : m_random(seed) {}

    Page page(int topLevel, int depth)
    {
        Page page(QStringLiteral("Page"), QStringLiteral("page"));
        std::vector<Layer> layers;
        for (int i = 0; i < topLevel; ++i)
            layers.push_back(layer(depth, true));
        page.layers = LayerList(std::move(layers));
        return page;
    }

private:
    double number(int range) { return double(m_random.bounded(range)); }
    bool chance(int percent) { return int(m_random.bounded(100)) < percent; }

    Layer layer(int depth, bool topLevel)
    {
        const QString id = QStringLiteral("L%1").arg(m_made++);
        if (depth == 0 || chance(60)) {
            QPainterPath outline;
            outline.addRect(0, 0, 1 + number(30), 1 + number(30));
            Layer leaf(LayerKind::makePath(VectorPath::fromPainterPath(outline)), id);
            leaf.frame = QRectF(number(400), number(400), 1 + number(30), 1 + number(30));
            leaf.rotation = chance(20) ? number(90) : 0;
            leaf.locked = chance(10);
            Border border;
            border.thickness = number(6);
            leaf.borders.append(border);
            return leaf;
        }
        std::vector<Layer> children;
        const int count = int(m_random.bounded(7));
        for (int i = 0; i < count; ++i)
            children.push_back(layer(depth - 1, false));
        const bool shape = chance(10);
        Layer holder(shape ? LayerKind::makeShapeGroup(LayerList(std::move(children)))
                           : LayerKind::makeGroup(LayerList(std::move(children))),
                     id);
        holder.frame = QRectF(number(300), number(300), 20 + number(200), 20 + number(200));
        holder.isArtboard = topLevel && !shape && chance(20);
        holder.rotation = chance(20) ? number(180) : 0;
        holder.flippedHorizontally = chance(15);
        holder.flippedVertically = chance(10);
        holder.opacity = chance(30) ? 0.5 : 1;
        holder.visible = !chance(10);
        holder.locked = chance(10);
        return holder;
    }

    QRandomGenerator m_random;
    int m_made = 0;
};

void collectIDs(const LayerList& list, QStringList& ids)
{
    for (const Layer& layer : list) {
        ids.append(layer.id);
        collectIDs(layer.kind.children, ids);
    }
}

// Every id of the page in page order.
QStringList idsOf(const Page& page)
{
    QStringList ids;
    collectIDs(page.layers, ids);
    return ids;
}

// About `percent` of the ids, picked by the seed.
QStringList someOf(const QStringList& ids, int percent, quint32 seed)
{
    QRandomGenerator random(seed);
    QStringList chosen;
    for (const QString& id : ids) {
        if (int(random.bounded(100)) < percent)
            chosen.append(id);
    }
    return chosen;
}

// The list with every layer whose id is listed left out, with all it holds.
LayerList without(const LayerList& list, const QSet<QString>& out)
{
    std::vector<Layer> kept;
    for (const Layer& layer : list) {
        if (out.contains(layer.id))
            continue;
        Layer copy = layer;
        copy.kind.children = without(layer.kind.children, out);
        kept.push_back(copy);
    }
    return LayerList(std::move(kept));
}

// Grouping as it was done one layer at a time: the group inserted above the top-most
// member, then each member moved into it.
void groupOneByOne(Page& page, const QStringList& ids, const QString& groupID)
{
    QStringList members;
    for (const QString& id : PageSpace::outermost(page, ids)) {
        if (!page.find(id)->isArtboard)
            members.append(id);
    }
    const QStringList ordered = idsOf(page);
    std::stable_sort(members.begin(), members.end(),
                     [&](const QString& a, const QString& b) { return ordered.indexOf(a) < ordered.indexOf(b); });
    const QString top = members.last();
    const std::optional<QString> parent = page.parentOf(top);
    const QPointF parentOrigin = parent ? page.absoluteOrigin(*parent).value_or(QPointF()) : QPointF();
    QRectF box;
    for (const QString& id : members) {
        const std::optional<QString> own = page.parentOf(id);
        const QPointF ownOrigin = own ? page.absoluteOrigin(*own).value_or(QPointF()) : QPointF();
        box = box.united(Compose::visibleBounds(*page.find(id)).translated(ownOrigin - parentOrigin));
    }
    Layer holder(LayerKind::makeGroup(), groupID);
    holder.name = QStringLiteral("Group");
    holder.frame = box;
    const LayerList siblings = page.children(parent);
    int index = 0;
    while (siblings.at(index).id != top)
        ++index;
    QVERIFY(page.insertLayer(holder, parent, index + 1));
    page.reparent(members, groupID, 0);
}

// Whether the lists hold the same layers, frames equal up to rounding.
bool sameUpToRounding(const LayerList& a, const LayerList& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        Layer x = a.at(i);
        Layer y = b.at(i);
        const QRectF f = x.frame, g = y.frame;
        for (const double d : {f.x() - g.x(), f.y() - g.y(), f.width() - g.width(), f.height() - g.height()}) {
            if (std::abs(d) > 1e-9)
                return false;
        }
        if (!sameUpToRounding(x.kind.children, y.kind.children))
            return false;
        y.frame = x.frame;
        x.kind.children = {};
        y.kind.children = {};
        if (!(x == y))
            return false;
    }
    return true;
}

} // namespace

class TestPageBatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Taking many out of one list and putting them back, past the few taken one by one.
    void listTakesAndPutsBackInOnePass_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("taken");
        QTest::newRow("one") << 100 << QList<int>{50};
        QTest::newRow("a few") << 100 << QList<int>{0, 7, 8, 99};
        QTest::newRow("many") << 300 << QList<int>{0, 1, 2, 31, 32, 33, 64, 100, 101, 150, 298, 299};
        QTest::newRow("all") << 40 << [] {
            QList<int> all;
            for (int i = 0; i < 40; ++i)
                all.append(i);
            return all;
        }();
    }

    void listTakesAndPutsBackInOnePass()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, taken);
        std::vector<Layer> made;
        for (int i = 0; i < size; ++i)
            made.push_back(Layer(LayerKind::makeGroup(), QStringLiteral("L%1").arg(i)));
        const LayerList original(std::move(made));
        LayerList list = original;
        const std::vector<int> indexes(taken.cbegin(), taken.cend());
        const LayerList out = list.takeEach(indexes);
        QCOMPARE(out.size(), taken.size());
        QCOMPARE(list.size(), size - taken.size());
        for (int k = 0; k < taken.size(); ++k)
            QVERIFY(out.sharesLayerWith(k, original, taken[k]));
        // The rest keep their order, and each is found where it now is.
        for (int i = 0, kept = 0; i < size; ++i) {
            if (taken.contains(i))
                continue;
            QVERIFY(list.sharesLayerWith(kept, original, i));
            QCOMPARE(list.slotHolding(QStringLiteral("L%1").arg(i)), std::optional<int>(kept));
            ++kept;
        }
        list.insertEach(indexes, out);
        QVERIFY(list == original);
        for (int i = 0; i < size; ++i)
            QVERIFY(list.sharesLayerWith(i, original, i));
    }

    void everyLayerTakenOrPutBackSharesTheListApart_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("spread"); // put back at indexes past the end
        QTest::newRow("past the few") << 40 << false;
        QTest::newRow("two levels of slots") << 2000 << false;
        QTest::newRow("indexes past the end") << 300 << true;
    }

    // Taking every layer hands the list's storage out whole, and putting every layer into an
    // empty list shares it: what either list knew (its id index, its marks) must not leak
    // into the other once one of them changes.
    void everyLayerTakenOrPutBackSharesTheListApart()
    {
        QFETCH(int, size);
        QFETCH(bool, spread);
        std::vector<Layer> made;
        for (int i = 0; i < size; ++i) {
            Layer layer(LayerKind::makeGroup(), QStringLiteral("L%1").arg(i));
            layer.kind.children.append(Layer(LayerKind::makeGroup(), QStringLiteral("L%1-in").arg(i)));
            made.push_back(layer);
        }
        const LayerList original(std::move(made));
        for (int i = 0; i < size; ++i)
            original.setMark(i, LayerList::Mark::SoundGeometry);
        // Its id index is made before the layers go.
        QCOMPARE(original.slotHolding(QStringLiteral("L7-in")), std::optional<int>(7));
        std::vector<int> every(size_t(size), 0);
        std::vector<int> back(size_t(size), 0);
        for (int i = 0; i < size; ++i) {
            every[size_t(i)] = i;
            back[size_t(i)] = spread ? 3 * i + 1 : i;
        }

        LayerList list = original;
        LayerList out = list.takeEach(every);
        QCOMPARE(list.size(), 0);
        QVERIFY(!list.slotHolding(QStringLiteral("L7")));
        QVERIFY(out == original);
        out[5].id = QStringLiteral("X");
        QCOMPARE(out.slotHolding(QStringLiteral("X")), std::optional<int>(5));
        QVERIFY(!out.slotHolding(QStringLiteral("L5")));
        QVERIFY(!out.hasMark(5, LayerList::Mark::SoundGeometry));
        QCOMPARE(original.at(5).id, QStringLiteral("L5"));
        QCOMPARE(original.slotHolding(QStringLiteral("L5")), std::optional<int>(5));
        QVERIFY(!original.slotHolding(QStringLiteral("X")));
        QVERIFY(original.hasMark(5, LayerList::Mark::SoundGeometry));

        list.insertEach(back, original);
        QVERIFY(list == original);
        for (int i = 0; i < size; ++i)
            QVERIFY(list.sharesLayerWith(i, original, i));
        QCOMPARE(list.slotHolding(QStringLiteral("L9-in")), std::optional<int>(9));
        QVERIFY(list.hasMark(9, LayerList::Mark::SoundGeometry));
        list[size - 1].kind.children[0].id = QStringLiteral("Y");
        list.removeAt(0);
        QCOMPARE(list.size(), size - 1);
        QCOMPARE(list.slotHolding(QStringLiteral("Y")), std::optional<int>(size - 2));
        QVERIFY(!list.slotHolding(QStringLiteral("L%1-in").arg(size - 1)));
        QCOMPARE(list.slotHolding(QStringLiteral("L9-in")), std::optional<int>(8));
        QCOMPARE(original.size(), size);
        QCOMPARE(original.slotHolding(QStringLiteral("L%1-in").arg(size - 1)), std::optional<int>(size - 1));
        QVERIFY(!original.slotHolding(QStringLiteral("Y")));
        QCOMPARE(original.slotHolding(QStringLiteral("L9-in")), std::optional<int>(9));
        QCOMPARE(original.layerCount(), 2 * size);
        QCOMPARE(list.layerCount(), 2 * (size - 1));
    }

    void copiesMadeGoInAsInsertedOneByOne_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("at");
        QTest::newRow("into nothing") << 0 << QList<int>{0, 1, 2};
        QTest::newRow("a few") << 50 << QList<int>{0, 9, 10, 52};
        QTest::newRow("many") << 100 << QList<int>{0, 1, 2, 3, 40, 41, 42, 43, 44, 70, 108, 109, 110};
        QTest::newRow("past the end") << 20 << QList<int>{5, 6, 7, 8, 9, 10, 11, 12, 13, 90};
    }

    // Copies made for one pass, changed as they are made, go in where inserting changed
    // copies one at a time puts them; the layers they came from stay as they were, and each
    // copy keeps only the recorded facts its change answers for.
    void copiesMadeGoInAsInsertedOneByOne()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, at);
        std::vector<Layer> base;
        for (int i = 0; i < size; ++i)
            base.push_back(Layer(LayerKind::makeGroup(), QStringLiteral("B%1").arg(i)));
        std::vector<Layer> sources;
        for (int k = 0; k < at.size(); ++k) {
            Layer child(LayerKind::makeGroup(), QStringLiteral("C%1").arg(k));
            child.kind.children.append(Layer(LayerKind::makeGroup(), QStringLiteral("C%1-in").arg(k)));
            sources.push_back(child);
        }
        const LayerList from(sources);
        for (int k = 0; k < from.size(); ++k) {
            from.setMark(k, LayerList::Mark::SoundGeometry);
            from.setMark(k, LayerList::Mark::HugsChildren);
        }
        const auto change = [](Layer& layer) {
            layer.frame.translate(3, 4);
            return quint8(LayerList::Mark::HugsChildren);
        };
        LayerList::Made made;
        LayerList::Made alone;
        for (int k = 0; k < from.size(); ++k) {
            made.addChanged(from, k, change);
            alone.addChanged(from, k, change);
        }
        QCOMPARE(made.size(), at.size());
        LayerList list(base);
        LayerList expected(base);
        for (int k = 0; k < at.size(); ++k) {
            Layer copy = from.at(k);
            change(copy);
            expected.insert(at[k], copy);
        }
        list.insertEach(std::vector<int>(at.cbegin(), at.cend()), std::move(made));
        QVERIFY(list == expected);
        QCOMPARE(list.layerCount(), expected.layerCount());
        const LayerList made2(std::move(alone));
        QCOMPARE(made2.size(), from.size());
        for (int k = 0; k < from.size(); ++k) {
            QCOMPARE(from.at(k).frame, QRectF());
            QCOMPARE(made2.at(k).frame.topLeft(), QPointF(3, 4));
            QVERIFY(!made2.sharesLayerWith(k, from, k));
            QVERIFY(made2.hasMark(k, LayerList::Mark::HugsChildren));
            QVERIFY(!made2.hasMark(k, LayerList::Mark::SoundGeometry));
            const std::optional<int> slot = list.slotHolding(QStringLiteral("C%1-in").arg(k));
            QVERIFY(slot);
            QCOMPARE(list.at(*slot).id, QStringLiteral("C%1").arg(k));
        }
    }

    void takenLayersComeBackExactly_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("percent");
        QTest::newRow("a few") << 1u << 3;
        QTest::newRow("a quarter") << 2u << 25;
        QTest::newRow("most") << 3u << 80;
        QTest::newRow("all") << 4u << 100;
        QTest::newRow("other trees") << 5u << 40;
        QTest::newRow("more trees") << 6u << 15;
    }

    // Taking many layers out gives the page without them (a listed layer inside another is
    // recorded too), and putting them back gives the page as it was, whatever the tree.
    void takenLayersComeBackExactly()
    {
        QFETCH(quint32, seed);
        QFETCH(int, percent);
        const Page original = TreeMaker(seed).page(60, 3);
        const QStringList chosen = someOf(idsOf(original), percent, seed + 100);
        Page page = original;
        QSet<QString> listed(chosen.cbegin(), chosen.cend());
        listed.insert(QStringLiteral("nowhere"));
        const QList<Page::Taken> taken = page.takeLayers(listed);
        QVERIFY(page.layers == without(original.layers, QSet<QString>(chosen.cbegin(), chosen.cend())));
        QStringList takenIDs;
        for (const Page::Taken& entry : taken) {
            QCOMPARE(qsizetype(entry.indexes.size()), entry.layers.size());
            QVERIFY(std::is_sorted(entry.indexes.cbegin(), entry.indexes.cend()));
            for (const Layer& layer : entry.layers)
                takenIDs.append(layer.id);
        }
        takenIDs.sort();
        QStringList expected = chosen;
        expected.sort();
        QCOMPARE(takenIDs, expected);

        const QStringList restored = page.putBack(taken);
        QVERIFY(page == original);
        QCOMPARE(page.contentSignature(), original.contentSignature());
        QCOMPARE(QSet<QString>(restored.cbegin(), restored.cend()), QSet<QString>(chosen.cbegin(), chosen.cend()));
    }

    void runsFoundInAWalkAreThoseOfThePlaces_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("topLevel");
        // A few ids are looked up one by one; many are found in a walk of the page.
        QTest::newRow("a few looked up") << 21u << 2 << 60;
        QTest::newRow("a quarter") << 22u << 25 << 60;
        QTest::newRow("all") << 23u << 100 << 60;
        QTest::newRow("thousands at the top") << 24u << 90 << 3000;
        QTest::newRow("a list long enough to look up on the pool") << 26u << 70 << 5000;
        QTest::newRow("none") << 25u << 0 << 60;
    }

    // The runs a walk gathers list by list are the runs made from each layer's place: the
    // same lists, deeper ones first, with the same indexes.
    void runsFoundInAWalkAreThoseOfThePlaces()
    {
        QFETCH(quint32, seed);
        QFETCH(int, percent);
        QFETCH(int, topLevel);
        const Page page = TreeMaker(seed).page(topLevel, 3);
        const QStringList chosen = someOf(idsOf(page), percent, seed + 100);
        QSet<QString> ids(chosen.cbegin(), chosen.cend());
        ids.insert(QStringLiteral("nowhere"));
        const std::vector<PlaceRuns::Run> runs = PlaceRuns::runsOf(page, ids);
        const std::vector<PlaceRuns::Run> expected = PlaceRuns::deepestFirst(PlaceRuns::placesOf(page, ids));
        QCOMPARE(runs.size(), expected.size());
        qsizetype layers = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            QCOMPARE(runs[i].parent, expected[i].parent);
            QVERIFY(runs[i].indexes == expected[i].indexes);
            layers += qsizetype(runs[i].indexes.size());
        }
        QCOMPARE(layers, chosen.size());
    }

    // Putting back says which entries went back: one whose parent left the page meanwhile
    // is passed over, and the others come back.
    void putBackTellsWhichEntriesWentBack()
    {
        const Page original = TreeMaker(31).page(40, 3);
        Page page = original;
        QString parentID;
        QSet<QString> ids;
        for (const Layer& layer : std::as_const(page.layers)) {
            if (parentID.isEmpty() && layer.kind.hasChildren() && !layer.children().isEmpty()) {
                parentID = layer.id;
                ids.insert(layer.children().at(0).id);
            } else if (!layer.kind.hasChildren()) {
                ids.insert(layer.id);
            }
        }
        QVERIFY(!parentID.isEmpty());
        const QList<Page::Taken> taken = page.takeLayers(ids);
        QVERIFY(taken.size() >= 2);
        QVERIFY(page.removeLayer(parentID));
        const std::vector<char> back = page.putBackEach(taken);
        QCOMPARE(qsizetype(back.size()), taken.size());
        for (qsizetype i = 0; i < taken.size(); ++i) {
            QCOMPARE(bool(back[size_t(i)]), taken.at(i).parent != parentID);
            for (const Layer& layer : taken.at(i).layers)
                QCOMPARE(page.contains(layer.id), bool(back[size_t(i)]));
        }
    }

    void groupingManyIsGroupingOneByOne_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("topLevel");
        QTest::newRow("two") << 11u << 2 << 50;
        QTest::newRow("a quarter") << 12u << 25 << 50;
        QTest::newRow("most") << 13u << 80 << 50;
        QTest::newRow("all") << 14u << 100 << 50;
        QTest::newRow("other trees") << 15u << 40 << 50;
        // Thousands of one list copied at once, beside members of other lists.
        QTest::newRow("thousands") << 16u << 90 << 1500;
        // A list this long is looked up on the pool.
        QTest::newRow("a long list") << 17u << 10 << 4200;
    }

    void groupingManyIsGroupingOneByOne()
    {
        QFETCH(quint32, seed);
        QFETCH(int, percent);
        QFETCH(int, topLevel);
        // As the store keeps its pages: every group fitted to its children.
        const Page original = TreeMaker(seed).page(topLevel, 3).huggingGroups();
        const QStringList chosen = someOf(idsOf(original), percent, seed + 100);
        Page page = original;
        const std::optional<QString> made = page.group(QSet<QString>(chosen.cbegin(), chosen.cend()), QStringLiteral("Group"));
        QVERIFY(made);
        Page expected = original;
        groupOneByOne(expected, chosen, *made);
        // Applied (every group re-fitted to its children) the page is the same.
        QVERIFY(sameUpToRounding(page.huggingGroups().layers, expected.huggingGroups().layers));
        // The new group sits around its members already: re-fitting leaves it as it is.
        const Page::Place place = *page.placeOf(*made);
        QVERIFY(page.huggingGroups().layerAt(place)->children().sharesStorageWith(page.layerAt(place)->children()));
    }

    void ungroupingManyIsUngroupingOneByOne_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("percent");
        QTest::newRow("a few") << 21u << 10;
        QTest::newRow("half") << 22u << 50;
        QTest::newRow("all") << 23u << 100;
        QTest::newRow("other trees") << 24u << 70;
    }

    // In page order, so a listed group inside another is ungrouped where that one freed it.
    void ungroupingManyIsUngroupingOneByOne()
    {
        QFETCH(quint32, seed);
        QFETCH(int, percent);
        const Page original = TreeMaker(seed).page(50, 4);
        const QStringList chosen = someOf(idsOf(original), percent, seed + 100);
        const QSet<QString> listed(chosen.cbegin(), chosen.cend());
        Page page = original;
        const QStringList freed = page.ungroup(listed);
        Page named = original;
        QSet<QString> freedSet;
        named.ungroup(listed, freedSet);
        Page expected = original;
        QSet<QString> expectedFreed;
        for (const QString& id : chosen) {
            const Layer* layer = expected.find(id);
            if (!layer || !layer->kind.isGroup())
                continue;
            for (const QString& child : expected.ungroup(id))
                expectedFreed.insert(child);
            expectedFreed.remove(id);
        }
        QVERIFY(page == expected);
        QVERIFY(named == expected);
        QCOMPARE(QSet<QString>(freed.cbegin(), freed.cend()), expectedFreed);
        QCOMPARE(freedSet, expectedFreed);
        QVERIFY(!freed.isEmpty());
    }

    void ungroupingThousandsNamesWhatItFreed_data()
    {
        QTest::addColumn<QList<int>>("sizes"); // the children of each top-level group
        QTest::addColumn<bool>("nested");      // the first group's first child a listed group
        QTest::newRow("one group") << QList<int>{6000} << false;
        QTest::newRow("two groups") << QList<int>{2500, 3500} << false;
        QTest::newRow("a group inside") << QList<int>{5000} << true;
    }

    // Many freed at once are named as a set too, whichever thread hashes them.
    void ungroupingThousandsNamesWhatItFreed()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(bool, nested);
        Page page(QStringLiteral("Page"), QStringLiteral("page"));
        QSet<QString> listed;
        int made = 0;
        const auto leaf = [&made] {
            QPainterPath outline;
            outline.addRect(0, 0, 4, 4);
            Layer path(LayerKind::makePath(VectorPath::fromPainterPath(outline)), QStringLiteral("P%1").arg(made++));
            path.frame = QRectF(made % 100, made / 100, 4, 4);
            return path;
        };
        std::vector<Layer> top{leaf()};
        for (const int size : sizes) {
            std::vector<Layer> children;
            for (int i = 0; i < size; ++i)
                children.push_back(leaf());
            if (nested && top.size() == 1) {
                std::vector<Layer> inner{leaf(), leaf()};
                children.front() = Layer(LayerKind::makeGroup(LayerList(std::move(inner))), QStringLiteral("inner"));
                children.front().frame = QRectF(10, 10, 50, 50);
                listed.insert(QStringLiteral("inner"));
            }
            Layer group(LayerKind::makeGroup(LayerList(std::move(children))), QStringLiteral("G%1").arg(top.size()));
            group.frame = QRectF(5, 5, 400, 400);
            listed.insert(group.id);
            top.push_back(std::move(group));
        }
        page.layers = LayerList(std::move(top));
        Page named = page;
        const QStringList freed = page.ungroup(listed);
        QSet<QString> freedSet;
        named.ungroup(listed, freedSet);
        QCOMPARE(freed.size(), std::accumulate(sizes.cbegin(), sizes.cend(), 0) + (nested ? 1 : 0));
        QCOMPARE(freedSet, QSet<QString>(freed.cbegin(), freed.cend()));
        QCOMPARE(page.layers.size(), freed.size() + 1);
        QVERIFY(named == page);
    }
};

TQ_TEST_CORE_MAIN(TestPageBatch)
#include "tst_pagebatch.moc"
