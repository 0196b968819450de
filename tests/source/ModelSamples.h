/*
 * Builds sample layers, pages and documents for the tests. Perturber is the visitor handed to
 * ModelFields::visitFields. Each field visit calls operator(), which counts the field and, unless
 * onlyField filters it out, perturbs it. For a nested structure it recurses with a fresh Perturber
 * one level deeper. everyFieldLayer, layerFieldCount and withOnlyField drive that visitor over a
 * Layer, while rectangle, pageOf and documentOf build plain content of known size and layout.
 */
#pragma once

#include "core/model/Document.h"
#include "core/model/ModelFields.h"
#include "core/model/ModelFieldsEnums.h"

// Test helpers that reach every stored field through ModelFields, so a field added
// later is covered by the round-trip and signature tests without editing them.
namespace samples {

// Sets every field it visits to a value that differs from the one it had; with
// `onlyField` set, changes only the top-level field of that index.
class Perturber {
public:
    // Bumped before each change, so successive fields get distinct values, and carried back out of
    // nested visits.
    int seed = 1;
    // Nesting level of the structure being visited; 0 is the object visitFields was called on.
    int depth = 0;
    // Index of the only top-level field to change, or negative to change them all; nested
    // Perturbers keep the default, so every field below the chosen one changes.
    int onlyField = -1;

    template <class T> void operator()(const char*, T& value)
    {
        // Counts every visit, filtered or not, so indices follow the visiting order.
        const int index = m_visited++;
        if (depth == 0 && onlyField >= 0 && index != onlyField)
            return;
        perturb(value);
    }

    template <class T> void perturb(T& value)
    {
        ++seed;
        if constexpr (std::is_same_v<T, double>) {
            value = value + 0.25 + seed / 64.0;
        } else if constexpr (std::is_same_v<T, bool>) {
            value = !value;
        } else if constexpr (std::is_same_v<T, int>) {
            value += 3;
        } else if constexpr (std::is_enum_v<T>) {
            // Steps to the next case and wraps to the first: with 3 cases, 2 becomes 0.
            value = T((int(value) + 1) % ModelTraits::caseCount<T>);
        } else if constexpr (std::is_same_v<T, QString>) {
            value += QStringLiteral("~%1").arg(seed);
        } else if constexpr (std::is_same_v<T, QPointF>) {
            value += QPointF(seed / 8.0, -seed / 16.0);
        } else if constexpr (std::is_same_v<T, QRectF>) {
            value = QRectF(value.x() + 1, value.y() + 2, value.width() + 3, value.height() + 4);
        } else if constexpr (std::is_same_v<T, QPolygonF>) {
            value << QPointF(seed, seed * 2) << QPointF(-seed, 0.5);
        } else if constexpr (ModelTraits::isOptional<T>) {
            // An empty optional is filled with a changed default value, so it ends up engaged.
            typename T::value_type inner = value ? *value : typename T::value_type{};
            perturb(inner);
            value = inner;
        } else if constexpr (ModelTraits::isList<T>) {
            // A list grows by one changed default item; existing items are left as they are.
            typename T::value_type item{};
            perturb(item);
            value.append(item);
        } else if constexpr (std::is_same_v<T, LayerList>) {
            // Bounds the recursion: each nested structure adds a level, so only the shallow levels
            // get a changed child and deeper ones get a default Layer.
            if (depth < 2) {
                Layer child;
                perturb(child);
                value.append(child);
            } else {
                value.append(Layer());
            }
        } else {
            Perturber inner;
            // Multiplying by 7 spreads nested seeds apart, and the unsigned product wraps instead
            // of overflowing int.
            inner.seed = int(quint32(seed) * 7u); // wraps, as a seed may
            inner.depth = depth + 1;
            ModelFields::visitFields(inner, value);
            seed = inner.seed;
        }
    }

    int visited() const { return m_visited; }

private:
    int m_visited = 0;
};

// A layer with every field changed from its default (and children two levels deep).
inline Layer everyFieldLayer()
{
    Layer layer;
    Perturber perturber;
    perturber.perturb(layer);
    return layer;
}

inline int layerFieldCount()
{
    Layer layer;
    Perturber counter;
    // No top-level index reaches this, so nothing changes, yet every top-level field is still
    // visited and counted.
    counter.onlyField = 1 << 30;
    ModelFields::visitFields(counter, layer);
    return counter.visited();
}

inline Layer withOnlyField(const Layer& base, int field)
{
    Layer layer = base;
    Perturber perturber;
    perturber.onlyField = field;
    ModelFields::visitFields(perturber, layer);
    return layer;
}

inline Layer rectangle(const QString& name, QRectF frame)
{
    // Points are local to the frame and start at its top-left corner; the frame places the shape.
    VectorPath path;
    for (QPointF p : {QPointF(0, 0), QPointF(frame.width(), 0), QPointF(frame.width(), frame.height()),
             QPointF(0, frame.height())})
        path.points.append(VectorPoint::corner(p));
    path.closed = true;
    Layer layer(LayerKind::makePath(path));
    layer.name = name;
    layer.frame = frame;
    layer.fills.append(Fill{Paint::solid(Color{0.2, 0.4, 0.6, 1}), 1});
    return layer;
}

// A page of `count` rectangles, every tenth inside a group.
inline Page pageOf(int count, const QString& name)
{
    Page page(name);
    std::vector<Layer> layers;
    for (int i = 0; i < count; ++i) {
        // A grid of 100 columns of 10 by 10 squares at a pitch of 12: shape 123 sits at (276, 12).
        Layer layer = rectangle(QStringLiteral("Shape %1").arg(i), QRectF(i % 100 * 12, i / 100 * 12, 10, 10));
        if (i % 10 == 9) {
            // The group takes the rectangle's frame and its child moves to (0, 0), so the child
            // stays in place, now relative to the group.
            Layer group(LayerKind::makeGroup({layer}));
            group.frame = layer.frame;
            group.kind.children[0].frame.moveTopLeft(QPointF(0, 0));
            layers.push_back(group);
        } else {
            layers.push_back(layer);
        }
    }
    page.layers = LayerList(std::move(layers));
    return page;
}

inline Document documentOf(int pages, int layersPerPage)
{
    Document document;
    for (int i = 0; i < pages; ++i)
        document.pages.append(pageOf(layersPerPage, QStringLiteral("Page %1").arg(i + 1)));
    return document;
}

} // namespace samples
