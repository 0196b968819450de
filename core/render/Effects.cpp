/*
 * Wraps QImage pixels as OpenCV matrices that share their memory, so blurring, growing and
 * shrinking happen in place on the image. Every wrap first pins OpenCV to one thread. shadow()
 * turns the silhouette into an alpha mask, dilates or erodes it by the spread, blurs it, and uses
 * the result to cut a flat colour down to the mask.
 */
#include "core/render/Effects.h"

#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <mutex>

namespace Effects {

namespace {

// Effects run inside our own tile threads, which already fill the cores:
// OpenCV's own workers would only contend with them.
void singleThreaded()
{
    static std::once_flag once;
    // call_once makes the setting happen once, even when several tile threads reach it first.
    std::call_once(once, [] { cv::setNumThreads(1); });
}

cv::Mat wrap(QImage& image, int type)
{
    singleThreaded();
    // The stride is passed because rows may be padded. Writes through the matrix land in the
    // image's own bits.
    return cv::Mat(image.height(), image.width(), type, image.bits(), size_t(image.bytesPerLine()));
}

} // namespace

void blur(QImage& image, double sigma)
{
    // A deviation of 0.3 or less, NaN or infinity leaves the image untouched.
    if (image.isNull() || !(sigma > 0.3) || !std::isfinite(sigma))
        return;
    // Any other format is replaced by a converted copy, so the caller's image may change format.
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_Alpha8)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    cv::Mat pixels = wrap(image, image.format() == QImage::Format_Alpha8 ? CV_8UC1 : CV_8UC4);
    // A zero size lets OpenCV derive the kernel from sigma, and pixels beyond the edge count as
    // zero.
    cv::GaussianBlur(pixels, pixels, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
}

int margin(double spread, double sigma)
{
    const double grow = std::isfinite(spread) ? std::max(0.0, spread) : 0;
    const double soft = std::isfinite(sigma) ? std::max(0.0, sigma) : 0;
    // For example, spread 4 and sigma 2 give ceil(4 + 6) + 2 = 12 pixels.
    return int(std::ceil(grow + 3 * soft)) + 2;
}

QImage shadow(const QImage& silhouette, const QColor& color, double spread, double sigma)
{
    if (silhouette.isNull())
        return {};
    QImage alpha = silhouette.convertToFormat(QImage::Format_Alpha8);
    // The radius rounds the spread's magnitude; for example, spread -2.6 erodes with a 7×7
    // ellipse.
    const int radius = std::isfinite(spread) ? int(std::lround(std::abs(spread))) : 0;
    if (radius > 0) {
        cv::Mat mask = wrap(alpha, CV_8UC1);
        const cv::Mat kernel =
            cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1));
        if (spread > 0)
            cv::dilate(mask, mask, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
        else
            cv::erode(mask, mask, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    }
    blur(alpha, sigma);

    QImage tinted(silhouette.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(color);
    QPainter painter(&tinted);
    // DestinationIn keeps the flat colour scaled by the mask's alpha, so the colour's own alpha
    // multiplies it.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, alpha);
    return tinted;
}

} // namespace Effects
