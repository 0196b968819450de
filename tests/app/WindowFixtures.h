#pragma once

#include "core/model/Document.h"
#include "core/model/Layer.h"
#include "core/model/Page.h"

#include <QColor>
#include <QPainterPath>

// Small documents for the window tests.
namespace windowfixtures {

// A filled rectangle as a path layer at `frame` (page space).
inline Layer rectangle(const QRectF& frame, const QColor& colour, const QString& name)
{
    QPainterPath outline;
    outline.addRect(QRectF(QPointF(0, 0), frame.size()));
    Layer layer(LayerKind::makePath(VectorPath::fromPainterPath(outline)));
    layer.name = name;
    layer.frame = frame;
    layer.fills = {Fill{Paint::solid(Color::fromQColor(colour)), 1}};
    return layer;
}

inline Layer group(const QString& name, const QList<Layer>& children, bool artboard = false)
{
    LayerList list;
    for (const Layer& child : children)
        list.append(child);
    Layer layer(LayerKind::makeGroup(list));
    layer.name = name;
    layer.isArtboard = artboard;
    return layer;
}

// One page per entry, each holding the given layers.
inline Document document(const QList<QPair<QString, QList<Layer>>>& pages)
{
    Document result;
    for (const auto& [name, layers] : pages) {
        Page page(name);
        for (const Layer& layer : layers)
            page.layers.append(layer);
        result.pages.append(page);
    }
    return result;
}

} // namespace windowfixtures
