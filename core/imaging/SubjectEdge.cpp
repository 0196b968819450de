#include "core/imaging/SubjectEdge.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// Copy pixels within this many steps of the coarse edge are decided again.
constexpr int kBandSteps = 2;
// The local colours are means over a square reaching this many copy pixels each way,
// far enough past the band to find surely decided pixels on both sides.
constexpr int kMeanReach = 5;
// Subject and background colours nearer than this (Euclidean, 0-255 channels) cannot
// be told apart: there the coarse mask's own edge stands.
constexpr float kAlikeSquared = 24.f * 24.f;
// An edge pixel covered less than this takes the subject's colour outright: its own
// colour is nearly all background.
constexpr float kLeastShare = 0.2f;
// A colour this far (Euclidean) from every mix of the two, and farther than half their
// distance apart, is a third colour.
constexpr float kUnexplainedSquared = 40.f * 40.f;

// Mean colours of the pixels of `bgr` in `where` around each copy pixel; `known` is
// set where the square held any.
struct Means {
    cv::Mat colour; // CV_32FC3
    cv::Mat known;  // CV_8UC1
};

Means localMeans(const cv::Mat& bgr, const cv::Mat& where)
{
    cv::Mat colours;
    bgr.convertTo(colours, CV_32FC3);
    colours.setTo(cv::Scalar::all(0), ~where);
    cv::Mat counts;
    where.convertTo(counts, CV_32F, 1.0 / 255.0);
    const cv::Size square(2 * kMeanReach + 1, 2 * kMeanReach + 1);
    cv::boxFilter(colours, colours, -1, square, cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    cv::boxFilter(counts, counts, -1, square, cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    Means means{colours, cv::Mat(bgr.size(), CV_8UC1, cv::Scalar(0))};
    for (int y = 0; y < bgr.rows; ++y) {
        auto* c = means.colour.ptr<cv::Vec3f>(y);
        const float* n = counts.ptr<float>(y);
        uchar* k = means.known.ptr<uchar>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            if (n[x] > 0.5f) {
                c[x] /= n[x];
                k[x] = 1;
            }
        }
    }
    return means;
}

// The mean colour of the outermost pixels of `bgr` that `coarse` leaves as background.
std::optional<cv::Vec3f> borderColour(const cv::Mat& bgr, const cv::Mat& coarse)
{
    cv::Vec3d sum;
    int count = 0;
    const auto add = [&](int x, int y) {
        if (coarse.at<uchar>(y, x))
            return;
        const cv::Vec3b& p = bgr.at<cv::Vec3b>(y, x);
        sum += cv::Vec3d(p[0], p[1], p[2]);
        ++count;
    };
    for (int x = 0; x < bgr.cols; ++x) {
        add(x, 0);
        add(x, bgr.rows - 1);
    }
    for (int y = 1; y + 1 < bgr.rows; ++y) {
        add(0, y);
        add(bgr.cols - 1, y);
    }
    if (count == 0)
        return std::nullopt;
    return cv::Vec3f(float(sum[0] / count), float(sum[1] / count), float(sum[2] / count));
}

// Everything the full-size passes read, at copy size, with the map from full-size
// columns and rows to copy ones.
struct Edge {
    cv::Mat coarse, band;
    Means subject, background;
    std::optional<cv::Vec3f> border; // the mean colour of the copy's outermost pixels left as background
    std::vector<int> column, row;
    double sx = 1, sy = 1;

    // The coarse mask sampled between its pixels at a full-size pixel, 0-1.
    float coarseAt(int x, int y) const
    {
        const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(coarse.cols - 1));
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(coarse.rows - 1));
        const int x0 = int(fx), y0 = int(fy);
        const int x1 = std::min(x0 + 1, coarse.cols - 1), y1 = std::min(y0 + 1, coarse.rows - 1);
        const double ax = fx - x0, ay = fy - y0;
        const double top = coarse.at<uchar>(y0, x0) * (1 - ax) + coarse.at<uchar>(y0, x1) * ax;
        const double bottom = coarse.at<uchar>(y1, x0) * (1 - ax) + coarse.at<uchar>(y1, x1) * ax;
        return float((top * (1 - ay) + bottom * ay) / 255.0);
    }

    // How much of a band pixel of colour `c` is subject, 0-1, from the local colours.
    float share(const cv::Vec3f& c, int i, int j, int x, int y) const
    {
        const bool hasSubject = subject.known.at<uchar>(j, i);
        if (!hasSubject)
            return 0;
        if (!background.known.at<uchar>(j, i))
            return 1;
        const cv::Vec3f f = subject.colour.at<cv::Vec3f>(j, i);
        const cv::Vec3f b = background.colour.at<cv::Vec3f>(j, i);
        const cv::Vec3f d = f - b;
        const float dd = d.dot(d);
        if (dd < kAlikeSquared)
            return coarseAt(x, y);
        const float s = std::clamp((c - b).dot(d) / dd, 0.f, 1.f);
        const cv::Vec3f off = c - (b + s * d);
        if (off.dot(off) <= std::max(kUnexplainedSquared, dd * 0.25f))
            return s;
        // Neither colour nor a mix of them: a third one, such as a sliver of the
        // picture's background caught between the subject and a dark shape behind it,
        // or a highlight on the subject. It goes with the nearest of the subject's
        // colour, the background's here and the border's.
        const auto far = [&c](const cv::Vec3f& from) { return (c - from).dot(c - from); };
        const float background = std::min(far(b), border ? far(*border) : far(b));
        return far(f) <= background ? 1.f : 0.f;
    }
};

Edge edgeOf(const cv::Mat& small, const cv::Mat& coarse, cv::Size full)
{
    Edge edge;
    edge.coarse = coarse;
    const cv::Mat step = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    cv::Mat sureSubject, anySubject;
    cv::erode(coarse, sureSubject, step, cv::Point(-1, -1), kBandSteps);
    cv::dilate(coarse, anySubject, step, cv::Point(-1, -1), kBandSteps);
    edge.band = anySubject & ~sureSubject;
    edge.subject = localMeans(small, sureSubject);
    edge.background = localMeans(small, ~anySubject);
    edge.border = borderColour(small, coarse);
    edge.sx = double(coarse.cols) / full.width;
    edge.sy = double(coarse.rows) / full.height;
    edge.column.resize(size_t(full.width));
    edge.row.resize(size_t(full.height));
    for (int x = 0; x < full.width; ++x)
        edge.column[size_t(x)] = std::min(coarse.cols - 1, int(x * edge.sx));
    for (int y = 0; y < full.height; ++y)
        edge.row[size_t(y)] = std::min(coarse.rows - 1, int(y * edge.sy));
    return edge;
}

cv::Vec3f colourAt(const cv::Mat& px, int x, int y)
{
    const cv::Vec4b& p = px.at<cv::Vec4b>(y, x);
    return {float(p[0]), float(p[1]), float(p[2])};
}

// First pass: every pixel decided (0 or 255), band pixels with their share kept.
void decide(const Edge& edge, const cv::Mat& px, cv::Mat& hard, cv::Mat& shares)
{
    cv::parallel_for_(cv::Range(0, px.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const int j = edge.row[size_t(y)];
            const uchar* band = edge.band.ptr<uchar>(j);
            const uchar* coarse = edge.coarse.ptr<uchar>(j);
            uchar* out = hard.ptr<uchar>(y);
            uchar* kept = shares.ptr<uchar>(y);
            for (int x = 0; x < px.cols; ++x) {
                const int i = edge.column[size_t(x)];
                if (!band[i]) {
                    out[x] = coarse[i] ? 255 : 0;
                    continue;
                }
                const float s = edge.share(colourAt(px, x, y), i, j, x, y);
                kept[x] = uchar(std::lround(s * 255));
                out[x] = s >= 0.5f ? 255 : 0;
            }
        }
    });
}

// Whether a pixel's decision differs from one of its four neighbours'.
bool onEdge(const cv::Mat& hard, int x, int y)
{
    const uchar v = hard.at<uchar>(y, x);
    return (x > 0 && hard.at<uchar>(y, x - 1) != v) || (x + 1 < hard.cols && hard.at<uchar>(y, x + 1) != v)
        || (y > 0 && hard.at<uchar>(y - 1, x) != v) || (y + 1 < hard.rows && hard.at<uchar>(y + 1, x) != v);
}

// Second pass: the pixels either side of the decided edge take their share, and lose
// the background's part of their colour.
void feather(const Edge& edge, cv::Mat& px, const cv::Mat& hard, const cv::Mat& shares, cv::Mat& alpha)
{
    cv::parallel_for_(cv::Range(0, px.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const int j = edge.row[size_t(y)];
            const uchar* band = edge.band.ptr<uchar>(j);
            uchar* out = alpha.ptr<uchar>(y);
            for (int x = 0; x < px.cols; ++x) {
                const int i = edge.column[size_t(x)];
                if (!band[i] || !onEdge(hard, x, y))
                    continue;
                const uchar share = shares.at<uchar>(y, x);
                out[x] = share;
                if (share == 0 || share == 255)
                    continue;
                const float a = share / 255.f;
                const cv::Vec3f f = edge.subject.colour.at<cv::Vec3f>(j, i);
                const cv::Vec3f b = edge.background.colour.at<cv::Vec3f>(j, i);
                const cv::Vec3f own = a < kLeastShare ? f : (colourAt(px, x, y) - (1 - a) * b) / a;
                cv::Vec4b& p = px.at<cv::Vec4b>(y, x);
                for (int c = 0; c < 3; ++c)
                    p[c] = cv::saturate_cast<uchar>(own[c]);
            }
        }
    });
}

} // namespace

namespace SubjectEdge {

cv::Mat refine(cv::Mat& px, const cv::Mat& small, const cv::Mat& coarse)
{
    const Edge edge = edgeOf(small, coarse, px.size());
    cv::Mat hard(px.size(), CV_8UC1);
    cv::Mat shares(px.size(), CV_8UC1, cv::Scalar(0));
    decide(edge, px, hard, shares);
    cv::Mat alpha = hard.clone();
    feather(edge, px, hard, shares, alpha);
    return alpha;
}

} // namespace SubjectEdge
