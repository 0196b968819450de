#include "core/formats/ResizeConstraints.h"
#include "core/formats/sketch/SketchJson.h"
#include "core/formats/sketch/SketchLayers.h"
#include "core/formats/sketch/SketchSymbols.h"

#include <QPainterPath>

namespace sketch {

namespace {

QLatin1StringView key(const char* text)
{
    return QLatin1StringView(text);
}

// Sketch keeps the resizing constraints as a mask of six bits, a cleared bit fixing
// the right edge, width, left edge, bottom edge, height or top edge in that order.
std::pair<AxisPins, AxisPins> pinsOf(const QJsonObject& json)
{
    const int mask = int(number(json, key("resizingConstraint"), 63)) & 63;
    auto fixed = [mask](int bit) { return (mask & bit) == 0; };
    return {AxisPins{fixed(4), fixed(2), fixed(1)}, AxisPins{fixed(32), fixed(16), fixed(8)}};
}

// The master's background, drawn under its layers where the master asks for it.
std::optional<Layer> backgroundOf(const QJsonObject& master, const QSizeF& size)
{
    if (!flag(master, key("hasBackgroundColor")) || !flag(master, key("includeBackgroundColorInInstance")))
        return std::nullopt;
    QPainterPath box;
    box.addRect(QRectF(QPointF(0, 0), size));
    VectorPath outline = VectorPath::fromPainterPath(box);
    Layer background(LayerKind::makePath(std::move(outline)));
    background.name = QStringLiteral("Background");
    background.frame = QRectF(QPointF(0, 0), size);
    background.fills.append(Fill{Paint::solid(colorOf(object(master, key("backgroundColor")), Color::white())), 1});
    return background;
}

} // namespace

QRectF LayerBuilder::placedFrame(const QRectF& frame, const QJsonObject& json, const Resize& outer)
{
    if (outer.from == outer.to)
        return frame;
    const auto [horizontal, vertical] = pinsOf(json);
    return constrainedFrame(frame, outer.from, outer.to, horizontal, vertical);
}

void LayerBuilder::place(Layer& layer, const QJsonObject& json, const Resize& outer, bool laidOut)
{
    const QRectF target = placedFrame(layer.frame, json, outer);
    if (target == layer.frame)
        return;
    if (laidOut) {
        layer.frame = target;
        return;
    }
    layer.frame.moveTopLeft(target.topLeft());
    layer.resize(target.size());
}

// An instance draws its master's layers, rewritten by its overrides and laid out
// in its own frame as each layer's resizing constraints say, down to the deepest
// group.
std::optional<Layer> LayerBuilder::instance(const QJsonObject& json, int depth, const QSizeF& size)
{
    const QString symbolID = sketch::text(json, key("symbolID"));
    const QJsonObject* master = m_symbols ? m_symbols->master(symbolID) : nullptr;
    if (!master) {
        note(QStringLiteral("Symbol instances whose symbol is not in the file were left out"));
        return std::nullopt;
    }
    if (m_expanding.contains(symbolID)) {
        note(QStringLiteral("Symbol instances that contain themselves were left out"));
        return std::nullopt;
    }
    if (m_expanding.size() >= kMaxInstanceNesting) {
        note(QStringLiteral("Symbol instances nested too deeply were left out"));
        return std::nullopt;
    }
    const QJsonObject content = overridden(*master, overridesOf(json), *m_symbols).value_or(*master);
    const QJsonObject masterFrame = object(*master, key("frame"));
    const QSizeF from(number(masterFrame, key("width")), number(masterFrame, key("height")));
    m_expanding.append(symbolID);
    m_resize = Resize{from, size};
    LayerList layers = children(content, depth);
    m_resize.reset();
    m_expanding.removeLast();
    if (std::optional<Layer> background = backgroundOf(*master, size)) {
        ++m_layers;
        layers.insert(0, std::move(*background));
    }
    return Layer(LayerKind::makeGroup(std::move(layers)));
}

} // namespace sketch
