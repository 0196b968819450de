#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// A large flat drawing for benchmarks and trials in the window: `paths` curved, filled
// and stroked paths straight on one page (no groups), each about 200 units across,
// spread over a 2000 x 2000 page, so a marquee over half the page catches about half of
// them. The same arguments always give the same bytes. Header-only, so benchmarks and the
// writer tool use it without the test library.
namespace tq::test {

inline QByteArray scatteredPathsSvg(int paths, quint32 seed = 11)
{
    QRandomGenerator random(seed);
    const auto number = [&](int range) { return QByteArray::number(int(random.bounded(range)) - range / 2); };
    const auto colour = [&] { return QByteArray::number(random.bounded(0xffffff), 16).rightJustified(6, '0'); };
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\" viewBox=\"0 0 2000 2000\">\n";
    svg.reserve(qsizetype(paths) * 150 + 200);
    for (int i = 0; i < paths; ++i) {
        // Numbers are drawn one statement at a time, so every compiler draws them in one order.
        const QByteArray fill = colour();
        const QByteArray stroke = colour();
        const QByteArray x = QByteArray::number(100 + random.bounded(1800));
        const QByteArray y = QByteArray::number(100 + random.bounded(1800));
        svg += "<path fill=\"#" + fill + "\" stroke=\"#" + stroke + "\" stroke-width=\"1.5\" d=\"M" + x + " " + y;
        for (int c = 0; c < 4; ++c) {
            svg += " c";
            for (int k = 0; k < 6; ++k) {
                const QByteArray n = number(k < 4 ? 60 : 80);
                svg += (k ? " " : "") + n;
            }
        }
        svg += "z\"/>\n";
    }
    svg += "</svg>\n";
    return svg;
}

} // namespace tq::test
