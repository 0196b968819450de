/*
 * Grows a picture past its edges by mirroring and scores how well mirroring would have rebuilt a
 * strip of the real picture of the same depth. It also supplies the canvas, merge and frame
 * arithmetic for having a model draw the new part. grow turns the requested box into growth per
 * side, mirrors with grown and asks growError for the score. growError hides a strip, regrows it
 * from what remains and compares the two with CvImage::mismatch and worstWindow. The remaining
 * functions take sizes, offsets and images and return a new image or rectangle, sharing no state.
 */
#include "core/imaging/Extend.h"

#include "core/imaging/CvImage.h"

#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

struct Sides {
    int left = 0, top = 0, right = 0, bottom = 0;
};

cv::Mat grown(const cv::Mat& px, const Sides& s)
{
    cv::Mat out;
    // BORDER_REFLECT repeats the edge pixel (cba|abc). BORDER_ISOLATED makes a submatrix ignore
    // its parent's pixels beyond it, which growError needs so that the hidden strip is not read
    // back when regrowing from px(kept).
    cv::copyMakeBorder(px, out, s.top, s.bottom, s.left, s.right, cv::BORDER_REFLECT | cv::BORDER_ISOLATED);
    return out;
}

// The worst miss in any window of the strip (at least a quarter of it hidden): a mean
// over the whole strip would hide a half copy of an object near the edge among the
// background that mirrored cleanly.
double worstWindow(const cv::Mat& a, const cv::Mat& b, const cv::Mat& where)
{
    // The window side is a sixteenth of the shorter side, kept within 16-64 pixels; e.g. 400x300
    // gives 18.
    const int side = std::clamp(std::min(a.cols, a.rows) / 16, 16, 64);
    cv::Mat colour(a.size(), CV_32F, cv::Scalar(0)), alpha(a.size(), CV_32F, cv::Scalar(0)), count;
    where.convertTo(count, CV_32F, 1.0 / 255);
    for (int y = 0; y < a.rows; ++y) {
        const uchar* p = a.ptr<uchar>(y);
        const uchar* q = b.ptr<uchar>(y);
        const uchar* m = where.ptr<uchar>(y);
        for (int x = 0; x < a.cols; ++x, p += 4, q += 4) {
            if (!m[x])
                continue;
            double sum = 0;
            for (int c = 0; c < 3; ++c)
                sum += std::abs(p[c] * p[3] - q[c] * q[3]) / 255.0;
            colour.at<float>(y, x) = float(sum / 3);
            alpha.at<float>(y, x) = float(std::abs(p[3] - q[3]));
        }
    }
    const cv::Size window(side, side);
    // Unnormalised box filters turn each pixel into the sum over its window, with zeros past the
    // edge, so a sum divided by the count is the window's mean over hidden pixels only.
    cv::boxFilter(colour, colour, -1, window, cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    cv::boxFilter(alpha, alpha, -1, window, cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    cv::boxFilter(count, count, -1, window, cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    double fullest = 0;
    cv::minMaxLoc(count, nullptr, &fullest);
    // A window needs a quarter of its pixels hidden, or as many as the fullest window has when the
    // strip is thinner; the 0.5 absorbs float rounding in the sums, so a side of 16 asks for 63.5.
    const double enough = std::min(side * side / 4.0, fullest) - 0.5;
    double worst = 0;
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.cols; ++x) {
            const double n = count.at<float>(y, x);
            if (n >= enough && n > 0)
                worst = std::max({worst, colour.at<float>(y, x) / n, alpha.at<float>(y, x) / n});
        }
    return worst;
}

// Hides a strip of the real picture as deep as each side grows (at most half the
// picture), grows the rest back over it the same way and measures the miss: the
// larger of the mean over the strip and the worst window in it.
double growError(const cv::Mat& px, const Sides& s)
{
    // The depth on each side is capped at half the picture so that some pixels stay to mirror
    // from.
    const Sides strip{std::min(s.left, px.cols / 2), std::min(s.top, px.rows / 2),
                      std::min(s.right, px.cols / 2), std::min(s.bottom, px.rows / 2)};
    const cv::Rect kept(strip.left, strip.top, px.cols - strip.left - strip.right,
                        px.rows - strip.top - strip.bottom);
    if (kept.width <= 0 || kept.height <= 0)
        return 255;
    // where starts fully set and the kept part is then cleared, leaving only the hidden strip.
    cv::Mat where = cv::Mat::ones(px.size(), CV_8UC1) * 255;
    where(kept).setTo(0);
    // When no side grows nothing is hidden, and the worst score, 255, is returned.
    if (cv::countNonZero(where) == 0)
        return 255;
    // kept plus the strip on each side equals px's size, so guess lines up with px pixel for
    // pixel.
    const cv::Mat guess = grown(px(kept), strip);
    const double error = CvImage::mismatch(guess, px, where);
    if (error < 0)
        return 255;
    return std::min(255.0, std::max(error, worstWindow(guess, px, where)));
}

} // namespace

namespace Extend {

std::optional<Result> grow(const QImage& picture, const QRectF& box)
{
    if (picture.isNull() || box.isEmpty())
        return std::nullopt;
    const QRect whole = picture.rect();
    const QRect cover = whole | box.toAlignedRect();
    if (cover == whole)
        return std::nullopt;
    // E.g. a 100x100 picture and the box (-20, 10, 50, 200): cover spans x -20..99 and y 0..209,
    // so the left grows by 20, the bottom by 110 and the other sides by 0, and the offset is (20,
    // 0).
    const Sides sides{whole.left() - cover.left(), whole.top() - cover.top(), cover.right() - whole.right(),
                      cover.bottom() - whole.bottom()};
    const cv::Mat px = CvImage::bgra(picture);
    Result result;
    result.image = CvImage::toImage(grown(px, sides));
    if (result.image.isNull())
        return std::nullopt;
    result.offset = QPoint(sides.left, sides.top);
    // The score is measured on the original pixels, not on the grown image.
    result.error = growError(px, sides);
    return result;
}

std::optional<QImage> canvasForModel(const QImage& original, QSize size, QPoint offset)
{
    if (original.isNull() || size.isEmpty())
        return std::nullopt;
    // The whole picture must fit on the canvas at offset.
    if (!QRect(QPoint(0, 0), size).contains(QRect(offset, original.size())))
        return std::nullopt;
    QImage canvas(size, QImage::Format_ARGB32);
    if (canvas.isNull())
        return std::nullopt;
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // Source copies pixels with their alpha unchanged instead of blending them over the
    // transparent fill.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(offset, original);
    painter.end();
    return canvas;
}

std::optional<QImage> merge(const QImage& model, const QImage& into, const QRectF& region)
{
    if (model.isNull() || into.isNull())
        return std::nullopt;
    const QRect part = region.toAlignedRect() & into.rect();
    if (part.isEmpty())
        return std::nullopt;
    const QImage answer = model.size() == into.size()
        ? model
        : model.scaled(into.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage merged = into.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&merged);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Only the part rectangle is copied, from the same place in the model, and Source overwrites
    // into's pixels, alpha included, instead of blending.
    painter.drawImage(part.topLeft(), answer, part);
    painter.end();
    return merged;
}

} // namespace Extend

namespace Extend {

QRectF pixelBox(const QRectF& box, QSizeF frameSize, QSize pixels)
{
    if (!(frameSize.width() > 0) || !(frameSize.height() > 0))
        return {};
    // E.g. a frame of 200x100 units holding 400x300 pixels gives sx 2 and sy 3.
    const double sx = pixels.width() / frameSize.width();
    const double sy = pixels.height() / frameSize.height();
    return QRectF(box.x() * sx, box.y() * sy, box.width() * sx, box.height() * sy);
}

bool withinLimit(QSize pixels, const QRectF& pixelBox)
{
    // The picture's own rectangle is in the union, so a box inside the picture always passes.
    const QRectF cover = QRectF(QPointF(0, 0), QSizeF(pixels)).united(pixelBox.normalized());
    return cover.width() <= 2.0 * pixels.width() && cover.height() <= 2.0 * pixels.height();
}

QRectF grownFrame(const QRectF& frame, QSize pixels, QSize grown, QPoint offset)
{
    if (pixels.isEmpty() || !(frame.width() > 0) || !(frame.height() > 0))
        return frame;
    const double sx = pixels.width() / frame.width();
    const double sy = pixels.height() / frame.height();
    // Offset pixels are turned back into layer units; e.g. the frame (10, 10, 200, 100) at 400x200
    // pixels (sx 2), offset (40, 0) and grown size 480x200 give (-10, 10, 240, 100).
    return QRectF(frame.x() - offset.x() / sx, frame.y() - offset.y() / sy, grown.width() / sx,
                  grown.height() / sy);
}

QRectF modelRegion(QSize grown, const QRect& original)
{
    if (grown.isEmpty())
        return {};
    const double w = grown.width(), h = grown.height();
    const double minX = original.x(), minY = original.y();
    const double maxX = minX + original.width(), maxY = minY + original.height();
    // E.g. a grown size of 100x150 with the original at (0, 0, 100, 100): maxY 100 is below 150,
    // so the band is (0, 0.667, 1, 0.333).
    if (maxY < h)
        return QRectF(0, maxY / h, 1, (h - maxY) / h);
    if (minY > 0)
        return QRectF(0, 0, 1, minY / h);
    if (maxX < w)
        return QRectF(maxX / w, 0, (w - maxX) / w, 1);
    // The left band is the last choice and is returned whatever minX is.
    return QRectF(0, 0, minX / w, 1);
}

} // namespace Extend
