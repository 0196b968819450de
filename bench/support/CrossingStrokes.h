#pragma once

#include <QByteArray>
#include <QRandomGenerator>

namespace tq::bench {

// An SVG page of `paths` large stroked curves, each crossing the whole 2000 x 2000
// page from one edge to the opposite one (six cubic pieces, strokes 3 to 40 units
// wide, half of them translucent, some dashed), about 380 bytes a path like the
// heavy drawings designers bring in from plotting tools. No fills: every tile of
// the page meets every path.
inline QByteArray crossingStrokesSvg(int paths, quint32 seed = 11)
{
    QRandomGenerator random(seed);
    const auto coordinate = [&](double from, double to) {
        return QByteArray::number(from + random.generateDouble() * (to - from), 'f', 1);
    };
    const auto colour = [&] { return QByteArray::number(random.bounded(0xffffff), 16).rightJustified(6, '0'); };
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\" "
                     "viewBox=\"0 0 2000 2000\">\n";
    for (int i = 0; i < paths; ++i) {
        const bool across = i % 2 == 0; // left to right, else top to bottom
        const auto point = [&](double along) {
            QByteArray a = coordinate(along - 40, along + 40);
            QByteArray b = coordinate(-100, 2100);
            return across ? a.append(' ').append(b) : b.append(' ').append(a);
        };
        svg += "<path fill=\"none\" stroke=\"#";
        svg += colour();
        svg += "\" stroke-width=\"";
        svg += coordinate(3, 40);
        if (i % 2 == 1) {
            svg += "\" stroke-opacity=\"";
            svg += coordinate(0.3, 0.9);
        }
        if (i % 10 == 3) {
            svg += "\" stroke-dasharray=\"";
            svg += coordinate(10, 60);
            svg += ' ';
            svg += coordinate(5, 30);
        }
        svg += "\" stroke-linejoin=\"round\" d=\"M";
        svg += point(-20);
        for (int c = 0; c < 6; ++c) {
            svg += " C";
            svg += point(c * 340 + 110);
            svg += ' ';
            svg += point(c * 340 + 230);
            svg += ' ';
            svg += point((c + 1) * 340);
        }
        svg += "\"/>\n";
    }
    svg += "</svg>\n";
    return svg;
}

} // namespace tq::bench
