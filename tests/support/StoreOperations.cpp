/*
 * Drives a DocumentStore through random edits to check its undo history. A Choices drawing on
 * bytes picks each step. startDocument builds two pages with nested groups, a shape group,
 * pictures, a rotated group, an artboard and an optional crowd, and operations() lists named steps
 * that select layers and call store edits. runAndCheck records the saved JSON form at each history
 * index and checks that each step adds an undo step or, when marked as joining, folds into the
 * current one. It then undoes to the start and redoes to the top, comparing each form with the
 * recorded one.
 */
#include "tests/support/StoreOperations.h"

#include "core/imaging/PictureCrop.h"
#include "core/model/Document.h"
#include "core/source/DocumentSource.h"
#include "core/source/ModelJson.h"
#include "core/source/PictureKey.h"
#include "document/DocumentStore.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QUndoStack>

#include <algorithm>

namespace storeops {

// Builds a value from up to two remaining bytes, high byte first, then reduces it modulo bound.
// Example: bytes 0x01 0x02 with bound 100 give 258 % 100 = 58. With the bytes used up it gives 0
// for every bound; a zero bound gives 0 and uses no bytes.
quint32 ByteChoices::below(quint32 bound)
{
    if (bound == 0)
        return 0;
    quint32 value = 0;
    for (int i = 0; i < 2 && m_at < m_size; ++i)
        value = value << 8 | m_data[m_at++];
    return value % bound;
}

namespace {

// --- The starting document

Layer rect(const QString& id, const QRectF& frame, const Color& fill = Color::fromHex(QStringLiteral("3478F6")).value())
{
    // The outline starts at the origin with the frame's size; the frame alone places the layer.
    QPainterPath outline;
    outline.addRect(QRectF(QPointF(0, 0), frame.size()));
    Layer layer(LayerKind::makePath(VectorPath::fromPainterPath(outline)), id);
    layer.name = id;
    layer.frame = frame;
    layer.fills = {Fill{Paint::solid(fill), 1}};
    return layer;
}

// A layer of a kind the page makes ("ellipse", "polygon", "star"), renamed and placed.
Layer made(const QString& kind, const QString& id, const QRectF& frame)
{
    // A throwaway page makes the shape of the given kind; if it makes none, a plain rectangle with
    // the same id and frame is used.
    Page scratch;
    AddSpec spec;
    spec.kind = kind;
    spec.width = frame.width();
    spec.height = frame.height();
    const std::optional<QString> added = scratch.add(spec);
    Layer layer = added ? *scratch.find(*added) : rect(id, frame);
    layer.id = id;
    layer.name = id;
    layer.frame = frame;
    return layer;
}

Layer group(const QString& id, const QList<Layer>& children, bool artboard = false)
{
    LayerList list;
    for (const Layer& child : children)
        list.append(child);
    Layer layer(LayerKind::makeGroup(std::move(list)), id);
    layer.name = id;
    layer.isArtboard = artboard;
    // Every group starts with a 400 x 400 frame; callers set another where the layout needs it.
    layer.frame = QRectF(0, 0, 400, 400);
    return layer;
}

QByteArray pictureBytes()
{
    // A 48 x 32 PNG with a red top-left and a blue bottom-right quarter, so crops, erasures and
    // paint change visible pixels. Picture layers and startPictures both key these bytes with
    // PictureKey::of.
    QImage image(48, 32, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 24, 16), QColor(200, 40, 40));
    painter.fillRect(QRect(24, 16, 24, 16), QColor(40, 40, 200));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

Layer picture(const QString& id, const QRectF& frame)
{
    Layer layer(LayerKind::makeImage(PictureKey::of(pictureBytes())), id);
    layer.name = id;
    layer.frame = frame;
    return layer;
}

// Mixes the cases the operations act on: a loose rectangle, three nested groups holding a picture,
// a star and a polygon, a shape group whose ellipse intersects a slab, a cropped picture, a group
// turned by 30 degrees and an artboard with a nested group and picture.
Page firstPage()
{
    Page page(QStringLiteral("Drawing"), QStringLiteral("page-drawing"));
    page.layers.append(rect(QStringLiteral("loose"), QRectF(500, 20, 40, 30)));
    Layer deepest = group(QStringLiteral("g3"), {rect(QStringLiteral("c"), QRectF(5, 5, 12, 8)),
                                                  made(QStringLiteral("star"), QStringLiteral("star"), QRectF(30, 0, 40, 40))});
    Layer middle = group(QStringLiteral("g2"), {rect(QStringLiteral("b"), QRectF(0, 0, 10, 10)),
                                                 made(QStringLiteral("polygon"), QStringLiteral("poly"), QRectF(20, 10, 60, 60)),
                                                 deepest});
    middle.frame = QRectF(10, 30, 400, 400);
    Layer outer = group(QStringLiteral("g1"), {rect(QStringLiteral("a"), QRectF(10, 10, 20, 20)),
                                                picture(QStringLiteral("pic-in-group"), QRectF(40, 0, 48, 32)), middle});
    outer.frame = QRectF(40, 60, 400, 400);
    page.layers.append(outer);

    Layer second = made(QStringLiteral("ellipse"), QStringLiteral("disc"), QRectF(30, 0, 60, 60));
    second.booleanOp = BooleanOp::Intersect;
    LayerList members;
    members.append(rect(QStringLiteral("slab"), QRectF(0, 10, 80, 40)));
    members.append(second);
    Layer combined(LayerKind::makeShapeGroup(std::move(members)), QStringLiteral("combined"));
    combined.name = QStringLiteral("combined");
    combined.frame = QRectF(300, 200, 200, 200);
    page.layers.append(combined);

    Layer cropped = PictureCrop::cropped(picture(QStringLiteral("pic"), QRectF(600, 100, 96, 64)),
                                         QRectF(0.1, 0.1, 0.7, 0.8));
    page.layers.append(cropped);

    Layer turned = group(QStringLiteral("turned"), {rect(QStringLiteral("t1"), QRectF(0, 0, 30, 20)),
                                                     rect(QStringLiteral("t2"), QRectF(40, 10, 20, 30))});
    turned.frame = QRectF(100, 400, 60, 40);
    turned.rotation = 30;
    page.layers.append(turned);

    Layer inner = group(QStringLiteral("g4"), {rect(QStringLiteral("e"), QRectF(10, 100, 30, 30)),
                                                picture(QStringLiteral("pic-on-board"), QRectF(60, 120, 48, 32))});
    Layer board = group(QStringLiteral("board"), {rect(QStringLiteral("d"), QRectF(20, 20, 50, 40)), inner}, true);
    board.frame = QRectF(800, 0, 300, 300);
    board.artboardColor = Color::white();
    page.layers.append(board);
    return page;
}

// `count` small rectangles at the top level, in rows, and (from a few hundred) a group of 260
// more: enough that edits of them all take the paths kept for hundreds and thousands of layers.
void addCrowd(Page& page, int count)
{
    // Rows of 50 at a 12-unit pitch from x = 1200; crowd-73 sits at (1200 + 23 * 12, 1 * 12) =
    // (1476, 12).
    for (int i = 0; i < count; ++i)
        page.layers.append(rect(QStringLiteral("crowd-%1").arg(i), QRectF(1200 + (i % 50) * 12, (i / 50) * 12, 8, 8)));
    // Below 300 no flock is added; from 300 on, 260 more rectangles go in rows of 20, so the flock
    // has 13 rows.
    if (count < 300)
        return;
    QList<Layer> members;
    for (int i = 0; i < 260; ++i)
        members.append(rect(QStringLiteral("flock-%1").arg(i), QRectF((i % 20) * 12, (i / 20) * 12, 8, 8)));
    Layer flock = group(QStringLiteral("flock"), members);
    flock.frame = QRectF(1200, -400, 240, 160);
    page.layers.append(flock);
}

// A second page with a loose rectangle and a group holding a rectangle and a polygon, so page
// steps have another page to switch to, duplicate or delete.
Page secondPage()
{
    Page page(QStringLiteral("Notes"), QStringLiteral("page-notes"));
    page.layers.append(rect(QStringLiteral("n1"), QRectF(0, 0, 40, 40)));
    page.layers.append(group(QStringLiteral("ng"), {rect(QStringLiteral("n2"), QRectF(50, 50, 20, 20)),
                                                     made(QStringLiteral("polygon"), QStringLiteral("n3"), QRectF(80, 40, 30, 30))}));
    return page;
}

// --- Choosing what to act on

QList<Layer> layersOf(const DocumentStore& store)
{
    // Picks draw from these layers, which include those inside groups; with no page there is
    // nothing to pick.
    return store.page() ? store.page()->layersInOrder() : QList<Layer>();
}

std::optional<QString> anyLayer(const DocumentStore& store, Choices& choices,
                                 bool (*wanted)(const Layer&) = nullptr)
{
    // Only layers passing wanted, or every layer when it is null, are candidates; an empty list
    // gives no id and uses no bytes.
    QStringList ids;
    for (const Layer& layer : layersOf(store)) {
        if (!wanted || wanted(layer))
            ids.append(layer.id);
    }
    if (ids.isEmpty())
        return std::nullopt;
    return choices.pick(ids);
}

bool isPicture(const Layer& layer) { return layer.kind.isImage(); }
// pointEdit picks an index below pointCount, which the three-point minimum keeps above zero.
bool isPath(const Layer& layer) { return layer.kind.isPath() && layer.kind.path.pointCount() >= 3; }
// A shape here is any leaf that is not a picture.
bool isShape(const Layer& layer) { return !layer.kind.hasChildren() && !layer.kind.isImage(); }
bool isBoard(const Layer& layer) { return layer.isArtboard; }
bool isGroup(const Layer& layer) { return layer.kind.hasChildren() && !layer.isArtboard; }

// Selects one layer (any depth) and gives its id.
std::optional<QString> selectOne(DocumentStore& store, Choices& choices, bool (*wanted)(const Layer&) = nullptr)
{
    const std::optional<QString> id = anyLayer(store, choices, wanted);
    if (id)
        store.setSelection({*id});
    return id;
}

// Selects two to four layers, often siblings so that grouping and combining apply.
QStringList selectSeveral(DocumentStore& store, Choices& choices)
{
    const QList<Layer> layers = layersOf(store);
    if (layers.isEmpty())
        return {};
    QStringList ids;
    // Sixty percent of the time the selection is the siblings of a random layer, thinned while
    // more than two remain. Otherwise two to four layers are picked anywhere, possibly one twice,
    // which the QSet merges.
    if (choices.chance(60)) {
        const std::optional<QString> parent = store.page()->parentOf(choices.pick(layers).id);
        for (const Layer& child : store.page()->children(parent))
            ids.append(child.id);
        // Each pass removes one at random on an even chance, stopping at two or at the first
        // failed chance.
        while (ids.size() > 2 && choices.chance(50))
            ids.removeAt(qsizetype(choices.below(quint32(ids.size()))));
    } else {
        // below(3) gives 0 to 2, so count is 2 to 4.
        const quint32 count = 2 + choices.below(3);
        for (quint32 i = 0; i < count; ++i)
            ids.append(choices.pick(layers).id);
    }
    store.setSelection(QSet<QString>(ids.begin(), ids.end()));
    return ids;
}

Color anyColor(Choices& choices)
{
    // Opaque colours only, each channel 0 to 1.
    return Color{choices.between(0, 1), choices.between(0, 1), choices.between(0, 1), 1};
}

QPointF offset(Choices& choices) { return QPointF(choices.between(-60, 60), choices.between(-60, 60)); }

// --- The operations

void select(DocumentStore& store, Choices& choices)
{
    if (choices.chance(30))
        selectSeveral(store, choices);
    else
        selectOne(store, choices);
}

// Select All, every child of one parent, or a run of siblings: many layers at once.
void selectMany(DocumentStore& store, Choices& choices)
{
    if (!store.page())
        return;
    if (choices.chance(40)) {
        store.selectAll();
        return;
    }
    const QList<Layer> layers = layersOf(store);
    if (layers.isEmpty())
        return;
    const std::optional<QString> parent = store.page()->parentOf(choices.pick(layers).id);
    const LayerList siblings = store.page()->children(parent);
    // Half the time the run starts at the first sibling, else at a random one, and it always runs
    // to the last.
    const int first = choices.chance(50) ? 0 : int(choices.below(quint32(siblings.size())));
    QSet<QString> ids;
    for (int i = first; i < siblings.size(); ++i)
        ids.insert(siblings.at(i).id);
    store.setSelection(ids);
}

// A new layer at the front, as drawing a path or placing a picture adds one.
void addOne(DocumentStore& store, Choices& choices)
{
    if (!store.page())
        return;
    // Ids run 0 to 99,999; an id already on the page makes the step do nothing, so no id is added
    // twice.
    const QString id = QStringLiteral("added-%1").arg(choices.below(100000));
    if (store.page()->find(id))
        return;
    // x runs -50 to 900, y -50 to 600, and each side 1 to 120.
    const QRectF frame(choices.between(-50, 900), choices.between(-50, 600), choices.between(1, 120), choices.between(1, 120));
    Layer layer = choices.chance(30) ? picture(id, frame) : rect(id, frame, anyColor(choices));
    // Either command name goes with either kind of layer; only the undo text differs.
    store.addLayer(layer, choices.chance(50) ? QStringLiteral("Draw Path") : QStringLiteral("Place Image"));
}

void nudge(DocumentStore& store, Choices& choices)
{
    // An empty selection always gets a layer; otherwise 40% of the time a new one is picked.
    if (store.selection().isEmpty() || choices.chance(40))
        selectOne(store, choices);
    static const QList<QPointF> steps{{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {10, 0}, {0, -10}};
    const QPointF step = choices.pick(steps);
    store.nudge(step.x(), step.y());
}

void move(DocumentStore& store, Choices& choices)
{
    const std::optional<QString> id = selectOne(store, choices);
    if (!id)
        return;
    // The drag begins and ends within one step, so none stays open into the next operation.
    store.beginDrag(*id);
    const QPointF by = offset(choices);
    // The offset is passed as a QSizeF, each side -60 to 60.
    store.endDrag(QSizeF(by.x(), by.y()));
}

void resize(DocumentStore& store, Choices& choices)
{
    // Half the time the present selection, possibly empty, is resized; factors are 0.3 to 2.5 and
    // the point 0 to 400 on each axis.
    if (choices.chance(50))
        selectOne(store, choices);
    store.beginResize();
    store.endResize(QSizeF(choices.between(0.3, 2.5), choices.between(0.3, 2.5)),
                    QPointF(choices.between(0, 400), choices.between(0, 400)));
}

void rotate(DocumentStore& store, Choices& choices)
{
    if (choices.chance(50))
        selectOne(store, choices);
    store.beginRotate();
    // The angle is -180 to 180 degrees, about a point 0 to 400 on each axis.
    store.endRotate(choices.between(-180, 180), QPointF(choices.between(0, 400), choices.between(0, 400)));
}

void editSize(DocumentStore& store, Choices& choices)
{
    const std::optional<QString> id = selectOne(store, choices);
    if (!id)
        return;
    const double width = choices.between(1, 200);
    // Only the width changes, to 1 to 200 units; the layer keeps its height.
    store.edit({*id}, QStringLiteral("Change W"), std::nullopt, [width](Layer& layer) {
        layer.resize(QSizeF(width, layer.frame.height()));
    });
}

void pointEdit(DocumentStore& store, Choices& choices)
{
    const std::optional<QString> id = selectOne(store, choices, isPath);
    if (!id)
        return;
    VectorPath path = store.page()->find(*id)->kind.path;
    const int at = int(choices.below(quint32(path.pointCount())));
    QString name;
    switch (choices.below(3)) {
    case 0:
        path.points[at].anchor += offset(choices);
        // Both handles collapse onto the moved anchor, leaving a corner point.
        path.points[at].outHandle = path.points[at].inHandle = path.points[at].anchor;
        name = QStringLiteral("Move Point");
        break;
    case 1:
        // The new corner goes before the chosen point, up to 20 units sideways and 5 down from its
        // anchor.
        path.points.insert(at, VectorPoint::corner(path.points[at].anchor + QPointF(choices.between(-20, 20), 5)));
        name = QStringLiteral("Add Point");
        break;
    default:
        // A path of three points is left alone and the step does nothing, so deletion never takes
        // it below three.
        if (path.pointCount() <= 3)
            return;
        path.points.removeAt(at);
        path.points[0].startsContour = false;
        name = QStringLiteral("Delete Point");
        break;
    }
    store.commitEditedPath(path, *id, name);
}

void warp(DocumentStore& store, Choices& choices)
{
    const std::optional<QString> id = selectOne(store, choices, isPicture);
    // Corner 0 to 3 moves to -0.3 to 1.3 on each axis, so it can go beyond the 0 to 1 range.
    if (id)
        store.warpCorner(*id, int(choices.below(4)), QPointF(choices.between(-0.3, 1.3), choices.between(-0.3, 1.3)));
}

void skew(DocumentStore& store, Choices& choices)
{
    const std::optional<QString> id = selectOne(store, choices, isShape);
    // Skew values run -60 to 60 on each axis.
    if (id)
        store.skew(*id, choices.between(-60, 60), choices.between(-60, 60));
}

void perspective(DocumentStore& store, Choices& choices)
{
    const std::optional<QString> id = selectOne(store, choices, isPath);
    if (!id)
        return;
    const Layer layer = *store.page()->find(*id);
    QList<QPointF> corners;
    // Each corner of the unit square moves by up to 0.2 each way; the path and frame are read
    // before the call.
    for (QPointF corner : {QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)})
        corners.append(corner + QPointF(choices.between(-0.2, 0.2), choices.between(-0.2, 0.2)));
    store.perspective(*id, layer.kind.path, layer.frame, corners);
}

void endRun(DocumentStore& store, Choices&) { store.endCoalescing(); }

// A colour run keeps to the layer it started on most of the time, so runs really fold.
std::optional<QString> runTarget(DocumentStore& store, Choices& choices, bool (*wanted)(const Layer&) = isShape)
{
    // With one layer selected, 70% of the time the run stays on it if it still exists and passes
    // wanted; otherwise a new layer is chosen.
    if (store.selection().size() == 1 && choices.chance(70)) {
        const QString id = *store.selection().cbegin();
        const Layer* layer = store.page() ? store.page()->find(id) : nullptr;
        if (layer && wanted(*layer))
            return id;
    }
    return selectOne(store, choices, wanted);
}

void fillColor(DocumentStore& store, Choices& choices)
{
    if (const std::optional<QString> id = runTarget(store, choices))
        store.setFillColor(*id, 0, anyColor(choices));
}

void gradientColor(DocumentStore& store, Choices& choices)
{
    const std::optional<QString> id = runTarget(store, choices);
    if (!id)
        return;
    const Layer* layer = store.page()->find(*id);
    // A layer with no fills or a solid first fill is turned to a gradient first, so there is a
    // stop to colour; the stop is 0 or 1.
    if (layer->fills.isEmpty() || !layer->fills.first().paint.isGradient())
        store.setFillIsGradient(*id, 0, true);
    store.setGradientStopColor(*id, 0, int(choices.below(2)), anyColor(choices));
}

void borderColor(DocumentStore& store, Choices& choices)
{
    const std::optional<QString> id = runTarget(store, choices);
    if (!id)
        return;
    // A border is added first when the layer has none, so index 0 exists.
    if (store.page()->find(*id)->borders.isEmpty())
        store.addBorder(*id);
    store.setBorderColor(*id, 0, anyColor(choices));
}

void shadowColor(DocumentStore& store, Choices& choices)
{
    const std::optional<QString> id = runTarget(store, choices);
    if (!id)
        return;
    // Same for the shadow; the key names the layer and shadow 0, so shadow colours on one layer
    // share a key.
    if (store.page()->find(*id)->shadows.isEmpty())
        store.addShadow(*id);
    const Color color = anyColor(choices);
    store.editShadow(*id, 0, QStringLiteral("Change Shadow"), QStringLiteral("shadow:") + *id + QStringLiteral(":0"),
                     [color](Shadow& shadow) { shadow.color = color; });
}

void boardColor(DocumentStore& store, Choices& choices)
{
    if (const std::optional<QString> id = runTarget(store, choices, isBoard))
        store.setArtboardBackground(*id, anyColor(choices));
}

// The several-layer form of the inspector: one key for the set of layers.
void multiColor(DocumentStore& store, Choices& choices)
{
    // A selection of two or more is reused 70% of the time. Sorting makes the key the same for one
    // set of layers in any order: b, a gives "multiFill:a/b".
    QStringList ids = store.selection().values();
    if (ids.size() < 2 || choices.chance(30))
        ids = selectSeveral(store, choices);
    std::sort(ids.begin(), ids.end());
    const Color color = anyColor(choices);
    const bool border = choices.chance(50);
    store.edit(ids, border ? QStringLiteral("Change Border") : QStringLiteral("Change Fill"),
               (border ? QStringLiteral("multiBorder:") : QStringLiteral("multiFill:")) + ids.join(QLatin1Char('/')),
               [color, border](Layer& layer) {
                   // Layers with no border, no fill or a gradient first fill are left as they are.
                   if (border && !layer.borders.isEmpty())
                       layer.borders.first().color = color;
                   else if (!border && !layer.fills.isEmpty() && !layer.fills.first().paint.isGradient())
                       layer.fills.first().paint = Paint::solid(color);
               });
}

void align(DocumentStore& store, Choices& choices)
{
    if (choices.chance(60))
        selectSeveral(store, choices);
    // When no new selection is made, the present one is aligned, whatever its size.
    const AlignEdge edge = choices.pick(allAlignEdges);
    store.align(edge, QStringLiteral("Edge"));
}

void distribute(DocumentStore& store, Choices& choices)
{
    if (choices.chance(60))
        selectSeveral(store, choices);
    // Horizontal or vertical, with even odds.
    store.distribute(choices.chance(50) ? Axis::Horizontal : Axis::Vertical, QStringLiteral("Distribute"));
}

void restack(DocumentStore& store, Choices& choices)
{
    if (choices.chance(50))
        selectOne(store, choices);
    // One of four restacks, with even odds, on whatever is selected.
    switch (choices.below(4)) {
    case 0: store.bringToFront(); break;
    case 1: store.bringForward(); break;
    case 2: store.sendBackward(); break;
    default: store.sendToBack(); break;
    }
}

void flipOrRound(DocumentStore& store, Choices& choices)
{
    if (choices.chance(50))
        select(store, choices);
    // Flips 70% of the time, the direction chosen by the bool; otherwise rounds to pixels.
    if (choices.chance(70))
        store.flipSelection(choices.chance(50));
    else
        store.roundSelectionToPixels();
}

void groupLayers(DocumentStore& store, Choices& choices)
{
    selectSeveral(store, choices);
    store.groupSelection();
}

void ungroupLayers(DocumentStore& store, Choices& choices)
{
    // Ungrouping runs only when a group that is not an artboard was found and selected.
    if (selectOne(store, choices, isGroup))
        store.ungroupSelection();
}

void combine(DocumentStore& store, Choices& choices)
{
    selectSeveral(store, choices);
    store.combineSelection(choices.pick(allBooleanOps));
}

void booleanOfMember(DocumentStore& store, Choices& choices)
{
    // Only leaves whose parent is a shape group get a boolean op; other picks end the step.
    const std::optional<QString> id = anyLayer(store, choices, isShape);
    if (!id)
        return;
    const std::optional<QString> parent = store.page()->parentOf(*id);
    const Layer* shape = parent ? store.page()->find(*parent) : nullptr;
    if (shape && shape->kind.isShapeGroup())
        store.setBooleanOp(*id, choices.pick(allBooleanOps));
}

void autoShape(DocumentStore& store, Choices& choices)
{
    // Only layers with an auto shape qualify; the count runs 3 to 10 and the second value 0.1 to
    // 0.9.
    const std::optional<QString> id = anyLayer(store, choices, [](const Layer& l) { return !l.autoShape.isNone(); });
    if (id)
        store.setAutoShape(*id, int(3 + choices.below(8)), choices.between(0.1, 0.9));
}

void reparent(DocumentStore& store, Choices& choices)
{
    const std::optional<QString> id = anyLayer(store, choices);
    // A quarter of the time the target is the top level; otherwise any layer with children, which
    // may be the moved layer itself. The index is 0 to 3.
    const std::optional<QString> parent =
        choices.chance(25) ? std::nullopt : anyLayer(store, choices, [](const Layer& l) { return l.kind.hasChildren(); });
    if (id)
        store.moveLayer({*id}, parent, int(choices.below(4)));
}

void insertShape(DocumentStore& store, Choices& choices)
{
    static const QStringList kinds{QStringLiteral("rect"), QStringLiteral("ellipse"), QStringLiteral("polygon"),
                                   QStringLiteral("star")};
    // One of four kinds, with even odds.
    store.insert(choices.pick(kinds), QStringLiteral("Insert Shape"));
}

void deleteLayers(DocumentStore& store, Choices& choices)
{
    select(store, choices);
    // Deletes whatever select chose, one layer or several.
    store.deleteSelection();
}

void pages(DocumentStore& store, Choices& choices)
{
    // With no source the count is 0, and below(0) gives 0, so delete and switch ask for page 0.
    const int count = store.source() ? store.source()->pageCount() : 0;
    switch (choices.below(4)) {
    case 0: store.addPage(); break;
    case 1: store.duplicatePage(); break;
    case 2: store.deletePage(int(choices.below(quint32(count)))); break;
    default: store.setPageIndex(int(choices.below(quint32(count)))); break;
    }
}

void erase(DocumentStore& store, Choices& choices)
{
    const std::optional<QString> id = selectOne(store, choices, isPicture);
    if (!id)
        return;
    // Rectangles and ovals in the picture's own units, strokes as points across it.
    const QRectF area(choices.between(-5, 40), choices.between(-5, 25), choices.between(2, 30), choices.between(2, 30));
    switch (choices.below(4)) {
    case 0: store.eraseRect(*id, area); break;
    case 1: store.eraseOval(*id, area); break;
    // erase goes corner to centre to corner; paint runs along one diagonal.
    case 2: store.erase(*id, {area.topLeft(), area.center(), area.bottomRight()}); break;
    default: store.paint(*id, {area.topLeft(), area.bottomRight()}); break;
    }
}

void crop(DocumentStore& store, Choices& choices)
{
    const std::optional<QString> id = selectOne(store, choices, isPicture);
    if (!id)
        return;
    // Crops start 0 to 0.4 in from the left and top and are 0.2 to 0.6 across.
    if (choices.chance(30))
        store.removeCrop(*id);
    else
        store.applyCrop(*id, QRectF(choices.between(0, 0.4), choices.between(0, 0.4), choices.between(0.2, 0.6),
                                    choices.between(0.2, 0.6)));
}

void undo(DocumentStore& store, Choices&) { store.undo(); }
void redo(DocumentStore& store, Choices&) { store.redo(); }

bool isHistoryMove(const Operation& operation)
{
    // Matched by function address, so only these two table entries count as history moves in
    // runAndCheck.
    return operation.run == &undo || operation.run == &redo;
}

} // namespace

const QList<Operation>& operations()
{
    // Each entry holds a name for the log, whether the step may fold into the current undo step
    // instead of adding one, and the function. Steps are chosen by index, so the order of entries
    // decides which step a given byte sequence runs.
    static const QList<Operation> table{
        {"select", false, &select},
        {"select many", false, &selectMany},
        {"add layer", false, &addOne},
        {"nudge", false, &nudge},
        {"move", false, &move},
        {"resize", false, &resize},
        {"rotate", false, &rotate},
        {"edit width", false, &editSize},
        {"point edit", false, &pointEdit},
        {"warp picture", true, &warp},
        {"skew", true, &skew},
        {"perspective", true, &perspective},
        {"end run", false, &endRun},
        {"fill colour", true, &fillColor},
        {"gradient colour", true, &gradientColor},
        {"border colour", true, &borderColor},
        {"shadow colour", true, &shadowColor},
        {"artboard colour", true, &boardColor},
        {"several colours", true, &multiColor},
        {"align", false, &align},
        {"distribute", false, &distribute},
        {"restack", false, &restack},
        {"flip or round", false, &flipOrRound},
        {"group", false, &groupLayers},
        {"ungroup", false, &ungroupLayers},
        {"combine", false, &combine},
        {"member boolean", false, &booleanOfMember},
        {"polygon sides", false, &autoShape},
        {"move layer", false, &reparent},
        {"insert shape", false, &insertShape},
        {"delete", false, &deleteLayers},
        {"pages", false, &pages},
        {"erase or paint", false, &erase},
        {"crop", false, &crop},
        {"undo", false, &undo},
        {"redo", false, &redo},
    };
    return table;
}

Document startDocument(int crowd)
{
    Page first = firstPage();
    addCrowd(first, crowd);
    Document document;
    // Each page goes through huggingGroups and then repairingGeometry, and only the resulting page
    // is kept.
    for (const Page& page : {first, secondPage()})
        document.pages.append(page.huggingGroups().repairingGeometry().page);
    return document;
}

QHash<QString, QByteArray> startPictures()
{
    const QByteArray bytes = pictureBytes();
    // One entry covers every picture layer, since all are built from the same bytes.
    return {{PictureKey::of(bytes), bytes}};
}

QByteArray savedForm(const DocumentStore& store)
{
    // Each page's JSON text followed by a newline, or nothing when there is no source; every check
    // compares documents through this form.
    QByteArray form;
    if (!store.source())
        return form;
    for (const Page& page : store.source()->fullDocument().pages)
        form += ModelJson::pageText(page) + '\n';
    return form;
}

std::optional<QString> runAndCheck(Choices& choices, int steps, QStringList* log, int crowd)
{
    DocumentStore store;
    store.adopt(startDocument(crowd), startPictures());
    const QUndoStack& history = store.undoManager();
    // The saved form at each place in the history, by the history's index.
    QHash<int, QByteArray> states{{0, savedForm(store)}};
    QByteArray now = states.value(0);
    QStringList done;
    // Builds the failure text with the steps run so far and copies those steps into log.
    const auto fault = [&done, log](const QString& what) {
        if (log)
            *log = done;
        return std::optional<QString>(what + QStringLiteral(" (after: ") + done.join(QStringLiteral(", ")) + QLatin1Char(')'));
    };
    const QList<Operation>& table = operations();
    // Stops after steps operations or when the bytes run out, whichever comes first.
    for (int step = 0; step < steps && !choices.exhausted(); ++step) {
        // One choice picks the operation; whatever it then draws comes from the same bytes.
        const Operation& operation = table.at(qsizetype(choices.below(quint32(table.size()))));
        const int before = history.index();
        // was is the form before this step, used to tell a change that made no new history step.
        const QByteArray was = now;
        operation.run(store, choices);
        done.append(QString::fromLatin1(operation.name));
        const int index = history.index();
        now = savedForm(store);
        // After undo or redo the form must match the one recorded at the index landed on; an index
        // with no record is not checked.
        if (isHistoryMove(operation)) {
            if (states.contains(index) && states.value(index) != now)
                return fault(QStringLiteral("%1 to step %2 gave another document than there was").arg(done.last()).arg(index));
            continue;
        }
        // Only undo and redo may move the index back.
        if (index < before)
            return fault(QStringLiteral("%1 took steps off the history").arg(done.last()));
        // A new step drops the records past the old index, whose redo branch is gone. Example: at
        // index 3 with records 0 to 5, a step to 4 keeps 0 to 3 and records 4.
        if (index > before) {
            // Steps beyond the new one are gone; steps it made on the way are not known.
            for (auto it = states.begin(); it != states.end();)
                it = it.key() > before ? states.erase(it) : std::next(it);
            states.insert(index, now);
        } else if (now != was) {
            if (!operation.joins)
                return fault(QStringLiteral("%1 changed the document without an undo step").arg(done.last()));
            states.insert(index, now);
        }
    }
    if (log)
        *log = done;
    // top is where the random run left the history; steps undone during the run and not redone lie
    // beyond it and are not replayed.
    const int top = history.index();
    // Each undo must lower the index by exactly one and, where a form was recorded, bring it back.
    for (int i = top; i > 0; --i) {
        store.undo();
        if (history.index() != i - 1)
            return fault(QStringLiteral("undo from step %1 landed on step %2").arg(i).arg(history.index()));
        if (states.contains(i - 1) && states.value(i - 1) != savedForm(store))
            return fault(QStringLiteral("undoing step %1 (%2) gave another document than there was")
                             .arg(i).arg(history.text(i - 1)));
    }
    // Then redoes back to top with the same checks in the other direction.
    for (int i = 0; i < top; ++i) {
        store.redo();
        if (history.index() != i + 1)
            return fault(QStringLiteral("redo from step %1 landed on step %2").arg(i).arg(history.index()));
        if (states.contains(i + 1) && states.value(i + 1) != savedForm(store))
            return fault(QStringLiteral("redoing step %1 (%2) gave another document than there was")
                             .arg(i + 1).arg(history.text(i)));
    }
    // No value means every check held.
    return std::nullopt;
}

} // namespace storeops
