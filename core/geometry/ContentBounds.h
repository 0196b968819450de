#pragma once

#include "core/model/Layer.h"

#include <QRectF>

#include <optional>
#include <vector>

// The box of everything a page's layers show (as Page::contentBounds gives it), held
// per top-level layer: measuring a later version of the same list measures again only
// the layers whose storage it does not share with the list measured before.
class ContentBounds {
public:
    QRectF of(const LayerList& layers);
    void clear() { *this = ContentBounds(); }

private:
    std::optional<LayerList> m_layers;   // the list measured last
    std::vector<std::optional<QRectF>> m_boxes; // per layer; none for a hidden one
};
