#include "core/geometry/Compose.h"
#include "core/geometry/PageSpace.h"
#include "core/model/Document.h"
#include "core/render/Parallel.h"
#include "core/render/Renderer.h"
#include "core/render/text/TextOutline.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double defaultShapeSide = 100;
constexpr double defaultTextWidth = 200;
constexpr QSizeF defaultBoardSize(800, 600);
constexpr int defaultPolygonSides = 6;

const Color shapeGrey{0.85, 0.85, 0.85, 1};

// Overlap that also counts lines and points (QRectF::intersects ignores empty rectangles).
bool meets(const QRectF& a, const QRectF& b)
{
    const QRectF r = a.normalized();
    const QRectF s = b.normalized();
    return r.left() <= s.right() && s.left() <= r.right() && r.top() <= s.bottom() && s.top() <= r.bottom();
}

bool overlaps(const QRectF& a, const QRectF& b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

// From this many top-level layers, their bounds are worked out on the thread pool.
constexpr qsizetype parallelBounds = 256;

void unite(std::optional<QRectF>& box, const QRectF& r)
{
    if (r.isNull() && r.topLeft().isNull())
        return;
    box = box ? box->united(r) : r;
}

double sizeOr(const std::optional<double>& value, double fallback)
{
    return value && std::isfinite(*value) && *value > 0 ? *value : fallback;
}

VectorPath ellipsePath(double w, double h)
{
    const double k = 0.5522847498; // cubic handles of a quarter circle
    const double rx = w / 2, ry = h / 2;
    const QPointF c(rx, ry);
    const QList<std::pair<QPointF, QPointF>> quarters{
        {QPointF(0, -ry), QPointF(k * rx, 0)},
        {QPointF(rx, 0), QPointF(0, k * ry)},
        {QPointF(0, ry), QPointF(-k * rx, 0)},
        {QPointF(-rx, 0), QPointF(0, -k * ry)},
    };
    VectorPath path;
    for (const auto& [anchor, tangent] : quarters) {
        VectorPoint p = VectorPoint::corner(c + anchor);
        p.outHandle = c + anchor + tangent;
        p.inHandle = c + anchor - tangent;
        p.hasIn = p.hasOut = true;
        p.mode = CurveMode::Mirrored;
        path.points.append(p);
    }
    path.closed = true;
    return path;
}

VectorPath rectPath(double w, double h)
{
    VectorPath path;
    for (const QPointF& p : {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)})
        path.points.append(VectorPoint::corner(p));
    path.closed = true;
    return path;
}

std::optional<Layer> newLayer(const AddSpec& spec)
{
    const QString& kind = spec.kind;
    const double side = defaultShapeSide;
    Layer layer;
    if (kind == QLatin1String("rect") || kind == QLatin1String("ellipse")) {
        const double w = sizeOr(spec.width, side), h = sizeOr(spec.height, side);
        const bool oval = kind == QLatin1String("ellipse");
        layer = Layer(LayerKind::makePath(oval ? ellipsePath(w, h) : rectPath(w, h)));
        layer.name = oval ? QStringLiteral("Oval") : QStringLiteral("Rectangle");
        layer.frame = QRectF(0, 0, w, h);
        layer.fills = {Fill{Paint::solid(shapeGrey), 1}};
    } else if (kind == QLatin1String("star") || kind == QLatin1String("polygon")) {
        const double w = sizeOr(spec.width, side), h = sizeOr(spec.height, side);
        const bool star = kind == QLatin1String("star");
        AutoShape shape;
        shape.kind = star ? AutoShape::Kind::Star : AutoShape::Kind::Polygon;
        shape.sides = star ? 5 : defaultPolygonSides;
        layer = Layer(LayerKind::makePath(shape.path(QRectF(0, 0, w, h))));
        layer.autoShape = shape;
        layer.name = star ? QStringLiteral("Star") : QStringLiteral("Polygon");
        layer.frame = QRectF(0, 0, w, h);
        layer.fills = {Fill{Paint::solid(shapeGrey), 1}};
    } else if (kind == QLatin1String("text")) {
        TextRun run;
        run.string = spec.text.isEmpty() ? QStringLiteral("Text") : spec.text;
        const double w = sizeOr(spec.width, defaultTextWidth);
        const double natural = TextOutline::naturalHeight(run, w).value_or(run.size * 1.2);
        layer = Layer(LayerKind::makeText(run));
        layer.frame = QRectF(0, 0, w, sizeOr(spec.height, natural));
        layer.fills = {Fill{Paint::solid(Color::black()), 1}};
    } else if (kind == QLatin1String("artboard")) {
        layer = Layer(LayerKind::makeGroup());
        layer.isArtboard = true;
        layer.name = QStringLiteral("Artboard");
        layer.artboardColor = Color::white();
        layer.frame = QRectF(0, 0, sizeOr(spec.width, defaultBoardSize.width()),
                             sizeOr(spec.height, defaultBoardSize.height()));
    } else {
        return std::nullopt;
    }
    if (!spec.name.isEmpty())
        layer.name = spec.name;
    layer.frame.moveTopLeft(QPointF(spec.x, spec.y));
    return layer;
}

} // namespace

std::optional<QSizeF> Page::addedSize(const AddSpec& spec)
{
    const std::optional<Layer> layer = newLayer(spec);
    return layer ? std::optional<QSizeF>(layer->frame.size()) : std::nullopt;
}

std::optional<QString> Page::add(const AddSpec& spec)
{
    if (!std::isfinite(spec.x) || !std::isfinite(spec.y))
        return std::nullopt;
    std::optional<Layer> layer = newLayer(spec);
    if (!layer)
        return std::nullopt;
    const QString id = layer->id;
    const bool board = layer->isArtboard;
    layers.append(std::move(*layer));
    if (!board)
        adoptIntoArtboard(id);
    return id;
}

bool Page::adoptIntoArtboard(const QString& id)
{
    const Layer* layer = find(id);
    if (!layer || layer->isArtboard || !ancestors(id).isEmpty())
        return false;
    const QPointF centre = layer->frame.center();
    const std::optional<QString> board = artboard(centre);
    if (!board || *board == id)
        return false;
    return reparent({id}, *board, children(*board).size());
}

QSet<QString> Page::marqueeHits(const QRectF& rect) const
{
    // The candidates are found in one walk; their shown bounds, which resolve each
    // outline, are measured after, on the thread pool for a large page. Each names the
    // board it lies on (or none) rather than holding a map of its own: a list of tens of
    // thousands of maps was megabytes to lay out.
    struct Candidate {
        const Layer* layer;
        int board;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(size_t(layers.size()));
    std::vector<QTransform> boards;
    for (const Layer& layer : layers) {
        if (!layer.visible)
            continue;
        if (layer.isArtboard && layer.kind.isGroup()) {
            if (layer.locked)
                continue;
            boards.push_back(Compose::transform(layer));
            for (const Layer& child : layer.children()) {
                if (child.visible && !child.locked)
                    candidates.push_back({&child, int(boards.size()) - 1});
            }
        } else if (!layer.locked) {
            candidates.push_back({&layer, -1});
        }
    }
    std::vector<char> met(candidates.size(), 0);
    const auto test = [&](int i) {
        const Candidate& candidate = candidates[size_t(i)];
        const QTransform base = candidate.board < 0 ? QTransform() : boards[size_t(candidate.board)];
        met[size_t(i)] = meets(Compose::visibleBounds(*candidate.layer, base), rect);
    };
    if (qsizetype(candidates.size()) >= parallelBounds) {
        parallelFor(int(candidates.size()), test);
    } else {
        for (int i = 0; i < int(candidates.size()); ++i)
            test(i);
    }
    QSet<QString> hits;
    hits.reserve(qsizetype(std::count(met.begin(), met.end(), char(1))));
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (met[i])
            hits.insert(candidates[i].layer->id);
    }
    return hits;
}

QRectF Page::contentBounds() const
{
    // Top-level layers sit in page space. Each resolves its outline for its bounds: on a
    // large page they are worked out on the thread pool and joined in order.
    QList<const Layer*> shown;
    for (const Layer& layer : layers) {
        if (layer.visible)
            shown.append(&layer);
    }
    std::vector<QRectF> bounds(static_cast<size_t>(shown.size()));
    const auto boundsOf = [&](int i) { bounds[size_t(i)] = PageSpace::shownBounds(*shown[i], QTransform()); };
    if (shown.size() >= parallelBounds) {
        parallelFor(int(shown.size()), boundsOf);
    } else {
        for (int i = 0; i < shown.size(); ++i)
            boundsOf(i);
    }
    std::optional<QRectF> box;
    for (const QRectF& r : bounds)
        unite(box, r);
    return box.value_or(QRectF());
}

namespace {

// Whether a layer inside `layer` (not itself) has one of the ids.
bool holdsAny(const Layer& layer, const QSet<QString>& ids)
{
    if (ids.isEmpty() || !layer.kind.hasChildren())
        return false;
    for (const Layer& child : layer.children()) {
        if (ids.contains(child.id) || holdsAny(child, ids))
            return true;
    }
    return false;
}

} // namespace

QList<QRectF> Page::snapTargets(const QSet<QString>& excluding) const
{
    // One walk of the page finds what is left out: the moved layers (and all inside them)
    // and the groups that hold one. The bounds of the rest are measured after, in place,
    // on the thread pool for a large page.
    QList<QRectF> targets;
    struct Measured {
        const Layer* layer;
        QTransform base;
        qsizetype at; // its place in `targets`
    };
    std::vector<Measured> measured;
    const auto measure = [&](const Layer& layer, const QTransform& base) {
        measured.push_back({&layer, base, targets.size()});
        targets.append(QRectF());
    };
    for (const Layer& layer : layers) {
        if (!layer.visible || excluding.contains(layer.id))
            continue;
        if (layer.isArtboard) {
            const QTransform board = Compose::transform(layer);
            targets.append(board.mapRect(QRectF(0, 0, layer.frame.width(), layer.frame.height())));
            for (const Layer& child : layer.children()) {
                if (child.visible && !excluding.contains(child.id) && !holdsAny(child, excluding))
                    measure(child, board);
            }
        } else if (!holdsAny(layer, excluding)) {
            measure(layer, QTransform());
        }
    }
    QRectF* out = targets.data();
    const auto boundsOf = [&](int i) {
        const Measured& m = measured[size_t(i)];
        out[m.at] = Compose::visibleBounds(*m.layer, m.base);
    };
    if (qsizetype(measured.size()) >= parallelBounds) {
        parallelFor(int(measured.size()), boundsOf);
    } else {
        for (int i = 0; i < int(measured.size()); ++i)
            boundsOf(i);
    }
    return targets;
}

std::optional<Page::Isolated> Page::isolate(const QString& id) const
{
    const Layer* layer = find(id);
    const std::optional<QPointF> origin = absoluteOrigin(id);
    if (!layer || !origin || !layer->visible)
        return std::nullopt;
    Layer copy = *layer;
    copy.frame.moveTopLeft(*origin);
    Isolated isolated;
    isolated.page = Page(layer->name);
    isolated.page.layers.append(copy);
    // A board is exported as its board; any other layer with all it paints, so a border
    // on its edge and its shadows are not cut off.
    QRectF bounds = Compose::transform(copy).mapRect(QRectF(0, 0, copy.frame.width(), copy.frame.height()));
    if (!copy.isArtboard) {
        bounds = Compose::visibleBounds(copy);
        const QRectF drawn = Renderer::drawnBounds(isolated.page, true);
        if (drawn.isValid())
            bounds = bounds.united(drawn);
    }
    if (!(bounds.width() > 0) && !(bounds.height() > 0))
        return std::nullopt;
    isolated.bounds = bounds;
    for (const QString& above : ancestors(id)) {
        const Layer* a = find(above);
        if (a && (a->rotation != 0 || a->skewX != 0 || a->skewY != 0 || a->flippedHorizontally
                  || a->flippedVertically))
            isolated.rotatedAncestor = true;
    }
    return isolated;
}

QRectF Page::nextBoardSlot(const QSizeF& size, double gap) const
{
    std::optional<QRectF> boards;
    for (const Layer& layer : layers) {
        if (layer.isArtboard)
            unite(boards, PageSpace::shownBounds(*this, layer.id));
    }
    const QRectF content = boards.value_or(contentBounds());
    if (!boards && content.isNull())
        return QRectF(QPointF(0, 0), size);
    return QRectF(QPointF(content.right() + gap, content.top()), size);
}

QRectF Page::freeSlot(const QSizeF& size, const QRectF& rect, double gap, int columns) const
{
    QList<QRectF> taken;
    for (const Layer& layer : layers)
        taken.append(PageSpace::shownBounds(*this, layer.id));
    const int perRow = std::max(columns, 1);
    const double rowStep = std::max(size.height(), rect.height()) + gap;
    constexpr int maximumRows = 200;
    QRectF candidate;
    for (int row = 0; row < maximumRows; ++row) {
        for (int column = 0; column < perRow; ++column) {
            candidate = QRectF(QPointF(rect.right() + gap + column * (size.width() + gap), rect.top() + row * rowStep),
                               size);
            if (std::none_of(taken.begin(), taken.end(), [&](const QRectF& t) { return overlaps(t, candidate); }))
                return candidate;
        }
    }
    return candidate;
}
