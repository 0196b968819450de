#include "core/model/Layer.h"

#include "core/model/CanonicalWriter.h"

#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>

// --- LayerList

LayerList::LayerList(std::initializer_list<Layer> layers) : LayerList(std::vector<Layer>(layers)) {}

LayerList::LayerList(std::vector<Layer> layers)
{
    if (layers.empty())
        return;
    std::vector<NodePtr> nodes;
    nodes.reserve(layers.size());
    for (Layer& layer : layers)
        nodes.push_back(std::make_shared<Node>(std::move(layer)));
    m_d = std::make_shared<Block>(std::move(nodes));
}

LayerList::Block& LayerList::detachedBlock()
{
    if (!m_d) {
        m_d = std::make_shared<Block>();
    } else if (m_d.use_count() > 1) {
        auto copy = std::make_shared<Block>(m_d->items);
        // The copy holds the same layers, so what was known of them all still holds;
        // of the layers changed since, those found marked since need no looking at.
        const quint8 all = m_d->allMarks.load(std::memory_order_relaxed);
        copy->allMarks.store(all, std::memory_order_relaxed);
        for (int index : m_d->touched) {
            if ((copy->items[size_t(index)]->marks.load(std::memory_order_relaxed) & all) != all)
                copy->touched.push_back(index);
        }
        m_d = std::move(copy);
    } else {
        m_d->signature.clear();
    }
    return *m_d;
}

LayerList::Block& LayerList::mutableBlock()
{
    Block& block = detachedBlock();
    block.allMarks.store(0, std::memory_order_relaxed);
    block.touched.clear();
    return block;
}

LayerList::Block& LayerList::mutableBlockAt(int index)
{
    Block& block = detachedBlock();
    if (block.allMarks.load(std::memory_order_relaxed) == 0)
        return block;
    // Past a few changed layers a whole pass is as cheap as looking them up.
    if (block.touched.size() >= maxTouched) {
        block.allMarks.store(0, std::memory_order_relaxed);
        block.touched.clear();
    } else if (std::find(block.touched.begin(), block.touched.end(), index) == block.touched.end()) {
        block.touched.push_back(index);
    }
    return block;
}

Layer& LayerList::mutableLayer(NodePtr& node)
{
    // Only this list's (already detached) block holds the slot, so a count of one means
    // no other list shares the layer.
    if (node.use_count() > 1) {
        node = std::make_shared<Node>(node->layer);
    } else {
        node->signature.clear();
        node->marks.store(0, std::memory_order_relaxed);
    }
    return node->layer;
}

void LayerList::append(Layer layer)
{
    mutableBlock().items.push_back(std::make_shared<Node>(std::move(layer)));
}

void LayerList::insert(int index, Layer layer)
{
    auto& items = mutableBlock().items;
    const int at = std::clamp(index, 0, int(items.size()));
    items.insert(items.begin() + at, std::make_shared<Node>(std::move(layer)));
}

void LayerList::replace(int index, Layer layer)
{
    mutableBlockAt(index).items[size_t(index)] = std::make_shared<Node>(std::move(layer));
}

void LayerList::removeAt(int index)
{
    auto& items = mutableBlock().items;
    items.erase(items.begin() + index);
}

Layer LayerList::takeAt(int index)
{
    auto& items = mutableBlock().items;
    Layer layer = items[size_t(index)].use_count() > 1 ? items[size_t(index)]->layer
                                                         : std::move(items[size_t(index)]->layer);
    items.erase(items.begin() + index);
    return layer;
}

void LayerList::clear()
{
    m_d.reset();
}

void LayerList::reorder(const QList<int>& order)
{
    std::vector<NodePtr> nodes;
    nodes.reserve(size_t(order.size()));
    for (int index : order)
        nodes.push_back(m_d->items[size_t(index)]);
    m_d = nodes.empty() ? nullptr : std::make_shared<Block>(std::move(nodes));
}

std::vector<Layer> LayerList::items() const
{
    return std::vector<Layer>(begin(), end());
}

bool LayerList::hasMark(int index, Mark mark) const
{
    return m_d->items[size_t(index)]->marks.load(std::memory_order_relaxed) & quint8(mark);
}

void LayerList::setMark(int index, Mark mark) const
{
    m_d->items[size_t(index)]->marks.fetch_or(quint8(mark), std::memory_order_relaxed);
}

std::vector<int> LayerList::mayLack(Mark mark) const
{
    if (!m_d)
        return {};
    if (m_d->allMarks.load(std::memory_order_relaxed) & quint8(mark))
        return m_d->touched;
    std::vector<int> all(m_d->items.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    return all;
}

void LayerList::setMarkThroughout(Mark mark) const
{
    if (m_d)
        m_d->allMarks.fetch_or(quint8(mark), std::memory_order_relaxed);
}

bool LayerList::sharesLayerWith(int index, const LayerList& other, int otherIndex) const
{
    return m_d && other.m_d && m_d->items[size_t(index)] == other.m_d->items[size_t(otherIndex)];
}

QByteArray LayerList::signature() const
{
    if (!m_d) {
        static const QByteArray empty = [] {
            CanonicalWriter writer;
            writer.write(qint32(0));
            return writer.result();
        }();
        return empty;
    }
    std::lock_guard lock(m_d->signatureMutex);
    if (m_d->signature.isEmpty()) {
        CanonicalWriter writer;
        writer.write(qint32(m_d->items.size()));
        for (const NodePtr& node : m_d->items) {
            std::lock_guard nodeLock(node->signatureMutex);
            if (node->signature.isEmpty()) {
                CanonicalWriter one;
                one.write(node->layer);
                node->signature = one.result();
            }
            writer.writeBytes(node->signature);
        }
        m_d->signature = writer.result();
    }
    return m_d->signature;
}

bool operator==(const LayerList& a, const LayerList& b)
{
    if (a.m_d == b.m_d)
        return true;
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!a.sharesLayerWith(i, b, i) && !(a.at(i) == b.at(i)))
            return false;
    }
    return true;
}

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
    QStringList ids;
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
