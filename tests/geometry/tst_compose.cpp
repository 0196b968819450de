/*
 * Exercises Compose in four areas: the transform that places a layer from its frame, turn, flips
 * and skews; resolved paths with rounded corners and combined shapes; visible bounds under masks;
 * and flattening a layer tree into an ordered list of Drawables carrying opacity groups, clips and
 * page-space outlines. flattenTracked records in starts where each top-level layer's drawables
 * begin, plus one entry past the last layer. reflatten and moved take that earlier result and a
 * changed list, and must give exactly what a fresh flatten gives. Helpers make polygon paths,
 * rectangle layers, groups and grid-sampled areas.
 */
#include "core/geometry/Compose.h"
#include "core/geometry/Corners.h"
#include "core/render/text/TextOutline.h"
#include "tests/support/TestSupport.h"

#include <cmath>

class TestCompose : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void transformMapsPoints_data();
    void transformMapsPoints();
    void nestedTransformsAccumulate();
    void transformIsInvertible();
    void roundedRectangleArea_data();
    void roundedRectangleArea();
    void roundableCornersSkipCurvedPoints();
    void radiusShrinksOnShortSides();
    void combinedShapeSubtracts();
    void visibleBoundsClipByMask_data();
    void visibleBoundsClipByMask();
    void visibleBoundsOfRotatedLayer();
    void visibleBoundsAreTheOutlines_data();
    void visibleBoundsAreTheOutlines();
    void skewPlacesSideHandle_data();
    void skewPlacesSideHandle();
    void reframedKeepsPathInPlace();
    void flattenSkipsHiddenAndOrders();
    void flattenTranslucentGroups();
    void flattenAttachesMaskClip();
    void flattenArtboardClipsChildren();
    void flattenLiveTransformOnAdjustedSubtree();
    void flattenTextAndPicture();
    void flattenSharesLayersThatLaterEditsLeaveAlone();
    void flattenLongListsKeepOrderAndMasks_data();
    void flattenLongListsKeepOrderAndMasks();
    void reflattenMatchesAFreshFlattening_data();
    void reflattenMatchesAFreshFlattening();
    void flattenLongGroupsKeepOrderAndContext_data();
    void flattenLongGroupsKeepOrderAndContext();
    void reflattenOfRegroupedListsMatchesAFreshFlattening_data();
    void reflattenOfRegroupedListsMatchesAFreshFlattening();
    void movedListsCarryTheirDrawables_data();
    void movedListsCarryTheirDrawables();
};

namespace {

VectorPath polygon(const QList<QPointF>& points, bool closed = true)
{
    // Each point is a plain corner with no handles, so every edge is straight; closed decides
    // whether the last point joins the first.
    VectorPath path;
    for (const QPointF& p : points)
        path.points.append(VectorPoint::corner(p));
    path.closed = closed;
    return path;
}

Layer rectLayer(const QRectF& frame, const QString& id = {})
{
    // The path runs from (0, 0) to the frame's size in the layer's own coordinates, so once placed
    // it fills the frame exactly.
    Layer layer(LayerKind::makePath(
        polygon({{0, 0}, {frame.width(), 0}, {frame.width(), frame.height()}, {0, frame.height()}})));
    layer.frame = frame;
    // An empty id leaves whatever id the Layer constructor gave.
    if (!id.isEmpty())
        layer.id = id;
    return layer;
}

Layer group(const QRectF& frame, std::vector<Layer> children, const QString& id = {})
{
    // Children's frames are in the group's own coordinates, as nestedTransformsAccumulate shows.
    Layer layer(LayerKind::makeGroup(LayerList(std::move(children))));
    layer.frame = frame;
    if (!id.isEmpty())
        layer.id = id;
    return layer;
}

// Area by sampling a quarter-unit grid: exact enough, and honest about holes.
double area(const QPainterPath& path)
{
    const QRectF box = path.boundingRect();
    // Each sample stands for a quarter by quarter cell, 1/16 of a square unit, taken at the cell's
    // centre. A 100 by 60 rectangle gives 400 * 240 = 96000 samples, which is 6000 units. Holes
    // are sampled like anything else, so a subtracted area really counts as missing.
    int inside = 0;
    for (double x = box.left() + 0.125; x < box.right(); x += 0.25) {
        for (double y = box.top() + 0.125; y < box.bottom(); y += 0.25)
            inside += path.contains(QPointF(x, y)) ? 1 : 0;
    }
    return inside / 16.0;
}

bool near(QPointF a, QPointF b, double tolerance = 1e-6)
{
    return QLineF(a, b).length() <= tolerance;
}

} // namespace

void TestCompose::transformMapsPoints_data()
{
    QTest::addColumn<double>("rotation");
    QTest::addColumn<bool>("flipH");
    QTest::addColumn<bool>("flipV");
    QTest::addColumn<double>("skewX");
    QTest::addColumn<QPointF>("local");
    QTest::addColumn<QPointF>("expected");
    // Frame (10, 20, 100, 50): centre (60, 45).
    QTest::newRow("plain") << 0.0 << false << false << 0.0 << QPointF(0, 0) << QPointF(10, 20);
    // The right edge's midpoint (100, 25) is 50 to the right of the centre. Turned 90 degrees it
    // ends 50 above the centre, at (60, -5), so positive angles turn right into up on this y-down
    // page.
    QTest::newRow("rotate 90 turns right to up") << 90.0 << false << false << 0.0 << QPointF(100, 25) << QPointF(60, -5);
    QTest::newRow("rotate -90 turns right to down") << -90.0 << false << false << 0.0 << QPointF(100, 25) << QPointF(60, 95);
    // (0, 0) is 50 left of and 25 above the centre; half a turn puts it 50 right and 25 below, at
    // (110, 70).
    QTest::newRow("rotate 180") << 180.0 << false << false << 0.0 << QPointF(0, 0) << QPointF(110, 70);
    // Flips mirror about the centre, so the top-left corner lands on the top-right, (110, 20).
    QTest::newRow("flip horizontally") << 0.0 << true << false << 0.0 << QPointF(0, 0) << QPointF(110, 20);
    QTest::newRow("flip vertically") << 0.0 << false << true << 0.0 << QPointF(0, 0) << QPointF(10, 70);
    // The bottom edge is 25 below the centre. A 45 degree x skew shifts it right by tan 45 * 25 =
    // 25, taking (60, 70) to (85, 70).
    QTest::newRow("skew x 45 slants the bottom right") << 0.0 << false << false << 45.0 << QPointF(50, 50) << QPointF(85, 70);
    // The flip applies first: (100, 25) becomes a point 50 left of the centre, which the turn then
    // carries to 50 below it, at (60, 95). Turning first would give (60, -5) instead.
    QTest::newRow("flip then rotate") << 90.0 << true << false << 0.0 << QPointF(100, 25) << QPointF(60, 95);
}

void TestCompose::transformMapsPoints()
{
    QFETCH(double, rotation);
    QFETCH(bool, flipH);
    QFETCH(bool, flipV);
    QFETCH(double, skewX);
    QFETCH(QPointF, local);
    QFETCH(QPointF, expected);
    Layer layer = rectLayer(QRectF(10, 20, 100, 50));
    layer.rotation = rotation;
    layer.flippedHorizontally = flipH;
    layer.flippedVertically = flipV;
    layer.skewX = skewX;
    // Local points are in the frame's own coordinates, with (0, 0) at its top-left before any
    // turn.
    const QPointF mapped = Compose::transform(layer).map(local);
    QVERIFY2(near(mapped, expected, 1e-9), qPrintable(QStringLiteral("%1,%2").arg(mapped.x()).arg(mapped.y())));
}

void TestCompose::nestedTransformsAccumulate()
{
    Layer child = rectLayer(QRectF(0, 0, 20, 20));
    Layer parent = group(QRectF(100, 100, 40, 40), {child});
    parent.rotation = 90;
    // The child's top-left corner is the group's top-left, which turns to the bottom-left.
    const QTransform toPage = Compose::transform(child) * Compose::transform(parent);
    QVERIFY(near(toPage.map(QPointF(0, 0)), QPointF(100, 140)));
    // The child fills the group's top-left quarter, which after the turn is its bottom-left
    // quarter: 100 to 120 across and 120 to 140 down.
    const QRectF bounds = Compose::visibleBounds(parent);
    QVERIFY(near(bounds.topLeft(), QPointF(100, 120)) && near(bounds.bottomRight(), QPointF(120, 140)));
}

void TestCompose::transformIsInvertible()
{
    Layer layer = rectLayer(QRectF(5, 5, 30, 10));
    layer.rotation = 33;
    layer.skewX = 20;
    layer.skewY = -10;
    layer.flippedVertically = true;
    bool invertible = false;
    const QTransform inverse = Compose::transform(layer).inverted(&invertible);
    QVERIFY(invertible);
    // A point taken out and back through the inverse must return within 1e-9.
    QVERIFY(near(inverse.map(Compose::transform(layer).map(QPointF(7, 3))), QPointF(7, 3), 1e-9));
    // A skew that is not a number must still yield an invertible transform.
    layer.skewX = std::nan("");
    QVERIFY(Compose::transform(layer).isInvertible());
}

void TestCompose::roundedRectangleArea_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("expected");
    const double w = 100, h = 60;
    // Each rounded corner takes away a square of side r less a quarter circle, (4 - π) r² / 4, so
    // four corners remove (4 - π) r². At r = 10 the area is 6000 - 85.8.
    QTest::newRow("sharp") << int(CornerStyle::Rounded) << 0.0 << w * h;
    QTest::newRow("rounded 10") << int(CornerStyle::Rounded) << 10.0 << w * h - (4 - M_PI) * 100;
    // Thirty is half the 60 height, so each short side becomes a whole half circle.
    QTest::newRow("rounded 30 is a stadium") << int(CornerStyle::Rounded) << 30.0 << w * h - (4 - M_PI) * 900;
    // A radius of 80 is clamped to 30, half the shorter side, giving the same area as the stadium.
    QTest::newRow("too large clamps to the stadium") << int(CornerStyle::Rounded) << 80.0 << w * h - (4 - M_PI) * 900;
}

void TestCompose::roundedRectangleArea()
{
    QFETCH(int, style);
    QFETCH(double, radius);
    QFETCH(double, expected);
    Layer layer = rectLayer(QRectF(0, 0, 100, 60));
    layer.cornerRadius = radius;
    layer.cornerStyle = CornerStyle(style);
    const auto path = Compose::resolvedPath(layer);
    QVERIFY(path);
    // Areas need only match within 0.3 percent because the grid sampling rounds; rounding must not
    // change the bounding box.
    QVERIFY(qAbs(area(*path) - expected) < expected * 0.003);
    QCOMPARE(path->boundingRect(), QRectF(0, 0, 100, 60));
}

void TestCompose::roundableCornersSkipCurvedPoints()
{
    VectorPath path = polygon({{0, 0}, {100, 0}, {100, 100}, {50, 150}, {0, 100}});
    // All five points of the pentagon are corners between straight sides.
    QCOMPARE(Corners::roundableCorners(path), 5);
    // A curved point and the corners on its curved sides are not roundable.
    path.points[3].hasIn = path.points[3].hasOut = true;
    path.points[3].inHandle = QPointF(80, 150);
    path.points[3].outHandle = QPointF(20, 150);
    // Point 3 and its neighbours 2 and 4 drop out, leaving points 0 and 1.
    QCOMPARE(Corners::roundableCorners(path), 2);
    // Open paths cannot round their ends; collinear points make no corner.
    QCOMPARE(Corners::roundableCorners(polygon({{0, 0}, {50, 0}, {100, 0}, {100, 50}}, false)), 1);

    // Smooth corners ease in over a longer stretch than rounded ones.
    Layer square = rectLayer(QRectF(0, 0, 100, 100));
    square.cornerRadius = 20;
    const QPainterPath rounded = *Compose::resolvedPath(square);
    square.cornerStyle = CornerStyle::Smooth;
    const QPainterPath smooth = *Compose::resolvedPath(square);
    // With radius 20, the rounded arc centred at (20, 20) passes outside (2, 12), which is about
    // 19.7 from that centre, so the point is inside the rounded shape. The smooth corner starts
    // curving further along the sides and cuts the point off.
    QVERIFY(rounded.contains(QPointF(2, 12)));
    QVERIFY(!smooth.contains(QPointF(2, 12)));
    QVERIFY(area(smooth) < area(rounded));
}

void TestCompose::radiusShrinksOnShortSides()
{
    // Per-point radii round only their own corner.
    Layer layer = rectLayer(QRectF(0, 0, 100, 100));
    // Entries of -1 leave their corners sharp here; only the top-right point gets a radius, of 50.
    layer.pointRadii = {-1, 50, -1, -1};
    const QPainterPath path = *Compose::resolvedPath(layer);
    QVERIFY(path.contains(QPointF(1, 1)));
    QVERIFY(!path.contains(QPointF(99, 1)));
    // One corner of radius 50 removes (4 - π) * 2500 / 4, about 536.5, from 10000; the sampled
    // area may differ from that by up to 20.
    QVERIFY(qAbs(area(path) - (10000 - (4 - M_PI) * 2500 / 4)) < 20);
}

void TestCompose::combinedShapeSubtracts()
{
    Layer base = rectLayer(QRectF(0, 0, 100, 100));
    Layer hole = rectLayer(QRectF(25, 25, 50, 50));
    hole.booleanOp = BooleanOp::Subtract;
    // Subtract on the second child cuts it from the first: a 100 square less a 50 square leaves
    // 7500.
    Layer combined(LayerKind::makeShapeGroup(LayerList{base, hole}));
    combined.frame = QRectF(10, 10, 100, 100);
    const QPainterPath path = *Compose::resolvedPath(combined);
    QVERIFY2(qAbs(area(path) - 7500) < 1, qPrintable(QString::number(area(path))));
    // The resolved path is in the combined layer's own coordinates, whatever the frame at (10,
    // 10): (50, 50) falls in the hole and (10, 50) in the left band.
    QVERIFY(!path.contains(QPointF(50, 50)));
    QVERIFY(path.contains(QPointF(10, 50)));
    // A group with no children has no resolved path.
    QVERIFY(!Compose::resolvedPath(group(QRectF(0, 0, 1, 1), {})));
}

void TestCompose::visibleBoundsClipByMask_data()
{
    QTest::addColumn<int>("more");
    QTest::newRow("few children") << 0;
    QTest::newRow("thousands, measured on the pool") << 3000;
}

void TestCompose::visibleBoundsClipByMask()
{
    // `more` children after the others: masked ones lying outside the mask, and hidden
    // ones far away; none of them widens the box.
    QFETCH(int, more);
    Layer mask = rectLayer(QRectF(0, 0, 50, 50));
    mask.isMask = true;
    Layer big = rectLayer(QRectF(0, 0, 200, 200));
    Layer free = rectLayer(QRectF(300, 0, 10, 10));
    free.ignoresMask = true;
    Layer hidden = rectLayer(QRectF(-500, -500, 10, 10));
    hidden.visible = false;
    std::vector<Layer> children{mask, big, free, hidden};
    for (int i = 0; i < more; ++i) {
        // The extras start at 60, beyond the 50-unit mask, so clipping leaves nothing of them.
        // Every seventh one is also moved far away and hidden.
        Layer extra = rectLayer(QRectF(60 + i % 100, 60 + i / 100, 5, 5));
        if (i % 7 == 0) {
            extra.frame.moveTopLeft(QPointF(-900 - i, 900));
            extra.visible = false;
        }
        children.push_back(extra);
    }
    const Layer holder = group(QRectF(100, 100, 310, 200), children);
    // The group sits at (100, 100). The mask limits big to 50 by 50, free reaches local x 310 and
    // so page x 410, and hidden layers add nothing, giving 310 by 50.
    QCOMPARE(Compose::visibleBounds(holder), QRectF(100, 100, 310, 50));
}

void TestCompose::visibleBoundsOfRotatedLayer()
{
    Layer layer = rectLayer(QRectF(0, 0, 100, 100));
    layer.rotation = 45;
    const QRectF bounds = Compose::visibleBounds(layer);
    // A 100 square turned 45 degrees spans its diagonal, 100√2. It keeps its centre because turns
    // are about the frame's centre.
    const double half = 50 * std::sqrt(2.0);
    QVERIFY(qAbs(bounds.width() - 2 * half) < 1e-6);
    QVERIFY(near(bounds.center(), QPointF(50, 50)));
}

// Whichever way a path's shown bounds are worked out (from its points when it is only
// moved into place), they are its drawn outline's bounds on the page.
void TestCompose::visibleBoundsAreTheOutlines_data()
{
    QTest::addColumn<QString>("change");
    for (const char* change : {"moved", "curved", "in a moved group", "rounded", "turned", "flipped", "in a turned group"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

void TestCompose::visibleBoundsAreTheOutlines()
{
    QFETCH(QString, change);
    Layer layer = rectLayer(QRectF(270.3, -41.7, 80.25, 33.5));
    // Every case except the plain move and the rounded one curves the top edge: corner 1 gets an
    // out handle 60 right and 45 up, so the outline reaches beyond the path's points.
    if (change != QLatin1String("moved") && change != QLatin1String("rounded")) {
        VectorPoint& corner = layer.kind.path.points[1];
        corner.hasOut = true;
        corner.outHandle = corner.anchor + QPointF(60, -45);
    }
    if (change == QLatin1String("rounded"))
        layer.cornerRadius = 9;
    if (change == QLatin1String("turned"))
        layer.rotation = 30;
    if (change == QLatin1String("flipped"))
        layer.flippedHorizontally = true;
    // For the group cases, base stands for the parents' transform: either a move, or a 20 degree
    // turn together with the move.
    QTransform base;
    if (change.startsWith(QLatin1String("in a")))
        base = change.contains(QLatin1String("turned")) ? QTransform().rotate(20).translate(-13.1, 7.9)
                                                        : QTransform::fromTranslate(-13.1, 7.9);
    // The expected bounds map the resolved outline through the layer's transform and then through
    // base, exactly as it is drawn.
    const QRectF outline = (Compose::transform(layer) * base).map(*Compose::resolvedPath(layer)).boundingRect();
    const QRectF shown = Compose::visibleBounds(layer, base);
    QVERIFY2(near(shown.topLeft(), outline.topLeft()) && near(shown.bottomRight(), outline.bottomRight()),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
    // The curve's bulge above the frame counts, not its handle.
    if (change == QLatin1String("curved"))
        QVERIFY(shown.top() < -42 && shown.top() > -41.7 - 45);
}

void TestCompose::skewPlacesSideHandle_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<QPointF>("target");
    QTest::newRow("top") << 0 << QPointF(70, 0);
    QTest::newRow("right") << 1 << QPointF(100, 10);
    QTest::newRow("bottom") << 2 << QPointF(20, 60);
    QTest::newRow("left") << 3 << QPointF(0, 45);
}

void TestCompose::skewPlacesSideHandle()
{
    QFETCH(int, side);
    QFETCH(QPointF, target);
    Layer layer = rectLayer(QRectF(0, 0, 100, 60));
    const QList<QPointF> handles{{50, 0}, {100, 30}, {50, 60}, {0, 30}};
    // skew returns the x and y skew angles that carry the named side's midpoint handle to the
    // target. Sides are numbered 0 top, 1 right, 2 bottom, 3 left, in the same order as the
    // handles list.
    const auto [x, y] = Compose::skew(side, target, layer);
    layer.skewX = x;
    layer.skewY = y;
    // Mapping that handle through the skewed transform must land on the target within 1e-9; on the
    // top side, (50, 0) moves 20 to the right, to (70, 0).
    QVERIFY(near(Compose::transform(layer).map(handles[side]), target, 1e-9));
}

void TestCompose::reframedKeepsPathInPlace()
{
    Layer layer = rectLayer(QRectF(40, 30, 100, 50));
    layer.rotation = 30;
    layer.skewX = 10;
    // The edited path reaches 20 units left of the old box and 10 above it.
    const QRectF local(-20, -10, 130, 70);
    const QTransform before = Compose::transform(layer);
    Layer after = layer;
    // reframed gives a frame whose size is the new local box, placed so that the turned and skewed
    // content does not move on the page.
    after.frame = Compose::reframed(layer, local);
    QCOMPARE(after.frame.size(), local.size());
    const QTransform now = Compose::transform(after);
    // A point p in the old coordinates is p - (-20, -10) in the new ones, so (-20, -10) becomes
    // the new origin; old and new must map each point to the same page point.
    for (const QPointF& p : {QPointF(-20, -10), QPointF(110, 60), QPointF(5, 40)})
        QVERIFY(near(now.map(p - local.topLeft()), before.map(p), 1e-9));
}

void TestCompose::flattenSkipsHiddenAndOrders()
{
    Layer a = rectLayer(QRectF(0, 0, 10, 10), QStringLiteral("a"));
    Layer b = rectLayer(QRectF(0, 0, 10, 10), QStringLiteral("b"));
    b.visible = false;
    Layer c = rectLayer(QRectF(0, 0, 10, 10), QStringLiteral("c"));
    c.opacity = 0.5;
    Layer inner = rectLayer(QRectF(5, 5, 10, 10), QStringLiteral("d"));
    Layer g = group(QRectF(100, 0, 20, 20), {c, inner}, QStringLiteral("g"));
    g.opacity = 0.5;
    // b is hidden and left out. The group gives no drawable of its own, so its two children follow
    // a.
    const QList<Drawable> drawables = Compose::flatten(LayerList{a, b, g});
    QCOMPARE(drawables.size(), 3);
    QCOMPARE(drawables[0].id(), QStringLiteral("a"));
    QCOMPARE(drawables[1].id(), QStringLiteral("c"));
    QCOMPARE(drawables[2].id(), QStringLiteral("d"));
    // The translucent group of two is composited as one piece: its members keep their own
    // opacity and name the group with its opacity.
    QCOMPARE(drawables[1].opacity, 0.5);
    QCOMPARE(drawables[2].opacity, 1.0);
    QVERIFY(drawables[0].groups.isEmpty());
    for (int i : {1, 2}) {
        QCOMPARE(drawables[i].groups.size(), 1);
        QCOMPARE(drawables[i].groups.first().id, QStringLiteral("g"));
        QCOMPARE(drawables[i].groups.first().opacity, 0.5);
    }
    QVERIFY(drawables[1].sharesGroupWith(drawables[2]));
    QVERIFY(!drawables[0].sharesGroupWith(drawables[1]));
    // d's local box moves by its own frame offset (5, 5) and by the group's (100, 0), giving page
    // (105, 5).
    QCOMPARE(drawables[2].outline()->boundingRect(), QRectF(105, 5, 10, 10));
    // outline() is already in page space, so the transform's image of a local point lies inside
    // it.
    QVERIFY(drawables[2].outline()->contains(drawables[2].transform.map(QPointF(5, 5))));
}

void TestCompose::flattenSharesLayersThatLaterEditsLeaveAlone()
{
    Layer a = rectLayer(QRectF(0, 0, 10, 10), QStringLiteral("a"));
    a.fills = {Fill{Paint::solid(Color{1, 0, 0, 1}), 1}};
    Layer inner = rectLayer(QRectF(5, 5, 10, 10), QStringLiteral("d"));
    LayerList page{a, group(QRectF(100, 0, 20, 20), {inner}, QStringLiteral("g"))};
    const QList<Drawable> drawables = Compose::flatten(page);
    QCOMPARE(drawables.size(), 2);
    // The drawables read the page's own layers, not copies of them.
    QCOMPARE(&drawables[0].layer(), &page.at(0));
    QCOMPARE(&drawables[1].layer(), &page.at(1).children().at(0));

    // Edits made afterwards, in place or through the group, leave the drawn layers as drawn.
    page[0].fills.first().paint.color = Color{0, 0, 1, 1};
    page[0].name = QStringLiteral("edited");
    page[1].kind.children[0].opacity = 0.25;
    QCOMPARE(page.at(0).fills.first().paint.color, (Color{0, 0, 1, 1}));
    QCOMPARE(drawables[0].layer().fills.first().paint.color, (Color{1, 0, 0, 1}));
    QCOMPARE(drawables[0].layer().name, a.name);
    QCOMPARE(drawables[1].layer().opacity, 1.0);
    QCOMPARE(page.at(1).children().at(0).opacity, 0.25);
    // After the edit, the page's first layer and the drawable's layer are at different addresses:
    // the page moved onto its own copy, and the drawable kept the layer it drew.
    QVERIFY(&drawables[0].layer() != &page.at(0));

    // A drawable outlives the list it was made from.
    const Drawable kept = Compose::flatten(LayerList{a}).first();
    QCOMPARE(kept.id(), QStringLiteral("a"));
    QCOMPARE(kept.layer().fills.size(), 1);
}

void TestCompose::flattenTranslucentGroups()
{
    // A group that shows one drawable multiplies its opacity into it (a hidden sibling shows
    // nothing); groups of several nest outermost first; a group at 0 or 1 is no group layer.
    Layer a = rectLayer(QRectF(0, 0, 10, 10), QStringLiteral("a"));
    a.opacity = 0.5;
    Layer hidden = rectLayer(QRectF(0, 0, 10, 10), QStringLiteral("h"));
    hidden.visible = false;
    Layer single = group(QRectF(0, 0, 10, 10), {a, hidden}, QStringLiteral("single"));
    single.opacity = 0.4;
    Layer b = rectLayer(QRectF(20, 0, 10, 10), QStringLiteral("b"));
    Layer c = rectLayer(QRectF(25, 0, 10, 10), QStringLiteral("c"));
    Layer inner = group(QRectF(20, 0, 15, 10), {b, c}, QStringLiteral("inner"));
    inner.opacity = 0.5;
    Layer d = rectLayer(QRectF(40, 0, 10, 10), QStringLiteral("d"));
    Layer outer = group(QRectF(0, 0, 50, 10), {single, inner, d}, QStringLiteral("outer"));
    outer.opacity = 0.8;
    Layer e = rectLayer(QRectF(60, 0, 10, 10), QStringLiteral("e"));
    Layer f = rectLayer(QRectF(65, 0, 10, 10), QStringLiteral("f"));
    Layer opaque = group(QRectF(60, 0, 15, 10), {e, f}, QStringLiteral("opaque"));
    const QList<Drawable> drawables = Compose::flatten(LayerList{outer, opaque});
    QCOMPARE(drawables.size(), 6);
    QCOMPARE(drawables[0].id(), QStringLiteral("a"));
    // a's own 0.5 times its single-drawable group's 0.4 gives 0.2, and the single group leaves no
    // group entry.
    QCOMPARE(drawables[0].opacity, 0.2);
    // These are the entries for drawables a, b, c, d, e and f in order. outer holds several
    // drawables, so it stays a group layer; inner nests inside it; opaque, at 1, adds none.
    const QStringList expected[] = {{"outer"}, {"outer", "inner"}, {"outer", "inner"}, {"outer"}, {}, {}};
    for (int i = 0; i < 6; ++i) {
        QStringList ids;
        for (const Drawable::GroupLayer& layer : drawables[i].groups)
            ids << layer.id;
        QCOMPARE(ids, expected[i]);
    }
    // Groups nest outermost first: the last entry is inner at 0.5, the first is outer at 0.8, and
    // b keeps its own opacity of 1.
    QCOMPARE(drawables[1].groups.last().opacity, 0.5);
    QCOMPARE(drawables[1].groups.first().opacity, 0.8);
    QCOMPARE(drawables[1].opacity, 1.0);
}

void TestCompose::flattenAttachesMaskClip()
{
    Layer below = rectLayer(QRectF(0, 0, 100, 100), QStringLiteral("below"));
    Layer mask = rectLayer(QRectF(0, 0, 50, 50), QStringLiteral("mask"));
    mask.isMask = true;
    Layer clipped = rectLayer(QRectF(0, 0, 100, 100), QStringLiteral("clipped"));
    Layer free = rectLayer(QRectF(0, 0, 100, 100), QStringLiteral("free"));
    free.ignoresMask = true;
    const QList<Drawable> drawables = Compose::flatten(LayerList{below, mask, clipped, free});
    QCOMPARE(drawables.size(), 4);
    // Only the layer above the mask is clipped. The layer below is not, the mask itself draws
    // unclipped, and free ignores the mask.
    QVERIFY(!drawables[0].clip && !drawables[1].clip && !drawables[3].clip);
    QVERIFY(drawables[2].clip);
    QVERIFY(drawables[2].clip->contains(QPointF(25, 25)));
    QVERIFY(!drawables[2].clip->contains(QPointF(75, 75)));
    // The clipped layer's bounds shrink to the mask's 50 square.
    QCOMPARE(drawables[2].bounds, QRectF(0, 0, 50, 50));
}

void TestCompose::flattenArtboardClipsChildren()
{
    Layer board = group(QRectF(100, 100, 200, 100), {rectLayer(QRectF(150, 50, 100, 100), QStringLiteral("x"))},
                        QStringLiteral("board"));
    board.isArtboard = true;
    const QList<Drawable> drawables = Compose::flatten(LayerList{board});
    // An artboard gives a background drawable of its own, first, followed by its children.
    QCOMPARE(drawables.size(), 2);
    QCOMPARE(drawables[0].role, Drawable::Role::Artboard);
    // The background drawable is flagged skip and has no outline.
    QVERIFY(drawables[0].skip && !drawables[0].outline());
    QVERIFY(drawables[1].clip);
    // x sits at the board's local (150, 50), which is page (250, 150). It runs past the board's
    // right edge at 300, where the clip cuts it.
    QVERIFY(drawables[1].clip->contains(QPointF(290, 190)));
    QVERIFY(!drawables[1].clip->contains(QPointF(310, 190)));
}

void TestCompose::flattenLiveTransformOnAdjustedSubtree()
{
    Layer still = rectLayer(QRectF(0, 0, 10, 10), QStringLiteral("still"));
    Layer child = rectLayer(QRectF(0, 0, 10, 10), QStringLiteral("child"));
    Layer moving = group(QRectF(50, 50, 10, 10), {child}, QStringLiteral("moving"));
    const QTransform live = QTransform::fromTranslate(7, -3);
    // The third argument names layers whose subtree takes the live transform on top of its own
    // placement.
    const QList<Drawable> drawables = Compose::flatten(LayerList{still, moving}, {}, {QStringLiteral("moving")}, live);
    QCOMPARE(drawables[0].outline()->boundingRect(), QRectF(0, 0, 10, 10));
    // moving's child at (50, 50) shifts by (7, -3) to (57, 47), while still keeps its place.
    QCOMPARE(drawables[1].outline()->boundingRect(), QRectF(57, 47, 10, 10));
    // The live transform applies once even when a child is named too.
    const QList<Drawable> twice = Compose::flatten(LayerList{moving}, {}, {QStringLiteral("moving"), QStringLiteral("child")}, live);
    QCOMPARE(twice[0].outline()->boundingRect(), QRectF(57, 47, 10, 10));
}

void TestCompose::flattenTextAndPicture()
{
    TextRun run;
    run.string = QStringLiteral("Hello");
    run.fontName = QStringLiteral("DejaVuSans");
    Layer text(LayerKind::makeText(run));
    text.frame = QRectF(10, 10, 200, 40);
    Layer picture(LayerKind::makeImage(QStringLiteral("images/1-2.png")));
    picture.frame = QRectF(0, 0, 100, 50);
    // Distortion corners are given as fractions of the frame, and the drawable holds them scaled:
    // (0.8, 1) on a 100 by 50 frame becomes (80, 50).
    picture.distortion = {{0, 0}, {1, 0}, {0.8, 1}, {0.2, 1}};
    const QList<Drawable> drawables = Compose::flatten(LayerList{text, picture});
    QCOMPARE(drawables[0].role, Drawable::Role::Text);
    // Text gets a laid-out run instead of an outline.
    QVERIFY(drawables[0].textLayout && !drawables[0].textLayout->isEmpty());
    QCOMPARE(drawables[0].layer().kind.text.string, QStringLiteral("Hello"));
    QVERIFY(!drawables[0].outline());
    QCOMPARE(drawables[1].role, Drawable::Role::Picture);
    QCOMPARE(drawables[1].pictureKey, std::optional<QString>(QStringLiteral("images/1-2.png")));
    QCOMPARE(drawables[1].distortion->at(2), QPointF(80, 50));
    // The picture's visible bounds stay its frame despite the distortion.
    QCOMPARE(Compose::visibleBounds(picture), QRectF(0, 0, 100, 50));
}

void TestCompose::reflattenMatchesAFreshFlattening_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("freshLayers"); // layers flattened again; -1: the whole list
    QTest::addColumn<bool>("held");       // the earlier drawables are held elsewhere too
    for (int count : {100, 5000}) {
        for (bool held : {false, true}) {
            const QByteArray size = QByteArray(count == 100 ? "short, " : "long, ") + (held ? "held, " : "");
            // freshLayers counts the changed top-level layers: every fifth of 100 layers is 20,
            // and the visibility edit flips layers 7 and 8.
            QTest::newRow(QByteArray(size + "nothing changed").constData()) << count << "none" << 0 << held;
            QTest::newRow(QByteArray(size + "opacity of every fifth").constData()) << count << "opacity" << count / 5 << held;
            QTest::newRow(QByteArray(size + "every fifth moved and widened").constData()) << count << "frame" << count / 5 << held;
            QTest::newRow(QByteArray(size + "one hidden, one shown").constData()) << count << "visibility" << 2 << held;
            QTest::newRow(QByteArray(size + "a group's child changed").constData()) << count << "group" << 1 << held;
            // A new mask changes the clips of every layer above it, so the whole list is expected
            // fresh, as it is for a removal.
            QTest::newRow(QByteArray(size + "one became a mask").constData()) << count << "mask" << -1 << held;
            QTest::newRow(QByteArray(size + "one removed").constData()) << count << "remove" << -1 << held;
            QTest::newRow(QByteArray(size + "most changed").constData()) << count << "most" << -1 << held;
            QTest::newRow(QByteArray(size + "every fifth only moved").constData()) << count << "nudge fifth" << count / 5 << held;
            QTest::newRow(QByteArray(size + "every layer only moved").constData()) << count << "nudge" << -1 << held;
            QTest::newRow(QByteArray(size + "every layer moved and reshaped").constData()) << count << "reshape" << -1 << held;
            QTest::newRow(QByteArray(size + "every layer moved and rounded").constData()) << count << "round" << -1 << held;
            QTest::newRow(QByteArray(size + "every layer moved, even-odd").constData()) << count << "even-odd" << -1 << held;
            QTest::newRow(QByteArray(size + "every fifth moved and opened").constData()) << count << "open" << count / 5 << held;
        }
    }
}

// Flattening a changed list again from its earlier flattening gives what flattening it
// afresh gives, drawable for drawable, and makes anew only the changed layers' drawables
// while the list holds no mask and keeps its length.
void TestCompose::reflattenMatchesAFreshFlattening()
{
    QFETCH(int, count);
    QFETCH(QString, edit);
    QFETCH(int, freshLayers);
    QFETCH(bool, held);
    LayerList layers;
    // Every 37th layer from 5 on is a translucent group of two, and every 13th from 7 on is
    // hidden, so layer 7 starts hidden and layer 8 shown.
    for (int i = 0; i < count; ++i) {
        Layer layer = i % 37 == 5 ? group(QRectF(i, 0, 40, 40), {rectLayer(QRectF(0, 0, 10, 10), QStringLiteral("g%1a").arg(i)),
                                                                   rectLayer(QRectF(20, 0, 10, 10))})
                                  : rectLayer(QRectF(i % 300, i / 300, 20, 20));
        layer.opacity = i % 37 == 5 ? 0.5 : 1;
        layer.visible = i % 13 != 7;
        layers.append(layer);
    }
    // starts gets one entry per layer plus one for the end.
    const Compose::Flattened before = Compose::flattenTracked(layers);
    QCOMPARE(before.starts.size(), size_t(count) + 1);
    LayerList after = layers;
    if (edit == QLatin1String("opacity") || edit == QLatin1String("frame")) {
        for (int i = 0; i < count; i += 5) {
            if (edit == QLatin1String("opacity")) {
                after[i].opacity = 0.25;
            } else {
                after[i].frame.translate(3, 4);
                after[i].borders.append(Border());
                after[i].borders.last().thickness = 6;
            }
        }
    } else if (edit == QLatin1String("visibility")) {
        after[7].visible = true;
        after[8].visible = false;
    } else if (edit == QLatin1String("group")) {
        // Layer 5 is the first group, so only its first child moves.
        after[5].kind.children[0].frame.translate(2, 2);
    } else if (edit == QLatin1String("mask")) {
        after[count / 2].isMask = true;
    } else if (edit == QLatin1String("remove")) {
        after.removeAt(3);
    } else if (edit.startsWith(QLatin1String("nudge")) || edit == QLatin1String("reshape") || edit == QLatin1String("round")
               || edit == QLatin1String("even-odd") || edit == QLatin1String("open")) {
        // Moved, and for all but a plain move, changed in what the outline is made of.
        const int step = edit == QLatin1String("nudge fifth") || edit == QLatin1String("open") ? 5 : 1;
        for (int i = 0; i < count; i += step) {
            Layer& layer = after[i];
            layer.frame.translate(7, -2);
            // Groups are moved but not reshaped; path layers also change what their outline is
            // built from, unless the edit is a plain nudge.
            if (!layer.kind.isPath())
                continue;
            if (edit == QLatin1String("reshape"))
                layer.kind.path = polygon({{0, 0}, {layer.frame.width(), layer.frame.height() / 2}, {0, layer.frame.height()}});
            else if (edit == QLatin1String("round"))
                layer.cornerRadius = 4;
            else if (edit == QLatin1String("even-odd"))
                layer.kind.windingRule = WindingRule::EvenOdd;
            else if (edit == QLatin1String("open"))
                layer.kind.path.closed = false;
        }
    } else if (edit == QLatin1String("most")) {
        // Two of every three layers fade, so most drawables change.
        for (int i = 0; i < count; i += 3)
            after[i].opacity = 0.5;
        for (int i = 1; i < count; i += 3)
            after[i].opacity = 0.5;
    }
    // Held elsewhere (a drawing under way), the earlier drawables stay as they were.
    Compose::Flattened from = held ? before : Compose::flattenTracked(layers);
    const QList<Drawable> heldDrawables = before.drawables;
    // The address of from's drawables is kept so the test can check whether the result reuses that
    // storage.
    const Drawable* lentMemory = from.drawables.constData();
    const Compose::Flattened again = Compose::reflatten(std::move(from), after);
    // A long list flattened again whole in runs takes the memory of the list before when
    // nothing else holds that (a mask makes it one run).
    if (!held && freshLayers < 0 && count >= 2048 && edit != QLatin1String("mask"))
        QCOMPARE(again.drawables.constData(), lentMemory);
    if (held) {
        // before must still share its drawables with the copy taken before reflatten, and each of
        // them must still match a fresh flattening of the old layers.
        QVERIFY(before.drawables.isSharedWith(heldDrawables));
        const QList<Drawable> earlier = Compose::flatten(layers);
        QCOMPARE(before.drawables.size(), earlier.size());
        for (qsizetype i = 0; i < earlier.size(); ++i) {
            QCOMPARE(&before.drawables[i].layer(), &earlier[i].layer());
            QCOMPARE(before.drawables[i].transform, earlier[i].transform);
            QCOMPARE(before.drawables[i].bounds, earlier[i].bounds);
        }
    }
    // Drawables are compared field by field against a fresh flatten, including layer addresses,
    // which must point into after's layers.
    const QList<Drawable> expected = Compose::flatten(after);
    QCOMPARE(again.drawables.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const Drawable& d = again.drawables[i];
        const Drawable& e = expected[i];
        QCOMPARE(d.id(), e.id());
        QCOMPARE(&d.layer(), &e.layer());
        QCOMPARE(d.transform, e.transform);
        QCOMPARE(d.bounds, e.bounds);
        QCOMPARE(d.opacity, e.opacity);
        QCOMPARE(d.groups.size(), e.groups.size());
        QCOMPARE(bool(d.clip), bool(e.clip));
        QCOMPARE(d.path ? d.path->boundingRect() : QRectF(), e.path ? e.path->boundingRect() : QRectF());
        QCOMPARE(bool(d.path), bool(e.path));
        if (d.path) {
            QCOMPARE(d.path->fillRule(), e.path->fillRule());
            QCOMPARE(d.path->elementCount(), e.path->elementCount());
            QVERIFY2(*d.path == *e.path, qPrintable(d.id()));
        }
    }
    QCOMPARE(again.starts.size(), size_t(after.size()) + 1);
    QCOMPARE(again.starts.back(), int(expected.size()));
    qsizetype fresh = 0;
    // fresh lists half-open ranges of drawables made anew; the lengths of the ranges add up to the
    // number of drawables rebuilt.
    for (const auto& [first, end] : again.fresh)
        fresh += end - first;
    if (freshLayers < 0) {
        QCOMPARE(fresh, expected.size());
        return;
    }
    // Only the changed layers' own drawables are new.
    qsizetype changedDrawables = 0;
    for (int i = 0; i < after.size(); ++i) {
        // sharesLayerWith tells whether after still holds, at index i, the very layer that layers
        // held there. For each layer that changed, the difference between its starts entries gives
        // how many drawables it produced.
        if (!after.sharesLayerWith(i, layers, i))
            changedDrawables += again.starts[size_t(i) + 1] - again.starts[size_t(i)];
    }
    // Some drawables must be reused unless there are none at all.
    QVERIFY(fresh < expected.size() || expected.isEmpty());
    QCOMPARE(fresh, changedDrawables);
    int changedLayers = 0;
    for (int i = 0; i < after.size(); ++i)
        changedLayers += after.sharesLayerWith(i, layers, i) ? 0 : 1;
    QCOMPARE(changedLayers, freshLayers);
}

namespace {

// The two lists of drawables draw the same, drawable for drawable.
void compareDrawables(const QList<Drawable>& actual, const QList<Drawable>& expected)
{
    // Layer addresses must match too, so actual has to point into the same layer list as expected.
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const Drawable& d = actual[i];
        const Drawable& e = expected[i];
        QCOMPARE(&d.layer(), &e.layer());
        QCOMPARE(d.role, e.role);
        QCOMPARE(d.transform, e.transform);
        QCOMPARE(d.bounds, e.bounds);
        QCOMPARE(d.opacity, e.opacity);
        QCOMPARE(d.groups.size(), e.groups.size());
        for (qsizetype g = 0; g < e.groups.size(); ++g) {
            QCOMPARE(d.groups[g].id, e.groups[g].id);
            QCOMPARE(d.groups[g].opacity, e.groups[g].opacity);
        }
        // A missing clip or path compares as an empty path, so presence and shape are checked in
        // one comparison.
        QCOMPARE(d.clip.value_or(QPainterPath()), e.clip.value_or(QPainterPath()));
        QCOMPARE(d.path.value_or(QPainterPath()), e.path.value_or(QPainterPath()));
    }
}

// `count` squares, every ninth hidden, in rows of 50.
std::vector<Layer> squares(int count, const QString& prefix)
{
    // Each square is 10 wide at a pitch of 12; the hidden ones are those with i % 9 == 4, and each
    // id is the prefix followed by the index.
    std::vector<Layer> layers;
    for (int i = 0; i < count; ++i) {
        layers.push_back(rectLayer(QRectF(i % 50 * 12, i / 50 * 12, 10, 10), prefix + QString::number(i)));
        layers.back().visible = i % 9 != 4;
    }
    return layers;
}

} // namespace

void TestCompose::flattenLongGroupsKeepOrderAndContext_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("mask"); // the child that is a mask; -1: none
    QTest::newRow("short") << 300 << -1;
    QTest::newRow("long") << 5000 << -1;
    QTest::newRow("long, with a mask") << 5000 << 2500;
}

// A long list inside a group is flattened as a short one is: in order, each child with the
// group's transform, the artboard's clip and the translucent group's opacity.
void TestCompose::flattenLongGroupsKeepOrderAndContext()
{
    QFETCH(int, count);
    QFETCH(int, mask);
    std::vector<Layer> children = squares(count, QStringLiteral("c"));
    if (mask >= 0) {
        // The mask is made visible in case squares hid it.
        children[size_t(mask)].isMask = true;
        children[size_t(mask)].visible = true;
    }
    Layer inner = group(QRectF(30, 40, 600, 1300), children, QStringLiteral("inner"));
    inner.opacity = 0.5;
    Layer board = group(QRectF(0, 0, 400, 400), {rectLayer(QRectF(0, 0, 5, 5), QStringLiteral("first")), inner},
                        QStringLiteral("board"));
    board.isArtboard = true;
    // clipsContent together with isArtboard makes the board's 400 square frame the clip for every
    // child.
    board.clipsContent = true;
    const LayerList page{board};
    const QList<Drawable> drawables = Compose::flatten(page);
    const LayerList& held = page.at(0).children().at(1).children();
    // The expected clip is the board's rectangle built as a closed polygon, since clips are
    // compared as paths.
    QPainterPath frame;
    frame.addPolygon(QPolygonF(QRectF(0, 0, 400, 400)));
    frame.closeSubpath();
    // The board sits unturned at the page origin, so inner's own transform already maps its
    // children onto the page.
    const QTransform toPage = Compose::transform(page.at(0).children().at(1));
    qsizetype at = 2; // after the artboard's background and its first square
    for (int i = 0; i < count; ++i) {
        const Layer& child = held.at(i);
        if (!child.visible)
            continue;
        QVERIFY(at < drawables.size());
        const Drawable& d = drawables[at++];
        QCOMPARE(&d.layer(), &child);
        QCOMPARE(d.transform, Compose::transform(child) * toPage);
        QCOMPARE(d.groups.size(), 1);
        QCOMPARE(d.groups.first().id, QStringLiteral("inner"));
        QVERIFY(d.clip);
        // Up to and including the mask, the clip is the board's frame; above the mask, the mask's
        // 10-wide square narrows it.
        if (mask < 0 || i <= mask)
            QCOMPARE(*d.clip, frame);
        else
            QVERIFY(d.clip->boundingRect().width() <= 10);
    }
    // Every drawable is accounted for, since hidden squares produce none.
    QCOMPARE(at, drawables.size());
}

void TestCompose::reflattenOfRegroupedListsMatchesAFreshFlattening_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("edit");
    for (int count : {100, 3000}) {
        const QByteArray size = count == 100 ? "short, " : "long, ";
        for (const char* edit : {"group all", "group all, moved", "group most", "ungroup", "delete all", "undo delete",
                                 "regroup"})
            QTest::newRow(QByteArray(size + edit).constData()) << count << QString::fromLatin1(edit);
    }
}

// A list whose layers went into a group, came out of one, or went altogether, flattened
// again from its earlier flattening: the same drawables as a fresh flattening, with masks,
// artboards that clip, nested and translucent groups among the layers; and what it
// flattens again is weighed as the layers those changes hold.
void TestCompose::reflattenOfRegroupedListsMatchesAFreshFlattening()
{
    QFETCH(int, count);
    QFETCH(QString, edit);
    std::vector<Layer> plain = squares(count, QStringLiteral("s"));
    Layer masked = rectLayer(QRectF(0, 0, 30, 30), QStringLiteral("mask"));
    masked.isMask = true;
    Layer board = group(QRectF(700, 0, 200, 200),
                        {masked, rectLayer(QRectF(10, 10, 50, 50), QStringLiteral("clipped"))}, QStringLiteral("board"));
    board.isArtboard = true;
    board.clipsContent = true;
    Layer nested = group(QRectF(700, 300, 100, 100),
                         {group(QRectF(10, 10, 50, 50), {rectLayer(QRectF(0, 0, 20, 20), QStringLiteral("deep"))},
                                QStringLiteral("inner"))},
                         QStringLiteral("nested"));
    nested.opacity = 0.4;
    Layer topMask = rectLayer(QRectF(0, 0, 2000, 2000), QStringLiteral("topMask"));
    topMask.isMask = true;
    // board, a clipping artboard holding a mask, goes in at index 3, and nested goes in at index
    // 5, among the squares.
    std::vector<Layer> all = plain;
    all.insert(all.begin() + 3, board);
    all.insert(all.begin() + 5, nested);
    const LayerList page(all);
    std::vector<Layer> withMask = all;
    withMask.insert(withMask.begin(), topMask);
    // groupOf copies layers from..to into a 2000 square group placed at `at`, moving each child
    // back by `at` so its page position is unchanged.
    const auto groupOf = [](const LayerList& layers, int from, int to, QPointF at) {
        std::vector<Layer> held;
        for (int i = from; i < to; ++i) {
            held.push_back(layers.at(i));
            held.back().frame.translate(-at);
        }
        return group(QRectF(at, QSizeF(2000, 2000)), held, QStringLiteral("made"));
    };
    LayerList before = page;
    LayerList after;
    if (edit == QLatin1String("group all")) {
        after = LayerList{groupOf(page, 0, page.size(), QPointF())};
    } else if (edit == QLatin1String("group all, moved")) {
        after = LayerList{groupOf(page, 0, page.size(), QPointF(5, 7))};
    } else if (edit == QLatin1String("group most")) {
        std::vector<Layer> rest{groupOf(page, 0, page.size() - 2, QPointF(3, 3))};
        rest.push_back(page.at(page.size() - 2));
        rest.push_back(page.at(page.size() - 1));
        after = LayerList(rest);
    } else if (edit == QLatin1String("ungroup")) {
        // Ungroup runs the other way, from one group back to the plain list.
        before = LayerList{groupOf(page, 0, page.size(), QPointF())};
        after = page;
    } else if (edit == QLatin1String("delete all")) {
        after = LayerList();
    } else if (edit == QLatin1String("undo delete")) {
        before = LayerList();
        after = page;
    } else {
        // A list with a mask at the bottom, grouped under it.
        before = LayerList(withMask);
        // The bottom mask stays as it was; everything above it goes into a group over it.
        after = LayerList{before.at(0), groupOf(before, 1, before.size(), QPointF(1, 1))};
    }
    const Compose::Flattened from = Compose::flattenTracked(before);
    // The tracked flattening must already equal a plain one, and the test stops early if it does
    // not.
    compareDrawables(from.drawables, Compose::flatten(before));
    if (QTest::currentTestFailed())
        return;
    // reflattenWork measures the work of flattening again, capped here at 2000.
    const qsizetype work = Compose::reflattenWork(from, after, 2000);
    const Compose::Flattened again = Compose::reflatten(from, after);
    compareDrawables(again.drawables, Compose::flatten(after));
    QCOMPARE(again.starts.size(), size_t(after.size()) + 1);
    QCOMPARE(again.starts.back(), int(again.drawables.size()));
    // Every layer the list holds, or every drawable let go, up to the bound asked for.
    const qsizetype held = std::max(Compose::countUpTo(after, 1 << 30), from.drawables.size());
    QCOMPARE(work, std::min<qsizetype>(held, 2000));
}

// The slot definitions that follow still belong to the class declared above.
TQ_TEST_MAIN(TestCompose)
#include "tst_compose.moc"

void TestCompose::flattenLongListsKeepOrderAndMasks_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("maskAt"); // -1: no mask
    QTest::newRow("short") << 100 << -1;
    QTest::newRow("long, in runs") << 5000 << -1;
    QTest::newRow("long with a mask") << 5000 << 2500;
}

// A long list (flattened in runs on the thread pool) gives the drawables one by one
// flattening gives, in the same order, hidden layers left out and a translucent group
// composited; a mask still clips every layer above it.
void TestCompose::flattenLongListsKeepOrderAndMasks()
{
    QFETCH(int, count);
    QFETCH(int, maskAt);
    LayerList layers;
    for (int i = 0; i < count; ++i) {
        // Every 97th layer from 5 on is a translucent group of two, every 13th from 7 on is
        // hidden, and the layer at maskAt becomes a mask.
        Layer layer = i % 97 == 5 ? group(QRectF(i, 0, 40, 40), {rectLayer(QRectF(0, 0, 10, 10)),
                                                                   rectLayer(QRectF(20, 0, 10, 10))})
                                  : rectLayer(QRectF(i % 300, i / 300, 20, 20));
        layer.opacity = i % 97 == 5 ? 0.5 : 1;
        layer.visible = i % 13 != 7;
        layer.isMask = i == maskAt;
        layers.append(layer);
    }
    const QList<Drawable> drawables = Compose::flatten(layers);
    QList<Drawable> expected;
    // Expected drawables come from flattening each visible layer alone, which knows nothing of any
    // mask below it.
    for (const Layer& layer : layers) {
        if (layer.visible)
            expected.append(Compose::flatten(LayerList{layer}));
    }
    QCOMPARE(drawables.size(), expected.size());
    for (qsizetype i = 0; i < drawables.size(); ++i) {
        QCOMPARE(drawables[i].id(), expected[i].id());
        QCOMPARE(drawables[i].groups.size(), expected[i].groups.size());
        // Without a mask, every drawable's bounds match its lone flattening and nothing is
        // clipped. With a mask, only the mask's own drawable is checked this way.
        if (maskAt < 0 || drawables[i].id() == layers.at(maskAt).id) {
            QCOMPARE(drawables[i].bounds, expected[i].bounds);
            QVERIFY(!drawables[i].clip);
        }
    }
    if (maskAt >= 0) {
        // Every visible drawable above the mask is clipped by it.
        const qsizetype first = std::find_if(drawables.begin(), drawables.end(),
                                             [&](const Drawable& d) { return d.id() == layers.at(maskAt).id; })
            - drawables.begin();
        // first is the index of the mask's own drawable; every drawable after it must carry a
        // clip.
        for (qsizetype i = first + 1; i < drawables.size(); ++i)
            QVERIFY(drawables[i].clip);
        // The drawable just below the mask is not clipped.
        QVERIFY(!drawables[first - 1].clip);
    }
}

void TestCompose::movedListsCarryTheirDrawables_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("carried"); // the drawables from before are carried along
    QTest::addColumn<bool>("alike");   // everything moved by one offset
    QTest::newRow("everything moved alike") << "all" << true << true;
    QTest::newRow("everything moved, one further") << "all, one further" << true << false;
    QTest::newRow("every other layer moved") << "every other" << true << false;
    QTest::newRow("everything moved, a mask among them") << "all, masked" << true << true;
    // Moving the mask alone is not carried, though it is only a move, unlike the case where
    // everything moves together with the mask.
    QTest::newRow("the mask moved alone") << "mask alone" << false << false;
    QTest::newRow("everything moved, one widened") << "all, one widened" << false << false;
    QTest::newRow("everything moved, one faded") << "all, one faded" << false << false;
}

// A list whose changed layers only moved gives, from its earlier flattening, what
// flattening it afresh gives: turned groups, artboards clipping their children, masks and
// hidden layers included. Any other change is not carried.
void TestCompose::movedListsCarryTheirDrawables()
{
    QFETCH(QString, edit);
    QFETCH(bool, carried);
    QFETCH(bool, alike);
    LayerList layers;
    for (int i = 0; i < 300; ++i) {
        Layer layer = rectLayer(QRectF(i % 20 * 15.3, i / 20 * 15.7, 10, 10));
        // Every 50th layer from 3 on is a turned translucent group of two, and every 50th from 4
        // on is an artboard whose one square overhangs it. Every 23rd layer from 9 on is hidden.
        if (i % 50 == 3) {
            layer = group(QRectF(i % 20 * 15, 40, 60, 30), {rectLayer(QRectF(0, 0, 10, 10)), rectLayer(QRectF(30, 5, 20, 20))});
            layer.rotation = 33;
            layer.opacity = 0.5;
        } else if (i % 50 == 4) {
            layer = group(QRectF(i % 20 * 15, 80, 50, 50), {rectLayer(QRectF(30, 30, 40, 40))});
            layer.isArtboard = true;
        }
        layer.visible = i % 23 != 9;
        layers.append(layer);
    }
    const int mask = 100;
    // Layer 100 becomes a mask only in the cases that name one.
    if (edit.contains(QLatin1String("mask")))
        layers[mask].isMask = true;
    const QPointF offset(1.25, -3);
    LayerList after = layers;
    if (edit == QLatin1String("mask alone")) {
        after[mask].frame.translate(offset);
    } else {
        // Either every other layer or all of them move by the same offset.
        for (int i = 0; i < after.size(); i += edit == QLatin1String("every other") ? 2 : 1)
            after[i].frame.translate(offset);
    }
    // One layer then moves further, grows or fades, so the changes are not all one move.
    if (edit == QLatin1String("all, one further"))
        after[7].frame.translate(1, 0);
    else if (edit == QLatin1String("all, one widened"))
        after[7].frame.setWidth(30);
    else if (edit == QLatin1String("all, one faded"))
        after[7].opacity = 0.25;

    Compose::Flattened before = Compose::flattenTracked(layers);
    // moved gives no result when the changes are not moves alone; movedBy is set only when every
    // layer moved by one offset.
    const std::optional<Compose::Flattened> moved = Compose::moved(before, after);
    QCOMPARE(bool(moved), carried);
    if (!moved) {
        // With no result, the earlier flattening is left as it was.
        QCOMPARE(before.drawables.size(), Compose::flatten(layers).size());
        return;
    }
    QCOMPARE(bool(moved->movedBy), alike);
    if (alike)
        QVERIFY(near(*moved->movedBy, offset, 1e-9));
    const QList<Drawable> expected = Compose::flatten(after);
    QCOMPARE(moved->drawables.size(), expected.size());
    // Transforms and boxes are compared within 1e-9, since shifting earlier results by an offset
    // and computing them afresh may round differently.
    const auto same = [](const QTransform& a, const QTransform& b) {
        return std::abs(a.m11() - b.m11()) < 1e-9 && std::abs(a.m12() - b.m12()) < 1e-9 && std::abs(a.m21() - b.m21()) < 1e-9
            && std::abs(a.m22() - b.m22()) < 1e-9 && std::abs(a.dx() - b.dx()) < 1e-9 && std::abs(a.dy() - b.dy()) < 1e-9;
    };
    const auto sameBox = [](const QRectF& a, const QRectF& b) {
        return near(a.topLeft(), b.topLeft(), 1e-9) && near(a.bottomRight(), b.bottomRight(), 1e-9);
    };
    int clipped = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const Drawable& d = moved->drawables[i];
        const Drawable& e = expected[i];
        QCOMPARE(d.id(), e.id());
        QVERIFY(d.layer() == e.layer());
        QVERIFY2(same(d.transform, e.transform), qPrintable(d.id()));
        QVERIFY2(sameBox(d.bounds, e.bounds), qPrintable(d.id()));
        QCOMPARE(d.opacity, e.opacity);
        QCOMPARE(d.groups.size(), e.groups.size());
        QCOMPARE(bool(d.clip), bool(e.clip));
        if (d.clip) {
            ++clipped;
            QVERIFY(sameBox(d.clip->boundingRect(), e.clip->boundingRect()));
        }
        QCOMPARE(bool(d.path), bool(e.path));
        if (d.path)
            QVERIFY(*d.path == *e.path);
    }
    // Some drawables must carry clips, from the artboards at least, so clipping really is checked.
    QVERIFY(clipped > 0);
    QCOMPARE(moved->starts.size(), size_t(after.size()) + 1);
    QCOMPARE(moved->starts.back(), int(expected.size()));
}
