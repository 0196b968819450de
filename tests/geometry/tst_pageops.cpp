/*
 * Tests the Page operations an editor uses: adding layers by kind, adopting layers into artboards,
 * marquee hits and snap targets, aligning, distributing, stacking, grouping, artboards around a
 * selection, scaling, rotating, free slots, isolation and a layer's frame helpers. box(),
 * groupOf(), topLevelIDs() and near() build fixtures and compare positions with a tolerance.
 * Several tests work out the expected answer on their own, adopting one layer at a time or looping
 * over layers with Compose::visibleBounds, and compare it with the batch Page call. Positions are
 * read back through Compose::transform or PageSpace::shownBounds, so parents' rotations and flips
 * are taken into account.
 */
#include "core/geometry/Adoption.h"
#include "core/geometry/Compose.h"
#include "core/geometry/PageSpace.h"
#include "core/model/Document.h"
#include "tests/support/TestSupport.h"

class TestPageOps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addGivesDefaultSizes_data();
    void addGivesDefaultSizes();
    void addRefusesUnknownKindAndBadPosition();
    void addAdoptsIntoArtboard();
    void adoptingManyIsAdoptingEachInTurn();
    void marqueeHitsChildrenOfBoards();
    void marqueeAndSnapTargetsOfALargePage_data();
    void marqueeAndSnapTargetsOfALargePage();
    void alignToSelectionBox_data();
    void alignToSelectionBox();
    void alignSingleLayerToItsArtboard();
    void alignInsideRotatedGroupMovesOnPage();
    void distributeSpacesEvenly();
    void stacking_data();
    void stacking();
    void stackingInPlaceLeavesPageUnchanged();
    void groupAndUngroupKeepPlaces();
    void ungroupRotatedGroupKeepsChildrenOnPage();
    void artboardAroundTopLevelOnly();
    void scaleAboutAnchor();
    void scaleOfATurnedLayerFollowsThePageAxes();
    void rotateAboutCentre();
    void contentBoundsAndSlots();
    void isolateLayer();
    void snapTargetsLeaveOutMovedLayers();
    void wholeNumbersPerspectiveAndArcFrame();
};

namespace {

// The corners are in the layer's own coordinates, (0, 0) to (width, height); the frame places them
// on the page, so the resolved path's bounding box is (0, 0, width, height).
Layer box(const QString& id, const QRectF& frame)
{
    VectorPath path;
    for (const QPointF& p : {QPointF(0, 0), QPointF(frame.width(), 0), QPointF(frame.width(), frame.height()),
                             QPointF(0, frame.height())})
        path.points.append(VectorPoint::corner(p));
    path.closed = true;
    Layer layer(LayerKind::makePath(path), id);
    layer.frame = frame;
    return layer;
}

// The children move into the group; board makes it an artboard.
Layer groupOf(const QString& id, const QRectF& frame, std::vector<Layer> children, bool board = false)
{
    Layer layer(LayerKind::makeGroup(LayerList(std::move(children))), id);
    layer.frame = frame;
    layer.isArtboard = board;
    return layer;
}

QStringList topLevelIDs(const Page& page)
{
    QStringList ids;
    for (const Layer& layer : page.layers)
        ids.append(layer.id);
    return ids;
}

// Points count as near when the straight-line distance between them is within tolerance.
bool near(QPointF a, QPointF b, double tolerance = 1e-6)
{
    return QLineF(a, b).length() <= tolerance;
}

// Rectangles are near when both their top-left and bottom-right corners are.
bool near(const QRectF& a, const QRectF& b, double tolerance = 1e-6)
{
    return near(a.topLeft(), b.topLeft(), tolerance) && near(a.bottomRight(), b.bottomRight(), tolerance);
}

} // namespace

void TestPageOps::addGivesDefaultSizes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QString>("name");
    QTest::newRow("rect") << "rect" << QSizeF(100, 100) << "Rectangle";
    QTest::newRow("ellipse") << "ellipse" << QSizeF(100, 100) << "Oval";
    QTest::newRow("star") << "star" << QSizeF(100, 100) << "Star";
    QTest::newRow("polygon") << "polygon" << QSizeF(100, 100) << "Polygon";
    // Artboards default to 800 by 600; the shapes to 100 by 100.
    QTest::newRow("artboard") << "artboard" << QSizeF(800, 600) << "Artboard";
}

void TestPageOps::addGivesDefaultSizes()
{
    QFETCH(QString, kind);
    QFETCH(QSizeF, size);
    QFETCH(QString, name);
    Page page;
    AddSpec spec;
    spec.kind = kind;
    spec.x = 30;
    spec.y = 40;
    const auto id = page.add(spec);
    QVERIFY(id);
    const Layer* layer = page.find(*id);
    // x and y give the top-left corner; the size is the default for the kind.
    QCOMPARE(layer->frame, QRectF(QPointF(30, 40), size));
    QCOMPARE(layer->name, name);
    if (kind == QLatin1String("ellipse")) {
        // (3, 3) lies about 66.5 from the centre (50, 50), outside the 50 radius of the inscribed
        // oval, while the centre lies inside.
        const QPainterPath outline = *Compose::resolvedPath(*layer);
        QVERIFY(outline.contains(QPointF(50, 50)) && !outline.contains(QPointF(3, 3)));
        QVERIFY(near(outline.boundingRect(), QRectF(0, 0, 100, 100), 1e-6));
    }
    if (kind == QLatin1String("star"))
        QCOMPARE(layer->kind.path.pointCount(), 10);
    // Sizes given are used as they are.
    spec.width = 12;
    spec.height = 7;
    QCOMPARE(page.find(*page.add(spec))->frame.size(), QSizeF(12, 7));
}

void TestPageOps::addRefusesUnknownKindAndBadPosition()
{
    Page page;
    AddSpec spec;
    spec.kind = QStringLiteral("teapot");
    // An unknown kind and a NaN position are both refused, and neither adds a layer.
    QVERIFY(!page.add(spec));
    spec.kind = QStringLiteral("rect");
    spec.x = std::nan("");
    QVERIFY(!page.add(spec));
    QVERIFY(page.layers.isEmpty());

    AddSpec text;
    // A text layer is 200 wide by default, with a height of between 10 and 60.
    text.kind = QStringLiteral("text");
    const Layer* layer = page.find(*page.add(text));
    QVERIFY(layer->kind.isText());
    QCOMPARE(layer->frame.width(), 200.0);
    QVERIFY(layer->frame.height() > 10 && layer->frame.height() < 60);
}

void TestPageOps::addAdoptsIntoArtboard()
{
    Page page;
    page.layers.append(groupOf(QStringLiteral("board"), QRectF(100, 100, 400, 300), {}, true));
    AddSpec spec;
    // (150, 150) lies inside the board, which spans 100 to 500 across and 100 to 400 down, so the
    // new layer is adopted and keeps its place on the page.
    spec.x = 150;
    spec.y = 150;
    const QString inside = *page.add(spec);
    QCOMPARE(page.ancestors(inside), QStringList{QStringLiteral("board")});
    QCOMPARE(*page.absoluteOrigin(inside), QPointF(150, 150));
    spec.x = 1000;
    // At x 1000 the layer is outside the board: it stays top-level, and adopting it again adopts
    // nothing.
    const QString outside = *page.add(spec);
    QVERIFY(page.ancestors(outside).isEmpty());
    QVERIFY(!page.adoptIntoArtboard(outside));
}

// Layers adopted at once land as one adoption after another leaves them: each in the
// front-most board holding its centre (a nested board in front of its parent, the later
// of two overlapping ones), frontmost there in the order listed; layers outside every
// board, inside a group, artboards themselves and unknown ids stay.
void TestPageOps::adoptingManyIsAdoptingEachInTurn()
{
    Page page;
    page.layers = LayerList{
        groupOf(QStringLiteral("left"), QRectF(0, 0, 400, 400), {box(QStringLiteral("kept"), QRectF(5, 5, 5, 5))}, true),
        groupOf(QStringLiteral("over"), QRectF(300, 0, 400, 400), {}, true),
        groupOf(QStringLiteral("outer"), QRectF(1000, 0, 600, 600),
                {groupOf(QStringLiteral("inner"), QRectF(100, 100, 200, 200), {}, true)}, true),
        groupOf(QStringLiteral("group"), QRectF(0, 0, 50, 50), {box(QStringLiteral("grouped"), QRectF(10, 10, 5, 5))}),
    };
    // Six loose boxes follow the groups; the comment on each names the boards that hold its
    // centre.
    QStringList ids;
    for (const auto& [id, frame] : QList<std::pair<QString, QRectF>>{
             {"a", {10, 10, 20, 20}},     // left only
             {"b", {340, 10, 20, 20}},    // left and over: over is in front
             {"c", {1150, 150, 20, 20}},  // inside inner, nested in outer
             {"d", {1050, 50, 20, 20}},   // outer only
             {"e", {5000, 5000, 20, 20}}, // no board
             {"f", {20, 300, 20, 20}}}) { // left again, after a
        page.layers.append(box(id, frame));
        ids.append(id);
    }
    Layer loose(LayerKind::makeGroup(), QStringLiteral("board2"));
    loose.isArtboard = true;
    loose.frame = QRectF(2000, 0, 100, 100);
    page.layers.append(loose);
    ids += {QStringLiteral("board2"), QStringLiteral("grouped"), QStringLiteral("missing")};

    // The reference result: the same ids adopted one at a time on a copy, counting successes.
    Page oneByOne = page;
    int movedOneByOne = 0;
    for (const QString& id : std::as_const(ids))
        movedOneByOne += oneByOne.adoptIntoArtboard(id) ? 1 : 0;
    Page atOnce = page;
    QCOMPARE(Adoption::intoArtboards(atOnce, ids), movedOneByOne);
    // Five are adopted (a, b, c, d and f); e lies outside every board, board2 is an artboard,
    // grouped is inside a group and missing is unknown.
    QCOMPARE(movedOneByOne, 5);
    // Whole layer trees compare equal, so order, frames and parents all agree.
    QCOMPARE(atOnce.layers, oneByOne.layers);
    QCOMPARE(atOnce.ancestors(QStringLiteral("b")), QStringList{QStringLiteral("over")});
    QCOMPARE(atOnce.ancestors(QStringLiteral("c")), (QStringList{QStringLiteral("outer"), QStringLiteral("inner")}));
    QStringList left;
    for (const Layer& child : atOnce.children(QStringLiteral("left")))
        left.append(child.id);
    // In "left" the child it already had stays first, then a and f in the order listed.
    QCOMPARE(left, (QStringList{QStringLiteral("kept"), QStringLiteral("a"), QStringLiteral("f")}));
    QVERIFY(atOnce.ancestors(QStringLiteral("e")).isEmpty());
    Page empty;
    // On an empty page nothing is adopted.
    QCOMPARE(Adoption::intoArtboards(empty, ids), 0);
}

void TestPageOps::marqueeHitsChildrenOfBoards()
{
    Page page;
    Layer locked = box(QStringLiteral("locked"), QRectF(0, 0, 10, 10));
    locked.locked = true;
    Layer hidden = box(QStringLiteral("hidden"), QRectF(0, 0, 10, 10));
    hidden.visible = false;
    page.layers = LayerList{
        groupOf(QStringLiteral("board"), QRectF(100, 100, 200, 200),
                {box(QStringLiteral("a"), QRectF(10, 10, 20, 20)), box(QStringLiteral("b"), QRectF(150, 150, 20, 20))},
                true),
        box(QStringLiteral("free"), QRectF(0, 0, 30, 30)), locked, hidden};
    // The marquee spans -5 to 135 each way. It hits free and the board's child a, at (110, 110) on
    // the page, but not b at (250, 250), the board itself, the locked box or the hidden one.
    QCOMPARE(page.marqueeHits(QRectF(-5, -5, 140, 140)), (QSet<QString>{QStringLiteral("free"), QStringLiteral("a")}));
    QVERIFY(page.marqueeHits(QRectF(500, 500, 10, 10)).isEmpty());
}

// A page of more layers than are measured on one thread: loose boxes (some turned,
// hidden or locked), boards with children, and a group holding a selected layer.
Page largePage()
{
    Page page;
    // 1200 loose boxes in 40 columns: every ninth turned 30 degrees, every 31st hidden and every
    // 37th locked, counting from 0.
    for (int i = 0; i < 1200; ++i) {
        Layer layer = box(QStringLiteral("L%1").arg(i), QRectF(i % 40 * 25.5, i / 40 * 21.25, 14.5, 11.75));
        layer.rotation = i % 9 == 0 ? 30 : 0;
        layer.visible = i % 31 != 0;
        layer.locked = i % 37 == 0;
        page.layers.append(layer);
    }
    for (int b = 0; b < 3; ++b) {
        std::vector<Layer> children;
        for (int i = 0; i < 100; ++i) {
            Layer child = box(QStringLiteral("B%1-%2").arg(b).arg(i), QRectF(i % 10 * 30.0, i / 10 * 30.0, 20, 20));
            child.visible = i % 13 != 0;
            child.locked = i % 17 == 0;
            children.push_back(child);
        }
        // Boards stand at x 1100, 1450.5 and 1801; the third is locked.
        Layer board = groupOf(QStringLiteral("B%1").arg(b), QRectF(1100 + b * 350.5, 40, 320, 320), children, true);
        board.locked = b == 2;
        page.layers.append(board);
    }
    page.layers.append(groupOf(QStringLiteral("holder"), QRectF(0, 700, 100, 100),
                               {box(QStringLiteral("held"), QRectF(5, 5, 10, 10)), box(QStringLiteral("beside"), QRectF(50, 5, 10, 10))}));
    return page;
}

void TestPageOps::marqueeAndSnapTargetsOfALargePage_data()
{
    QTest::addColumn<QRectF>("marquee");
    QTest::addColumn<QStringList>("moving");
    QTest::newRow("half the page, nothing moving") << QRectF(-10, -10, 520, 900) << QStringList();
    QTest::newRow("boards, loose layers moving")
        << QRectF(1000, 0, 1200, 500) << QStringList{QStringLiteral("L1"), QStringLiteral("L500"), QStringLiteral("B0-5")};
    // "nowhere" is an unknown id, which the reference skips because find gives null for it.
    QTest::newRow("a board and a held layer moving")
        << QRectF(300, 100, 12, 12) << QStringList{QStringLiteral("B1"), QStringLiteral("held"), QStringLiteral("nowhere")};
}

// The marquee and the snap targets give what measuring each layer in turn gives, in order.
void TestPageOps::marqueeAndSnapTargetsOfALargePage()
{
    QFETCH(QRectF, marquee);
    QFETCH(QStringList, moving);
    const Page page = largePage();
    // Closed intervals: rectangles that only touch at an edge still meet.
    const auto meets = [](const QRectF& a, const QRectF& b) {
        return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
    };
    QSet<QString> hits;
    for (const Layer& layer : page.layers) {
        if (!layer.visible)
            continue;
        // An artboard is never a hit itself; its visible, unlocked children are tested through the
        // board's transform, and a locked board blocks all of them. Any other top-level layer,
        // groups included, is tested as a whole.
        if (layer.isArtboard) {
            for (const Layer& child : layer.children()) {
                if (!layer.locked && child.visible && !child.locked
                    && meets(Compose::visibleBounds(child, Compose::transform(layer)), marquee))
                    hits.insert(child.id);
            }
        } else if (!layer.locked && meets(Compose::visibleBounds(layer), marquee)) {
            hits.insert(layer.id);
        }
    }
    QCOMPARE(page.marqueeHits(marquee), hits);
    // Each row has to hit something, so the comparison above is not empty on both sides.
    QVERIFY(!hits.isEmpty());

    const QSet<QString> excluding(moving.begin(), moving.end());
    QSet<QString> moved;
    QSet<QString> holders;
    // moved holds every id under a moving layer; holders holds the ancestors of the moving layers.
    for (const QString& id : moving) {
        if (const Layer* layer = page.find(id)) {
            for (const QString& inner : layer->subtreeIDs())
                moved.insert(inner);
            for (const QString& above : page.ancestors(id))
                holders.insert(above);
        }
    }
    QList<QRectF> targets;
    for (const Layer& layer : page.layers) {
        // Top-level layers that are hidden or moved give no target; a board adds its own rectangle
        // and then its visible children that are neither moved nor holders, and other layers count
        // unless they hold a moving one.
        if (!layer.visible || moved.contains(layer.id))
            continue;
        if (layer.isArtboard) {
            const QTransform board = Compose::transform(layer);
            // The board's rectangle is its own (0, 0, width, height) mapped through its transform.
            targets.append(board.mapRect(QRectF(0, 0, layer.frame.width(), layer.frame.height())));
            for (const Layer& child : layer.children()) {
                if (child.visible && !moved.contains(child.id) && !holders.contains(child.id))
                    targets.append(Compose::visibleBounds(child, board));
            }
        } else if (!holders.contains(layer.id)) {
            targets.append(Compose::visibleBounds(layer));
        }
    }
    // Lists are compared, so the order of the targets must match too.
    QCOMPARE(page.snapTargets(excluding), targets);
}

void TestPageOps::alignToSelectionBox_data()
{
    QTest::addColumn<int>("edge");
    QTest::addColumn<QPointF>("first");
    QTest::addColumn<QPointF>("second");
    // Boxes (0, 0, 10, 10) and (40, 20, 20, 30): together (0, 0) to (60, 50).
    QTest::newRow("left") << int(AlignEdge::Left) << QPointF(0, 0) << QPointF(0, 20);
    // The centre of the selection is x 30: a, 10 wide, goes to 25, and b, 20 wide, goes to 20.
    QTest::newRow("centre") << int(AlignEdge::HorizontalCenter) << QPointF(25, 0) << QPointF(20, 20);
    QTest::newRow("right") << int(AlignEdge::Right) << QPointF(50, 0) << QPointF(40, 20);
    QTest::newRow("top") << int(AlignEdge::Top) << QPointF(0, 0) << QPointF(40, 0);
    // The middle is y 25: a, 10 tall, goes to 20, and b, 30 tall, goes to 10.
    QTest::newRow("middle") << int(AlignEdge::VerticalMiddle) << QPointF(0, 20) << QPointF(40, 10);
    QTest::newRow("bottom") << int(AlignEdge::Bottom) << QPointF(0, 40) << QPointF(40, 20);
}

void TestPageOps::alignToSelectionBox()
{
    QFETCH(int, edge);
    QFETCH(QPointF, first);
    QFETCH(QPointF, second);
    Page page;
    page.layers = LayerList{box(QStringLiteral("a"), QRectF(0, 0, 10, 10)), box(QStringLiteral("b"), QRectF(40, 20, 20, 30))};
    // Several layers are aligned to the box around all of them.
    page.align({QStringLiteral("a"), QStringLiteral("b")}, AlignEdge(edge));
    QCOMPARE(page.find(QStringLiteral("a"))->frame.topLeft(), first);
    QCOMPARE(page.find(QStringLiteral("b"))->frame.topLeft(), second);
}

void TestPageOps::alignSingleLayerToItsArtboard()
{
    Page page;
    page.layers = LayerList{groupOf(QStringLiteral("board"), QRectF(100, 100, 200, 100),
                                    {box(QStringLiteral("a"), QRectF(10, 10, 20, 20))}, true),
                            box(QStringLiteral("free"), QRectF(5, 5, 5, 5))};
    // A lone layer inside a board aligns to the board: 200 wide less a's 20 gives x 180 within the
    // board.
    page.align({QStringLiteral("a")}, AlignEdge::Right);
    QCOMPARE(page.find(QStringLiteral("a"))->frame.topLeft(), QPointF(180, 10));
    const QString before = page.contentSignature();
    // A lone top-level layer has no board to align to, so the page stays as it was.
    page.align({QStringLiteral("free")}, AlignEdge::Left);
    QCOMPARE(page.contentSignature(), before);
}

void TestPageOps::alignInsideRotatedGroupMovesOnPage()
{
    Layer holder = groupOf(QStringLiteral("g"), QRectF(0, 0, 100, 100),
                           {box(QStringLiteral("a"), QRectF(0, 0, 10, 10)), box(QStringLiteral("b"), QRectF(50, 50, 10, 10))});
    // The group is turned 90 degrees, so a child's own x axis is not the page's x axis.
    holder.rotation = 90;
    Page page;
    page.layers = LayerList{holder};
    page.align({QStringLiteral("a"), QStringLiteral("b")}, AlignEdge::Left);
    const QRectF a = PageSpace::shownBounds(page, QStringLiteral("a"));
    const QRectF b = PageSpace::shownBounds(page, QStringLiteral("b"));
    // After aligning, the left edges match on the page.
    QVERIFY(qAbs(a.left() - b.left()) < 1e-9);
    QVERIFY(qAbs(a.top() - b.top()) > 10); // only the page's x changed
}

void TestPageOps::distributeSpacesEvenly()
{
    Page page;
    // The list order (a, c, b) differs from the left-to-right order (a, b, c).
    page.layers = LayerList{box(QStringLiteral("a"), QRectF(0, 0, 10, 10)), box(QStringLiteral("c"), QRectF(90, 5, 10, 10)),
                            box(QStringLiteral("b"), QRectF(20, 0, 30, 10))};
    page.distribute({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, Axis::Horizontal);
    QCOMPARE(page.find(QStringLiteral("a"))->frame.x(), 0.0);
    // a and c keep their places; the span 0 to 100 minus widths 10 + 30 + 10 leaves 50, or 25 per
    // gap, so b starts at 10 + 25 = 35.
    QCOMPARE(page.find(QStringLiteral("b"))->frame.x(), 35.0);
    QCOMPARE(page.find(QStringLiteral("c"))->frame.x(), 90.0);
    QCOMPARE(page.find(QStringLiteral("c"))->frame.y(), 5.0);
    const QString before = page.contentSignature();
    // With only two layers there is nothing to spread, and the page stays as it was.
    page.distribute({QStringLiteral("a"), QStringLiteral("b")}, Axis::Vertical);
    QCOMPARE(page.contentSignature(), before);
}

void TestPageOps::stacking_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("expected");
    const QStringList bc{QStringLiteral("b"), QStringLiteral("c")};
    // The page order a to e runs from back to front, so bringing b and c to the front puts them at
    // the end, in their own order.
    QTest::newRow("front") << "front" << bc << QStringList{"a", "d", "e", "b", "c"};
    QTest::newRow("forward") << "forward" << bc << QStringList{"a", "d", "b", "c", "e"};
    QTest::newRow("backward") << "backward" << bc << QStringList{"b", "c", "a", "d", "e"};
    QTest::newRow("back") << "back" << QStringList{"d"} << QStringList{"d", "a", "b", "c", "e"};
    // Each selected layer steps past its next unselected neighbour: a past b and c past d.
    QTest::newRow("forward split") << "forward" << QStringList{"a", "c"} << QStringList{"b", "a", "d", "c", "e"};
}

void TestPageOps::stacking()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, expected);
    Page page;
    // Appended in order, so a is at the back and e at the front.
    for (const char* id : {"a", "b", "c", "d", "e"})
        page.layers.append(box(QString::fromLatin1(id), QRectF(0, 0, 1, 1)));
    if (operation == QLatin1String("front"))
        page.bringToFront(selected);
    else if (operation == QLatin1String("forward"))
        page.bringForward(selected);
    else if (operation == QLatin1String("backward"))
        page.sendBackward(selected);
    else
        page.sendToBack(selected);
    QCOMPARE(topLevelIDs(page), expected);
}

void TestPageOps::stackingInPlaceLeavesPageUnchanged()
{
    Page page;
    page.layers = LayerList{box(QStringLiteral("a"), QRectF(0, 0, 1, 1)),
                            groupOf(QStringLiteral("g"), QRectF(0, 0, 5, 5),
                                    {box(QStringLiteral("x"), QRectF(0, 0, 1, 1)), box(QStringLiteral("y"), QRectF(0, 0, 1, 1))})};
    // Each of these asks for a move the layers cannot make: g and y are already frontmost, a and x
    // already at the back, and the last selection is empty.
    const QString before = page.contentSignature();
    page.bringToFront({QStringLiteral("g"), QStringLiteral("y")});
    page.bringForward({QStringLiteral("y")});
    page.sendToBack({QStringLiteral("a"), QStringLiteral("x")});
    page.sendBackward({QStringLiteral("a")});
    page.bringToFront({});
    QCOMPARE(page.contentSignature(), before);
    // y is moved to the back of its group g; the top-level order is untouched.
    page.sendToBack({QStringLiteral("y")}); // inside its own group
    QCOMPARE(page.children(QStringLiteral("g")).first().id, QStringLiteral("y"));
    QCOMPARE(topLevelIDs(page), (QStringList{QStringLiteral("a"), QStringLiteral("g")}));
}

void TestPageOps::groupAndUngroupKeepPlaces()
{
    Page page;
    page.layers = LayerList{box(QStringLiteral("a"), QRectF(10, 10, 10, 10)), box(QStringLiteral("m"), QRectF(0, 0, 1, 1)),
                            box(QStringLiteral("b"), QRectF(40, 30, 20, 20))};
    // The unknown id is ignored; the group is made of a and b.
    const auto id = page.group({QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("nope")}, QStringLiteral("Group"));
    QVERIFY(id);
    const Layer* holder = page.find(*id);
    QCOMPARE(holder->name, QStringLiteral("Group"));
    // The group's frame is the union of a (10, 10 to 20, 20) and b (40, 30 to 60, 50).
    QCOMPARE(holder->frame, QRectF(10, 10, 50, 40));
    // The group takes the top-level place of the layers it holds, after m.
    QCOMPARE(topLevelIDs(page), (QStringList{QStringLiteral("m"), *id}));
    // Children keep their stacking order, a before b, not the order of the ids passed.
    QCOMPARE(page.children(*id).first().id, QStringLiteral("a"));
    QCOMPARE(PageSpace::shownBounds(page, QStringLiteral("b")), QRectF(40, 30, 20, 20));
    // A group of only unknown ids is refused.
    QVERIFY(!page.group({QStringLiteral("nope")}, QStringLiteral("Group")));

    const QStringList freed = page.ungroup(*id);
    // Freed ids come back in stacking order and take the group's place.
    QCOMPARE(freed, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(topLevelIDs(page), (QStringList{QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("b")}));
    // a's frame is back in page coordinates.
    QCOMPARE(page.find(QStringLiteral("a"))->frame, QRectF(10, 10, 10, 10));
    QVERIFY(page.ungroup(QStringLiteral("m")).isEmpty());
}

void TestPageOps::ungroupRotatedGroupKeepsChildrenOnPage()
{
    Layer child = box(QStringLiteral("c"), QRectF(10, 0, 30, 10));
    child.rotation = 20;
    child.flippedHorizontally = true;
    Layer holder = groupOf(QStringLiteral("g"), QRectF(100, 100, 60, 40), {child});
    holder.rotation = 70;
    holder.flippedVertically = true;
    holder.opacity = 0.5;
    Page page;
    page.layers = LayerList{holder};
    // The child's full placement: its own transform, then the group's.
    const QTransform before = Compose::transform(child) * Compose::transform(holder);
    page.ungroup(QStringLiteral("g"));
    const Layer* freed = page.find(QStringLiteral("c"));
    const QTransform after = Compose::transform(*freed);
    for (const QPointF& p : {QPointF(0, 0), QPointF(30, 0), QPointF(30, 10)})
        QVERIFY(near(after.map(p), before.map(p), 1e-6));
    // The group's opacity is carried onto the freed child.
    QCOMPARE(freed->opacity, 0.5);
}

void TestPageOps::artboardAroundTopLevelOnly()
{
    Page page;
    page.layers = LayerList{box(QStringLiteral("a"), QRectF(10.5, 10, 10, 10)), box(QStringLiteral("b"), QRectF(40, 30, 20, 20)),
                            groupOf(QStringLiteral("g"), QRectF(0, 0, 5, 5), {box(QStringLiteral("x"), QRectF(0, 0, 1, 1))})};
    // Refused when a selected layer sits inside a group (x in g) or when nothing is selected.
    QVERIFY(!page.artboardAround({QStringLiteral("a"), QStringLiteral("x")}));
    QVERIFY(!page.artboardAround({}));
    const auto board = page.artboardAround({QStringLiteral("b"), QStringLiteral("a")});
    QVERIFY(board);
    // The union is (10.5, 10) to (60, 50); the board's left edge comes out as 10, giving 50 by 40.
    QCOMPARE(page.find(*board)->frame, QRectF(10, 10, 50, 40));
    QVERIFY(page.find(*board)->isArtboard);
    QCOMPARE(topLevelIDs(page), (QStringList{*board, QStringLiteral("g")}));
    // a keeps its exact page origin inside the new board, and the board takes the top-level place
    // of a and b, before g.
    QCOMPARE(*page.absoluteOrigin(QStringLiteral("a")), QPointF(10.5, 10));
}

void TestPageOps::scaleAboutAnchor()
{
    Page page;
    page.layers = LayerList{box(QStringLiteral("a"), QRectF(10, 10, 20, 10))};
    // Scaling by 2 and 3 about the frame's own top-left corner keeps that corner and gives 40 by
    // 30; the path is resized to match.
    page.scale({QStringLiteral("a")}, QPointF(10, 10), 2, 3, {{QStringLiteral("a"), QRectF(10, 10, 20, 10)}});
    const Layer* a = page.find(QStringLiteral("a"));
    QCOMPARE(a->frame, QRectF(10, 10, 40, 30));
    QCOMPARE(Compose::resolvedPath(*a)->boundingRect(), QRectF(0, 0, 40, 30));
    page.scale({QStringLiteral("a")}, QPointF(50, 40), 0.5, 0.5, {{QStringLiteral("a"), a->frame}});
    // About (50, 40) by 0.5: left 50 - 40 × 0.5 = 30, top 40 - 30 × 0.5 = 25, and the size halves
    // to 20 by 15.
    QCOMPARE(page.find(QStringLiteral("a"))->frame, QRectF(30, 25, 20, 15));
}

void TestPageOps::scaleOfATurnedLayerFollowsThePageAxes()
{
    // Turned a quarter, the 200 x 100 box shows 100 wide and 200 tall; doubling the page
    // width about its left side doubles its own height and keeps the left side.
    Page page;
    Layer a = box(QStringLiteral("a"), QRectF(0, 0, 200, 100));
    a.rotation = 90;
    page.layers = LayerList{a};
    const QRectF shown = Compose::transform(a).mapRect(QRectF(0, 0, 200, 100));
    // A 200 by 100 box turned about its centre (100, 50) shows as (50, -50), 100 by 200.
    QCOMPARE(shown, QRectF(50, -50, 100, 200));
    page.scale({QStringLiteral("a")}, QPointF(50, 0), 2, 1, {{QStringLiteral("a"), a.frame}});
    const Layer* scaled = page.find(QStringLiteral("a"));
    QCOMPARE(scaled->rotation, 90.0);
    QCOMPARE(scaled->skewX, 0.0);
    // Doubling the page width about x 50 doubles the layer's own height: 200 by 200, still at 90
    // degrees and not skewed.
    QCOMPARE(scaled->frame.size(), QSizeF(200, 200));
    QCOMPARE(Compose::transform(*scaled).mapRect(QRectF(0, 0, 200, 200)), QRectF(50, -50, 200, 200));
    // At 45 degrees a stretch along the page's x axis is a skew of the layer's own box.
    Page tilted;
    Layer b = box(QStringLiteral("b"), QRectF(0, 0, 100, 100));
    b.rotation = 45;
    tilted.layers = LayerList{b};
    tilted.scale({QStringLiteral("b")}, QPointF(50, 50), 2, 1, {{QStringLiteral("b"), b.frame}});
    const Layer* skewed = tilted.find(QStringLiteral("b"));
    QVERIFY(std::abs(skewed->skewX) > 10);
    // The expected placement is the original transform followed by a doubling of page x about (50,
    // 50); each corner, scaled to the new frame size, must land where that sends it.
    const QTransform expected = Compose::transform(b) * QTransform::fromTranslate(-50, -50) * QTransform::fromScale(2, 1)
        * QTransform::fromTranslate(50, 50);
    for (const QPointF& corner : {QPointF(0, 0), QPointF(100, 0), QPointF(100, 100), QPointF(0, 100)}) {
        const QPointF got = Compose::transform(*skewed).map(QPointF(corner.x() * skewed->frame.width() / 100,
                                                                    corner.y() * skewed->frame.height() / 100));
        QVERIFY(near(got, expected.map(corner)));
    }
}

void TestPageOps::rotateAboutCentre()
{
    Page page;
    page.layers = LayerList{box(QStringLiteral("a"), QRectF(90, 0, 20, 20))};
    // About the pivot (100, 100) by 90 degrees, with a starting rotation of 10 and the starting
    // frame given per id.
    page.rotate({QStringLiteral("a")}, QPointF(100, 100), 90, {{QStringLiteral("a"), 10.0}},
                {{QStringLiteral("a"), QRectF(90, 0, 20, 20)}});
    const Layer* a = page.find(QStringLiteral("a"));
    // The rotation adds: 10 + 90 = 100.
    QCOMPARE(a->rotation, 100.0);
    // Counter-clockwise on screen: the top of the circle goes to its left.
    QVERIFY(near(a->frame.center(), QPointF(10, 100)));
}

void TestPageOps::contentBoundsAndSlots()
{
    Page page;
    // An empty page has a null box, and the first slot is at the origin.
    QVERIFY(page.contentBounds().isNull());
    QCOMPARE(page.nextBoardSlot(QSizeF(100, 50), 40), QRectF(0, 0, 100, 50));
    page.layers = LayerList{box(QStringLiteral("a"), QRectF(0, 0, 10, 10)), box(QStringLiteral("b"), QRectF(50, 60, 10, 10))};
    QCOMPARE(page.contentBounds(), QRectF(0, 0, 60, 70));
    // The content reaches x 60; a gap of 40 puts the slot at x 100.
    QCOMPARE(page.nextBoardSlot(QSizeF(100, 50), 40), QRectF(100, 0, 100, 50));
    page.layers.append(groupOf(QStringLiteral("board"), QRectF(200, 20, 100, 100), {}, true));
    // The board's right edge, 300, plus the gap of 40 gives x 340.
    QCOMPARE(page.nextBoardSlot(QSizeF(10, 10), 40), QRectF(340, 20, 10, 10));
    // Right of board at (200, 20): the first place (340, 20) is free.
    QCOMPARE(page.freeSlot(QSizeF(100, 100), QRectF(200, 20, 100, 100), 40, 8), QRectF(340, 20, 100, 100));
    page.layers.append(box(QStringLiteral("blocker"), QRectF(350, 30, 10, 10)));
    // The blocker at (350, 30) overlaps the slot at (340, 20), so the next one is 100 + 40 further
    // right, at x 480.
    QCOMPARE(page.freeSlot(QSizeF(100, 100), QRectF(200, 20, 100, 100), 40, 8), QRectF(480, 20, 100, 100));
    // With 1 as the last argument the answer is directly below the first slot instead: y 20 + 100
    // + 40 = 160.
    QCOMPARE(page.freeSlot(QSizeF(100, 100), QRectF(200, 20, 100, 100), 40, 1), QRectF(340, 160, 100, 100));
}

void TestPageOps::isolateLayer()
{
    Layer inner = box(QStringLiteral("x"), QRectF(10, 20, 30, 40));
    Layer holder = groupOf(QStringLiteral("g"), QRectF(100, 100, 50, 60), {inner});
    Page page;
    page.layers = LayerList{holder};
    const auto isolated = page.isolate(QStringLiteral("x"));
    QVERIFY(isolated);
    // Isolated bounds are on the page: the group's (100, 100) plus the child's (10, 20).
    QCOMPARE(isolated->bounds, QRectF(110, 120, 30, 40));
    QCOMPARE(isolated->page.layers.size(), 1);
    QVERIFY(!isolated->rotatedAncestor);
    // Once the group is turned, isolating its child reports a turned ancestor; an unknown id gives
    // nothing.
    page.updateLayer(QStringLiteral("g"), [](Layer& l) { l.rotation = 15; });
    QVERIFY(page.isolate(QStringLiteral("x"))->rotatedAncestor);
    QVERIFY(!page.isolate(QStringLiteral("missing")));
}

void TestPageOps::snapTargetsLeaveOutMovedLayers()
{
    Page page;
    page.layers = LayerList{groupOf(QStringLiteral("board"), QRectF(0, 0, 500, 500),
                                    {box(QStringLiteral("a"), QRectF(10, 10, 10, 10)),
                                     groupOf(QStringLiteral("g"), QRectF(100, 100, 50, 50), {box(QStringLiteral("b"), QRectF(0, 0, 5, 5))})},
                                    true),
                            box(QStringLiteral("c"), QRectF(600, 0, 10, 10))};
    // b is moving, so g, which holds it, is left out along with b; the board, a and c remain.
    const QList<QRectF> targets = page.snapTargets({QStringLiteral("b")});
    QVERIFY(targets.contains(QRectF(0, 0, 500, 500)));
    QVERIFY(targets.contains(QRectF(10, 10, 10, 10)));
    QVERIFY(targets.contains(QRectF(600, 0, 10, 10)));
    QCOMPARE(targets.size(), 3); // neither b nor the group holding it
}

void TestPageOps::wholeNumbersPerspectiveAndArcFrame()
{
    Layer layer = box(QStringLiteral("a"), QRectF(10.4, 20.6, 30.3, 0.2));
    // Edges are rounded: left 10.4 to 10 and right 40.7 to 41 give width 31; top 20.6 goes to 21,
    // and the 0.2 height comes out as 1. The path is resized to match.
    layer.snapFrameToWholeNumbers();
    QCOMPARE(layer.frame, QRectF(10, 21, 31, 1));
    QCOMPARE(Compose::resolvedPath(layer)->boundingRect(), QRectF(0, 0, 31, 1));

    Layer shape = box(QStringLiteral("p"), QRectF(100, 100, 100, 100));
    const QPointF topLeftBefore = Compose::transform(shape).map(QPointF(0, 0));
    // The corners are fractions of the frame, with the top edge pulled in to run from 0.25 to 0.75
    // while the bottom corners stay wide.
    QVERIFY(shape.applyPerspective({{0.25, 0}, {0.75, 0}, {1, 1}, {0, 1}}));
    const QPainterPath drawn = Compose::transform(shape).map(*Compose::resolvedPath(shape));
    QVERIFY(near(drawn.boundingRect(), QRectF(100, 100, 100, 100), 1e-6));
    // The drawn shape keeps the old bounding box, but the area near the old top-left corner is now
    // empty while (150, 110), near the top middle, is filled.
    QVERIFY(!drawn.contains(topLeftBefore + QPointF(5, 5)));
    QVERIFY(drawn.contains(QPointF(150, 110)));
    // A single point is refused.
    QVERIFY(!shape.applyPerspective({{0, 0}}));

    TextRun run;
    run.string = QStringLiteral("Round");
    run.fontName = QStringLiteral("DejaVuSans");
    run.arc = TextArc{60, 0, false};
    Layer text(LayerKind::makeText(run));
    text.frame = QRectF(0, 0, 200, 40);
    // Fitting to an arc of radius 60 makes the frame square, around the old centre (100, 20).
    text.fitFrameToArc();
    QCOMPARE(text.frame.width(), text.frame.height());
    QVERIFY(near(text.frame.center(), QPointF(100, 20)));
}

TQ_TEST_MAIN(TestPageOps)
#include "tst_pageops.moc"
