#pragma once

#include "core/model/Layer.h"

// What the page-wide passes of Page::settled (refitting groups, repairing geometry) read of
// one layer: its frame, turn, skew, flips, kind, the values a repair neutralises, its
// children and its path. Taken before a change, it tells which facts those passes recorded
// about the layer (LayerList::Mark) still hold after it.
struct LayerShape {
    explicit LayerShape(const Layer& layer);
    bool sameAs(const Layer& layer) const;
    // The facts that still hold for `changed`, which was `before` ahead of the change: all
    // of them after a change of style alone (an opacity within 0..1, a border, a fill),
    // none when anything the passes read changed.
    static quint8 marksKept(const LayerShape& before, const Layer& changed);

    QRectF frame;
    double rotation, skewX, skewY, cornerRadius, brightness, contrast, saturation;
    bool flippedHorizontally, flippedVertically, isArtboard;
    LayerKind::Type type;
    LayerList children; // held to tell whether the change kept their storage
    QList<VectorPoint> points;
};
