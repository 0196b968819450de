#include "core/boolean/Regions.h"

#include "core/boolean/CurveCrossings.h"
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
using CurveCrossings::SourceCurve;

// A stretch of a source curve between two cuts (or its ends), not yet copied
// out: most pieces turn out to lie inside or outside and are never needed.
struct Piece {
    const SourceCurve* source;
    double from;
    double to;
    Geom::Point fromPoint;
    Geom::Point toPoint;

    // The pieces end exactly at the cut points, so pieces of different
    // curves meet without gaps.
    CurvePtr copy() const
    {
        if (from == 0 && to == 1)
            return CurvePtr(source->curve->duplicate());
        CurvePtr piece(source->curve->portion(from, to));
        piece->setInitial(fromPoint);
        piece->setFinal(toPoint);
        return piece;
    }
};

// Cuts a curve at its cut times, leaving out pieces too short to matter.
void appendPieces(SourceCurve& source, std::vector<Piece>& out)
{
    std::vector<CurveCrossings::Cut>& cuts = source.cuts;
    std::sort(cuts.begin(), cuts.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
    double from = 0;
    Geom::Point fromPoint = source.curve->initialPoint();
    auto addPiece = [&](double to, const Geom::Point& toPoint) {
        if (to - from <= CurveCrossings::endSlack || fromPoint == toPoint)
            return;
        out.push_back({&source, from, to, fromPoint, toPoint});
        from = to;
        fromPoint = toPoint;
    };
    for (const auto& cut : cuts)
        addPiece(cut.t, cut.point);
    addPiece(1, source.curve->finalPoint());
}

// The pieces of one path in order, each marked where it begins a new run.
// Along a run nothing else crosses or touches the path, so the winding just
// beside it stays the same and one piece decides for all of it.
struct PathPieces {
    std::vector<Piece> pieces;
    std::vector<bool> startsRun;
    bool anyBreak = false;
};

PathPieces piecesOfPath(std::vector<SourceCurve>& curves, std::size_t first, std::size_t last)
{
    PathPieces out;
    bool pendingBreak = false;
    for (std::size_t i = first; i < last; ++i) {
        SourceCurve& c = curves[i];
        pendingBreak = pendingBreak || c.startTouched;
        const std::size_t before = out.pieces.size();
        appendPieces(c, out.pieces);
        for (std::size_t k = before; k < out.pieces.size(); ++k) {
            out.startsRun.push_back(pendingBreak || k > before);
            pendingBreak = false;
        }
        // A curve with no piece left is a break too, to be safe.
        pendingBreak = c.endTouched || out.pieces.size() == before;
    }
    if (pendingBreak && !out.startsRun.empty())
        out.startsRun.front() = true; // the path closes through a touched joint
    out.anyBreak = std::find(out.startsRun.begin(), out.startsRun.end(), true) != out.startsRun.end();
    return out;
}

enum class Side { Neither, Left, Right };

// Which side of a piece the predicate accepts, when it tells them apart:
// judged at points just beside the middle.
Side acceptedSide(const Piece& piece, const WindingIndex& windings, const Predicate& inside, double offset)
{
    const double t = (piece.from + piece.to) / 2;
    const Geom::Point tangent = piece.source->curve->unitTangentAt(t);
    if (tangent == Geom::Point(0, 0))
        return Side::Neither;
    const Geom::Point mid = piece.source->curve->pointAt(t);
    const Geom::Point left = tangent.cw() * offset;
    const bool leftInside = inside(windings.winding(mid + left));
    const bool rightInside = inside(windings.winding(mid - left));
    if (leftInside == rightInside)
        return Side::Neither;
    return leftInside ? Side::Left : Side::Right;
}

// A run is judged at its longest piece, away from the crossings at its ends.
Side runSide(const std::vector<Piece>& run, const WindingIndex& windings, const Predicate& inside, double offset)
{
    std::size_t best = 0;
    double longest = -1;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const double chord = Geom::distance(run[i].fromPoint, run[i].toPoint);
        if (chord > longest) {
            longest = chord;
            best = i;
        }
    }
    return acceptedSide(run[best], windings, inside, offset);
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

// A kept run, turned so the accepted side lies to its left in a y-up frame
// (winding +1 inside).
struct Edge {
    std::vector<CurvePtr> curves;
    int from;
    int to;
    bool used = false;
};

std::vector<CurvePtr> copyRun(const std::vector<Piece>& run, Side side)
{
    std::vector<CurvePtr> curves;
    curves.reserve(run.size());
    for (const Piece& piece : run)
        curves.push_back(piece.copy());
    if (side == Side::Right) {
        std::reverse(curves.begin(), curves.end());
        for (CurvePtr& curve : curves)
            curve.reset(curve->reverse());
    }
    return curves;
}

// Collects kept runs as edges between vertices. Coincident pieces (the same
// outline drawn twice, a border two shapes share) are judged alike and are
// always runs of a single piece, as their ends touch; one of each is enough.
// Longer runs are never coincident, and their ends and the middle of their
// first piece may all fall on one vertex (a tiny first piece of a loop), so
// they are not compared.
class EdgeSet {
public:
    explicit EdgeSet(double tolerance) : m_vertices(tolerance) {}

    void add(std::vector<CurvePtr> curves)
    {
        const int from = m_vertices.vertexOf(curves.front()->initialPoint());
        const int to = m_vertices.vertexOf(curves.back()->finalPoint());
        if (curves.size() == 1 && !m_seen.insert({from, to, m_vertices.vertexOf(curves.front()->pointAt(0.5))}).second)
            return;
        m_edges.push_back({std::move(curves), from, to});
    }

    std::vector<Edge>& edges() { return m_edges; }
    const VertexIndex& vertices() const { return m_vertices; }

private:
    VertexIndex m_vertices;
    std::set<std::tuple<int, int, int>> m_seen;
    std::vector<Edge> m_edges;
};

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
        Geom::Path path(first.curves.front()->initialPoint());
        for (Edge* edge = &first; edge;) {
            edge->used = true;
            const bool closes = edge->to == first.from;
            for (CurvePtr& curve : edge->curves) {
                curve->setInitial(path.finalPoint());
                if (closes && curve == edge->curves.back())
                    curve->setFinal(path.initialPoint());
                path.append(curve.release());
            }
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

// Judges the runs of one path and hands the kept ones to `edges`. A path
// that nothing crosses or touches is one run and is kept (or turned) whole.
void traceRuns(const Geom::Path& path, PathPieces& p, const WindingIndex& windings, const Predicate& inside,
               double offset, Geom::PathVector& whole, EdgeSet& edges)
{
    if (!p.anyBreak) {
        const Side side = runSide(p.pieces, windings, inside, offset);
        if (side == Side::Neither)
            return;
        whole.push_back(side == Side::Left ? path : path.reversed());
        whole.back().close(true);
        return;
    }
    const std::size_t n = p.pieces.size();
    const std::size_t start = std::size_t(std::find(p.startsRun.begin(), p.startsRun.end(), true) - p.startsRun.begin());
    std::vector<Piece> run;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (start + k) % n;
        if (p.startsRun[i] && !run.empty()) {
            if (const Side side = runSide(run, windings, inside, offset); side != Side::Neither)
                edges.add(copyRun(run, side));
            run.clear();
        }
        run.push_back(p.pieces[i]);
    }
    if (const Side side = runSide(run, windings, inside, offset); side != Side::Neither)
        edges.add(copyRun(run, side));
}

} // namespace

std::optional<Geom::PathVector> boundary(const Geom::PathVector& paths, const Predicate& inside)
{
    const Geom::OptRect bounds = paths.boundsFast();
    if (!bounds)
        return Geom::PathVector();
    const double extent = std::max({bounds->width(), bounds->height(), 1.0});
    std::vector<SourceCurve> curves = CurveCrossings::collect(paths);
    CurveCrossings::find(curves, extent * 1e-8);
    std::vector<WindingIndex::Entry> entries;
    entries.reserve(curves.size());
    for (const SourceCurve& c : curves)
        entries.push_back({c.curve, c.bounds});
    const WindingIndex windings(std::move(entries));
    Geom::PathVector whole;
    EdgeSet edges(extent * 1e-6);
    for (std::size_t first = 0; first < curves.size();) {
        std::size_t last = first + 1;
        while (last < curves.size() && curves[last].path == curves[first].path)
            ++last;
        PathPieces pieces = piecesOfPath(curves, first, last);
        if (!pieces.pieces.empty())
            traceRuns(paths[curves[first].path], pieces, windings, inside, extent * 1e-6, whole, edges);
        first = last;
    }
    std::optional<Geom::PathVector> traced = chain(edges.edges(), edges.vertices(), extent * 1e-4);
    if (traced)
        traced->insert(traced->end(), whole.begin(), whole.end());
    return traced;
}

} // namespace Regions
