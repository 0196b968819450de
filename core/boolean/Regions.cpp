#include "core/boolean/Regions.h"

#include "core/boolean/WindingIndex.h"

#include <2geom/curve.h>

#include <QHash>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <tuple>

namespace Regions {
namespace {

using CurvePtr = std::unique_ptr<Geom::Curve>;

// Curve times this close to an end count as the end itself.
constexpr double endSlack = 1e-6;

struct Cut {
    double t;
    Geom::Point point;
};

struct SourceCurve {
    const Geom::Curve* curve;
    std::size_t path;
    std::size_t index; // position in its path
    std::size_t count; // curves in its path
    Geom::Rect bounds;
    std::vector<Cut> cuts;
};

std::vector<SourceCurve> collectCurves(const Geom::PathVector& paths)
{
    std::vector<SourceCurve> out;
    for (std::size_t p = 0; p < paths.size(); ++p) {
        std::vector<const Geom::Curve*> curves;
        for (auto it = paths[p].begin(); it != paths[p].end_closed(); ++it) {
            if (!it->isDegenerate())
                curves.push_back(&*it);
        }
        for (std::size_t i = 0; i < curves.size(); ++i)
            out.push_back({curves[i], p, i, curves.size(), curves[i]->boundsFast(), {}});
    }
    return out;
}

bool atEnd(double t)
{
    return t <= endSlack || t >= 1 - endSlack;
}

Geom::Point endPoint(const Geom::Curve& c, double t)
{
    return t <= endSlack ? c.initialPoint() : c.finalPoint();
}

// Two curves of one path that follow each other meet at their shared end;
// that meeting is no crossing.
bool sharedJoint(const SourceCurve& a, const SourceCurve& b, double ta, double tb)
{
    if (a.path != b.path)
        return false;
    const bool aThenB = (a.index + 1) % a.count == b.index;
    const bool bThenA = (b.index + 1) % b.count == a.index;
    return (aThenB && ta >= 1 - endSlack && tb <= endSlack) || (bThenA && tb >= 1 - endSlack && ta <= endSlack);
}

void recordCrossings(SourceCurve& a, SourceCurve& b)
{
    for (const Geom::CurveIntersection& x : a.curve->intersect(*b.curve)) {
        const double ta = x.first, tb = x.second;
        if (sharedJoint(a, b, ta, tb) || (atEnd(ta) && atEnd(tb)))
            continue;
        // Where one side meets at its end, that end is the exact meeting point.
        const Geom::Point p = atEnd(tb) ? endPoint(*b.curve, tb) : atEnd(ta) ? endPoint(*a.curve, ta) : x.point();
        if (!atEnd(ta))
            a.cuts.push_back({ta, p});
        if (!atEnd(tb))
            b.cuts.push_back({tb, p});
    }
}

// An end of `from` lying on `onto` (shared borders, overlapping straight
// edges) cuts `onto` there; lib2geom reports no crossing for collinear overlaps.
void recordTouches(SourceCurve& onto, const SourceCurve& from, double tolerance)
{
    Geom::Rect reach = onto.bounds;
    reach.expandBy(tolerance);
    for (const Geom::Point& end : {from.curve->initialPoint(), from.curve->finalPoint()}) {
        if (!reach.contains(end))
            continue;
        const double t = onto.curve->nearestTime(end);
        if (!atEnd(t) && Geom::distance(onto.curve->pointAt(t), end) <= tolerance)
            onto.cuts.push_back({t, end});
    }
}

void findCrossings(std::vector<SourceCurve>& curves, double tolerance)
{
    std::vector<std::size_t> order(curves.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return curves[a].bounds.left() < curves[b].bounds.left(); });
    std::vector<std::size_t> active;
    for (std::size_t i : order) {
        SourceCurve& current = curves[i];
        std::erase_if(active,
                      [&](std::size_t j) { return curves[j].bounds.right() + tolerance < current.bounds.left(); });
        for (std::size_t j : active) {
            Geom::Rect reach = curves[j].bounds;
            reach.expandBy(tolerance);
            if (!reach.intersects(current.bounds))
                continue;
            recordCrossings(current, curves[j]);
            recordTouches(current, curves[j], tolerance);
            recordTouches(curves[j], current, tolerance);
        }
        for (const Geom::CurveIntersection& x : current.curve->intersectSelf()) {
            if (!atEnd(x.first) && !atEnd(x.second)) {
                current.cuts.push_back({x.first, x.point()});
                current.cuts.push_back({x.second, x.point()});
            }
        }
        active.push_back(i);
    }
}

// Cuts a curve at its cut times; the pieces end exactly at the cut points,
// so pieces of different curves meet without gaps.
std::vector<CurvePtr> piecesOf(SourceCurve& source)
{
    std::vector<Cut>& cuts = source.cuts;
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.t < b.t; });
    std::vector<CurvePtr> pieces;
    double from = 0;
    Geom::Point fromPoint = source.curve->initialPoint();
    auto addPiece = [&](double to, const Geom::Point& toPoint) {
        if (to - from <= endSlack || fromPoint == toPoint)
            return;
        CurvePtr piece(source.curve->portion(from, to));
        piece->setInitial(fromPoint);
        piece->setFinal(toPoint);
        pieces.push_back(std::move(piece));
        from = to;
        fromPoint = toPoint;
    };
    for (const Cut& cut : cuts)
        addPiece(cut.t, cut.point);
    addPiece(1, source.curve->finalPoint());
    return pieces;
}

// Keeps a piece when the predicate tells its two sides apart, turned so the
// accepted side lies to its left in a y-up frame (winding +1 inside).
CurvePtr boundaryPiece(CurvePtr piece, const WindingIndex& windings, const Predicate& inside, double offset)
{
    const Geom::Point mid = piece->pointAt(0.5);
    const Geom::Point tangent = piece->unitTangentAt(0.5);
    if (tangent == Geom::Point(0, 0))
        return nullptr;
    const Geom::Point left = tangent.cw() * offset;
    const bool leftInside = inside(windings.winding(mid + left));
    const bool rightInside = inside(windings.winding(mid - left));
    if (leftInside == rightInside)
        return nullptr;
    if (rightInside)
        return CurvePtr(piece->reverse());
    return piece;
}

// Groups points closer than a tolerance into one vertex.
class VertexIndex {
public:
    explicit VertexIndex(double tolerance) : m_cell(tolerance) {}

    int vertexOf(const Geom::Point& p)
    {
        const qint64 cx = std::llround(p.x() / m_cell), cy = std::llround(p.y() / m_cell);
        for (qint64 dx = -1; dx <= 1; ++dx) {
            for (qint64 dy = -1; dy <= 1; ++dy) {
                auto found = m_cells.constFind({cx + dx, cy + dy});
                if (found != m_cells.constEnd() && Geom::distance(m_points[size_t(found.value())], p) <= m_cell)
                    return found.value();
            }
        }
        m_points.push_back(p);
        m_cells.insert({cx, cy}, int(m_points.size() - 1));
        return int(m_points.size() - 1);
    }

    const Geom::Point& point(int vertex) const { return m_points[size_t(vertex)]; }

private:
    double m_cell;
    std::vector<Geom::Point> m_points;
    QHash<std::pair<qint64, qint64>, int> m_cells;
};

struct Edge {
    CurvePtr curve;
    int from;
    int to;
    bool used = false;
};

// Coincident pieces (the same outline drawn twice, a border two shapes
// share) are judged alike; one of each is enough.
std::vector<Edge> uniqueEdges(std::vector<CurvePtr> pieces, VertexIndex& vertices)
{
    std::set<std::tuple<int, int, int>> seen;
    std::vector<Edge> edges;
    for (CurvePtr& piece : pieces) {
        const int from = vertices.vertexOf(piece->initialPoint());
        const int to = vertices.vertexOf(piece->finalPoint());
        const int mid = vertices.vertexOf(piece->pointAt(0.5));
        if (seen.insert({from, to, mid}).second)
            edges.push_back({std::move(piece), from, to});
    }
    return edges;
}

// Walks the kept pieces into closed paths. Crossings that lib2geom places a
// little apart (near-tangent curves, three curves through one point) can leave
// a walk stranded next to where it should go on; a gap shorter than `bridge`
// is crossed with a short line. A longer one means the pieces were misjudged.
std::optional<Geom::PathVector> chain(std::vector<Edge>& edges, const VertexIndex& vertices, double bridge)
{
    QHash<int, std::vector<std::size_t>> outgoing;
    for (std::size_t i = 0; i < edges.size(); ++i)
        outgoing[edges[i].from].push_back(i);
    auto nextFrom = [&](int vertex) -> Edge* {
        for (std::size_t i : outgoing.value(vertex)) {
            if (!edges[i].used)
                return &edges[i];
        }
        return nullptr;
    };
    auto nearestUnused = [&](const Geom::Point& p) -> Edge* {
        Edge* best = nullptr;
        double bestDistance = bridge;
        for (Edge& e : edges) {
            const double d = Geom::distance(vertices.point(e.from), p);
            if (!e.used && d <= bestDistance) {
                best = &e;
                bestDistance = d;
            }
        }
        return best;
    };
    Geom::PathVector out;
    for (Edge& first : edges) {
        if (first.used)
            continue;
        Geom::Path path(first.curve->initialPoint());
        for (Edge* edge = &first; edge;) {
            edge->used = true;
            CurvePtr curve(edge->curve->duplicate());
            curve->setInitial(path.finalPoint());
            const bool closes = edge->to == first.from;
            if (closes)
                curve->setFinal(path.initialPoint());
            path.append(curve.release());
            if (closes)
                break;
            edge = nextFrom(edge->to);
            if (!edge && Geom::distance(path.finalPoint(), path.initialPoint()) > bridge) {
                edge = nearestUnused(path.finalPoint());
                if (!edge)
                    return std::nullopt;
            }
        }
        path.close(true);
        out.push_back(path);
    }
    return out;
}

} // namespace

std::optional<Geom::PathVector> boundary(const Geom::PathVector& paths, const Predicate& inside)
{
    const Geom::OptRect bounds = paths.boundsFast();
    if (!bounds)
        return Geom::PathVector();
    const double extent = std::max({bounds->width(), bounds->height(), 1.0});
    const double tolerance = extent * 1e-8;
    std::vector<SourceCurve> curves = collectCurves(paths);
    findCrossings(curves, tolerance);
    const WindingIndex windings(paths);
    std::vector<CurvePtr> kept;
    for (SourceCurve& source : curves) {
        for (CurvePtr& piece : piecesOf(source)) {
            if (CurvePtr edge = boundaryPiece(std::move(piece), windings, inside, extent * 1e-6))
                kept.push_back(std::move(edge));
        }
    }
    VertexIndex vertices(extent * 1e-6);
    std::vector<Edge> edges = uniqueEdges(std::move(kept), vertices);
    return chain(edges, vertices, extent * 1e-4);
}

} // namespace Regions
