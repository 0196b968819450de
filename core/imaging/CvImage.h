#pragma once

// QImage <-> cv::Mat for the image routines in this folder (their .cpp files only:
// this header brings OpenCV in).

#include <QImage>
#include <QRect>

#include <opencv2/core.hpp>

namespace CvImage {

// A deep copy of the pixels as 8-bit BGRA, not premultiplied (QImage's ARGB32 on a
// little-endian machine). An empty matrix for a null image.
cv::Mat bgra(const QImage& image);

// The same for a part of the image (the rectangle must lie inside it).
cv::Mat bgra(const QImage& image, const QRect& part);

// A QImage (ARGB32) owning a copy of 8-bit BGRA pixels.
QImage toImage(const cv::Mat& bgra);

// The mismatch of two same-sized BGRA matrices where `where` is set (all pixels when
// `where` is empty), on a 0-255 scale: the mean absolute difference of the colour
// channels or of alpha, whichever is larger. Colours are compared weighted by alpha,
// so the hidden colour of transparent pixels does not count. -1 when nothing is compared.
double mismatch(const cv::Mat& a, const cv::Mat& b, const cv::Mat& where = cv::Mat());

} // namespace CvImage
