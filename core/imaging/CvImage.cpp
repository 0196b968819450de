/*
 * Moves pixels between QImage and OpenCV as 8-bit BGRA, and measures how far two such matrices
 * differ. bgra and toImage both copy, so what they return owns its pixels.
 */
#include "core/imaging/CvImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>

namespace CvImage {

cv::Mat bgra(const QImage& image)
{
    if (image.isNull())
        return {};
    return bgra(image, image.rect());
}

cv::Mat bgra(const QImage& image, const QRect& part)
{
    if (image.isNull() || part.isEmpty())
        return {};
    // The image is converted only when it is not ARGB32 already.
    const QImage argb = image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
    const cv::Mat whole(argb.height(), argb.width(), CV_8UC4, const_cast<uchar*>(argb.constBits()),
                        size_t(argb.bytesPerLine()));
    // The region is cloned because whole points into argb, which is destroyed on return; the
    // const_cast only meets cv::Mat's constructor, and clone only reads the pixels.
    return whole(cv::Rect(part.x(), part.y(), part.width(), part.height())).clone();
}

QImage toImage(const cv::Mat& bgra)
{
    if (bgra.empty() || bgra.type() != CV_8UC4)
        return {};
    QImage image(bgra.cols, bgra.rows, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < bgra.rows; ++y)
        std::copy_n(bgra.ptr<uchar>(y), size_t(bgra.cols) * 4, image.scanLine(y));
    return image;
}

double mismatch(const cv::Mat& a, const cv::Mat& b, const cv::Mat& where)
{
    if (a.empty() || a.size() != b.size() || a.type() != CV_8UC4 || b.type() != CV_8UC4)
        return -1;
    double colour = 0, alpha = 0;
    long long count = 0;
    for (int y = 0; y < a.rows; ++y) {
        const uchar* p = a.ptr<uchar>(y);
        const uchar* q = b.ptr<uchar>(y);
        const uchar* m = where.empty() ? nullptr : where.ptr<uchar>(y);
        for (int x = 0; x < a.cols; ++x, p += 4, q += 4) {
            if (m && !m[x])
                continue;
            for (int c = 0; c < 3; ++c)
                colour += std::abs(p[c] * p[3] - q[c] * q[3]) / 255.0;
            alpha += std::abs(p[3] - q[3]);
            ++count;
        }
    }
    if (count == 0)
        return -1;
    // A pixel pair adds to both sums, and the larger mean is returned.
    return std::max(colour / (3.0 * double(count)), alpha / double(count));
}

} // namespace CvImage
