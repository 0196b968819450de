/*
 * Finds the regions of one colour in a picture. A first pass marks each matching pixel in a byte
 * grid and paints it white on a black mask. A second pass floods each unvisited match into a
 * patch, summing how far the pixels just outside it lie from the colour. The kept patches are then
 * ranked by size, cut to the cap and numbered. rings traces a patch on the mask from its seed's
 * pixel centre, so it needs the Found from the same find call as the patch.
 */
#include "core/imaging/ColorPatches.h"

#include "core/imaging/Wand.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// How far a pixel is from the colour: its largest channel difference, 255 when it is
// see-through.
int distance(QRgb p, int r, int g, int b)
{
    if (qAlpha(p) < 8)
        return 255;
    return std::max({std::abs(qRed(p) - r), std::abs(qGreen(p) - g), std::abs(qBlue(p) - b)});
}

} // namespace

namespace ColorPatches {

Found find(const QImage& image, const Color& color, double tolerance, int minPixels, int maxPatches)
{
    Found found;
    if (image.isNull())
        return found;
    // Converting to ARGB32 gives straight, not premultiplied, channels that each scanline exposes
    // as QRgb words.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const int width = pixels.width();
    const int height = pixels.height();
    // The colour's 0-1 channels are clamped and scaled to the pixels' 0-255 range; e.g. 0.5
    // becomes lround(127.5) = 128.
    const int tr = int(std::lround(std::clamp(color.red, 0.0, 1.0) * 255));
    const int tg = int(std::lround(std::clamp(color.green, 0.0, 1.0) * 255));
    const int tb = int(std::lround(std::clamp(color.blue, 0.0, 1.0) * 255));
    found.mask = QImage(width, height, QImage::Format_RGB32);
    found.mask.fill(Qt::black);
    // match holds 0 for no match, 1 for a match not yet in a patch and 2 for a match already
    // taken.
    std::vector<quint8> match(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(found.mask.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = row[x];
            // A pixel matches when its largest channel gap is at most tolerance; with tolerance 10
            // and a channel of 128, 138 still matches but 139 does not.
            if (qAlpha(p) >= 8 && distance(p, tr, tg, tb) <= tolerance) {
                match[size_t(y) * size_t(width) + size_t(x)] = 1;
                out[x] = qRgb(255, 255, 255);
            }
        }
    }
    // Label 4-connected regions with a scanline flood; `match` turns to 2 once visited.
    std::vector<QPoint> stack;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (match[size_t(y) * size_t(width) + size_t(x)] != 1)
                continue;
            Patch patch;
            patch.seed = QPoint(x, y);
            QRect bounds(x, y, 1, 1);
            double outside = 0; // summed distance of the neighbours outside the patch
            long long outsideCount = 0;
            stack.assign(1, QPoint(x, y));
            match[size_t(y) * size_t(width) + size_t(x)] = 2;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++patch.pixels;
                bounds = bounds.united(QRect(p, QSize(1, 1)));
                // Only the four edge neighbours are followed, so matches touching only at a corner
                // form separate patches.
                const QPoint next[] = {{p.x() + 1, p.y()}, {p.x() - 1, p.y()}, {p.x(), p.y() + 1}, {p.x(), p.y() - 1}};
                for (const QPoint& n : next) {
                    if (n.x() < 0 || n.y() < 0 || n.x() >= width || n.y() >= height)
                        continue;
                    quint8& m = match[size_t(n.y()) * size_t(width) + size_t(n.x())];
                    // A non-matching neighbour adds its distance once for every patch pixel it
                    // touches, so one bordering two patch pixels weighs twice in the mean;
                    // see-through neighbours add 255.
                    if (m == 0) {
                        outside += distance(pixels.pixel(n), tr, tg, tb);
                        ++outsideCount;
                    } else if (m == 1) {
                        m = 2;
                        stack.push_back(n);
                    }
                }
            }
            patch.bounds = bounds;
            // E.g. with tolerance 10, an outside mean of 34 or more makes the patch sharp and 33
            // does not.
            patch.sharp = outsideCount == 0 || outside / double(outsideCount) >= tolerance + sharpStep;
            // Small patches are still flooded to 2, so their pixels never seed again; they are
            // only dropped from the list and stay white on the mask.
            if (patch.pixels >= minPixels)
                found.patches.append(patch);
        }
    }
    // The stable sort keeps equal-sized patches in the order their seeds were met, top row first
    // and then left to right, so numbering repeats for the same input.
    std::stable_sort(found.patches.begin(), found.patches.end(),
                     [](const Patch& a, const Patch& b) { return a.pixels > b.pixels; });
    if (found.patches.size() > maxPatches)
        found.patches.resize(maxPatches);
    // Numbers are given after the cut, so they run from 1 without gaps.
    for (qsizetype i = 0; i < found.patches.size(); ++i)
        found.patches[i].number = int(i + 1);
    return found;
}

std::optional<QList<QPolygonF>> rings(const Found& found, const Patch& patch)
{
    // On the black and white mask the wand's region from the seed is exactly the patch.
    return Wand::rings(found.mask, QPointF(patch.seed) + QPointF(0.5, 0.5), 0);
}

} // namespace ColorPatches
