/*
 * Implements a magic wand: a 4-connected scanline flood fill from a seed collects the pixels whose
 * every ARGB channel is within a tolerance of the seed's. The filled mask is then either traced
 * into boundary polygons along pixel edges or averaged into one colour. Both paths run the same
 * fill, so the same seed and tolerance pick the same pixels.
 */
#include "core/imaging/Wand.h"

#include <QColor>

#include <cmath>
#include <vector>

namespace Wand {

namespace {

struct Region {
    int width = 0;
    int height = 0;
    std::vector<quint8> mask; // 1 inside the region

    bool inside(int x, int y) const
    {
        // Anything off the image counts as outside, so the image border acts as a region boundary.
        return x >= 0 && y >= 0 && x < width && y < height && mask[size_t(y) * width + x];
    }
};

bool alike(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

// Scanline flood fill from the seed pixel.
std::optional<Region> floodFill(const QImage& source, QPointF at, double tolerance, QImage* pixelsOut)
{
    if (source.isNull() || !std::isfinite(at.x()) || !std::isfinite(at.y()))
        return std::nullopt;
    const int seedX = int(std::floor(at.x()));
    const int seedY = int(std::floor(at.y()));
    if (seedX < 0 || seedY < 0 || seedX >= source.width() || seedY >= source.height())
        return std::nullopt;
    const QImage pixels = source.convertToFormat(QImage::Format_ARGB32);
    // E.g. tolerance 10.7 gives limit 10: with an opaque seed of (100,100,100), an opaque
    // (110,95,100) joins but (111,100,100) does not. A non-finite tolerance demands an exact
    // match.
    const int limit = std::isfinite(tolerance) ? int(std::clamp(std::floor(tolerance), 0.0, 255.0)) : 0;

    Region region{pixels.width(), pixels.height(), {}};
    region.mask.assign(size_t(region.width) * region.height, 0);
    const auto pixel = [&](int x, int y) { return reinterpret_cast<const QRgb*>(pixels.constScanLine(y))[x]; };
    const QRgb seed = pixel(seedX, seedY);
    // Pixels are compared with the seed's colour, never a neighbour's, so the fill cannot creep
    // along a gradient. The mask test stops a pixel being filled twice.
    const auto wanted = [&](int x, int y) {
        return !region.mask[size_t(y) * region.width + x] && alike(pixel(x, y), seed, limit);
    };

    std::vector<QPoint> stack{{seedX, seedY}};
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        if (!wanted(p.x(), p.y()))
            continue;
        int left = p.x();
        while (left > 0 && wanted(left - 1, p.y()))
            --left;
        int right = p.x();
        while (right + 1 < region.width && wanted(right + 1, p.y()))
            ++right;
        for (int x = left; x <= right; ++x)
            region.mask[size_t(p.y()) * region.width + x] = 1;
        // In the rows above and below, one point is pushed per run of wanted pixels under the span
        // rather than one per pixel.
        for (int y : {p.y() - 1, p.y() + 1}) {
            if (y < 0 || y >= region.height)
                continue;
            bool open = false;
            for (int x = left; x <= right; ++x) {
                const bool w = wanted(x, y);
                if (w && !open)
                    stack.push_back({x, y});
                open = w;
            }
        }
    }
    // Returning the converted pixels lets averageQColor read exactly the colours the fill
    // compared.
    if (pixelsOut)
        *pixelsOut = pixels;
    return region;
}

// Edge bits per pixel, to mark traced sides.
enum Side : quint8 { Top = 1, Right = 2, Bottom = 4, Left = 8 };

// Follows one boundary ring starting on the top side of pixel (x, y). Edges
// keep the region on their right; where two edges leave a corner (pixels
// touching only diagonally) the right turn is taken, so diagonal neighbours
// stay apart, as 4-connectivity wants.
QPolygonF traceRing(const Region& region, std::vector<quint8>& used, int startX, int startY)
{
    QPolygonF ring;
    int x = startX;
    int y = startY;
    int dx = 1;
    int dy = 0;
    const auto mark = [&](int px, int py, Side side) { used[size_t(py) * region.width + px] |= side; };
    // Walks the corners of the pixel grid, where corner (x, y) is the top-left of pixel (x, y).
    // Each step marks the side of the inside pixel on its right, which is what rings() checks to
    // skip rings already traced.
    do {
        // Mark the edge just taken from (x, y) in direction (dx, dy).
        if (dx == 1)
            mark(x, y, Top);
        else if (dy == 1)
            mark(x - 1, y, Right);
        else if (dx == -1)
            mark(x - 1, y - 1, Bottom);
        else
            mark(x, y - 1, Left);
        x += dx;
        y += dy;
        const bool tl = region.inside(x - 1, y - 1);
        const bool tr = region.inside(x, y - 1);
        const bool bl = region.inside(x - 1, y);
        const bool br = region.inside(x, y);
        const auto leaves = [&](int ex, int ey) {
            if (ex == 1)
                return br && !tr;
            if (ey == 1)
                return bl && !br;
            if (ex == -1)
                return tl && !bl;
            return tr && !tl;
        };
        // In y-down coordinates, heading (1, 0) the right turn is (0, 1). The first candidate
        // whose edge has inside on its right and outside on its left is taken. Only turns add a
        // corner, so a straight run stays one segment.
        const int candidates[3][2] = {{-dy, dx}, {dx, dy}, {dy, -dx}}; // right, straight, left
        for (const auto& c : candidates) {
            if (leaves(c[0], c[1])) {
                if (c[0] != dx || c[1] != dy)
                    ring.append(QPointF(x, y));
                dx = c[0];
                dy = c[1];
                break;
            }
        }
    } while (x != startX || y != startY || dx != 1 || dy != 0);
    // The start corner was appended last when the ring turns there.
    if (!ring.isEmpty() && ring.last() == QPointF(startX, startY))
        ring.removeLast();
    // The start corner is always the ring's first point.
    ring.prepend(QPointF(startX, startY));
    return ring;
}

double signedArea(const QPolygonF& ring)
{
    double sum = 0;
    for (qsizetype i = 0; i < ring.size(); ++i) {
        const QPointF a = ring[i];
        const QPointF b = ring[(i + 1) % ring.size()];
        // With y down, a ring keeping the region on its right sums positive: the one-pixel square
        // (0,0),(1,0),(1,1),(0,1) gives 2, area 1. Holes run the other way and come out negative.
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return sum / 2;
}

} // namespace

std::optional<QList<QPolygonF>> rings(const QImage& image, QPointF at, double tolerance)
{
    const std::optional<Region> region = floodFill(image, at, tolerance, nullptr);
    if (!region)
        return std::nullopt;
    std::vector<quint8> used(region->mask.size(), 0);
    QList<QPolygonF> found;
    for (int y = 0; y < region->height; ++y) {
        for (int x = 0; x < region->width; ++x) {
            const size_t index = size_t(y) * region->width + x;
            // A ring starts at an inside pixel whose top edge borders outside and has not been
            // traced yet.
            if (region->mask[index] && !region->inside(x, y - 1) && !(used[index] & Top))
                found.append(traceRing(*region, used, x, y));
        }
    }
    // The clockwise ring is the outline; it goes first.
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (signedArea(found[i]) > 0) {
            found.move(i, 0);
            break;
        }
    }
    return found;
}

std::optional<QColor> averageQColor(const QImage& image, QPointF at, double tolerance)
{
    QImage pixels;
    const std::optional<Region> region = floodFill(image, at, tolerance, &pixels);
    if (!region)
        return std::nullopt;
    double sum[4] = {0, 0, 0, 0};
    qint64 count = 0;
    for (int y = 0; y < region->height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < region->width; ++x) {
            if (!region->mask[size_t(y) * region->width + x])
                continue;
            sum[0] += qRed(row[x]);
            sum[1] += qGreen(row[x]);
            sum[2] += qBlue(row[x]);
            sum[3] += qAlpha(row[x]);
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    // Means of the non-premultiplied channels over the region, scaled to 0-1.
    return QColor::fromRgbF(float(sum[0] / count / 255), float(sum[1] / count / 255),
                            float(sum[2] / count / 255), float(sum[3] / count / 255));
}

std::optional<Color> averageColor(const QImage& image, QPointF at, double tolerance)
{
    const std::optional<QColor> mean = averageQColor(image, at, tolerance);
    if (!mean)
        return std::nullopt;
    return Color::fromQColor(*mean);
}

} // namespace Wand
