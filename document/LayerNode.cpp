/*
 * Builds the rows of the layer outline from layers. plain fills in the id, visibility, lock state,
 * kind label and symbol. of adds the children recursively and the glyph. A path layer's glyph is
 * its resolved path. A combined shape's glyph gathers every visible descendant path into the
 * shape's space and fills it even-odd. keyOf sums a glyph up by id, element count, truncated
 * bounds and flags. sameSource tells from the layers alone whether two glyphs would come out the
 * same.
 */
#include "document/LayerNode.h"

#include "core/geometry/Compose.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

// A box value cut towards zero; values no whole number can hold are written out
// as they are, so the key still tells them apart.
QString whole(double value)
{
    // 9.2e18 is just below 2^63, so the cast to qint64 is defined for every value that passes. For
    // example, 12.9 gives "12" and -3.7 gives "-3"; 1e20 and NaN are written in 'g' form instead.
    constexpr double limit = 9.2e18; // inside the range of qint64
    if (std::isfinite(value) && std::abs(value) < limit)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 17);
}

int elementCount(const QPainterPath& path)
{
    int count = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        count += path.elementAt(i).type != QPainterPath::CurveToDataElement;
    return count;
}

// The visible paths below a combined shape, in its space; false when nothing was added.
bool gather(const LayerList& children, const QTransform& base, QPainterPath& into)
{
    bool added = false;
    for (const Layer& child : children) {
        // A hidden child is skipped together with everything below it.
        if (!child.visible)
            continue;
        // Points map through the child's own transform first, then through the transforms of its
        // parents.
        const QTransform transform = Compose::transform(child) * base;
        if (child.kind.hasChildren()) {
            // Nested groups add their paths with the transform built up so far. A group that adds
            // nothing leaves added unchanged.
            added |= gather(child.children(), transform, into);
        } else if (child.kind.isPath()) {
            // Paths that do not resolve are skipped and do not count as added.
            if (const std::optional<QPainterPath> path = Compose::resolvedPath(child)) {
                into.addPath(transform.map(*path));
                added = true;
            }
        }
    }
    return added;
}

QString singleLine(const QString& text)
{
    // CRLF is matched as a single break, so "a\r\nb" becomes "a b" and not "a  b".
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\r\n\u2028\u2029]"));
    return QString(text).replace(breaks, QStringLiteral(" "));
}

} // namespace

QString LayerGlyph::keyOf(const QString& id, const QPainterPath& path, bool stroked, bool evenOdd)
{
    const QRectF box = path.boundingRect();
    const QString yes = QStringLiteral("true");
    const QString no = QStringLiteral("false");
    return QStringList{id,
                       QString::number(elementCount(path)),
                       whole(box.x()),
                       whole(box.y()),
                       whole(box.width()),
                       whole(box.height()),
                       stroked ? yes : no,
                       evenOdd ? yes : no}
        .join(QLatin1Char('|'));
}

std::optional<LayerGlyph> LayerGlyph::of(const Layer& layer)
{
    LayerGlyph glyph;
    if (layer.kind.isPath()) {
        const std::optional<QPainterPath> path = Compose::resolvedPath(layer);
        if (!path)
            return std::nullopt;
        glyph.path = *path;
    } else if (layer.kind.isShapeGroup()) {
        // A combined shape with no visible paths below it has no glyph.
        if (!gather(layer.children(), QTransform(), glyph.path))
            return std::nullopt;
        glyph.evenOdd = true;
        // Both the flag and the path's fill rule are set, so the key and the drawing agree.
        glyph.path.setFillRule(Qt::OddEvenFill);
    } else {
        return std::nullopt;
    }
    const QRectF box = glyph.path.boundingRect();
    // A glyph is dropped only when both width and height fail to be positive, NaN included. A flat
    // horizontal line still gets one.
    if (!(box.width() > 0) && !(box.height() > 0))
        return std::nullopt;
    // Drawn as a line only when there are no fills and at least one border.
    glyph.stroked = layer.fills.isEmpty() && !layer.borders.isEmpty();
    glyph.key = keyOf(layer.id, glyph.path, glyph.stroked, glyph.evenOdd);
    return glyph;
}

bool LayerGlyph::sameSource(const Layer& a, const Layer& b)
{
    // Only whether fills and borders are empty matters here, because the glyph reads nothing else
    // from the paint.
    if (a.id != b.id || a.kind.type != b.kind.type || a.fills.isEmpty() != b.fills.isEmpty()
        || a.borders.isEmpty() != b.borders.isEmpty())
        return false;
    if (a.kind.isShapeGroup())
        return a.kind.children.sharesStorageWith(b.kind.children) && a.kind.windingRule == b.kind.windingRule;
    if (!a.kind.isPath())
        return true;
    // These are the fields that resolving the path reads.
    return a.kind.path == b.kind.path && a.kind.windingRule == b.kind.windingRule && a.cornerRadius == b.cornerRadius
        && a.cornerStyle == b.cornerStyle && a.pointRadii == b.pointRadii;
}

LayerNode LayerNode::of(const Layer& layer)
{
    LayerNode node = plain(layer);
    // Only kinds with children get a list; it may be empty. Other kinds leave it absent.
    if (layer.kind.hasChildren())
        node.children = of(layer.children());
    node.glyph = LayerGlyph::of(layer);
    return node;
}

LayerNode LayerNode::plain(const Layer& layer)
{
    LayerNode node;
    node.id = layer.id;
    node.isVisible = layer.visible;
    node.isLocked = layer.locked;
    switch (layer.kind.type) {
    case LayerKind::Type::Group:
        // Group layers split into artboards and plain groups by the artboard flag.
        node.kindLabel = layer.isArtboard ? QStringLiteral("Artboard") : QStringLiteral("Group");
        node.systemImage = layer.isArtboard ? QStringLiteral("rectangle.dashed") : QStringLiteral("folder");
        break;
    case LayerKind::Type::ShapeGroup:
        node.kindLabel = QStringLiteral("Combined");
        node.systemImage = QStringLiteral("square.on.circle");
        break;
    case LayerKind::Type::Path:
        node.kindLabel = QStringLiteral("Path");
        node.systemImage = QStringLiteral("scribble");
        break;
    case LayerKind::Type::Text:
        // A text's label is its own words, with every line break turned into a space.
        node.kindLabel = singleLine(layer.kind.text.string);
        node.systemImage = QStringLiteral("textformat");
        break;
    case LayerKind::Type::Image:
        node.kindLabel = QStringLiteral("Image");
        node.systemImage = QStringLiteral("photo");
        break;
    }
    // An unnamed text layer therefore shows its words as its name.
    node.name = layer.name.isEmpty() ? node.kindLabel : layer.name;
    return node;
}

QList<LayerNode> LayerNode::of(const LayerList& layers)
{
    QList<LayerNode> nodes;
    nodes.reserve(layers.size());
    for (const Layer& layer : layers)
        nodes.append(of(layer));
    return nodes;
}
