/*
 * Builds small documents for store tests. rect makes a path layer whose outline starts at the
 * origin with the frame's size, while the frame alone carries the position. group wraps children
 * in a 100 × 100 frame, optionally as an artboard. pages makes numbered pages of three rectangles
 * each, and x reads a layer's x from the store's current page.
 */
#pragma once

#include "core/model/Document.h"
#include "core/model/Layer.h"
#include "document/DocumentStore.h"

#include <QPainterPath>
#include <QRectF>

// Small documents for store tests: layers are rectangles with a readable name and id.
namespace storefixtures {

inline Layer rect(const QString& id, const QRectF& frame = QRectF(0, 0, 10, 10))
{
    QPainterPath outline;
    // The outline is in the layer's own coordinates from (0, 0); moving the layer only changes
    // frame.
    outline.addRect(QRectF(QPointF(0, 0), frame.size()));
    const VectorPath path = VectorPath::fromPainterPath(outline);
    Layer layer(LayerKind::makePath(path), id);
    layer.name = id;
    layer.frame = frame;
    return layer;
}

inline Layer group(const QString& id, LayerList children, bool artboard = false)
{
    Layer layer(LayerKind::makeGroup(std::move(children)), id);
    layer.name = id;
    layer.isArtboard = artboard;
    layer.frame = QRectF(0, 0, 100, 100);
    return layer;
}

// Pages named "P0", "P1", ... each with rectangles "<page>-a", "<page>-b", "<page>-c".
inline Document pages(int count)
{
    Document document;
    for (int i = 0; i < count; ++i) {
        // Page 1, for instance, gets "P1-a", "P1-b" and "P1-c", all at x 10 and y 20.
        Page page(QStringLiteral("P%1").arg(i));
        for (const char* suffix : {"a", "b", "c"})
            page.layers.append(rect(QStringLiteral("P%1-%2").arg(i).arg(QLatin1String(suffix)),
                                    QRectF(10 * i, 20, 10, 10)));
        document.pages.append(page);
    }
    return document;
}

inline double x(const DocumentStore& store, const QString& id)
{
    const Layer* layer = store.page() ? store.page()->find(id) : nullptr;
    // NaN when there is no page or no such layer, so a comparison with any number fails.
    return layer ? layer->frame.x() : qQNaN();
}

} // namespace storefixtures
