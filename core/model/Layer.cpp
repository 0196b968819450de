#include "core/model/Layer.h"

#include "core/model/CanonicalWriter.h"
#include "core/render/Parallel.h"

#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <new>

// --- LayerKind

LayerKind LayerKind::makeGroup(LayerList children)
{
    LayerKind kind;
    kind.type = Type::Group;
    kind.children = std::move(children);
    return kind;
}

LayerKind LayerKind::makeShapeGroup(LayerList children, WindingRule rule)
{
    LayerKind kind;
    kind.type = Type::ShapeGroup;
    kind.children = std::move(children);
    kind.windingRule = rule;
    return kind;
}

LayerKind LayerKind::makePath(VectorPath path, WindingRule rule)
{
    LayerKind kind;
    kind.type = Type::Path;
    kind.path = std::move(path);
    kind.windingRule = rule;
    return kind;
}

LayerKind LayerKind::makeText(TextRun run)
{
    LayerKind kind;
    kind.type = Type::Text;
    kind.text = std::move(run);
    return kind;
}

LayerKind LayerKind::makeImage(QString pictureKey)
{
    LayerKind kind;
    kind.type = Type::Image;
    kind.imageKey = std::move(pictureKey);
    return kind;
}

// --- Layer

Layer::Layer() : Layer(LayerKind{}) {}

Layer::Layer(LayerKind layerKind) : id(newID()), name(defaultName(layerKind.type)), kind(std::move(layerKind)) {}

Layer::Layer(LayerKind layerKind, QString layerID) : id(std::move(layerID)), kind(std::move(layerKind)) {}

QString Layer::newID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString Layer::defaultName(LayerKind::Type type)
{
    switch (type) {
    case LayerKind::Type::Group: return QStringLiteral("Group");
    case LayerKind::Type::ShapeGroup: return QStringLiteral("Combined Shape");
    case LayerKind::Type::Path: return QStringLiteral("Path");
    case LayerKind::Type::Text: return QStringLiteral("Text");
    case LayerKind::Type::Image: return QStringLiteral("Image");
    }
    return {};
}

QString Layer::kindWord() const
{
    switch (kind.type) {
    case LayerKind::Type::Group: return isArtboard ? QStringLiteral("artboard") : QStringLiteral("group");
    case LayerKind::Type::ShapeGroup: return QStringLiteral("shapeGroup");
    case LayerKind::Type::Path: return QStringLiteral("path");
    case LayerKind::Type::Text: return QStringLiteral("text");
    case LayerKind::Type::Image: return QStringLiteral("image");
    }
    return {};
}

namespace {

void collectIDs(const Layer& layer, QStringList& ids)
{
    ids.append(layer.id);
    for (const Layer& child : layer.kind.children)
        collectIDs(child, ids);
}

// Puts the ids of `layer`'s subtree into the raw slots from `out` on; answers the slot after
// the last.
QString* writeIDs(const Layer& layer, QString* out)
{
    new (out++) QString(layer.id);
    for (const Layer& child : layer.kind.children)
        out = writeIDs(child, out);
    return out;
}

// From this many children, a layer's subtree is listed on the pool, each run of children
// into its own stretch of a list sized beforehand.
constexpr int parallelSubtreeFrom = 4096;
constexpr int subtreeRun = 1024;

QStringList subtreeIDsOnThePool(const Layer& layer)
{
    const LayerList& children = layer.kind.children;
    const int runs = (children.size() + subtreeRun - 1) / subtreeRun;
    std::vector<qsizetype> at(size_t(runs) + 1, 0);
    parallelFor(runs, [&](int r) {
        qsizetype count = 0;
        for (int i = r * subtreeRun; i < std::min(children.size(), (r + 1) * subtreeRun); ++i) {
            const Layer& child = children.at(i);
            count += 1 + (child.kind.hasChildren() ? child.kind.children.layerCount() : 0);
        }
        at[size_t(r) + 1] = count;
    });
    at[0] = 1;
    for (size_t r = 1; r < at.size(); ++r)
        at[r] += at[r - 1];
    // Room only, its pages untouched: each run makes the ids of its own stretch in place, so
    // the megabyte of a list of tens of thousands is faulted in on the threads that fill it
    // rather than all on the calling one, as a list of empty strings made first was.
    const auto room = QTypedArrayData<QString>::allocate(at.back());
    QTypedArrayData<QString>* const header = room.first;
    QString* const out = room.second;
    Q_CHECK_PTR(out);
    new (out) QString(layer.id);
    parallelFor(runs, [&](int r) {
        QString* next = out + at[size_t(r)];
        for (int i = r * subtreeRun; i < std::min(children.size(), (r + 1) * subtreeRun); ++i)
            next = writeIDs(children.at(i), next);
    });
    // Every slot holds its id now (QString's copy never throws): the list takes them in.
    return QStringList(QArrayDataPointer<QString>(header, out, at.back()));
}

void collectImageRefs(const Layer& layer, QStringList& keys, QSet<QString>& seen)
{
    if (layer.kind.isImage() && !layer.kind.imageKey.isEmpty() && !seen.contains(layer.kind.imageKey)) {
        seen.insert(layer.kind.imageKey);
        keys.append(layer.kind.imageKey);
    }
    for (const Layer& child : layer.kind.children)
        collectImageRefs(child, keys, seen);
}

bool usableScale(double factor)
{
    return std::isfinite(factor) && factor != 0;
}

} // namespace

QStringList Layer::subtreeIDs() const
{
    if (kind.hasChildren() && kind.children.size() >= parallelSubtreeFrom)
        return subtreeIDsOnThePool(*this);
    QStringList ids;
    // The count is kept with the children's shared storage: a group of thousands is not
    // grown into its list step by step.
    if (kind.hasChildren())
        ids.reserve(1 + kind.children.layerCount());
    collectIDs(*this, ids);
    return ids;
}

Layer Layer::withNewIDs() const
{
    Layer copy = *this;
    copy.id = newID();
    if (!copy.kind.children.isEmpty()) {
        for (Layer& child : copy.kind.children)
            child = child.withNewIDs();
    }
    return copy;
}

QStringList Layer::imageRefs() const
{
    QStringList keys;
    QSet<QString> seen;
    collectImageRefs(*this, keys, seen);
    return keys;
}

std::optional<int> Layer::pointCount() const
{
    if (!kind.isPath())
        return std::nullopt;
    return kind.path.pointCount();
}

double Layer::cornerRadiusAt(int index) const
{
    if (index >= 0 && index < pointRadii.size() && pointRadii[index] >= 0)
        return pointRadii[index];
    return cornerRadius;
}

bool Layer::hasMixedCorners() const
{
    const int count = kind.isPath() ? kind.path.pointCount() : int(pointRadii.size());
    for (int i = 1; i < count; ++i) {
        if (cornerRadiusAt(i) != cornerRadiusAt(0))
            return true;
    }
    return false;
}

bool Layer::containsClippingMask() const
{
    return std::any_of(kind.children.begin(), kind.children.end(), [](const Layer& child) { return child.isMask; });
}

void Layer::resize(const QSizeF& size)
{
    // The same size exactly changes nothing: its content is not copied to be scaled by one.
    if (size.width() == frame.width() && size.height() == frame.height())
        return;
    const double sx = size.width() / frame.width();
    const double sy = size.height() / frame.height();
    frame.setSize(size);
    if (!usableScale(sx) || !usableScale(sy))
        return;
    const QTransform scale = QTransform::fromScale(sx, sy);
    if (kind.isPath())
        kind.path = kind.path.transformed(scale);
    for (EraseStroke& stroke : eraseStrokes) {
        stroke.rect = scale.mapRect(stroke.rect);
        for (QPolygonF& ring : stroke.rings)
            ring = scale.map(ring);
        for (QPointF& p : stroke.points)
            p = scale.map(p);
    }
    if (!kind.children.isEmpty()) {
        for (Layer& child : kind.children) {
            child.frame.moveTopLeft(scale.map(child.frame.topLeft()));
            child.resize(QSizeF(child.frame.width() * sx, child.frame.height() * sy));
        }
    }
}
