#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringBuilder>

// A heavy drawing for tests, benchmarks and trials in the window: `paths` stroked,
// unfilled curves on a `side` x `side` page, each running from one edge of the page
// to the opposite one through six cubic segments, so every path crosses the page and
// every tile of a frame meets every path. Stroke widths 2 to 14 units, some
// translucent. About 350 bytes a path: 60,000 paths make a file of about 21 MB.
// The same arguments always give the same bytes. Header-only, so benchmarks and the
// writer tool use it without the test library.
namespace tq::test {

inline QByteArray crossingStrokesSvg(int paths, int side = 2000, quint32 seed = 5)
{
    QRandomGenerator random(seed);
    const auto coordinate = [&](double from, double to) -> QByteArray {
        return QByteArray::number(from + random.bounded(to - from), 'f', 2);
    };
    const auto colour = [&]() -> QByteArray { return QByteArray::number(random.bounded(0xffffff), 16).rightJustified(6, '0'); };
    const QByteArray size = QByteArray::number(side);
    QByteArray svg;
    svg.reserve(qsizetype(paths) * 400 + 200);
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" height=\"" + size + "\" viewBox=\"0 0 "
        + size + " " + size + "\">\n";
    const double s = side;
    for (int i = 0; i < paths; ++i) {
        // Left to right or top to bottom, alternately: `along` runs from one edge to the
        // opposite one, the other coordinate anywhere on the page.
        const bool across = i % 2 == 0;
        const auto point = [&](const QByteArray& along, const QByteArray& other) -> QByteArray {
            return across ? along + ' ' + other : other + ' ' + along;
        };
        // Numbers are drawn one statement at a time, so every compiler draws them in one order.
        const auto near = [&](double along) -> QByteArray {
            const QByteArray a = coordinate(along - s / 12, along + s / 12);
            return point(a, coordinate(0, s));
        };
        QByteArray d = "M" + point("0", coordinate(0, s));
        for (int c = 1; c <= 6; ++c) {
            const double end = s * c / 6;
            d += " C" + near(end - s / 9);
            d += ' ' + near(end - s / 18);
            d += ' ' + (c == 6 ? point(size, coordinate(0, s)) : near(end));
        }
        svg += "<path fill=\"none\" stroke=\"#" + colour() + "\" stroke-width=\""
            + QByteArray::number(2 + random.bounded(13)) + "\"";
        if (i % 4 == 3)
            svg += " stroke-opacity=\"0.6\"";
        svg += " d=\"" + d + "\"/>\n";
    }
    svg += "</svg>\n";
    return svg;
}

} // namespace tq::test
