#pragma once

#include "core/model/Color.h"
#include "core/model/ModelEnums.h"

#include <QList>
#include <QPointF>

#include <optional>

// A colour gradient over a layer's box. Start and end are in unit coordinates of
// the box ((0, 0) top-left, (1, 1) bottom-right, y down); for a radial gradient the
// start is the centre and the end lies on the rim, for an angular one the start is
// the centre and the end gives the starting angle.
struct Gradient {
    enum class Kind { Linear, Radial, Angular };

    struct Stop {
        double position = 0; // 0 to 1 along the gradient
        Color color;
        friend bool operator==(const Stop&, const Stop&) = default;
    };

    Kind kind = Kind::Linear;
    QPointF start{0.5, 0};
    QPointF end{0.5, 1};
    QList<Stop> stops;

    // Horizontal for (0, 0.5) to (1, 0.5), vertical for (0.5, 0) to (0.5, 1), else none.
    std::optional<GradientDirection> direction() const;
    // Start and end points of a direction.
    static QPointF startOf(GradientDirection direction);
    static QPointF endOf(GradientDirection direction);

    // Turns the gradient round: stop colours swap ends (positions become 1 - position).
    void reverse();

    // A linear fade from the colour to the same colour at alpha 0, along the direction.
    static Gradient fade(const Color& from, GradientDirection direction);

    friend bool operator==(const Gradient&, const Gradient&) = default;
};
