#pragma once

#include "core/model/VectorPath.h"

#include <QRectF>

// A layer outline generated from a few numbers instead of stored points.
// `sides` counts a polygon's corners or a star's points; `innerRatio` is the
// star's inner radius as a share of its outer radius.
struct AutoShape {
    enum class Kind { None, Star, Polygon };

    Kind kind = Kind::None;
    int sides = 5;
    double innerRatio = 0.5;

    static constexpr int minimumSides = 3;
    static constexpr int maximumSides = 60;
    static constexpr double minimumInnerRatio = 0.05;
    static constexpr double maximumInnerRatio = 0.95;

    bool isNone() const { return kind == Kind::None; }

    // The closed outline inscribed in the ellipse of `rect`, its first corner at the
    // top centre, corners running clockwise on the page (y down). Sides and ratio are
    // clamped to the ranges above first. Empty for Kind::None.
    VectorPath path(const QRectF& rect) const;

    friend bool operator==(const AutoShape&, const AutoShape&) = default;
};
