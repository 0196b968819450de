#pragma once

#include "core/model/Layer.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

// The box of everything a page's layers show (as Page::contentBounds gives it), held
// per top-level layer: measuring a later version of the same list measures again only
// the layers whose storage it does not share with the list measured before. A layer
// that only moved (nothing but its frame's origin changed) keeps the box it was last
// measured with, moved by as much as its origin since.
class ContentBounds {
public:
    QRectF of(const LayerList& layers);
    void clear() { *this = ContentBounds(); }

    // True when `now` is `was` with no change but its frame's origin.
    static bool onlyMoved(const Layer& was, const Layer& now);

private:
    struct Box {
        std::optional<QRectF> measured; // none for a hidden layer
        QPointF origin;                 // the frame's origin when it was measured
        QPointF moved;                  // how far the origin moved since
    };
    std::optional<LayerList> m_layers; // the list measured last
    std::vector<Box> m_boxes;          // per layer
};
