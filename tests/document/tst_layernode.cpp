/*
 * Checks how LayerNode::of turns a layer into a tree row, and how LayerGlyph::of and
 * LayerGlyph::keyOf build a small outline of a path or combined layer and its cache key. The local
 * builders make text, combined and one-segment path layers. The store fixtures supply rect and
 * group. Each `_data` slot fills a table whose rows the slot of the same name fetches column by
 * column. The glyph tests trace bounds, fill rule, stroke flag and integer key parts through
 * concrete boxes.
 */
#include "document/LayerNode.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

using namespace storefixtures;

namespace {

// A text layer whose single run holds `words`, in a fixed 80 by 20 frame, so only the string
// varies between callers.
Layer textLayer(const QString& id, const QString& words)
{
    TextRun run;
    run.string = words;
    Layer layer(LayerKind::makeText(run), id);
    layer.frame = QRectF(0, 0, 80, 20);
    return layer;
}

// A shape-group layer named after its id and framed 100 by 100. The glyph tests join its children
// into one outline.
Layer combined(const QString& id, LayerList children)
{
    Layer layer(LayerKind::makeShapeGroup(std::move(children)), id);
    layer.name = id;
    layer.frame = QRectF(0, 0, 100, 100);
    return layer;
}

// An open path of one segment from the origin to `to`, framed by that point and given one default
// border. (50, 0) gives a frame of zero height, and (0, 0) a frame of zero size.
Layer line(const QString& id, QPointF to)
{
    QPainterPath outline;
    outline.moveTo(0, 0);
    outline.lineTo(to);
    Layer layer(LayerKind::makePath(VectorPath::fromPainterPath(outline)), id);
    layer.frame = QRectF(QPointF(0, 0), QSizeF(to.x(), to.y()));
    layer.borders = {Border()};
    return layer;
}

} // namespace

class TestLayerNode : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void kinds_data()
    {
        QTest::addColumn<Layer>("layer");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("hasChildren");
        // The names are cleared so that the expected name falls back to the kind label (see the
        // comparison in kinds).
        Layer unnamedGroup = group(QStringLiteral("g"), {});
        unnamedGroup.name.clear();
        Layer unnamedPath = rect(QStringLiteral("p"));
        unnamedPath.name.clear();
        Layer picture(LayerKind::makeImage(QStringLiteral("images/1-1.png")), QStringLiteral("i"));
        picture.name.clear();
        // Containers (group, artboard, combined) expect an empty but present child list. Leaves
        // expect none.
        QTest::newRow("group") << unnamedGroup << "Group" << "folder" << true;
        QTest::newRow("artboard") << group(QStringLiteral("a"), {}, true) << "Artboard" << "rectangle.dashed" << true;
        QTest::newRow("combined") << combined(QStringLiteral("c"), {}) << "Combined" << "square.on.circle" << true;
        QTest::newRow("path") << unnamedPath << "Path" << "scribble" << false;
        QTest::newRow("image") << picture << "Image" << "photo" << false;
        // The label joins the text's lines with a space, so "Hello\nWorld" is expected as "Hello
        // World".
        QTest::newRow("text") << textLayer(QStringLiteral("t"), QStringLiteral("Hello\nWorld")) << "Hello World"
                              << "textformat" << false;
    }

    void kinds()
    {
        QFETCH(Layer, layer);
        QFETCH(QString, label);
        QFETCH(QString, image);
        QFETCH(bool, hasChildren);
        const LayerNode node = LayerNode::of(layer);
        QCOMPARE(node.id, layer.id);
        QCOMPARE(node.kindLabel, label);
        QCOMPARE(node.systemImage, image);
        // An empty layer name falls back to the kind label, so the unnamed rows expect "Group",
        // "Path" or "Image" as the node's name.
        QCOMPARE(node.name, layer.name.isEmpty() ? label : layer.name);
        // A container always carries an engaged children optional, even with no children. A leaf
        // carries none.
        QCOMPARE(node.children.has_value(), hasChildren);
        if (hasChildren)
            QVERIFY(node.children->isEmpty());
    }

    void treeKeepsOrderAndFlags()
    {
        Layer hidden = rect(QStringLiteral("b"));
        hidden.visible = false;
        hidden.locked = true;
        // The second child is hidden and locked, so the child nodes must keep both the order and
        // the two flags.
        const LayerNode node = LayerNode::of(group(QStringLiteral("g"), {rect(QStringLiteral("a")), hidden}));
        QCOMPARE(node.children->size(), 2);
        QCOMPARE(node.children->at(0).id, QStringLiteral("a"));
        QVERIFY(node.children->at(0).isVisible && !node.children->at(0).isLocked);
        QCOMPARE(node.children->at(1).id, QStringLiteral("b"));
        QVERIFY(!node.children->at(1).isVisible && node.children->at(1).isLocked);
        // A plain group builds a tree node but no glyph.
        QVERIFY(!node.glyph);
    }

    void pathGlyph()
    {
        Layer square = rect(QStringLiteral("L"), QRectF(3, 4, 30, 40));
        // A solid fill and no border give a filled, non-stroked glyph.
        square.fills = {Fill{Paint::solid(Color::black()), 1}};
        const std::optional<LayerGlyph> glyph = LayerGlyph::of(square);
        QVERIFY(glyph);
        QVERIFY(!glyph->evenOdd && !glyph->stroked);
        // The outline is moved to the origin: the square at (3, 4), 30 by 40, comes back with
        // bounds (0, 0, 30, 40).
        QCOMPARE(glyph->path.boundingRect(), QRectF(0, 0, 30, 40));
        // The key opens with the layer id and closes with the whole-number box and two flags. Both
        // flags are false for a filled path.
        QVERIFY(glyph->key.startsWith(QLatin1String("L|")));
        QVERIFY(glyph->key.endsWith(QLatin1String("|0|0|30|40|false|false")));

        // With no fill and one border the glyph becomes stroked. In the key the stroked flag comes
        // before the last flag, giving "|true|false".
        square.fills.clear();
        square.borders = {Border()};
        QVERIFY(LayerGlyph::of(square)->stroked);
        QVERIFY(LayerGlyph::of(square)->key.endsWith(QLatin1String("|true|false")));
    }

    void keyCutsTowardsZero_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QString>("key");
        // Each box part is truncated, not rounded: 10.6 gives 10, -10.6 gives -10 and -0.4 gives
        // 0. The width 30.9 gives 30 and the height 40.2 gives 40.
        QTest::newRow("positive") << QRectF(10.6, 20, 30, 40) << "L|5|10|20|30|40|false|false";
        QTest::newRow("negative") << QRectF(-10.6, -0.4, 30.9, 40.2) << "L|5|-10|0|30|40|false|false";
    }

    void keyCutsTowardsZero()
    {
        QFETCH(QRectF, box);
        QFETCH(QString, key);
        QPainterPath path;
        path.addRect(box);
        QCOMPARE(LayerGlyph::keyOf(QStringLiteral("L"), path, false, false), key);
    }

    void degenerateOutlines_data()
    {
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<bool>("hasGlyph");
        // A segment of zero length has no glyph. A horizontal or vertical line still has one,
        // although its frame has no area.
        QTest::newRow("point") << QPointF(0, 0) << false;
        QTest::newRow("horizontal") << QPointF(50, 0) << true;
        QTest::newRow("vertical") << QPointF(0, 50) << true;
    }

    void degenerateOutlines()
    {
        QFETCH(QPointF, to);
        QFETCH(bool, hasGlyph);
        QCOMPARE(LayerGlyph::of(line(QStringLiteral("l"), to)).has_value(), hasGlyph);
    }

    void combinedGlyph()
    {
        Layer hiddenA = rect(QStringLiteral("a"), QRectF(10, 0, 10, 10));
        Layer hiddenB = rect(QStringLiteral("b"), QRectF(40, 40, 10, 10));
        hiddenA.visible = hiddenB.visible = false;
        // When every child is hidden there is nothing to draw, so there is no glyph.
        QVERIFY(!LayerGlyph::of(combined(QStringLiteral("c"), {hiddenA, hiddenB})));

        // A visible square and a nested one; a hidden group and its content add nothing.
        Layer inner = group(QStringLiteral("g"), {rect(QStringLiteral("n"), QRectF(5, 5, 10, 10))});
        // The nested square sits at (5, 5) inside a group at (30, 30), so it covers (35, 35) to
        // (45, 45). Its union with (10, 0)-(20, 10) has bounds (10, 0, 35, 45).
        inner.frame = QRectF(30, 30, 20, 20);
        Layer hiddenGroup = group(QStringLiteral("h"), {rect(QStringLiteral("x"), QRectF(0, 0, 500, 500))});
        // Had the hidden 500 by 500 square counted, the bounds would have grown to it.
        hiddenGroup.visible = false;
        const std::optional<LayerGlyph> glyph =
            LayerGlyph::of(combined(QStringLiteral("c"), {rect(QStringLiteral("a"), QRectF(10, 0, 10, 10)), inner, hiddenGroup}));
        QVERIFY(glyph);
        // A combined layer joins its children with the even-odd rule.
        QVERIFY(glyph->evenOdd);
        QCOMPARE(glyph->path.boundingRect(), QRectF(10, 0, 35, 45));
        // (40, 40) lies inside the nested square, while (25, 25) lies in the gap between the two
        // squares.
        QVERIFY(glyph->path.contains(QPointF(40, 40)));
        QVERIFY(!glyph->path.contains(QPointF(25, 25)));
    }

    // A fraction of a unit keeps the key while the whole-number parts stay; a whole unit changes it.
    void keyFollowsWholeUnits()
    {
        // Builds the key of a combined layer whose single 10 by 10 child starts at x.
        const auto keyWithChildAt = [](double x) {
            return LayerGlyph::of(combined(QStringLiteral("c"), {rect(QStringLiteral("a"), QRectF(x, 0, 10, 10))}))->key;
        };
        // 10.3 truncates to 10, so the key stays the same. Moving to 11 changes the whole-number
        // part.
        QCOMPARE(keyWithChildAt(10.3), keyWithChildAt(10));
        QVERIFY(keyWithChildAt(11) != keyWithChildAt(10));
    }
};

TQ_TEST_MAIN(TestLayerNode)
#include "tst_layernode.moc"
