#include "core/imaging/Heal.h"

#include "core/imaging/CvImage.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>

namespace {

constexpr double kInpaintRadius = 3;

cv::Rect toCv(const QRect& r) { return cv::Rect(r.x(), r.y(), r.width(), r.height()); }

// `px` (BGRA) with the pixels under `mask` inpainted from the rest. Alpha is only
// inpainted when some pixel is not opaque.
cv::Mat inpainted(const cv::Mat& px, const cv::Mat& mask)
{
    cv::Mat bgr, alpha, outBgr, outAlpha;
    cv::cvtColor(px, bgr, cv::COLOR_BGRA2BGR);
    cv::extractChannel(px, alpha, 3);
    cv::inpaint(bgr, mask, outBgr, kInpaintRadius, cv::INPAINT_NS);
    double lowest = 255;
    cv::minMaxLoc(alpha, &lowest);
    if (lowest < 255)
        cv::inpaint(alpha, mask, outAlpha, kInpaintRadius, cv::INPAINT_NS);
    else
        outAlpha = alpha;
    cv::Mat out;
    cv::cvtColor(outBgr, out, cv::COLOR_BGR2BGRA);
    cv::insertChannel(outAlpha, out, 3);
    return out;
}

// A mask of `size` set inside `inside` (roi coordinates) and clear elsewhere.
cv::Mat boxMask(cv::Size size, const QRect& inside)
{
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    mask(toCv(inside)).setTo(255);
    return mask;
}

// The largest standard deviation of any channel (0-255) over the pixels in `where`.
double spread(const cv::Mat& px, const cv::Mat& where)
{
    if (cv::countNonZero(where) == 0)
        return 0;
    cv::Scalar mean, deviation;
    cv::meanStdDev(px, mean, deviation, where);
    return std::max({deviation[0], deviation[1], deviation[2], deviation[3]});
}

} // namespace

namespace Heal {

std::optional<Result> fill(const QImage& picture, const QRectF& box)
{
    if (picture.isNull())
        return std::nullopt;
    const QRect whole = picture.rect();
    const QRect hole = box.toAlignedRect() & whole;
    if (hole.isEmpty() || hole == whole)
        return std::nullopt;

    // Work on the box and a margin around it only: the ring the scores read and
    // the band the inward check hides.
    const int ring = std::clamp(std::max(hole.width(), hole.height()) / 4, 4, 32);
    const int band = std::clamp(std::min(hole.width(), hole.height()) / 4, 2, 16);
    const int margin = std::max(ring, band + 2 * int(kInpaintRadius) + 2);
    const QRect roi = hole.adjusted(-margin, -margin, margin, margin) & whole;
    const QRect local = hole.translated(-roi.topLeft());
    const cv::Mat px = CvImage::bgra(picture, roi);
    const cv::Mat mask = boxMask(px.size(), local);

    Result result;
    const QRect ringRect = local.adjusted(-ring, -ring, ring, ring) & QRect(QPoint(0, 0), roi.size());
    cv::Mat surround = boxMask(px.size(), ringRect);
    surround.setTo(0, mask);
    result.colorChange = spread(px, surround);

    // Hide a band of real pixels around the box as well, continue the rest inward
    // and see how far the band comes out from what it really is.
    const QRect wider = local.adjusted(-band, -band, band, band) & QRect(QPoint(0, 0), roi.size());
    const cv::Mat trial = boxMask(px.size(), wider);
    cv::Mat checked = trial.clone();
    checked.setTo(0, mask);
    const bool checkable = cv::countNonZero(checked) > 0 && cv::countNonZero(trial) < int(trial.total());
    result.inwardError = checkable ? CvImage::mismatch(inpainted(px, trial), px, checked) : 255;

    const cv::Mat filled = inpainted(px, mask);
    result.image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < filled.rows; ++y)
        std::copy_n(filled.ptr<uchar>(y), size_t(filled.cols) * 4,
                    result.image.scanLine(roi.y() + y) + size_t(roi.x()) * 4);
    return result;
}

} // namespace Heal
