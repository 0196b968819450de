#pragma once

#include "core/model/Color.h"
#include "core/model/Gradient.h"

// What a fill paints with: a solid colour or a gradient. Only the member that
// matches `kind` is meaningful; the other keeps its default.
struct Paint {
    enum class Kind { Solid, Gradient };

    Kind kind = Kind::Solid;
    Color color;
    ::Gradient gradient;

    static Paint solid(const Color& color) { return {Kind::Solid, color, {}}; }
    static Paint ofGradient(const ::Gradient& gradient) { return {Kind::Gradient, {}, gradient}; }

    bool isSolid() const { return kind == Kind::Solid; }
    bool isGradient() const { return kind == Kind::Gradient; }

    friend bool operator==(const Paint&, const Paint&) = default;
};

// One fill of a layer. `opacity` (0 to 1) multiplies the paint's own alpha; every new fill starts at 1.
struct Fill {
    Paint paint;
    double opacity = 1;

    friend bool operator==(const Fill&, const Fill&) = default;
};
