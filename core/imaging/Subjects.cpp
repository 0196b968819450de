#include "core/imaging/Subjects.h"

#include "core/imaging/CvImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// GrabCut runs on a copy at most this long on its longer side; its mask is scaled back.
constexpr int kWorkingSide = 400;
constexpr int kIterations = 3;

// The foreground mask (0 or 255) at the working size, or empty when GrabCut cannot run.
cv::Mat subjectMask(const cv::Mat& bgr)
{
    const int inset = std::max(1, int(std::lround(std::min(bgr.cols, bgr.rows) * 0.02)));
    const cv::Rect inner(inset, inset, bgr.cols - 2 * inset, bgr.rows - 2 * inset);
    if (inner.width < 2 || inner.height < 2)
        return {};
    cv::Mat mask(bgr.size(), CV_8UC1, cv::Scalar(cv::GC_BGD));
    mask(inner).setTo(cv::GC_PR_FGD);
    cv::Mat background, foreground;
    try {
        cv::grabCut(bgr, mask, inner, background, foreground, kIterations, cv::GC_INIT_WITH_MASK);
    } catch (const cv::Exception&) {
        return {}; // a picture with no variety at all leaves its colour models unfit
    }
    cv::Mat subject = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
    return subject;
}

} // namespace

namespace Subjects {

std::optional<QImage> lifted(const QImage& picture)
{
    if (picture.isNull() || picture.width() < 8 || picture.height() < 8)
        return std::nullopt;
    const cv::Mat px = CvImage::bgra(picture);
    const double shrink = std::min(1.0, double(kWorkingSide) / std::max(px.cols, px.rows));
    cv::Mat small, bgr;
    if (shrink < 1)
        cv::resize(px, small, cv::Size(), shrink, shrink, cv::INTER_AREA);
    else
        small = px;
    cv::cvtColor(small, bgr, cv::COLOR_BGRA2BGR);
    const cv::Mat subject = subjectMask(bgr);
    if (subject.empty())
        return std::nullopt;
    const double share = double(cv::countNonZero(subject)) / double(subject.total());
    if (share < 0.002 || share > 0.98)
        return std::nullopt;

    cv::Mat alpha;
    if (shrink < 1)
        cv::resize(subject, alpha, px.size(), 0, 0, cv::INTER_LINEAR);
    else
        alpha = subject;
    cv::Mat own;
    cv::extractChannel(px, own, 3);
    cv::Mat kept;
    cv::multiply(own, alpha, kept, 1.0 / 255.0);
    cv::Mat out = px; // px is our own copy
    cv::insertChannel(kept, out, 3);
    const QImage image = CvImage::toImage(out);
    if (image.isNull())
        return std::nullopt;
    return image;
}

Kept keep(const QImage& lifted, const QList<int>& numbers, int minPixels)
{
    Kept result;
    if (lifted.isNull())
        return result;
    cv::Mat alpha;
    cv::extractChannel(CvImage::bgra(lifted), alpha, 3);
    const cv::Mat solid = alpha > 127;
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(solid, labels, stats, centroids, 8, CV_32S);
    // Label 0 is what is not solid; the others become subjects when large enough.
    QList<std::pair<int, int>> bySize; // pixels, label
    for (int label = 1; label < count; ++label) {
        const int area = stats.at<int>(label, cv::CC_STAT_AREA);
        if (area >= minPixels)
            bySize.append({area, label});
    }
    std::stable_sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    result.subjects = int(bySize.size());
    for (const auto& [area, label] : bySize)
        result.bounds.append(QRect(stats.at<int>(label, cv::CC_STAT_LEFT), stats.at<int>(label, cv::CC_STAT_TOP),
                                   stats.at<int>(label, cv::CC_STAT_WIDTH), stats.at<int>(label, cv::CC_STAT_HEIGHT)));
    std::vector<uchar> keptLabel(size_t(count), 0);
    for (qsizetype i = 0; i < bySize.size(); ++i)
        if (numbers.isEmpty() || numbers.contains(int(i) + 1)) {
            keptLabel[size_t(bySize[i].second)] = 1;
            ++result.chosen;
        }
    result.erase = QImage(lifted.size(), QImage::Format_RGB32);
    for (int y = 0; y < labels.rows; ++y) {
        const int* row = labels.ptr<int>(y);
        auto* out = reinterpret_cast<QRgb*>(result.erase.scanLine(y));
        for (int x = 0; x < labels.cols; ++x)
            out[x] = keptLabel[size_t(row[x])] ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    return result;
}

} // namespace Subjects
