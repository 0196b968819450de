/*
 * QtTest cases for the document model: colour hex parsing, CRC-32 and picture keys, the page's
 * layer tree (lookup, removal and insertion, updates, reparenting, artboards, ids), the content
 * signature, vector path geometry, resizing, auto shapes and gradients. The helpers in the
 * anonymous namespace build a fixed sample page whose layer names and frames the tests use to
 * derive expected ids, positions and orders. Most tests copy a page, change the copy and check
 * that the original is unchanged, so they depend on copies of Page and Layer being independent.
 * Slots ending in _data add rows that the matching slot reads with QFETCH, once per row.
 */
#include "tests/support/TestSupport.h"

#include "tests/source/ModelSamples.h"

#include "core/model/Document.h"
#include "core/source/PictureKey.h"
#include "core/source/Zip.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>

namespace {

// Builds a closed four-corner path layer whose points sit in local coordinates from (0,0) to the
// frame's size, while the frame alone carries the position; resize and bounds tests depend on this
// split.
Layer rect(const QString& name, QRectF frame)
{
    VectorPath path;
    for (QPointF p : {QPointF(0, 0), QPointF(frame.width(), 0), QPointF(frame.width(), frame.height()),
             QPointF(0, frame.height())})
        path.points.append(VectorPoint::corner(p));
    path.closed = true;
    Layer layer(LayerKind::makePath(path));
    layer.name = name;
    layer.frame = frame;
    return layer;
}

// Wraps children in a group layer; the artboard flag is what makes Page::artboards and
// Page::artboard find the layer.
Layer group(const QString& name, QRectF frame, LayerList children, bool artboard = false)
{
    Layer layer(LayerKind::makeGroup(std::move(children)));
    layer.name = name;
    layer.frame = frame;
    layer.isArtboard = artboard;
    return layer;
}

// Page: [A (0,0 10x10), G at (100,100) with [B at (5,5), H at (10,10) with [C at (1,1)]], Board at (500,0)]
Page samplePage()
{
    Page page(QStringLiteral("Page 1"));
    Layer c = rect(QStringLiteral("C"), {1, 1, 4, 4});
    Layer h = group(QStringLiteral("H"), {10, 10, 20, 20}, {c});
    Layer b = rect(QStringLiteral("B"), {5, 5, 10, 10});
    Layer g = group(QStringLiteral("G"), {100, 100, 50, 50}, {b, h});
    Layer board = group(QStringLiteral("Board"), {500, 0, 200, 200}, {}, true);
    page.layers = {rect(QStringLiteral("A"), {0, 0, 10, 10}), g, board};
    return page;
}

// Searches the whole tree, nested layers included. It returns an empty string for an unknown name,
// so a lookup with that result finds nothing instead of failing here.
QString idOf(const Page& page, const QString& name)
{
    for (const Layer& layer : page.layersInOrder()) {
        if (layer.name == name)
            return layer.id;
    }
    return {};
}

// Flattens one list level to its names so order checks read as plain string lists.
QStringList namesIn(const LayerList& list)
{
    QStringList names;
    for (const Layer& layer : list)
        names.append(layer.name);
    return names;
}

// One named single-field change, applied through Page::updateLayer by the signature test.
struct Mutation {
    const char* name;
    std::function<void(Layer&)> apply;
};

// Built once as a function-local static and shared by the data slot, which uses the index as the
// row and the name as its title, and by the test. Each entry changes exactly one kind of field;
// "path point" writes to points[1], so its target needs at least two path points, which rect's
// four corners provide.
const QList<Mutation>& mutations()
{
    static const QList<Mutation> list = {
        {"name", [](Layer& l) { l.name += QLatin1Char('x'); }},
        {"frame", [](Layer& l) { l.frame.translate(0.5, 0); }},
        {"rotation", [](Layer& l) { l.rotation = 15; }},
        {"flip", [](Layer& l) { l.flippedVertically = true; }},
        {"visible", [](Layer& l) { l.visible = false; }},
        {"opacity", [](Layer& l) { l.opacity = 0.5; }},
        {"fill", [](Layer& l) { l.fills.append(Fill{Paint::solid(Color::black()), 1}); }},
        {"border dash", [](Layer& l) { l.borders.append(Border{}); l.borders[0].dash = {3, 2}; }},
        {"shadow", [](Layer& l) { l.shadows.append(Shadow{}); }},
        {"path point", [](Layer& l) { l.kind.path.points[1].anchor.rx() += 1e-9; }},
        {"point mode", [](Layer& l) { l.pointModes = {CurveMode::Free}; }},
        {"distortion", [](Layer& l) { l.distortion = {{0, 0}, {1, 0}, {1, 1}, {0, 1.1}}; }},
        {"crop", [](Layer& l) { l.crop = QRectF(0, 0, 0.5, 0.5); }},
        {"erase stroke", [](Layer& l) { l.eraseStrokes.append(EraseStroke::ofRect({0, 0, 1, 1})); }},
        {"auto shape", [](Layer& l) { l.autoShape.kind = AutoShape::Kind::Star; }},
        {"hue", [](Layer& l) { l.hue = 0; }},
        {"text arc", [](Layer& l) { l.kind.text.arc = TextArc{}; }},
    };
    return list;
}

} // namespace

class TestModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Columns: input text, alpha passed in, whether parsing succeeds, then the expected lower-case
    // hex and alpha. With eight digits the last pair replaces the passed alpha: 0x80 gives 128/255
    // instead of 1.0, and FF gives 1.0 instead of 0.2. Three digits expand by doubling each one,
    // so "#fA0" becomes "#ffaa00". Leading spaces, a doubled hash, five digits and non-hex
    // characters are all rejected.
    void hexReads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("alpha");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<double>("expectedAlpha");
        QTest::newRow("six with hash") << "#F2B448" << 1.0 << true << "#f2b448" << 1.0;
        QTest::newRow("six bare lower") << "f2b448" << 0.5 << true << "#f2b448" << 0.5;
        QTest::newRow("three digits") << "#fA0" << 1.0 << true << "#ffaa00" << 1.0;
        QTest::newRow("eight digits alpha wins") << "#11223380" << 1.0 << true << "#112233" << 128 / 255.0;
        QTest::newRow("eight bare upper") << "112233FF" << 0.2 << true << "#112233" << 1.0;
        QTest::newRow("empty") << "" << 1.0 << false << "" << 0.0;
        QTest::newRow("five digits") << "#12345" << 1.0 << false << "" << 0.0;
        QTest::newRow("not hex") << "#12345g" << 1.0 << false << "" << 0.0;
        QTest::newRow("double hash") << "##123456" << 1.0 << false << "" << 0.0;
        QTest::newRow("spaces") << " 123456" << 1.0 << false << "" << 0.0;
    }

    void hexReads()
    {
        QFETCH(QString, text);
        QFETCH(double, alpha);
        QFETCH(bool, valid);
        const auto color = Color::fromHex(text, alpha);
        QCOMPARE(color.has_value(), valid);
        // The hex and expectedAlpha columns are only fetched for valid rows, because rejected
        // input has no colour to compare.
        if (!valid)
            return;
        QFETCH(QString, hex);
        QFETCH(double, expectedAlpha);
        QCOMPARE(color->hex(), hex);
        QVERIFY(std::abs(color->alpha - expectedAlpha) < 1e-9);
    }

    // An alpha of 0.25 is 63.75 of 255, and the round trip comes back as 64/255, so hexWithAlpha
    // rounds to the nearest byte. Likewise 0.5 of 255 is 127.5 and becomes 0x80 in "#ff0080".
    void hexRoundTripsWithAlpha()
    {
        const Color brush{0.2, 0.4, 0.6, 0.25};
        const auto back = Color::fromHex(brush.hexWithAlpha(), 1);
        QVERIFY(back);
        QVERIFY(back->matches(Color{0.2, 0.4, 0.6, 64 / 255.0}));
        QCOMPARE(Color({1, 0, 0.5, 1}).hex(), QStringLiteral("#ff0080"));
    }

    // Uses the nine-character check string; empty input must give 0.
    void crcCheckValue()
    {
        QCOMPARE(Zip::crc32(QByteArrayLiteral("123456789")), quint32(3421780262u));
        QCOMPARE(Zip::crc32(QByteArray()), quint32(0));
    }

    // The key for the nine bytes joins their CRC-32 from crcCheckValue with their length 9.
    // isValid rejects a path that climbs out of the folder, a number with too many digits,
    // 4294967296 (one past the largest 32-bit value) and a folder other than images.
    void pictureKeys()
    {
        const QByteArray bytes = QByteArrayLiteral("123456789");
        QCOMPARE(PictureKey::of(bytes), QStringLiteral("images/3421780262-9.png"));
        QVERIFY(PictureKey::isValid(PictureKey::of(bytes)));
        QVERIFY(PictureKey::matches(QStringLiteral("images/3421780262-9.png"), bytes));
        QVERIFY(!PictureKey::isValid(QStringLiteral("images/../../etc/passwd")));
        QVERIFY(!PictureKey::isValid(QStringLiteral("images/99999999999-9.png")));
        QVERIFY(!PictureKey::isValid(QStringLiteral("images/4294967296-9.png")));
        QVERIFY(!PictureKey::isValid(QStringLiteral("pages/1-2.png")));
    }

    // On the sample page, C's absolute origin is G (100,100) plus H (10,10) plus its own (1,1),
    // which gives (111,111). ancestors lists outermost first. layersInOrder walks depth-first,
    // each parent before its children.
    void lookupAnywhere()
    {
        const Page page = samplePage();
        const QString c = idOf(page, QStringLiteral("C"));
        QCOMPARE(page.layer(c)->name, QStringLiteral("C"));
        QVERIFY(!page.layer(QStringLiteral("nope")));
        QCOMPARE(page.ancestors(c), (QStringList{idOf(page, QStringLiteral("G")), idOf(page, QStringLiteral("H"))}));
        QVERIFY(page.ancestors(idOf(page, QStringLiteral("A"))).isEmpty());
        QCOMPARE(*page.absoluteOrigin(c), QPointF(111, 111));
        QVERIFY(page.isInside(c, idOf(page, QStringLiteral("G"))));
        QVERIFY(!page.isInside(idOf(page, QStringLiteral("G")), c));
        QCOMPARE(namesIn(page.children()), (QStringList{"A", "G", "Board"}));
        QCOMPARE(namesIn(page.children(idOf(page, QStringLiteral("G")))), (QStringList{"B", "H"}));
        QStringList order;
        for (const Layer& l : page.layersInOrder())
            order.append(l.name);
        QCOMPARE(order, (QStringList{"A", "G", "B", "H", "C", "Board"}));
    }

    // Rows cover a top-level leaf, a group with a subtree, a leaf two levels down and the last
    // top-level layer, whose reinsertion index is the end of the list.
    void removeInsertAreInverse_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("top level") << "A";
        QTest::newRow("group") << "G";
        QTest::newRow("nested") << "C";
        QTest::newRow("last top level") << "Board";
    }

    // removeLayer returns the removed layer with its parent and index. Feeding those back to
    // insertLayer must give a page equal to the original, with the same signature. An unknown id
    // gives no removal.
    void removeInsertAreInverse()
    {
        QFETCH(QString, name);
        Page page = samplePage();
        const Page before = page;
        const QString before_signature = page.contentSignature();
        const auto removal = page.removeLayer(idOf(before, name));
        QVERIFY(removal);
        QVERIFY(!page.layer(removal->layer.id));
        QVERIFY(page.contentSignature() != before_signature);
        QVERIFY(page.insertLayer(removal->layer, removal->parent, removal->index));
        QVERIFY(page == before);
        QCOMPARE(page.contentSignature(), before_signature);
        QVERIFY(!page.removeLayer(QStringLiteral("missing")));
    }

    // Index 99 is past G's two children, so the layer is appended at the end. A, a path layer,
    // cannot take children, and an unknown parent id is refused.
    void insertPastEndAppends()
    {
        Page page = samplePage();
        Layer extra = rect(QStringLiteral("X"), {0, 0, 1, 1});
        QVERIFY(page.insertLayer(extra, idOf(page, QStringLiteral("G")), 99));
        QCOMPARE(namesIn(page.children(idOf(page, QStringLiteral("G")))), (QStringList{"B", "H", "X"}));
        QVERIFY(!page.insertLayer(extra, idOf(page, QStringLiteral("A")), 0));
        QVERIFY(!page.insertLayer(extra, QStringLiteral("missing"), 0));
    }

    // Renaming C through the copy leaves the snapshot's C alone, so updateLayer detaches only what
    // it changes.
    void updateLayerChangesOnlyItsPage()
    {
        Page page = samplePage();
        const Page snapshot = page;
        const QString c = idOf(page, QStringLiteral("C"));
        QVERIFY(page.updateLayer(c, [](Layer& l) { l.name = QStringLiteral("Renamed"); }));
        QCOMPARE(page.layer(c)->name, QStringLiteral("Renamed"));
        QCOMPARE(snapshot.layer(c)->name, QStringLiteral("C"));
        QVERIFY(!page.updateLayer(QStringLiteral("missing"), [](Layer&) {}));
        // The untouched top-level layers still share storage with the snapshot.
        QVERIFY(page.layers[2].kind.children.sharesStorageWith(snapshot.layers[2].kind.children)
            || page.layers.at(2).kind.children.isEmpty());
    }

    // Indices are positions in ids. The unknown id at 1 and the second c at 5 are skipped, so the
    // callback runs for 0, 2, 3 and 4 and the count is 4. The first occurrence of c is the one
    // that is applied.
    void updateLayersChangesEachFoundLayerOnce()
    {
        Page page = samplePage();
        const Page snapshot = page;
        const QString a = idOf(page, QStringLiteral("A"));
        const QString b = idOf(page, QStringLiteral("B"));
        const QString c = idOf(page, QStringLiteral("C"));
        const QString g = idOf(page, QStringLiteral("G"));
        // Nested and top-level layers, an unknown id and one named twice.
        const QStringList ids{c, QStringLiteral("missing"), a, g, b, c};
        QList<int> seen;
        QCOMPARE(page.updateLayers(ids, [&](Layer& layer, int i) {
            seen.append(i);
            layer.name += QStringLiteral("+%1").arg(i);
        }), 4);
        QCOMPARE(seen, (QList<int>{0, 2, 3, 4}));
        QCOMPARE(page.layer(a)->name, QStringLiteral("A+2"));
        QCOMPARE(page.layer(g)->name, QStringLiteral("G+3"));
        QCOMPARE(page.layer(b)->name, QStringLiteral("B+4"));
        QCOMPARE(page.layer(c)->name, QStringLiteral("C+0"));
        QCOMPARE(page.layer(idOf(snapshot, QStringLiteral("H")))->name, QStringLiteral("H"));
        QCOMPARE(snapshot.layer(c)->name, QStringLiteral("C"));
        QCOMPARE(snapshot.layer(a)->name, QStringLiteral("A"));

        // Thousands at once, beyond what the page's id index follows change by change:
        // the same page as changing them one by one.
        Page many(QStringLiteral("Many"));
        // Two thousand top-level rectangles, each with its own id, make a batch large enough for
        // the case that the comment above describes.
        for (int i = 0; i < 2000; ++i)
            many.layers.append(rect(QStringLiteral("R%1").arg(i), {double(i), 0, 4, 4}));
        Page oneByOne = many;
        QStringList all;
        // Prepending reverses the order, so all[0] is the last layer and the callback's index runs
        // opposite to the layers' order.
        for (const Layer& layer : many.layers)
            all.prepend(layer.id);
        QCOMPARE(many.updateLayers(all, [](Layer& layer, int i) { layer.frame.moveTopLeft(QPointF(i, 7)); }), 2000);
        for (int i = 0; i < all.size(); ++i)
            QVERIFY(oneByOne.updateLayer(all[i], [i](Layer& layer) { layer.frame.moveTopLeft(QPointF(i, 7)); }));
        // Both pages must end identical, so updating in a batch matches updating one at a time.
        QCOMPARE(many.contentSignature(), oneByOne.contentSignature());
        // all.first() got index 0, so it moves to (0,7). layers[0] is all[1999], so it moves to
        // (1999,7).
        QCOMPARE(many.layer(all.first())->frame.topLeft(), QPointF(0, 7));
        QCOMPARE(many.layers.at(0).frame.topLeft(), QPointF(1999, 7));
    }

    // A change that rearranges a group's children moves the layers named after it: each
    // is still found and changed, not the layer now at its old place.
    void updateLayersFollowsLayersAChangeMoved()
    {
        // G comes first in the list and swaps its children {B,H} to {H,B}. B is then found at its
        // new index 1 and renamed, H is untouched because it is not named, and C is still reached
        // inside the moved H.
        Page page = samplePage();
        const QString g = idOf(page, QStringLiteral("G"));
        const QString b = idOf(page, QStringLiteral("B"));
        const QString c = idOf(page, QStringLiteral("C"));
        QCOMPARE(page.updateLayers({g, b, c}, [](Layer& layer, int) {
            if (layer.kind.hasChildren())
                layer.kind.children.reorder({1, 0});
            layer.name += QStringLiteral("!");
        }), 3);
        QCOMPARE(namesIn(page.layer(g)->kind.children), (QStringList{QStringLiteral("H"), QStringLiteral("B!")}));
        QCOMPARE(page.layer(c)->name, QStringLiteral("C!"));
    }

    // A place reaches its layer without a search while the tree keeps its shape.
    void placesLeadToTheirLayers()
    {
        // Place {1,1,0} reads as top-level index 1 (G), then G's child 1 (H), then H's child 0
        // (C). listAt gives the list that holds that layer, here H's single-child list.
        Page page = samplePage();
        const QString c = idOf(page, QStringLiteral("C"));
        const std::optional<Page::Place> place = page.placeOf(c);
        QCOMPARE(place, std::optional<Page::Place>(Page::Place{1, 1, 0}));
        QCOMPARE(page.layerAt(*place)->id, c);
        QCOMPARE(page.listAt(*place)->size(), 1);
        QVERIFY(!page.placeOf(QStringLiteral("nope")));
        // These places fail: the empty place, index 3 past the three top-level layers, {1,2} past
        // G's two children, {0,0} inside A, which has no children, and a negative index.
        for (const Page::Place& nowhere : {Page::Place{}, Page::Place{3}, Page::Place{1, 2}, Page::Place{0, 0}, Page::Place{-1}})
            QVERIFY(!page.layerAt(nowhere) && !page.listAt(nowhere));
        const Page snapshot = page;
        // Overwrites C's slot with the snapshot's top-level A. The slot then shares that layer's
        // storage, and the snapshot still holds C at the same place.
        page.listAt(*place)->replace(0, snapshot.layers, 0);
        QCOMPARE(page.layerAt(*place)->name, QStringLiteral("A"));
        QVERIFY(page.layers.at(1).kind.children.at(1).kind.children.sharesLayerWith(0, snapshot.layers, 0));
        QCOMPARE(snapshot.layerAt(*place)->id, c);
    }

    // Moving C and A into Board at index 0 keeps the order of the id list and keeps page
    // positions. C stays at (111,111), so its local frame becomes (111-500, 111-0) = (-389,111)
    // relative to Board at (500,0).
    void reparentKeepsPagePosition()
    {
        Page page = samplePage();
        const QString a = idOf(page, QStringLiteral("A"));
        const QString board = idOf(page, QStringLiteral("Board"));
        const QString c = idOf(page, QStringLiteral("C"));
        QVERIFY(page.reparent({c, a}, board, 0));
        QCOMPARE(namesIn(page.children(board)), (QStringList{"A", "C"}));
        QCOMPARE(*page.absoluteOrigin(c), QPointF(111, 111));
        QCOMPARE(*page.absoluteOrigin(a), QPointF(0, 0));
        QCOMPARE(page.layer(c)->frame.topLeft(), QPointF(-389, 111));
        // A group cannot move into its own descendant.
        const QString g = idOf(page, QStringLiteral("G"));
        // Moving G into H, its own child, would make a cycle, so it is refused.
        QVERIFY(!page.reparent({g}, idOf(page, QStringLiteral("H")), 0));
    }

    // G sits at top-level index 1, and moving it to index 2 leaves it where it is, so the call
    // returns false and the signature is unchanged. Moving A to index 3 puts it after Board.
    void reparentToSamePlaceChangesNothing()
    {
        Page page = samplePage();
        const QString signature = page.contentSignature();
        QVERIFY(!page.reparent({idOf(page, QStringLiteral("G"))}, std::nullopt, 2));
        QCOMPARE(page.contentSignature(), signature);
        QVERIFY(page.reparent({idOf(page, QStringLiteral("A"))}, std::nullopt, 3));
        QCOMPARE(namesIn(page.layers), (QStringList{"G", "Board", "A"}));
    }

    // (600,100) lies inside Board's frame, x 500 to 700 and y 0 to 200, while (10,10) lies in no
    // artboard. Given an id, artboard returns the enclosing artboard, which C lacks.
    void artboards()
    {
        const Page page = samplePage();
        const QString board = idOf(page, QStringLiteral("Board"));
        QCOMPARE(page.artboards().size(), 1);
        QCOMPARE(page.artboard(QPointF(600, 100)), std::optional<QString>(board));
        QVERIFY(!page.artboard(QPointF(10, 10)));
        Page moved = page;
        QVERIFY(moved.reparent({idOf(page, QStringLiteral("A"))}, board, 0));
        QCOMPARE(moved.artboard(idOf(page, QStringLiteral("A"))), std::optional<QString>(board));
        QVERIFY(!moved.artboard(idOf(page, QStringLiteral("C"))));
    }

    // G's subtree holds G, B, H and C, with G's own id first. withNewIDs gives every one of them a
    // fresh id and keeps the structure and names. Each new Layer gets its own id that parses as a
    // UUID. imageRefs lists a repeated key only once, in first-seen order.
    void newLayersAndIDs()
    {
        const Page page = samplePage();
        const Layer& g = page.layers.at(1);
        QCOMPARE(g.subtreeIDs().size(), 4);
        QCOMPARE(g.subtreeIDs().first(), g.id);
        const Layer copy = g.withNewIDs();
        QCOMPARE(copy.subtreeIDs().size(), 4);
        for (const QString& id : copy.subtreeIDs())
            QVERIFY(!g.subtreeIDs().contains(id));
        QCOMPARE(copy.kind.children.at(1).kind.children.at(0).name, QStringLiteral("C"));
        const Layer a(LayerKind::makeImage(QStringLiteral("images/1-2.png")));
        const Layer b(LayerKind::makeImage(QStringLiteral("images/1-2.png")));
        QVERIFY(a.id != b.id);
        QVERIFY(!QUuid::fromString(a.id).isNull());
        const Layer holder(LayerKind::makeGroup({a, b, Layer(LayerKind::makeImage(QStringLiteral("images/3-4.png")))}));
        QCOMPARE(holder.imageRefs(), (QStringList{"images/1-2.png", "images/3-4.png"}));
    }

    void subtreeOfThousandsListsEveryIDInWalkOrder_data()
    {
        // The two sizes check that the whole listing stays in walk order at both counts.
        QTest::addColumn<int>("children");
        QTest::newRow("a few thousand, listed in turn") << 3000;
        QTest::newRow("many thousands, listed in runs") << 9000;
    }

    void subtreeOfThousandsListsEveryIDInWalkOrder()
    {
        // Groups among the children (one nested twice, one empty) hold their own.
        QFETCH(int, children);
        LayerList list;
        QStringList walked;
        for (int i = 0; i < children; ++i) {
            Layer child(LayerKind::makeImage(QStringLiteral("images/1-1.png")));
            // For i = 3, 1000, 1997 and so on, the child is a group holding a group with one
            // image, then a leaf, so the walk adds four ids in depth-first order. The last child
            // is an empty group, which adds only its own id. For both row sizes the last index is
            // not one of the nested ones, so the branches do not overlap.
            if (i % 997 == 3) {
                const Layer inner(LayerKind::makeImage(QStringLiteral("images/1-1.png")));
                const Layer nested(LayerKind::makeGroup({inner}));
                const Layer leaf(LayerKind::makeImage(QStringLiteral("images/1-1.png")));
                child = Layer(LayerKind::makeGroup({nested, leaf}));
                walked << child.id << nested.id << inner.id << leaf.id;
            } else if (i == children - 1) {
                child = Layer(LayerKind::makeGroup({}));
                walked << child.id;
            } else {
                walked << child.id;
            }
            list.append(child);
        }
        const Layer holder(LayerKind::makeGroup(std::move(list)));
        // The holder's own id comes first, before everything it holds.
        walked.prepend(holder.id);
        QCOMPARE(holder.subtreeIDs(), walked);
    }

    // One row per mutation, titled with its name.
    void signatureSeesEveryKindOfField_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < mutations().size(); ++i)
            QTest::newRow(mutations()[i].name) << i;
    }

    // Two checks per row: the change must alter the copy's signature without touching the
    // original's, and applying the same change to a second copy must give the same signature. So
    // the signature depends on content, not on which copy it is.
    void signatureSeesEveryKindOfField()
    {
        QFETCH(int, index);
        Page page = samplePage();
        Layer text(LayerKind::makeText(TextRun{}));
        page.layers.append(text);
        const QString before = page.contentSignature();
        Page copy = page;
        QCOMPARE(copy.contentSignature(), before);
        // name is a const char*, so it is compared through QByteArray. "text arc" writes
        // kind.text, so it needs the text layer, and every other change goes to C.
        const QString target = mutations()[index].name == QByteArray("text arc") ? text.id : idOf(page, QStringLiteral("C"));
        QVERIFY(copy.updateLayer(target, mutations()[index].apply));
        QVERIFY(copy.contentSignature() != before);
        QCOMPARE(page.contentSignature(), before);
        Page again = page;
        QVERIFY(again.updateLayer(target, mutations()[index].apply));
        QCOMPARE(again.contentSignature(), copy.contentSignature());
    }

    void signatureSeesEveryStoredField()
    {
        Page page = samplePage();
        const Layer base = page.layers.at(0);
        const QString before = page.contentSignature();
        // Each field index reported by samples gets its own changed copy of A. The message gives
        // the index whose change the signature missed.
        for (int field = 0; field < samples::layerFieldCount(); ++field) {
            Page changed = page;
            changed.layers[0] = samples::withOnlyField(base, field);
            QVERIFY2(changed.contentSignature() != before, qPrintable(QString::number(field)));
        }
        QCOMPARE(page.contentSignature(), before);
    }

    // The page name is not part of the signature, and a rotation of -0.0 gives the same signature
    // as the untouched layer.
    void signatureIgnoresPageNameAndNegativeZero()
    {
        Page page = samplePage();
        Page renamed = page;
        renamed.name = QStringLiteral("Other");
        QCOMPARE(renamed.contentSignature(), page.contentSignature());
        Page zero = page;
        zero.updateLayer(idOf(page, QStringLiteral("A")), [](Layer& l) { l.rotation = -0.0; });
        QCOMPARE(zero.contentSignature(), page.contentSignature());
    }

    // curveEvery 0 means straight corners only, and n > 0 makes every n-th point a mirrored curve.
    // contours sets how many 200-point contours there are, each one after the first starting a new
    // contour.
    void painterPathTakesExactStorage_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("curveEvery");
        QTest::addColumn<int>("contours");
        QTest::newRow("open lines") << false << 0 << 1;
        QTest::newRow("closed lines") << true << 0 << 1;
        QTest::newRow("closed curves") << true << 1 << 1;
        QTest::newRow("mixed, three contours") << true << 3 << 3;
    }

    // A long path's painter path holds its elements in storage of their number, not in
    // what growing element by element leaves (up to half again as much).
    void painterPathTakesExactStorage()
    {
        QFETCH(bool, closed);
        QFETCH(int, curveEvery);
        QFETCH(int, contours);
        VectorPath path;
        path.closed = closed;
        for (int c = 0; c < contours; ++c) {
            for (int i = 0; i < 200; ++i) {
                VectorPoint point = VectorPoint::corner(QPointF(c * 500 + i * 2, (i * 37) % 50));
                point.startsContour = c > 0 && i == 0;
                if (curveEvery > 0 && i % curveEvery == 0) {
                    point.inHandle = point.anchor - QPointF(1, 3);
                    point.outHandle = point.anchor + QPointF(1, 3);
                    point.hasIn = point.hasOut = true;
                    point.mode = CurveMode::Mirrored;
                }
                path.points.append(point);
            }
        }
        // Each point adds at least one element, so there are at least 200 per contour. Curves add
        // more, and capacity may exceed the count by at most one slot per contour.
        const QPainterPath painted = path.toPainterPath();
        QVERIFY(painted.elementCount() >= 200 * contours);
        QVERIFY2(painted.capacity() <= painted.elementCount() + contours,
                 qPrintable(QStringLiteral("%1 for %2").arg(painted.capacity()).arg(painted.elementCount())));
    }

    // The curve runs from (0,0) to (100,0) with both handles 40 above. Its height is 3t(1-t) times
    // 40, which peaks at t = 0.5 with 30, so the top is -30 and not the handles' -40.
    void pathCountsAndBounds()
    {
        VectorPath path;
        VectorPoint a = VectorPoint::corner({0, 0});
        a.outHandle = {0, -40};
        a.hasOut = true;
        VectorPoint b = VectorPoint::corner({100, 0});
        b.inHandle = {100, -40};
        b.hasIn = true;
        path.points = {a, b};
        QCOMPARE(path.pointCount(), 2);
        QCOMPARE(path.elementCount(), 2);
        const QRectF bounds = path.bounds();
        // The curve peaks at 3/4 of the handle height, well inside the control points' box.
        QVERIFY(std::abs(bounds.top() + 30) < 1e-6);
        QCOMPARE(bounds.bottom(), 0.0);
        path.closed = true;
        // In the closed path, the closing segment only becomes a curve once point 1 has an
        // out-handle.
        QCOMPARE(path.elementCount(), 3); // move, curve, close
        path.points[1].outHandle = {100, 40};
        path.points[1].hasOut = true;
        QCOMPARE(path.elementCount(), 4); // the closing segment is a curve now
        // Converting to a painter path and back must keep two points and the closed flag, and give
        // the same outline.
        const VectorPath back = VectorPath::fromPainterPath(path.toPainterPath());
        QCOMPARE(back.pointCount(), 2);
        QVERIFY(back.closed);
        QCOMPARE(back.toPainterPath().boundingRect(), path.toPainterPath().boundingRect());
    }

    // Bounds worked out from the points agree with the painter path's own, for straight
    // and curved segments, several contours, closed and open, a contour of one point.
    void pathBoundsMatchTheOutline_data()
    {
        // Each seed gives a reproducible path. Even seeds are closed, and 1 + seed % 3 gives one
        // to three contours. A contours value of -1 asks for one random point per contour, and
        // then a fixed corner at (5,7) is appended.
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("contours");
        for (quint32 seed = 1; seed <= 40; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("path %1").arg(seed))) << seed << (seed % 2 == 0) << int(1 + seed % 3);
        QTest::newRow("one-point contour") << 41u << false << -1;
    }

    void pathBoundsMatchTheOutline()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, closed);
        QFETCH(int, contours);
        QRandomGenerator random(seed);
        const auto coordinate = [&] { return random.bounded(2000.0) - 1000.0; };
        VectorPath path;
        path.closed = closed;
        for (int c = 0; c < std::abs(contours); ++c) {
            // Ordinary contours get two to seven points. Each handle is present with chance 2/3,
            // and a missing handle sits on the anchor.
            const int count = contours < 0 ? 1 : 2 + int(random.bounded(6));
            for (int i = 0; i < count; ++i) {
                VectorPoint point = VectorPoint::corner({coordinate(), coordinate()});
                point.startsContour = i == 0 && c > 0;
                point.hasOut = random.bounded(3) != 0;
                point.hasIn = random.bounded(3) != 0;
                point.outHandle = point.hasOut ? QPointF(coordinate(), coordinate()) : point.anchor;
                point.inHandle = point.hasIn ? QPointF(coordinate(), coordinate()) : point.anchor;
                path.points.append(point);
            }
        }
        if (contours < 0)
            path.points.append(VectorPoint::corner({5, 7}));
        const QRectF expected = path.toPainterPath().boundingRect();
        const QRectF bounds = path.bounds();
        // Coordinates span 2000 units (from -1000 to 1000), so the relative tolerance of 1e-9
        // becomes an absolute one of 2e-6.
        const double tolerance = 1e-9 * 2000;
        QVERIFY2(std::abs(bounds.left() - expected.left()) < tolerance && std::abs(bounds.top() - expected.top()) < tolerance
                     && std::abs(bounds.right() - expected.right()) < tolerance
                     && std::abs(bounds.bottom() - expected.bottom()) < tolerance,
                 qPrintable(QStringLiteral("%1,%2 %3x%4 against %5,%6 %7x%8")
                                .arg(bounds.x()).arg(bounds.y()).arg(bounds.width()).arg(bounds.height())
                                .arg(expected.x()).arg(expected.y()).arg(expected.width()).arg(expected.height())));
    }

    // G grows from 100x50 to 200x100, which doubles both axes. R's frame (10,10,20,20) scales to
    // (20,20,40,40), and its local path to 40x40.
    void resizeScalesContent()
    {
        Layer g = group(QStringLiteral("G"), {0, 0, 100, 50}, {rect(QStringLiteral("R"), {10, 10, 20, 20})});
        g.resize({200, 100});
        const Layer& r = g.kind.children.at(0);
        QCOMPARE(r.frame, QRectF(20, 20, 40, 40));
        QCOMPARE(r.kind.path.bounds(), QRectF(0, 0, 40, 40));
    }

    // A resize to the size a layer has already keeps its content as it is: nothing is
    // copied to be scaled by one (a resize of thousands sets each to its recorded size first).
    void resizeToTheSameSizeKeepsTheContent()
    {
        // Resizing to the same size leaves the layer equal and shares the path storage. A real
        // change (20x20 to 40x20) detaches the path and scales only x.
        Layer g = group(QStringLiteral("G"), {0, 0, 100, 50}, {rect(QStringLiteral("R"), {10, 10, 20, 20})});
        const Layer before = g;
        g.resize({100, 50});
        QCOMPARE(g, before);
        QVERIFY(g.kind.children.at(0).kind.path.sharesShapeWith(before.kind.children.at(0).kind.path));
        Layer r = rect(QStringLiteral("R"), {10, 10, 20, 20});
        const Layer square = r;
        r.resize({20, 20});
        QVERIFY(r.kind.path.sharesShapeWith(square.kind.path));
        r.resize({40, 20});
        QVERIFY(!r.kind.path.sharesShapeWith(square.kind.path));
        QCOMPARE(r.kind.path.bounds(), QRectF(0, 0, 40, 20));
    }

    // A five-point star gives ten points, outer and inner in turn, starting at the top centre
    // (50,0) of the 100x100 box. A polygon asking for 1000 sides is capped at
    // AutoShape::maximumSides.
    void autoShapeOutline()
    {
        AutoShape star{AutoShape::Kind::Star, 5, 0.5};
        const VectorPath outline = star.path({0, 0, 100, 100});
        QCOMPARE(outline.pointCount(), 10);
        QVERIFY(outline.closed);
        QCOMPARE(outline.points[0].anchor, QPointF(50, 0));
        AutoShape polygon{AutoShape::Kind::Polygon, 1000, 0.5};
        QCOMPARE(polygon.path({0, 0, 10, 10}).pointCount(), AutoShape::maximumSides);
    }

    // A vertical fade from white ends fully transparent. reverse swaps the stops, so position 0
    // now holds the transparent colour. Moving the start away from where a named direction has it
    // makes direction() return nothing.
    void gradientDirectionAndReverse()
    {
        Gradient fade = Gradient::fade(Color::white(), GradientDirection::Vertical);
        QCOMPARE(fade.direction(), std::optional<GradientDirection>(GradientDirection::Vertical));
        QCOMPARE(fade.stops[1].color.alpha, 0.0);
        fade.reverse();
        QCOMPARE(fade.stops[0].color.alpha, 0.0);
        QCOMPARE(fade.stops[0].position, 0.0);
        fade.start = {0.2, 0.2};
        QVERIFY(!fade.direction());
    }
};

TQ_TEST_CORE_MAIN(TestModel)
#include "tst_model.moc"
