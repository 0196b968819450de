#pragma once

// Layers the boolean tests build pages from.

#include "core/geometry/Compose.h"
#include "core/model/Layer.h"
#include "core/model/Page.h"

#include <QRectF>

namespace fixtures {

inline Fill solidFill(const Color& color)
{
    return Fill{Paint::solid(color), 1};
}

// A closed rectangular path layer at `frame` (page units), filled with `color`.
inline Layer rectangle(const QRectF& frame, const QString& name, const Color& color = Color::black())
{
    VectorPath path;
    for (const QPointF& p : {QPointF(0, 0), QPointF(frame.width(), 0), QPointF(frame.width(), frame.height()),
                             QPointF(0, frame.height())})
        path.points.append(VectorPoint::corner(p));
    path.closed = true;
    Layer layer(LayerKind::makePath(path));
    layer.name = name;
    layer.frame = frame;
    layer.fills = {solidFill(color)};
    return layer;
}

inline Layer text(const QString& string, const QRectF& frame, const Color& color = Color::black())
{
    TextRun run;
    run.string = string;
    run.fontName = QStringLiteral("DejaVuSans-Bold");
    run.size = 48;
    Layer layer(LayerKind::makeText(run));
    layer.frame = frame;
    layer.fills = {solidFill(color)};
    return layer;
}

// What a top-level layer of the page draws, in page space.
inline QPainterPath drawn(const Page& page, const QString& id)
{
    const Layer layer = *page.layer(id);
    return Compose::transform(layer).map(Compose::outline(layer));
}

} // namespace fixtures
