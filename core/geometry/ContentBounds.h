#pragma once

#include "core/model/Layer.h"

#include <QRectF>

#include <optional>
#include <vector>

// The box of everything a page's layers show (as Page::contentBounds gives it), held
// per top-level layer: measuring a later version of the same list measures again only
// the layers whose storage it does not share with the list measured before. A plain path
// that kept its points (moved, or only its look changed) is not measured point by point.
class ContentBounds {
public:
    QRectF of(const LayerList& layers);
    void clear() { *this = ContentBounds(); }

private:
    struct Measured {
        std::optional<QRectF> shown; // none for a hidden layer
        std::optional<QRectF> path;  // a plain path's points' bounds, once measured
    };
    std::optional<LayerList> m_layers; // the list measured last
    std::vector<Measured> m_boxes;     // per layer
};
