/*
 * Reduces a path's point count by refitting each contour. A contour is sampled densely along its
 * cubic segments, and corners are sought at the samples where its anchors fall. Each stretch
 * between corners is fitted with lib2geom's cubic fitter, or with Douglas-Peucker lines when the
 * fit fails. The pieces then become corner points with handles and curve modes. path() gives up
 * unless the point count drops, and layer() writes its result into a path layer.
 */
#include "core/boolean/Simplify.h"

#include <2geom/bezier-utils.h>

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Simplify {
namespace {

using Points = std::vector<Geom::Point>;

// At tolerance 1 these mean: a turn over 45 degrees, measured to samples 4 units back and ahead,
// is a corner; samples lie about 0.2 apart; the fit may stray 0.9.
constexpr double cornerAngle = 45.0;  // degrees of turn that make a corner
constexpr double cornerWindow = 4.0;  // tolerances looked back and ahead for it
constexpr double sampleSpacing = 0.2; // tolerances between samples
constexpr double fitShare = 0.9;      // of the tolerance the fitter may use
constexpr int chunkSize = 1500;       // samples per fit, bounding the fitter's recursion

Geom::Point toGeom(const QPointF& p)
{
    return {p.x(), p.y()};
}

QPointF toQt(const Geom::Point& p)
{
    return {p.x(), p.y()};
}

// Samples one contour densely; `anchors` gets the sample index of each point.
void sampleContour(const VectorPath& path, int first, int last, double spacing, Points& out, std::vector<int>& anchors)
{
    const QList<VectorPoint>& pts = path.points;
    out.push_back(toGeom(pts[first].anchor));
    anchors.push_back(0);
    // A closed contour has one more segment, from its last point back to its first, so its samples
    // end by repeating the first point.
    const int segments = path.closed ? last - first + 1 : last - first;
    for (int s = 0; s < segments; ++s) {
        const VectorPoint& a = pts[first + s];
        const VectorPoint& b = pts[first + (s + 1) % (last - first + 1)];
        const Geom::Point p0 = toGeom(a.anchor), p3 = toGeom(b.anchor);
        const Geom::Point p1 = a.hasOut ? toGeom(a.outHandle) : p0, p2 = b.hasIn ? toGeom(b.inHandle) : p3;
        // The control polygon is never shorter than the curve, so samples lie at most `spacing`
        // apart; e.g. a polygon length of 10 at spacing 0.2 gives 50 samples.
        const double length = Geom::distance(p0, p1) + Geom::distance(p1, p2) + Geom::distance(p2, p3);
        const int n = std::clamp(int(std::ceil(length / spacing)), 1, 100000);
        for (int k = 1; k <= n; ++k) {
            const double t = double(k) / n, u = 1 - t;
            const Geom::Point q = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
            // Repeated samples are dropped, so an anchor's index is that of the last distinct
            // sample at or before it.
            if (q != out.back())
                out.push_back(q);
        }
        anchors.push_back(int(out.size()) - 1);
    }
}

// Whether the outline turns sharply at sample i, judged over `window` on each side.
bool isCorner(const Points& data, int i, bool closed, double window)
{
    const int n = int(data.size()) - (closed ? 1 : 0); // a closed contour repeats its start at the end
    auto reach = [&](int step) -> std::optional<Geom::Point> {
        // Walks sample by sample until one lies at least `window` away. An open contour that runs
        // off its end gets none, and so does a closed one smaller than the window.
        for (int j = i + step, walked = 0; walked < n; j += step, ++walked) {
            if (!closed && (j < 0 || j >= n))
                return std::nullopt;
            const Geom::Point& q = data[size_t((j % n + n) % n)];
            if (Geom::distance(q, data[size_t(i)]) >= window)
                return q;
        }
        return std::nullopt;
    };
    const std::optional<Geom::Point> back = reach(-1), ahead = reach(1);
    // On an open contour index 0 has nothing behind it, so it is always a corner. On a closed
    // contour too small to judge, no point is a corner.
    if (!back || !ahead)
        return !closed;
    const Geom::Point in = data[size_t(i)] - *back, out = *ahead - data[size_t(i)];
    const double turn = std::abs(Geom::angle_between(in, out));
    return qRadiansToDegrees(turn) > cornerAngle;
}

struct Piece {
    Geom::Point b[4];
    bool joinsSmoothly = false; // its end meets the next piece without a corner
};

// Keeps the samples the outline cannot lose (Douglas-Peucker), as lines.
void lines(const Points& data, int from, int to, double tolerance, std::vector<Piece>& out)
{
    // An explicit stack of spans, each split at the sample farthest from its chord while that
    // distance exceeds the tolerance; a zero-length chord is measured by distance to its start.
    std::vector<int> kept{from, to};
    std::vector<std::pair<int, int>> open{{from, to}};
    while (!open.empty()) {
        auto [a, b] = open.back();
        open.pop_back();
        double worst = 0;
        int at = -1;
        for (int i = a + 1; i < b; ++i) {
            const Geom::Point ab = data[size_t(b)] - data[size_t(a)];
            const double len = Geom::L2(ab);
            const double d = len > 0 ? std::abs(Geom::cross(data[size_t(i)] - data[size_t(a)], ab)) / len
                                     : Geom::distance(data[size_t(i)], data[size_t(a)]);
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        if (at >= 0 && worst > tolerance) {
            kept.push_back(at);
            open.push_back({a, at});
            open.push_back({at, b});
        }
    }
    std::sort(kept.begin(), kept.end());
    for (size_t i = 1; i < kept.size(); ++i) {
        const Geom::Point p = data[size_t(kept[i - 1])], q = data[size_t(kept[i])];
        // Handles placed on the ends make straight() treat these pieces as lines.
        out.push_back({{p, p, q, q}, false});
    }
}

// Fits one stretch between corners (or around a contour without any).
void fitStretch(const Points& data, int from, int to, Geom::Point tangentIn, Geom::Point tangentOut, double tolerance,
                std::vector<Piece>& out)
{
    if (to <= from)
        return;
    const int len = to - from + 1;
    // The halves meet at the middle sample with the tangent of its neighbours, given negated as
    // the first half's end tangent, so they join smoothly.
    if (len > chunkSize) {
        const int mid = from + len / 2;
        const Geom::Point t = Geom::unit_vector(data[size_t(mid + 1)] - data[size_t(mid - 1)]);
        fitStretch(data, from, mid, tangentIn, -t, tolerance, out);
        out.back().joinsSmoothly = true;
        fitStretch(data, mid, to, t, tangentOut, tolerance, out);
        return;
    }
    const unsigned maxPieces = unsigned(std::max(1, len));
    std::vector<Geom::Point> bezier(size_t(maxPieces) * 4);
    // The bound is squared: tolerance 1 gives 0.81. The fitter may use up to one cubic per sample,
    // which sizes the buffer.
    const double error = std::pow(fitShare * tolerance, 2);
    const int count = Geom::bezier_fit_cubic_full(bezier.data(), nullptr, data.data() + from, len, tangentIn,
                                                  tangentOut, error, maxPieces);
    if (count <= 0) {
        lines(data, from, to, fitShare * tolerance, out);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const Geom::Point* b = bezier.data() + 4 * i;
        // Pieces from one fit join smoothly, except the last one, which ends at a corner or at the
        // stretch's end.
        out.push_back({{b[0], b[1], b[2], b[3]}, i + 1 < count});
    }
}

// A control point this close to the chord makes the piece a line.
bool straight(const Piece& piece, double tolerance)
{
    const Geom::Point chord = piece.b[3] - piece.b[0];
    const double len = Geom::L2(chord);
    auto off = [&](const Geom::Point& c) {
        return len > 0 ? std::abs(Geom::cross(c - piece.b[0], chord)) / len : Geom::distance(c, piece.b[0]);
    };
    // Both handles lie within a tenth of the tolerance of the chord line, e.g. 0.1 at tolerance 1.
    return off(piece.b[1]) <= tolerance * 0.1 && off(piece.b[2]) <= tolerance * 0.1;
}

void appendContour(const std::vector<Piece>& pieces, bool closed, double tolerance, QList<VectorPoint>& out)
{
    const int start = int(out.size());
    VectorPoint first = VectorPoint::corner(toQt(pieces.front().b[0]));
    first.startsContour = start > 0;
    out.append(first);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        VectorPoint next = VectorPoint::corner(toQt(piece.b[3]));
        if (!straight(piece, tolerance)) {
            VectorPoint& from = out.last();
            from.outHandle = toQt(piece.b[1]);
            from.hasOut = true;
            next.inHandle = toQt(piece.b[2]);
            next.hasIn = true;
        }
        const bool smooth = piece.joinsSmoothly || (closed && i + 1 == pieces.size() && pieces.back().joinsSmoothly);
        next.mode = smooth ? CurveMode::Aligned : CurveMode::Straight;
        out.append(next);
    }
    if (closed && out.size() - start > 1) {
        // The last point returns to the first; it only lends its in-handle.
        const VectorPoint last = out.takeLast();
        VectorPoint& head = out[start];
        head.inHandle = last.inHandle;
        head.hasIn = last.hasIn;
        head.mode = last.mode;
    }
    // Modes are made to agree with the handles. A straight point with a handle becomes free. An
    // aligned point needs both handles, or it becomes free with one and straight with none.
    for (int i = start; i < out.size(); ++i) {
        VectorPoint& p = out[i];
        if (p.mode == CurveMode::Straight && (p.hasIn || p.hasOut))
            p.mode = CurveMode::Free;
        if (p.mode == CurveMode::Aligned && !(p.hasIn && p.hasOut))
            p.mode = p.hasIn || p.hasOut ? CurveMode::Free : CurveMode::Straight;
    }
}

std::vector<Piece> fitContour(const Points& data, const std::vector<int>& anchors, bool closed, double tolerance)
{
    std::vector<int> corners;
    // Corners are sought only at anchors, each index once, so a smooth stretch between anchors is
    // never split.
    for (int index : anchors) {
        if ((corners.empty() || corners.back() != index) && isCorner(data, index, closed, cornerWindow * tolerance))
            corners.push_back(index);
    }
    const int last = int(data.size()) - 1;
    std::vector<Piece> pieces;
    // Only a closed contour gets here, since an open one always has a corner at 0; its last sample
    // repeats the first, so the tangent spans that seam.
    if (corners.empty()) {
        // A smooth loop: start anywhere and close with matching tangents.
        const Geom::Point t = Geom::unit_vector(data[1] - data[size_t(last - 1)]);
        fitStretch(data, 0, last, t, -t, tolerance, pieces);
        pieces.back().joinsSmoothly = true;
        return pieces;
    }
    if (closed && corners.front() != 0) {
        // Walk from the first corner round to it again.
        Points turned(data.begin() + corners.front(), data.end() - 1);
        turned.insert(turned.end(), data.begin(), data.begin() + corners.front() + 1);
        std::vector<int> shifted;
        for (int c : corners)
            shifted.push_back(c - corners.front());
        shifted.push_back(int(turned.size()) - 1);
        for (size_t i = 1; i < shifted.size(); ++i)
            fitStretch(turned, shifted[i - 1], shifted[i], {0, 0}, {0, 0}, tolerance, pieces);
        return pieces;
    }
    if (corners.back() != last)
        corners.push_back(last);
    if (corners.front() != 0)
        corners.insert(corners.begin(), 0);
    for (size_t i = 1; i < corners.size(); ++i)
        fitStretch(data, corners[i - 1], corners[i], {0, 0}, {0, 0}, tolerance, pieces);
    return pieces;
}

} // namespace

double toleranceFor(double detail, const QRectF& bounds)
{
    // Detail is clamped to 0..1, with a non-finite detail taken as 0.5. The tolerance shrinks with
    // the square of the detail left over and is floored at 0.02% of the diagonal. For a diagonal
    // of 100, detail 0 gives 4, 0.5 gives 1 and 1 gives 0.02.
    const double diagonal = std::hypot(bounds.width(), bounds.height());
    const double d = std::clamp(std::isfinite(detail) ? detail : 0.5, 0.0, 1.0);
    return std::max(diagonal * 0.04 * (1 - d) * (1 - d), diagonal * 0.0002);
}

std::optional<VectorPath> path(const VectorPath& source, double tolerance)
{
    // The negated comparison also rejects a NaN tolerance.
    if (!(tolerance > 0) || !std::isfinite(tolerance) || source.pointCount() < 3)
        return std::nullopt;
    VectorPath result;
    result.closed = source.closed;
    for (const auto& [first, last] : source.contours()) {
        Points data;
        std::vector<int> anchors;
        sampleContour(source, first, last, sampleSpacing * tolerance, data, anchors);
        if (data.size() < 3) {
            for (int i = first; i <= last; ++i)
                result.points.append(source.points[i]);
            continue;
        }
        // Every contour is treated as closed or open by the whole path's flag.
        appendContour(fitContour(data, anchors, source.closed, tolerance), source.closed, tolerance, result.points);
    }
    // A result that does not lower the point count is reported as none, leaving the caller's path
    // untouched.
    if (result.pointCount() >= source.pointCount())
        return std::nullopt;
    return result;
}

std::optional<Change> layer(Layer& layer, std::optional<double> tolerance, double detail)
{
    if (!layer.kind.isPath())
        return std::nullopt;
    const VectorPath& source = layer.kind.path;
    const double used = tolerance.value_or(toleranceFor(detail, source.bounds()));
    std::optional<VectorPath> simpler = path(source, used);
    if (!simpler)
        return std::nullopt;
    const Change change{source.pointCount(), simpler->pointCount()};
    // Point modes are rebuilt from the new points and radii cleared, since the point list changed.
    layer.pointModes.clear();
    for (const VectorPoint& p : simpler->points)
        layer.pointModes.append(p.mode);
    layer.pointRadii.clear();
    layer.kind.path = *simpler;
    return change;
}

} // namespace Simplify
