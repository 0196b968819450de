/*
 * Compares a rendered drawing with a picture through ink masks. sheetOf lays a picture with
 * Paper::laid at a given longer side and views its pixels as a three-channel OpenCV matrix with an
 * ink mask. pairOf builds both sheets after scaling the second picture to the first one's size.
 * inkAgreement scores such a pair by ink place and colour, overlay paints where each side has ink,
 * and report splits the ink difference over a grid, heading it with inkAgreement's score. render
 * makes the drawing side by painting the page over the compared area.
 */
#include "core/imaging/Compare.h"

#include "core/geometry/Compose.h"
#include "core/imaging/Paper.h"
#include "core/model/Page.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// E.g. a pixel of (250, 250, 200) has its darkest channel below 207 and counts as ink.
constexpr int inkGap = 48;         // largest channel gap from white that is still paper
constexpr double fullInk = 0.02;   // ink share from which the ink alone decides the score
constexpr int reportedCells = 6;   // cells listed per kind of difference
// The largest RGB distance, about 441.7, so a colour gap divided by it lies in 0-1.
const double farthest = std::sqrt(3.0) * 255; // black from white

struct Sheet {
    // rgb wraps paper's buffer without copying, so paper must live as long as the sheet does.
    QImage paper; // keeps the pixels `rgb` points into
    cv::Mat rgb;
    cv::Mat ink;  // 255 where ink
};

Sheet sheetOf(const QImage& picture, int longerSide)
{
    Sheet sheet;
    sheet.paper = Paper::laid(picture, longerSide);
    if (sheet.paper.isNull())
        return sheet;
    // The wrap takes bytesPerLine as its row step, so padded scanlines read correctly; the
    // three-channel 8-bit view needs the laid image to hold 3 bytes per pixel.
    sheet.rgb = cv::Mat(sheet.paper.height(), sheet.paper.width(), CV_8UC3, sheet.paper.bits(),
                        size_t(sheet.paper.bytesPerLine()));
    cv::Mat channels[3];
    cv::split(sheet.rgb, channels);
    // The comparison yields 255 where the darkest channel is more than inkGap below white and 0
    // elsewhere.
    sheet.ink = cv::min(cv::min(channels[0], channels[1]), channels[2]) < (255 - inkGap);
    return sheet;
}

// The pair at one size: `b` is brought to the size of `a`.
bool pairOf(const QImage& a, const QImage& b, int resolution, Sheet& first, Sheet& second)
{
    if (a.isNull() || b.isNull() || resolution < 1)
        return false;
    first = sheetOf(a, resolution);
    QImage other = b;
    // Scaling b to a's size first means both sheets come from inputs of one size, so their masks
    // can be combined pixel by pixel.
    if (other.size() != a.size())
        other = b.scaled(a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    second = sheetOf(other, resolution);
    // False when Paper::laid gave a null image for either side.
    return !first.rgb.empty() && !second.rgb.empty();
}

double colourCloseness(const Sheet& a, const Sheet& b, const cv::Mat& shared)
{
    cv::Mat diff;
    cv::absdiff(a.rgb, b.rgb, diff);
    cv::Mat distance;
    // Reshaping to one row per pixel with three float columns puts each pixel's channel gaps
    // together, and the mask is flattened to the same row order.
    diff.reshape(1, diff.rows * diff.cols).convertTo(distance, CV_32F);
    const cv::Mat flatShared = shared.reshape(1, shared.rows * shared.cols);
    double sum = 0;
    int count = 0;
    for (int i = 0; i < distance.rows; ++i) {
        if (!flatShared.at<uchar>(i))
            continue;
        const float* p = distance.ptr<float>(i);
        // E.g. a gap of (30, 40, 0) is 50 apart, or 0.113 of the farthest.
        sum += std::sqrt(double(p[0] * p[0] + p[1] * p[1] + p[2] * p[2])) / farthest;
        ++count;
    }
    // With no shared ink there is nothing to disagree on, so closeness is 1.
    return count ? 1.0 - sum / count : 1.0;
}

} // namespace

namespace Compare {

std::optional<QImage> render(const Page& page, const QRectF& bounds, const QImage& matching,
                             const Renderer::Pictures& images)
{
    const QRectF area = bounds.normalized();
    if (matching.isNull() || !(area.width() > 0) || !(area.height() > 0))
        return std::nullopt;
    QImage image(matching.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::white);
    // Page units are shifted so the area's corner is the origin and then scaled to pixels; e.g. an
    // area 200 wide on a 400-pixel image doubles x.
    QTransform pageToDevice = QTransform::fromTranslate(-area.x(), -area.y());
    pageToDevice *= QTransform::fromScale(image.width() / area.width(), image.height() / area.height());
    const Renderer renderer(images, Color{1, 1, 1, 1}, false);
    renderer.drawInto(Compose::flatten(page.layers), image, pageToDevice, area);
    return image;
}

double inkAgreement(const QImage& a, const QImage& b, int resolution)
{
    Sheet first, second;
    if (!pairOf(a, b, resolution, first, second))
        return 0;
    const double total = double(first.ink.rows) * first.ink.cols;
    const int inkA = cv::countNonZero(first.ink);
    const int inkB = cv::countNonZero(second.ink);
    cv::Mat nearA, nearB;
    // Dilation with the default 3x3 kernel grows each mask by one pixel, diagonals included, so
    // ink one pixel off still counts as matched.
    cv::dilate(first.ink, nearA, cv::Mat());
    cv::dilate(second.ink, nearB, cv::Mat());
    const int matchedA = cv::countNonZero(first.ink & nearB);
    const int matchedB = cv::countNonZero(second.ink & nearA);
    double inkScore = 1;
    if (inkA + inkB > 0) {
        // precision is the share of a's ink with b's ink nearby, and recall the share of b's ink
        // with a's ink nearby; F1 is 0 when either side has none.
        const double precision = inkA ? double(matchedA) / inkA : 0;
        const double recall = inkB ? double(matchedB) / inkB : 0;
        const double f1 = precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0;
        // Colour is judged only where both sides have ink exactly, and since closeness lies in 0-1
        // it can take away at most half of the F1.
        inkScore = f1 * (0.5 + 0.5 * colourCloseness(first, second, first.ink & second.ink));
    }
    // sameClass is the share of pixels whose ink or paper class agrees exactly, with no one-pixel
    // slack.
    const double paper = cv::countNonZero(~(first.ink | second.ink)) / total;
    const double sameClass = paper + cv::countNonZero(first.ink & second.ink) / total;
    // The weight rises linearly with the larger ink share up to fullInk. E.g. at 240x180 (43200
    // pixels) with at most 432 ink pixels, the share is 0.01, the weight 0.5, and the score is
    // half inkScore and half sameClass. Two blank pictures score 1.
    const double weight = std::min(1.0, std::max(inkA, inkB) / total / fullInk);
    return std::clamp(weight * inkScore + (1 - weight) * sameClass, 0.0, 1.0);
}

std::optional<QImage> overlay(const QImage& drawing, const QImage& picture, int resolution)
{
    Sheet d, p;
    // The picture is the first of the pair, so the drawing is scaled to it and the output takes
    // the picture's laid size.
    if (!pairOf(picture, drawing, resolution, p, d))
        return std::nullopt;
    QImage out(p.rgb.cols, p.rgb.rows, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const uchar* inDrawing = d.ink.ptr<uchar>(y);
        const uchar* inPicture = p.ink.ptr<uchar>(y);
        for (int x = 0; x < out.width(); ++x) {
            if (inDrawing[x] && inPicture[x])
                line[x] = qRgb(60, 60, 60);
            else if (inDrawing[x])
                line[x] = qRgb(230, 40, 40);
            else if (inPicture[x])
                line[x] = qRgb(40, 110, 240);
            else
                line[x] = qRgb(255, 255, 255);
        }
    }
    return out;
}

QString report(const QImage& drawing, const QImage& picture, const QRectF& bounds, int cells)
{
    Sheet d, p;
    // One fixed 240-pixel longer side serves both the grid and the headline score.
    const int resolution = 240;
    if (!pairOf(picture, drawing, resolution, p, d) || cells < 1)
        return QStringLiteral("The drawing could not be compared with the picture.");
    struct Cell {
        QRectF area;
        double missing, extra;
    };
    QList<Cell> grid;
    // The grid is held to the mask's size so that no cell is empty.
    const int columns = std::min(cells, p.ink.cols), rows = std::min(cells, p.ink.rows);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // Cell edges come from integer division of the whole width, so the cells tile with no
            // gaps; 240 columns split 7 ways give edges 0, 34, 68, 102, 137, 171, 205 and 240.
            const cv::Rect box(column * p.ink.cols / columns, row * p.ink.rows / rows,
                               (column + 1) * p.ink.cols / columns - column * p.ink.cols / columns,
                               (row + 1) * p.ink.rows / rows - row * p.ink.rows / rows);
            const double size = double(box.area());
            const cv::Mat inPicture = p.ink(box), inDrawing = d.ink(box);
            // The pixel box is mapped proportionally into bounds, which gives the page-unit ranges
            // that are printed.
            const QRectF area(bounds.x() + bounds.width() * box.x / p.ink.cols,
                              bounds.y() + bounds.height() * box.y / p.ink.rows,
                              bounds.width() * box.width / p.ink.cols, bounds.height() * box.height / p.ink.rows);
            // missing is the share of the cell with picture ink and no drawing ink, and extra is
            // the reverse; unlike inkAgreement, there is no one-pixel slack here.
            grid.append({area, cv::countNonZero(inPicture & ~inDrawing) / size,
                         cv::countNonZero(inDrawing & ~inPicture) / size});
        }
    }
    const auto list = [&](const QString& title, auto amount) {
        // Each call re-sorts grid in place by its own amount, so the second list does not depend
        // on the first one's order. The loop stops at the first cell below 2% because every cell
        // after it is lower.
        std::stable_sort(grid.begin(), grid.end(), [&](const Cell& a, const Cell& b) { return amount(a) > amount(b); });
        QStringList lines;
        for (const Cell& cell : grid.mid(0, reportedCells)) {
            if (amount(cell) < 0.02)
                break;
            lines << QStringLiteral("- x %1–%2, y %3–%4: %5% of the cell")
                         .arg(std::lround(cell.area.left())).arg(std::lround(cell.area.right()))
                         .arg(std::lround(cell.area.top())).arg(std::lround(cell.area.bottom()))
                         .arg(std::lround(amount(cell) * 100));
        }
        return lines.isEmpty() ? QString() : title + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    };
    QStringList parts{QStringLiteral("Overall agreement: %1%.")
                          .arg(std::lround(inkAgreement(drawing, picture, resolution) * 100))};
    const QString missing = list(QStringLiteral("Ink missing (in the picture, not in the drawing):"),
                                 [](const Cell& c) { return c.missing; });
    const QString extra = list(QStringLiteral("Ink extra (in the drawing, not in the picture):"),
                               [](const Cell& c) { return c.extra; });
    for (const QString& part : {missing, extra})
        if (!part.isEmpty())
            parts << part;
    // Only the headline is left when neither list had a cell at 2% or more.
    if (parts.size() == 1)
        parts << QStringLiteral("No cell differs by more than 2% of its area.");
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace Compare
