#pragma once

#include "core/model/Color.h"
#include "core/model/ModelEnums.h"

#include <QList>

// One stroke of a layer's outline. `thickness` is in page units. `dash` alternates
// dash and gap lengths in page units (not multiples of the thickness); empty is solid.
struct Border {
    Color color = Color::black();
    double thickness = 1;
    BorderPosition position = BorderPosition::Center;
    QList<double> dash;

    friend bool operator==(const Border&, const Border&) = default;
};

// A drop shadow: offsets and blur in page units (y down), spread grows the shape before blurring.
struct Shadow {
    Color color{0, 0, 0, 0.5};
    double offsetX = 0;
    double offsetY = 2;
    double blur = 4;
    double spread = 0;

    friend bool operator==(const Shadow&, const Shadow&) = default;
};
