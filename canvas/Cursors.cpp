/*
 * Draws cursors and corner glyphs into pixmaps on demand and caches each under a key built from
 * its name, angle bucket and pixel ratio, so a repeated request returns the stored cursor. drawn()
 * gives every cursor's painting lambda the same space: rotated, y flipped, the origin at the
 * centre and scaled to the ratio. Within that space, twoTone paints outlined lines and solid
 * paints filled shapes. The hot spot's units come from pixelHotSpot, which is read both for the
 * key and for the cursor, so switching it gives freshly built cursors rather than cached ones.
 */
#include "canvas/Cursors.h"

#include "core/geometry/Corners.h"
#include "core/model/VectorPath.h"

#include <QHash>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>
#include <optional>

namespace {

// Set by tests; otherwise the platform decides (asked once an application runs).
std::optional<bool> g_hotSpotInPixels;

bool pixelHotSpot()
{
    // Without a test override, the platform name is asked on every call. Under xcb the hot spot is
    // given in pixels; everywhere else it is given in points.
    return g_hotSpotInPixels.value_or(QGuiApplication::platformName() == QLatin1String("xcb"));
}

using Draw = std::function<void(QPainter&)>;

// A cursor of `side` points whose drawing runs in y-up space about the centre,
// turned by `degrees` clockwise (on screen), drawn at `ratio` pixels per point.
// The centre is the hot spot.
QCursor drawn(double side, double degrees, double ratio, const Draw& draw)
{
    // At least one pixel wide. For example, side 28 at ratio 1.5 gives a 42-pixel square.
    const int pixels = std::max(1, int(std::lround(side * ratio)));
    QPixmap pixmap(QSize(pixels, pixels));
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const double a = -degrees * M_PI / 180;
        const QTransform turn(std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0);
        const QTransform yUp(1, 0, 0, -1, 0, 0);
        // Qt composes left to right, so the turn applies first in y-up space, then the flip, the
        // move to the centre and the scale to pixels.
        painter.setTransform(turn * yUp * QTransform::fromTranslate(side / 2, side / 2)
                             * QTransform::fromScale(ratio, ratio));
        draw(painter);
    }
    pixmap.setDevicePixelRatio(ratio);
    // With pixel hot spots the centre is given in device pixels. At ratio 2 a 28-point cursor's
    // hot spot is therefore 28 rather than 14.
    const double unit = pixelHotSpot() ? ratio : 1;
    const int hot = int(std::lround(side / 2 * unit));
    return QCursor(pixmap, hot, hot);
}

// The cache key of a cursor drawn at a ratio, in the hot spot's units.
QString keyed(const QString& key, double ratio)
{
    // Two decimals keep ratios such as 1.25 and 1.5 apart. The px suffix keeps the cursors built
    // for each hot spot unit apart.
    return key + QStringLiteral("@") + QString::number(ratio, 'f', 2) + (pixelHotSpot() ? QStringLiteral("px") : QString());
}

// The path stroked wide in white, then narrow in black: a black line with a white
// outline on any background.
void twoTone(QPainter& painter, const QPainterPath& path, double white, double black)
{
    // White goes first and wider, so the black line over it leaves a white rim of (white − black)
    // / 2 on each side; 3.5 and 1.5 leave 1 point.
    for (const auto& [colour, width] : {std::pair{QColor(Qt::white), white}, std::pair{QColor(Qt::black), black}}) {
        QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
}

// A black shape with a white outline of half the edge width.
void solid(QPainter& painter, QPainterPath path, double edge)
{
    // Winding fill makes overlapping subpaths, such as the scissors' two blades, fill as one shape
    // instead of cancelling where they cross.
    path.setFillRule(Qt::WindingFill);
    // The stroke comes before the fill, so the fill covers the pen's inner half and only the outer
    // half stays white.
    painter.strokePath(path, QPen(Qt::white, edge, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(path, Qt::black);
}

QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

QPainterPath strokes(std::initializer_list<std::pair<QPointF, QPointF>> lines)
{
    QPainterPath path;
    for (const auto& [from, to] : lines) {
        path.moveTo(from);
        path.lineTo(to);
    }
    return path;
}

QHash<QString, QCursor>& cache()
{
    static QHash<QString, QCursor> cursors;
    return cursors;
}

QCursor cached(const QString& key, const std::function<QCursor()>& make)
{
    auto found = cache().constFind(key);
    if (found != cache().constEnd())
        return *found;
    // make() runs only on a miss, and the stored copy is what the caller gets.
    return *cache().insert(key, make());
}

// The four-way arrow about c: arms along +x, +y, -x and -y.
QPainterPath moveGlyph(QPointF c)
{
    // These points outline one arm, from the shaft beside c out to the tip at 5.2 and back; the
    // other three arms are this list turned by 90° steps.
    const QList<QPointF> arm{{0.9, -0.9}, {2.6, -0.9}, {2.6, -2.9}, {5.2, 0}, {2.6, 2.9}, {2.6, 0.9}, {0.9, 0.9}};
    QPolygonF outline;
    for (int quarter = 0; quarter < 4; ++quarter) {
        QTransform turn;
        turn.rotate(90 * quarter);
        // Later quarters skip the arm's first point. Turned by 90°, it lands on the previous arm's
        // last point, for example (0.9, −0.9) becomes (0.9, 0.9), so no vertex is repeated.
        for (int i = quarter == 0 ? 0 : 1; i < arm.size(); ++i)
            outline << c + turn.map(arm[i]);
    }
    QPainterPath path;
    path.addPolygon(outline);
    path.closeSubpath();
    return path;
}

} // namespace

namespace CursorImages {

bool hotSpotInPixels() { return pixelHotSpot(); }
void setHotSpotInPixels(bool pixels) { g_hotSpotInPixels = pixels; }

} // namespace CursorImages

namespace HandleCursors {

// std::round takes halves away from zero, so 12.4 gives 10, 12.5 gives 15 and −7.5 gives −10.
int bucket(double degrees) { return int(5 * std::round(degrees / 5)); }

QCursor rotate(double degrees, double ratio)
{
    // Bucketing bounds the cache: all angles in one bucket, for example 7.5 up to but not
    // including 12.5, reuse one drawn cursor.
    const int n = bucket(degrees);
    return cached(keyed(QStringLiteral("t%1").arg(n), ratio), [n, ratio] {
        return drawn(28, n, ratio, [](QPainter& painter) {
            QPainterPath path;
            path.arcMoveTo(QRectF(-7, -7, 14, 14), -93.6);
            path.arcTo(QRectF(-7, -7, 14, 14), -93.6, 187.2);
            path.addPath(strokes({{{-0.4395, 6.9862}, {2.9583, 4.5175}},
                                  {{-0.4395, 6.9862}, {2.6221, 9.8613}},
                                  {{-0.4395, -6.9862}, {2.6221, -9.8613}},
                                  {{-0.4395, -6.9862}, {2.9583, -4.5175}}}));
            twoTone(painter, path, 3.5, 1.5);
        });
    });
}

QCursor resize(double degrees, double ratio)
{
    const int n = bucket(degrees);
    return cached(keyed(QStringLiteral("r%1").arg(n), ratio), [n, ratio] {
        return drawn(28, n, ratio, [](QPainter& painter) {
            twoTone(painter,
                    strokes({{{-8, 0}, {8, 0}},
                             {{8, 0}, {4.7638, 2.6772}},
                             {{8, 0}, {4.7638, -2.6772}},
                             {{-8, 0}, {-4.7638, -2.6772}},
                             {{-8, 0}, {-4.7638, 2.6772}}}),
                    3.5, 1.5);
        });
    });
}

} // namespace HandleCursors

namespace VectorCursors {

QCursor pen(Badge badge, double ratio)
{
    // Indexed by the Badge's value, so this order must match the enum's: add, close, plain.
    static const char* const names[] = {"add", "close", "plain"};
    return cached(keyed(QStringLiteral("pen-") + QLatin1String(names[int(badge)]), ratio), [badge, ratio] {
        return drawn(34, 0, ratio, [badge](QPainter& painter) {
            // save and restore confine the −45° turn to the nib, so the badge is drawn in the
            // unturned cursor space.
            painter.save();
            painter.rotate(-45);
            solid(painter, polygon({{0, 0}, {-2.7, 4.8}, {-2.7, 10.6}, {2.7, 10.6}, {2.7, 4.8}}), 3);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(QRectF(-1.2, 5.9, 2.4, 2.4));
            painter.restore();
            // Badge::plain draws neither branch, leaving the bare nib.
            if (badge == Badge::add) {
                twoTone(painter, strokes({{{1.6, 10.8}, {6.4, 10.8}}, {{4, 8.4}, {4, 13.2}}}), 3.2, 1.5);
            } else if (badge == Badge::close) {
                QPainterPath ring;
                ring.addEllipse(QRectF(1.5, 8.3, 5, 5));
                twoTone(painter, ring, 2.6, 1.2);
            }
        });
    });
}

QCursor scissors(double ratio)
{
    return cached(keyed(QStringLiteral("scissors"), ratio), [ratio] {
        return drawn(34, 0, ratio, [](QPainter& painter) {
            painter.rotate(45);
            QPainterPath blades = polygon({{-0.4, 0}, {-2.4, -0.9}, {1, -7.6}, {2, -7}});
            blades.addPath(polygon({{0.4, 0}, {2.4, -0.9}, {-1, -7.6}, {-2, -7}}));
            solid(painter, blades, 2.4);
            QPainterPath handles = strokes({{{1.5, -7.3}, {2.9, -9.2}}, {{-1.5, -7.3}, {-2.9, -9.2}}});
            handles.addEllipse(QRectF(1.2, -13.9, 4.8, 4.8));
            handles.addEllipse(QRectF(-6, -13.9, 4.8, 4.8));
            twoTone(painter, handles, 2.8, 1.3);
        });
    });
}

QCursor movePoint(double ratio)
{
    return cached(keyed(QStringLiteral("move-point"), ratio), [ratio] {
        return drawn(34, 0, ratio, [](QPainter& painter) {
            solid(painter, polygon({{0, 0}, {0, -12.2}, {3, -9.3}, {5.1, -13.4}, {7, -12.4}, {5, -8.4}, {8.7, -8.1}}), 3);
            solid(painter, moveGlyph(QPointF(9.8, 7)), 2);
        });
    });
}

} // namespace VectorCursors

namespace CornerGlyph {

// Glyphs are drawn at twice their size in points, sharp on high-density screens.
constexpr double pixelRatio = 2;

QImage image(CornerStyle style)
{
    static QHash<int, QImage> glyphs;
    // A separate function-static cache keyed by the style's value. The image is always drawn at
    // pixelRatio, whatever the screen's ratio is.
    const auto found = glyphs.constFind(int(style));
    if (found != glyphs.constEnd())
        return *found;
    VectorPath corner;
    corner.points = {VectorPoint::corner({1.5, 1.5}), VectorPoint::corner({1.5, 13.5}), VectorPoint::corner({13.5, 13.5})};
    // The three corner points form an L whose middle point, (1.5, 13.5), is the one Corners::round
    // shapes in the given style.
    const QPainterPath rounded = Corners::round(corner, 12, style);
    QImage glyph(QSize(int(15 * pixelRatio), int(15 * pixelRatio)), QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        QPainter painter(&glyph);
        painter.setRenderHint(QPainter::Antialiasing);
        // y up, as the glyph is specified: the corner ends up at the top left.
        painter.setTransform(QTransform(1, 0, 0, -1, 0, 15) * QTransform::fromScale(pixelRatio, pixelRatio));
        painter.strokePath(rounded, QPen(Qt::black, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    // Marking the 30-pixel image as 2 pixels per point makes it show at 15 points.
    glyph.setDevicePixelRatio(pixelRatio);
    return *glyphs.insert(int(style), glyph);
}

} // namespace CornerGlyph
