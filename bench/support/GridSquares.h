#pragma once

#include "core/model/Layer.h"

#include <QPainterPath>

// The `i`-th of a grid of 10 x 10 square paths, `perRow` to a row, 2 units apart: the
// plain layer the page benchmarks fill their pages with. `id` empty: a fresh one.
inline Layer gridSquare(int i, int perRow, const QString& id = {})
{
    static const VectorPath square = [] {
        QPainterPath outline;
        outline.addRect(0, 0, 10, 10);
        return VectorPath::fromPainterPath(outline);
    }();
    Layer layer = id.isEmpty() ? Layer(LayerKind::makePath(square)) : Layer(LayerKind::makePath(square), id);
    layer.frame = QRectF(i % perRow * 12, i / perRow * 12, 10, 10);
    return layer;
}
