/*
 * Commands that change how one layer looks. Each one runs a lambda on that layer through edit,
 * with an action name. Colour commands also pass a key built by key() as their coalescing
 * argument. Indexed changes go through atIndex and removeIndex, so an index outside the list
 * leaves the layer as it was. A border's dash style is not stored as a style: it is kept only as a
 * list of lengths made by pattern, and read back from those lengths when the width changes.
 */
#include "core/render/text/TextOutline.h"
#include "document/DocumentStore.h"

#include <algorithm>
#include <cmath>

// How one layer looks: fills, gradients, borders, shadows, corners, auto shapes, the
// combined shape's operation, artboard backgrounds and text. Each command is one edit.

namespace {

// The colour of a new fill, and the solid colour a gradient with no stops falls back to.
const Color midGrey{0.5, 0.5, 0.5, 1};

// Runs `change` on the list's element at `index`, when there is one.
template <typename T, typename Change>
void atIndex(QList<T>& list, int index, Change&& change)
{
    // A negative index or one past the end does nothing, rather than failing.
    if (index >= 0 && index < list.size())
        change(list[index]);
}

template <typename T>
void removeIndex(QList<T>& list, int index)
{
    if (index >= 0 && index < list.size())
        list.removeAt(index);
}

// Builds "prefix:id" followed by ":index" for each index. For example, key("grad", "L1", {0, 2})
// gives "grad:L1:0:2", and an empty index list gives just "artboard:L1".
QString key(const char* prefix, const QString& id, std::initializer_list<int> indexes)
{
    QString text = QLatin1String(prefix) + QLatin1Char(':') + id;
    for (int index : indexes)
        text += QLatin1Char(':') + QString::number(index);
    return text;
}

// A number that is negative or not finite counts as 0.
double nonNegative(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

} // namespace

// --- Border dash styles

QString DocumentStore::rawValue(BorderDash dash)
{
    switch (dash) {
    case BorderDash::solid: return QStringLiteral("solid");
    case BorderDash::dashed: return QStringLiteral("dashed");
    case BorderDash::dotted: return QStringLiteral("dotted");
    }
    // Reached only for a value outside the three listed, which gives an empty string.
    return {};
}

std::optional<DocumentStore::BorderDash> DocumentStore::borderDashFromRaw(const QString& raw)
{
    // An unknown raw string matches no style and gives nullopt.
    for (BorderDash dash : allBorderDashes()) {
        if (rawValue(dash) == raw)
            return dash;
    }
    return std::nullopt;
}

QList<DocumentStore::BorderDash> DocumentStore::allBorderDashes()
{
    return {BorderDash::solid, BorderDash::dashed, BorderDash::dotted};
}

QList<double> DocumentStore::pattern(BorderDash dash, double width)
{
    // The unit is the width, raised to at least 0.5, so thin or zero-width borders still get
    // dashes of some length; a NaN width also fails the test and gets 0.5. A width of 2 gives
    // dashed {6, 4}; a width of 0 gives dotted {0.5, 0.875}.
    const double u = width >= 0.5 ? width : 0.5;
    switch (dash) {
    // Solid is the empty pattern, which is how setBorderThickness recognises a border with no
    // dashes.
    case BorderDash::solid: return {};
    case BorderDash::dashed: return {3 * u, 2 * u};
    case BorderDash::dotted: return {u, 1.75 * u};
    }
    return {};
}

// --- Fills and gradients

void DocumentStore::addFill(const QString& id)
{
    edit({id}, QStringLiteral("Add Fill"), std::nullopt,
         [](Layer& layer) { layer.fills.append(Fill{Paint::solid(midGrey), 1}); });
}

void DocumentStore::removeFill(const QString& id, int index)
{
    edit({id}, QStringLiteral("Remove Fill"), std::nullopt,
         [index](Layer& layer) { removeIndex(layer.fills, index); });
}

void DocumentStore::setFillColor(const QString& id, int index, const Color& color)
{
    // The key names the layer and the fill index, so successive colour changes to the same fill
    // share one key.
    edit({id}, QStringLiteral("Change Fill"), key("fill", id, {index}), [index, color](Layer& layer) {
        atIndex(layer.fills, index, [&](Fill& fill) { fill.paint = Paint::solid(color); });
    });
}

void DocumentStore::setFillIsGradient(const QString& id, int index, bool gradient)
{
    edit({id}, gradient ? QStringLiteral("Gradient Fill") : QStringLiteral("Solid Fill"), std::nullopt,
         [index, gradient](Layer& layer) {
             atIndex(layer.fills, index, [&](Fill& fill) {
                 // Asking for the mode the fill is already in changes nothing.
                 if (fill.paint.isGradient() == gradient)
                     return;
                 if (gradient) {
                     // The new gradient is built from the fill's current solid colour.
                     fill.paint = Paint::ofGradient(Gradient::fade(fill.paint.color, GradientDirection::Vertical));
                 } else {
                     const QList<Gradient::Stop>& stops = fill.paint.gradient.stops;
                     // Going back to solid keeps the gradient's first stop colour, or mid grey
                     // when it has no stops.
                     fill.paint = Paint::solid(stops.isEmpty() ? midGrey : stops.first().color);
                 }
             });
         });
}

void DocumentStore::editGradient(const QString& id, int fill, const QString& actionName, const GradientChange& change)
{
    edit({id}, actionName, std::nullopt, [fill, &change](Layer& layer) {
        atIndex(layer.fills, fill, [&](Fill& target) {
            // A solid fill is left untouched, so the direction and reverse commands do nothing on
            // it.
            if (target.paint.isGradient())
                change(target.paint.gradient);
        });
    });
}

void DocumentStore::setGradientStopColor(const QString& id, int fill, int stop, const Color& color)
{
    // The key names both the fill and the stop, so only changes to the same stop share it.
    edit({id}, QStringLiteral("Change Gradient"), key("grad", id, {fill, stop}), [=](Layer& layer) {
        atIndex(layer.fills, fill, [&](Fill& target) {
            if (target.paint.isGradient())
                atIndex(target.paint.gradient.stops, stop, [&](Gradient::Stop& s) { s.color = color; });
        });
    });
}

void DocumentStore::setGradientDirection(const QString& id, int fill, GradientDirection direction)
{
    editGradient(id, fill, QStringLiteral("Gradient Direction"), [direction](Gradient& gradient) {
        // Choosing a direction always makes the gradient linear, whatever kind it was before.
        gradient.kind = Gradient::Kind::Linear;
        gradient.start = Gradient::startOf(direction);
        gradient.end = Gradient::endOf(direction);
    });
}

void DocumentStore::reverseGradient(const QString& id, int fill)
{
    editGradient(id, fill, QStringLiteral("Reverse Gradient"), [](Gradient& gradient) { gradient.reverse(); });
}

// --- Borders

void DocumentStore::addBorder(const QString& id)
{
    edit({id}, QStringLiteral("Add Border"), std::nullopt, [](Layer& layer) {
        Border border;
        border.color = Color::black();
        border.thickness = 1;
        layer.borders.append(border);
    });
}

void DocumentStore::removeBorder(const QString& id, int index)
{
    edit({id}, QStringLiteral("Remove Border"), std::nullopt,
         [index](Layer& layer) { removeIndex(layer.borders, index); });
}

void DocumentStore::setBorderColor(const QString& id, int index, const Color& color)
{
    edit({id}, QStringLiteral("Change Border"), key("border", id, {index}), [index, color](Layer& layer) {
        atIndex(layer.borders, index, [&](Border& border) { border.color = color; });
    });
}

void DocumentStore::setBorderThickness(const QString& id, int index, double width)
{
    edit({id}, QStringLiteral("Change Border Width"), std::nullopt, [index, width](Layer& layer) {
        atIndex(layer.borders, index, [&](Border& border) {
            // A negative, infinite or NaN width is stored as 0.
            const double thickness = nonNegative(width);
            if (!border.dash.isEmpty()) {
                // The style is read back from the pattern it made at the old width.
                const double old = border.thickness >= 0.5 ? border.thickness : 0.5;
                const BorderDash style = border.dash.first() <= 1.5 * old ? BorderDash::dotted : BorderDash::dashed;
                border.dash = pattern(style, thickness);
            }
            border.thickness = thickness;
        });
    });
}

void DocumentStore::setBorderDash(const QString& id, int index, BorderDash dash)
{
    edit({id}, QStringLiteral("Change Border Style"), std::nullopt, [index, dash](Layer& layer) {
        // The pattern is sized to the border's current thickness.
        atIndex(layer.borders, index, [&](Border& border) { border.dash = pattern(dash, border.thickness); });
    });
}

void DocumentStore::setBorderPosition(const QString& id, int index, BorderPosition position)
{
    edit({id}, QStringLiteral("Change Border Position"), std::nullopt, [index, position](Layer& layer) {
        atIndex(layer.borders, index, [&](Border& border) { border.position = position; });
    });
}

// --- Shadows

void DocumentStore::addShadow(const QString& id)
{
    edit({id}, QStringLiteral("Add Shadow"), std::nullopt,
         [](Layer& layer) { layer.shadows.append(Shadow{Color{0, 0, 0, 0.25}, 0, 4, 8, 0}); });
}

void DocumentStore::removeShadow(const QString& id, int index)
{
    edit({id}, QStringLiteral("Remove Shadow"), std::nullopt,
         [index](Layer& layer) { removeIndex(layer.shadows, index); });
}

void DocumentStore::editShadow(const QString& id, int index, const QString& actionName,
                               const std::optional<QString>& coalescingAs, const ShadowChange& change)
{
    // The caller's coalescing key is passed through unchanged, and the change runs only on an
    // existing shadow.
    edit({id}, actionName, coalescingAs, [index, &change](Layer& layer) { atIndex(layer.shadows, index, change); });
}

// --- Corners and shapes

void DocumentStore::setCornerStyle(const QString& id, CornerStyle style)
{
    edit({id}, QStringLiteral("Change Corner Style"), std::nullopt,
         [style](Layer& layer) { layer.cornerStyle = style; });
}

void DocumentStore::setCornerRadius(double radius, const QString& id, const QSet<int>& points)
{
    // The radius is cleaned once, before it is captured: negative or not finite becomes 0.
    const double r = nonNegative(radius);
    edit({id}, QStringLiteral("Corner Radius"), std::nullopt, [r, &points](Layer& layer) {
        // With no points chosen, the radius applies to the whole layer and all per-point radii are
        // dropped.
        if (points.isEmpty()) {
            layer.cornerRadius = r;
            layer.pointRadii.clear();
            return;
        }
        // Per-point radii apply only to paths; other kinds ignore a non-empty point set.
        if (!layer.kind.isPath())
            return;
        const int count = layer.pointCount().value_or(0);
        // The list is made exactly one entry per point: extra entries are cut and missing ones are
        // filled with -1. With 4 points and radii [2], setting point 3 to 5 gives [2, -1, -1, 5].
        layer.pointRadii.resize(std::min<qsizetype>(layer.pointRadii.size(), count));
        while (layer.pointRadii.size() < count)
            layer.pointRadii.append(-1);
        for (int point : points) {
            // Point indexes outside the path are ignored.
            if (point >= 0 && point < count)
                layer.pointRadii[point] = r;
        }
    });
}

std::optional<double> DocumentStore::cornerRadiusShown(const Layer& layer, const QSet<int>& points)
{
    // The layer-wide radius is shown only when its corners are not mixed.
    if (points.isEmpty())
        return layer.hasMixedCorners() ? std::nullopt : std::optional<double>(layer.cornerRadius);
    // points is not empty here, so begin() is valid. Any point whose radius differs from this
    // first one makes the shown value nullopt.
    const double first = layer.cornerRadiusAt(*points.begin());
    for (int point : points) {
        if (layer.cornerRadiusAt(point) != first)
            return std::nullopt;
    }
    return first;
}

void DocumentStore::setAutoShape(const QString& id, std::optional<int> sides, std::optional<double> innerRatio)
{
    edit({id}, QStringLiteral("Change Shape"), std::nullopt, [sides, innerRatio](Layer& layer) {
        // Layers with no auto shape are left unchanged.
        if (layer.autoShape.isNone())
            return;
        AutoShape& shape = layer.autoShape;
        if (sides)
            shape.sides = std::clamp(*sides, AutoShape::minimumSides, AutoShape::maximumSides);
        if (innerRatio) {
            // std::clamp would let NaN through unchanged, so NaN is replaced with the minimum
            // ratio.
            shape.innerRatio = std::isnan(*innerRatio)
                ? AutoShape::minimumInnerRatio
                : std::clamp(*innerRatio, AutoShape::minimumInnerRatio, AutoShape::maximumInnerRatio);
        }
        // The outline is rebuilt in a box at the origin with the frame's size. The new path keeps
        // the old winding rule.
        const QRectF box(0, 0, layer.frame.width(), layer.frame.height());
        layer.kind = LayerKind::makePath(shape.path(box), layer.kind.windingRule);
    });
}

void DocumentStore::setBooleanOp(const QString& id, BooleanOp op)
{
    const QString name = QStringLiteral("Change Boolean");
    const std::optional<QString> parent = m_page ? m_page->parentOf(id) : std::nullopt;
    const Layer* shape = parent ? m_page->find(*parent) : nullptr;
    // When the layer is not a member of a combined shape, or its shape has no operation of its
    // own, only this layer changes.
    if (!shape || !shape->kind.isShapeGroup() || shape->booleanOp == BooleanOp::None) {
        edit({id}, name, std::nullopt, [op](Layer& layer) { layer.booleanOp = op; });
        return;
    }
    // The shape's own operation joins every member while it has one, so a member's
    // choice would show no change: the shape's operation goes to each member, and
    // this member then takes the one chosen.
    mutatePage(name, [&](Page& page) {
        // Both updates run in one mutatePage call under one name, and the order matters. With a
        // Union shape holding a and b, setting a to Subtract leaves a Subtract, b Union and the
        // shape None.
        page.updateLayer(*parent, [](Layer& holder) {
            for (Layer& member : holder.kind.children)
                member.booleanOp = holder.booleanOp;
            holder.booleanOp = BooleanOp::None;
        });
        page.updateLayer(id, [op](Layer& layer) { layer.booleanOp = op; });
    });
}

void DocumentStore::setArtboardBackground(const QString& id, const Color& color)
{
    // No indexes are given, so the key is just "artboard:<id>".
    edit({id}, QStringLiteral("Change Artboard Color"), key("artboard", id, {}),
         [color](Layer& layer) { layer.artboardColor = color; });
}

// --- Text

void DocumentStore::editText(const QString& id, const QString& actionName, const std::optional<QString>& coalescingAs,
                             const TextChange& change)
{
    edit({id}, actionName, coalescingAs, [&change](Layer& layer) {
        // Layers that are not text are left unchanged.
        if (!layer.kind.isText())
            return;
        // The run is copied out, changed and written back whole.
        TextRun run = layer.kind.text;
        change(run);
        layer.kind.text = run;
        // The height is refitted to the text at the current width. It is kept as it was when no
        // height comes back or the height is 1 or less.
        const std::optional<double> height = TextOutline::naturalHeight(run, layer.frame.width());
        if (height && *height > 1)
            layer.frame.setHeight(*height);
    });
}
