/*
 * Sorts a picture into line art, flat colour, shaded illustration or photograph using a small copy
 * laid over white. measure wraps that copy as an OpenCV matrix and fills one ImageStats in a fixed
 * order: countColours sets the colour shares and the palette, measureInk sets ink, texture and
 * line width, judge reads those shares to pick a verdict, and describe writes the summary.
 */
#include "core/imaging/ImageStats.h"

#include "core/imaging/Paper.h"

#include <QImage>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace {

// Pixels farther than this from white (largest channel gap, 0-255) are ink.
constexpr int inkGap = 48;
// A pixel is busy when it departs from the median of its 3x3 neighbourhood by this much.
constexpr int busyLevel = 12;

cv::Mat wrap(QImage& image, int type)
{
    // Shares the image's pixels without copying, so the image must outlive the matrix. The stride
    // comes from bytesPerLine because QImage pads each row to a multiple of four bytes.
    return cv::Mat(image.height(), image.width(), type, image.bits(), size_t(image.bytesPerLine()));
}

// Packs the top four bits of each channel into a 12-bit bin, first channel highest, giving 4096
// bins in all.
int binOf(const uchar* p) { return (p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4); }

QString hexOfBin(int bin)
{
    const auto centre = [](int level) { return level * 16 + 8; };
    return QStringLiteral("#%1%2%3")
        .arg(centre(bin >> 8), 2, 16, QLatin1Char('0'))
        .arg(centre(bin >> 4 & 15), 2, 16, QLatin1Char('0'))
        .arg(centre(bin & 15), 2, 16, QLatin1Char('0'));
}

void countColours(const cv::Mat& rgb, ImageStats& stats)
{
    std::array<int, 4096> counts{};
    for (int y = 0; y < rgb.rows; ++y)
        for (int x = 0; x < rgb.cols; ++x)
            ++counts[size_t(binOf(rgb.ptr<uchar>(y) + 3 * x))];
    std::array<int, 4096> order{};
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return counts[size_t(a)] > counts[size_t(b)]; });
    const double total = double(rgb.rows) * rgb.cols;
    double sum = 0;
    for (int i = 0; i < 16; ++i) {
        const int count = counts[size_t(order[size_t(i)])];
        // Read before the third count is added, so it holds exactly the two commonest bins.
        if (i == 2)
            stats.twoColourShare = sum / total;
        sum += count;
        // Counts are sorted in descending order, so once a zero appears every later bin is empty.
        // The palette therefore holds at most the first eight bins that have pixels.
        if (i < 8 && count > 0)
            stats.palette.append({hexOfBin(order[size_t(i)]), count / total});
    }
    stats.paletteShare = sum / total;
    stats.colours = int(std::count_if(counts.begin(), counts.end(), [](int c) { return c > 0; }));
}

void measureInk(const cv::Mat& rgb, ImageStats& stats)
{
    cv::Mat darkest;
    cv::cvtColor(rgb, darkest, cv::COLOR_RGB2GRAY); 
    cv::Mat channels[3];
    cv::split(rgb, channels);
    cv::Mat least = cv::min(cv::min(channels[0], channels[1]), channels[2]);
    // A pixel is ink when even its smallest channel is below 207. Pure red (255,0,0) counts as
    // ink; a light grey of 220 does not.
    cv::Mat ink = least < (255 - inkGap);
    const double total = double(rgb.rows) * rgb.cols;
    const int inkPixels = cv::countNonZero(ink);
    stats.ink = inkPixels / total;

    // Grain is what a 3x3 median takes away: it keeps edges and lines two or more
    // pixels wide, so drawings stay calm and photographs come out busy.
    cv::Mat median, gap;
    cv::medianBlur(darkest, median, 3);
    cv::absdiff(darkest, median, gap);
    stats.texture = cv::countNonZero(gap > busyLevel) / total;

    // Width of thin marks: twice their area over their outline length.
    if (inkPixels > 0) {
        cv::Mat eroded;
        cv::erode(ink, eroded, cv::Mat());
        // Erosion with the default 3x3 kernel strips each mark's border, so the difference counts
        // outline pixels. A stroke three pixels wide and L long has area 3L and an outline of
        // about 2L, which gives a width of 3. That is then divided by the copy's longer side, for
        // example 3/256.
        const int outline = inkPixels - cv::countNonZero(eroded);
        if (outline > 0)
            stats.lineWidth = 2.0 * inkPixels / outline / std::max(rgb.rows, rgb.cols);
    }
}

ImageStats::Verdict judge(const ImageStats& stats)
{
    // The tests run in order, so a picture that qualifies as line art is never called flat. Every
    // branch except the last needs low texture.
    if (stats.twoColourShare >= 0.85 && stats.texture < 0.25)
        return ImageStats::Verdict::LineArt;
    if (stats.paletteShare >= 0.8 && stats.texture < 0.3)
        return ImageStats::Verdict::Flat;
    if (stats.texture < 0.3)
        return ImageStats::Verdict::Shaded;
    return ImageStats::Verdict::Photograph;
}

QString describe(const ImageStats& stats)
{
    QStringList swatches;
    for (const ImageStats::Swatch& swatch : stats.palette)
        swatches << QStringLiteral("%1 (%2%)").arg(swatch.hex).arg(std::lround(swatch.share * 100));
    QString text = QStringLiteral("The picture is %1 (aspect %2:%3). About %4% of it is ink on white.")
                       .arg(ImageStats::name(stats.verdict))
                       .arg(stats.width)
                       .arg(stats.height)
                       .arg(std::lround(stats.ink * 100));
    if (!swatches.isEmpty())
        text += QStringLiteral(" Main colours: ") + swatches.join(QStringLiteral(", ")) + QLatin1Char('.');
    return text;
}

} // namespace

QString ImageStats::name(Verdict verdict)
{
    switch (verdict) {
    case Verdict::LineArt: return QStringLiteral("line art");
    case Verdict::Flat: return QStringLiteral("a flat-colour illustration");
    case Verdict::Shaded: return QStringLiteral("a shaded illustration");
    case Verdict::Photograph: return QStringLiteral("a photograph");
    }
    return {};
}

ImageStats ImageStats::measure(const QImage& picture, int samples)
{
    ImageStats stats;
    // With fewer than 8 samples no copy is made, and the summary describes the default statistics:
    // line art with no ink and no palette.
    QImage paper = samples >= 8 ? Paper::laid(picture, samples, Qt::FastTransformation) : QImage();
    if (paper.isNull()) {
        stats.summary = describe(stats);
        return stats;
    }
    const cv::Mat rgb = wrap(paper, CV_8UC3);
    stats.width = rgb.cols;
    stats.height = rgb.rows;
    countColours(rgb, stats);
    measureInk(rgb, stats);
    stats.verdict = judge(stats);
    stats.summary = describe(stats);
    return stats;
}

std::optional<QString> ImageStats::strokeWidthHint(const QSizeF& size) const
{
    if (verdict != Verdict::LineArt || lineWidth <= 0 || !(size.width() > 0) || !(size.height() > 0))
        return std::nullopt;
    // Rounded to the nearest half unit, with a minimum of 1. A lineWidth of 0.0117 on an 800 by
    // 600 drawing gives 9.36, shown as 9.5.
    const double units = lineWidth * std::max(size.width(), size.height());
    return QStringLiteral("Its lines are about %1 units wide: draw them as borders of that thickness.")
        .arg(std::max(1.0, std::round(units * 2) / 2));
}
