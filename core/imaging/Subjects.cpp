#include "core/imaging/Subjects.h"

#include "core/imaging/CvImage.h"
#include "core/imaging/SubjectEdge.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// GrabCut runs on a copy at most this long on its longer side; its mask's edge is then
// decided again at full size.
constexpr int kWorkingSide = 400;
constexpr int kIterations = 3;

// GrabCut is told that a strip along the border is background. A subject that reaches
// the strip carries on to the picture's edge, so each strip pixel takes the decision
// of the nearest pixel inside it; the colours then settle the edge at full size.
void carryToEdges(cv::Mat& subject, const cv::Rect& inner)
{
    for (int y = 0; y < subject.rows; ++y) {
        const int innerY = std::clamp(y, inner.y, inner.y + inner.height - 1);
        const uchar* from = subject.ptr<uchar>(innerY);
        uchar* to = subject.ptr<uchar>(y);
        const bool stripRow = innerY != y;
        for (int x = 0; x < subject.cols; ++x) {
            const int innerX = std::clamp(x, inner.x, inner.x + inner.width - 1);
            if (stripRow || innerX != x)
                to[x] = from[innerX];
        }
    }
}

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
    // GrabCut starts its colour models from k-means drawn from the thread's generator:
    // starting it afresh (as a new thread has it) gives the same subjects for the same
    // picture on whichever thread asks, so the chat's S numbers and keepSubjects agree.
    cv::theRNG() = cv::RNG();
    try {
        cv::grabCut(bgr, mask, inner, background, foreground, kIterations, cv::GC_INIT_WITH_MASK);
    } catch (const cv::Exception&) {
        return {}; // a picture with no variety at all leaves its colour models unfit
    }
    cv::Mat subject = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
    carryToEdges(subject, inner);
    return subject;
}

} // namespace

namespace Subjects {

std::optional<QImage> lifted(const QImage& picture)
{
    if (picture.isNull() || picture.width() < 8 || picture.height() < 8)
        return std::nullopt;
    cv::Mat px = CvImage::bgra(picture); // our own copy: its edge colours are cleaned in place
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

    const cv::Mat alpha = SubjectEdge::refine(px, bgr, subject);
    cv::Mat own;
    cv::extractChannel(px, own, 3);
    cv::Mat kept;
    cv::multiply(own, alpha, kept, 1.0 / 255.0);
    cv::insertChannel(kept, px, 3);
    const QImage image = CvImage::toImage(px);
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
