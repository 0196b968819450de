#pragma once

// Layers the boolean tests build pages from.

#include "core/model/Layer.h"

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

} // namespace fixtures
