#include "core/geometry/Compose.h"
#include "core/render/Parallel.h"
#include "core/render/text/TextOutline.h"

#include <algorithm>

#include <cmath>

namespace {

struct Context {
    QTransform base;            // parent space to page space
    std::optional<QPainterPath> clip; // page space
    double opacity = 1;
    bool live = false;          // an ancestor is already adjusted
};

// From this many layers in one list, it is flattened in runs on the thread pool.
constexpr int parallelLayers = 2048;

bool holdsMask(const LayerList& layers)
{
    return std::any_of(layers.begin(), layers.end(), [](const Layer& layer) { return layer.isMask; });
}

class Flattener {
public:
    Flattener(const QSet<QString>& adjusting, const QTransform& live, qsizetype expected)
        : m_adjusting(adjusting), m_live(live)
    {
        m_out.reserve(expected);
    }

    // Drawables an earlier flattening made for the same list, by top-level layer: a
    // layer's outline is taken from them when what it is made from is shared (a move).
    void reuseFrom(const Compose::Flattened* before) { m_before = before; }

    // The layers [begin, end) of the list (to its end when `end` is negative); `starts`,
    // when given, gets where each of those layers' drawables begin.
    void layers(const LayerList& list, const Context& context, int begin = 0, int end = -1,
                std::vector<int>* starts = nullptr)
    {
        if (m_depth > 0 && begin == 0 && end < 0 && list.size() >= parallelLayers && !holdsMask(list)) {
            inRuns(list, context);
            return;
        }
        std::optional<QPainterPath> mask;
        const bool top = m_depth++ == 0;
        for (int i = begin; i < (end < 0 ? list.size() : end); ++i) {
            if (starts)
                starts->push_back(int(m_out.size()));
            const Layer& layer = list.at(i);
            if (!layer.visible)
                continue;
            m_top = top ? i : m_top;
            Context own = context;
            if (mask && !layer.ignoresMask && !layer.isMask)
                own.clip = mask;
            const QTransform toPage = this->layer(list.shared(i), own);
            if (layer.isMask) {
                const QPainterPath shape = toPage.map(Compose::outline(layer));
                mask = context.clip ? context.clip->intersected(shape) : shape;
            }
        }
        --m_depth;
    }

    QList<Drawable> take() { return std::move(m_out); }
    qsizetype made() const { return m_out.size(); }

private:
    // A long list inside a group (a group made of a whole page), holding no mask: its
    // layers' drawables depend on nothing but the layer and `context`, so runs of them are
    // flattened on the thread pool and joined in order.
    void inRuns(const LayerList& list, const Context& context)
    {
        const int count = list.size();
        const int runs = std::min(64, count / 256);
        std::vector<QList<Drawable>> parts(static_cast<size_t>(runs));
        parallelFor(runs, [&](int r) {
            const int begin = int(qint64(count) * r / runs);
            const int end = int(qint64(count) * (r + 1) / runs);
            Flattener run(m_adjusting, m_live, end - begin);
            run.m_before = m_before;
            run.m_depth = m_depth;
            run.m_top = m_top;
            run.layers(list, context, begin, end);
            parts[size_t(r)] = run.take();
        });
        for (QList<Drawable>& part : parts)
            m_out.append(std::move(part));
    }

    // Emits the layer's drawables; returns its layer-to-page transform.
    QTransform layer(const std::shared_ptr<const Layer>& shared, Context context)
    {
        const Layer& layer = *shared;
        QTransform toPage = Compose::transform(layer) * context.base;
        if (!context.live && !m_adjusting.isEmpty() && m_adjusting.contains(layer.id)) {
            toPage *= m_live;
            context.live = true;
        }
        const double opacity = std::isfinite(layer.opacity) ? std::clamp(layer.opacity, 0.0, 1.0) : 1.0;
        if (layer.kind.isGroup() && opacity > 0 && opacity < 1) {
            // Composited as one piece when it shows more than one drawable.
            const qsizetype first = m_out.size();
            group(shared, toPage, context);
            const qsizetype count = m_out.size() - first;
            for (qsizetype i = first; i < m_out.size(); ++i) {
                if (count == 1)
                    m_out[i].opacity *= opacity;
                else
                    m_out[i].groups.prepend({layer.id, opacity});
            }
            return toPage;
        }
        context.opacity *= opacity;
        if (layer.kind.isGroup()) {
            group(shared, toPage, context);
            return toPage;
        }

        switch (layer.kind.type) {
        case LayerKind::Type::Path:
        case LayerKind::Type::ShapeGroup: shape(shared, toPage, context); break;
        case LayerKind::Type::Text: text(shared, toPage, context); break;
        case LayerKind::Type::Image: picture(shared, toPage, context); break;
        case LayerKind::Type::Group: break;
        }
        return toPage;
    }

    // A group's drawables: an artboard's background, then its children.
    void group(const std::shared_ptr<const Layer>& shared, const QTransform& toPage, Context context)
    {
        const Layer& layer = *shared;
        if (layer.isArtboard) {
            Drawable board = make(shared, toPage, context, Drawable::Role::Artboard);
            board.skip = true;
            board.bounds = toPage.mapRect(board.layerBox);
            m_out.append(std::move(board));
            if (layer.clipsContent) {
                QPainterPath frame;
                frame.addPolygon(toPage.map(QPolygonF(QRectF(0, 0, layer.frame.width(), layer.frame.height()))));
                frame.closeSubpath();
                context.clip = context.clip ? context.clip->intersected(frame) : frame;
            }
        }
        context.base = toPage;
        layers(layer.children(), context);
    }

    Drawable make(const std::shared_ptr<const Layer>& shared, const QTransform& toPage, const Context& context,
                  Drawable::Role role)
    {
        const Layer& layer = *shared;
        Drawable d;
        d.role = role;
        d.setLayer(shared);
        d.transform = toPage;
        d.layerBox = QRectF(0, 0, layer.frame.width(), layer.frame.height());
        d.clip = context.clip;
        d.opacity = context.opacity;
        return d;
    }

    void shape(const std::shared_ptr<const Layer>& shared, const QTransform& toPage, const Context& context)
    {
        const Layer& layer = *shared;
        Drawable d = make(shared, toPage, context, Drawable::Role::Shape);
        d.path = earlierOutline(layer);
        if (!d.path)
            d.path = Compose::resolvedPath(layer);
        // Moved and scaled along the axes, the outline's box is the mapped box of the path
        // (which the renderer asks for anyway); turned or skewed it is measured.
        const QRectF box = !d.path                               ? QRectF()
            : toPage.type() <= QTransform::TxScale ? toPage.mapRect(d.path->boundingRect())
                                                   : d.outline()->boundingRect();
        d.bounds = grown(box, layer);
        finish(std::move(d));
    }

    void text(const std::shared_ptr<const Layer>& shared, const QTransform& toPage, const Context& context)
    {
        const Layer& layer = *shared;
        Drawable d = make(shared, toPage, context, Drawable::Role::Text);
        d.textLayout = TextOutline::cached(layer.kind.text, layer.frame.width(), layer.frame.size());
        const QRectF ink = d.textLayout->ink;
        d.bounds = grown(toPage.mapRect(ink.united(d.layerBox)), layer);
        finish(std::move(d));
    }

    void picture(const std::shared_ptr<const Layer>& shared, const QTransform& toPage, const Context& context)
    {
        const Layer& layer = *shared;
        Drawable d = make(shared, toPage, context, Drawable::Role::Picture);
        d.pictureKey = layer.kind.imageKey;
        QPolygonF shape(d.layerBox);
        if (layer.distortion.size() == 4) {
            shape = QPolygonF();
            for (const QPointF& unit : layer.distortion)
                shape << QPointF(unit.x() * d.layerBox.width(), unit.y() * d.layerBox.height());
            d.distortion = shape;
        }
        d.bounds = grown(toPage.map(shape).boundingRect(), layer);
        finish(std::move(d));
    }

    // Room for borders and shadows around a shape's box.
    static QRectF grown(const QRectF& box, const Layer& layer)
    {
        double border = 0;
        for (const Border& b : layer.borders) {
            if (b.position != BorderPosition::Inside && std::isfinite(b.thickness))
                border = std::max(border, b.position == BorderPosition::Outside ? b.thickness : b.thickness / 2);
        }
        // Mitred joins can reach further than half the stroke.
        QRectF result = box.adjusted(-border * 2, -border * 2, border * 2, border * 2);
        for (const Shadow& s : layer.shadows) {
            const double reach = border * 2 + std::max(0.0, finiteOr(s.blur) * 2 + finiteOr(s.spread));
            QRectF cast = box.translated(finiteOr(s.offsetX), finiteOr(s.offsetY));
            result = result.united(cast.adjusted(-reach, -reach, reach, reach));
        }
        return result;
    }

    static double finiteOr(double v) { return std::isfinite(v) ? v : 0.0; }

    // The outline the earlier flattening made for this top-level plain path, when the
    // layer it came from has the same points (shared, not compared), closing, rule and
    // corners: its outline in layer space is the same whatever the frame.
    std::optional<QPainterPath> earlierOutline(const Layer& layer) const
    {
        if (!m_before || m_depth != 1 || m_top < 0 || !layer.kind.isPath()
            || size_t(m_top) + 1 >= m_before->starts.size())
            return std::nullopt;
        const int from = m_before->starts[size_t(m_top)];
        if (m_before->starts[size_t(m_top) + 1] - from != 1)
            return std::nullopt;
        const Drawable& was = m_before->drawables.at(from);
        if (was.role != Drawable::Role::Shape || !was.path)
            return std::nullopt;
        const Layer& old = was.layer();
        if (&old == &layer)
            return was.path;
        if (old.id != layer.id || !old.kind.isPath() || !old.kind.path.points.isSharedWith(layer.kind.path.points)
            || old.kind.path.closed != layer.kind.path.closed || old.kind.windingRule != layer.kind.windingRule
            || old.cornerRadius != layer.cornerRadius || old.cornerStyle != layer.cornerStyle
            || old.pointRadii != layer.pointRadii)
            return std::nullopt;
        return was.path;
    }

    void finish(Drawable d)
    {
        if (d.clip)
            d.bounds = d.bounds.intersected(d.clip->boundingRect());
        m_out.append(std::move(d));
    }

    const QSet<QString>& m_adjusting;
    QTransform m_live;
    QList<Drawable> m_out;
    const Compose::Flattened* m_before = nullptr;
    int m_depth = 0; // lists entered: 1 in the top-level list
    int m_top = -1;  // the top-level layer being flattened
};

// An upper bound of the drawables a list makes, so the result is allocated once.
qsizetype countLayers(const LayerList& layers)
{
    qsizetype count = 0;
    for (const Layer& layer : layers)
        count += 1 + (layer.kind.hasChildren() ? countLayers(layer.children()) : 0);
    return count;
}

// Flattens `layers` in runs on the thread pool when the list is long, joined in
// order; `starts` (when given) gets where each layer's drawables begin, then the end.
QList<Drawable> flattenList(const LayerList& layers, const QTransform& base, const QSet<QString>& adjusting,
                            const QTransform& live, bool masked, std::vector<int>* starts,
                            const Compose::Flattened* before = nullptr, QList<Drawable>* recycle = nullptr)
{
    Context context;
    context.base = base;
    const int count = layers.size();
    if (starts)
        starts->reserve(size_t(count) + 1);
    if (count < parallelLayers || masked) {
        Flattener flattener(adjusting, live, countLayers(layers));
        flattener.reuseFrom(before);
        flattener.layers(layers, context, 0, -1, starts);
        if (starts)
            starts->push_back(int(flattener.made()));
        return flattener.take();
    }
    const int runs = std::min(64, count / 256);
    std::vector<QList<Drawable>> parts(static_cast<size_t>(runs));
    std::vector<std::vector<int>> partStarts(static_cast<size_t>(runs));
    parallelFor(runs, [&](int r) {
        const int begin = int(qint64(count) * r / runs);
        const int end = int(qint64(count) * (r + 1) / runs);
        Flattener flattener(adjusting, live, end - begin);
        flattener.reuseFrom(before);
        flattener.layers(layers, context, begin, end, starts ? &partStarts[size_t(r)] : nullptr);
        parts[size_t(r)] = flattener.take();
    });
    qsizetype total = 0;
    for (const QList<Drawable>& part : parts)
        total += part.size();
    QList<Drawable> out;
    // The list before, held by no one else, lends its memory: tens of megabytes that
    // would otherwise be faulted in afresh on every edit of a large page.
    if (recycle && recycle->isDetached() && recycle->capacity() >= total) {
        out = std::move(*recycle);
        out.clear();
    }
    out.reserve(total);
    for (size_t r = 0; r < parts.size(); ++r) {
        if (starts) {
            for (int start : partStarts[r])
                starts->push_back(int(out.size()) + start);
        }
        out.append(std::move(parts[r]));
    }
    if (starts)
        starts->push_back(int(out.size()));
    return out;
}

} // namespace

namespace Compose {

QList<Drawable> flatten(const LayerList& layers, const QTransform& base, const QSet<QString>& adjusting,
                        const QTransform& live)
{
    // A long list is flattened in runs on the thread pool, joined in order: the same
    // drawables, a large page's in a fraction of the time. A mask clips the layers above
    // it, so a list that holds one is flattened in one run.
    const bool masked = layers.size() >= parallelLayers && holdsMask(layers);
    return flattenList(layers, base, adjusting, live, masked, nullptr);
}

namespace {

// As flattenTracked(layers); the outlines of layers that only moved since `before` (when
// given, of a list as long) are taken from it.
Flattened flattenAgain(const LayerList& layers, Flattened* before)
{
    Flattened out;
    out.masked = holdsMask(layers);
    const QSet<QString> adjusting;
    const bool aligned = before && before->layers.size() == layers.size()
        && before->starts.size() == size_t(layers.size()) + 1;
    out.drawables = flattenList(layers, QTransform(), adjusting, QTransform(), out.masked, &out.starts,
                                aligned ? before : nullptr, before ? &before->drawables : nullptr);
    out.layers = layers;
    if (!out.drawables.isEmpty())
        out.fresh.push_back({0, int(out.drawables.size())});
    return out;
}

} // namespace

Flattened flattenTracked(const LayerList& layers)
{
    return flattenAgain(layers, nullptr);
}

qsizetype countUpTo(const LayerList& layers, qsizetype enough)
{
    qsizetype count = 0;
    for (const Layer& layer : layers) {
        if (count >= enough)
            break;
        ++count;
        if (layer.kind.hasChildren())
            count += countUpTo(layer.children(), enough - count);
    }
    return count;
}

namespace {

// Whether reflatten flattens `layers` whole rather than from `before`, by the list alone.
bool flattensWhole(const Flattened& before, const LayerList& layers)
{
    // A mask clips every layer above it: its list is flattened whole. So is a list whose
    // layers came or went, or that changed mostly, which the pool flattens faster whole.
    const int count = layers.size();
    return before.masked || count != before.layers.size() || before.starts.size() != size_t(count) + 1;
}

} // namespace

qsizetype reflattenWork(const Flattened& before, const LayerList& layers, qsizetype enough)
{
    // Flattened whole, the drawables from before are let go, as many as made.
    if (flattensWhole(before, layers))
        return std::max(countUpTo(layers, enough), std::min(before.drawables.size(), enough));
    const int count = layers.size();
    // A changed layer is flattened again with what it holds now.
    qsizetype work = 0;
    qsizetype changed = 0;
    for (int i = 0; i < count && work < enough; ++i) {
        if (layers.sharesLayerWith(i, before.layers, i))
            continue;
        if (layers.at(i).isMask)
            return countUpTo(layers, enough);
        ++changed;
        work += countUpTo(layers.at(i).children(), enough) + 1;
    }
    if (changed * 2 > count)
        return countUpTo(layers, enough);
    return std::min(work, enough);
}

Flattened reflatten(Flattened before, const LayerList& layers)
{
    if (std::optional<Flattened> carried = moved(before, layers))
        return std::move(*carried);
    const int count = layers.size();
    if (flattensWhole(before, layers))
        return flattenAgain(layers, &before);
    std::vector<int> changed;
    for (int i = 0; i < count; ++i) {
        if (!layers.sharesLayerWith(i, before.layers, i)) {
            if (layers.at(i).isMask)
                return flattenAgain(layers, &before);
            changed.push_back(i);
        }
    }
    if (changed.size() * 2 > size_t(count))
        return flattenAgain(layers, &before);
    Flattened out;
    out.layers = layers;
    if (changed.empty()) {
        out.drawables = before.drawables;
        out.starts = before.starts;
        return out;
    }
    // Each changed layer on its own: with no mask in the list, a top-level layer's
    // drawables depend on nothing but the layer.
    std::vector<QList<Drawable>> made(changed.size());
    const QSet<QString> adjusting;
    const auto makeOne = [&](int k) {
        Flattener flattener(adjusting, QTransform(), 1);
        flattener.reuseFrom(&before);
        flattener.layers(layers, Context(), changed[size_t(k)], changed[size_t(k)] + 1);
        made[size_t(k)] = flattener.take();
    };
    if (changed.size() >= 256)
        parallelFor(int(changed.size()), makeOne);
    else
        for (int k = 0; k < int(changed.size()); ++k)
            makeOne(k);
    // Each changed layer as many drawables as before: they are put in place in a list no
    // one else holds. A list still held elsewhere (a drawing under way) is not copied
    // whole first: the new one takes the kept drawables and the made ones in one pass.
    bool sameCounts = before.drawables.isDetached();
    for (size_t k = 0; k < changed.size() && sameCounts; ++k) {
        const int i = changed[k];
        sameCounts = made[k].size() == before.starts[size_t(i) + 1] - before.starts[size_t(i)];
    }
    if (sameCounts) {
        out.drawables = std::move(before.drawables);
        out.starts = std::move(before.starts);
        for (size_t k = 0; k < changed.size(); ++k) {
            const int at = out.starts[size_t(changed[k])];
            for (qsizetype j = 0; j < made[k].size(); ++j)
                out.drawables[at + j] = std::move(made[k][j]);
            out.markFresh(at, at + int(made[k].size()));
        }
        return out;
    }
    qsizetype total = before.drawables.size();
    for (size_t k = 0; k < changed.size(); ++k) {
        const int i = changed[k];
        total += made[k].size() - (before.starts[size_t(i) + 1] - before.starts[size_t(i)]);
    }
    out.drawables.reserve(total);
    out.starts.reserve(size_t(count) + 1);
    int next = 0; // the first layer not copied over yet
    const auto keep = [&](int upTo) {
        // The unchanged layers [next, upTo): their drawables as they were.
        const int from = before.starts[size_t(next)];
        const int shift = int(out.drawables.size()) - from;
        for (int i = next; i < upTo; ++i)
            out.starts.push_back(before.starts[size_t(i)] + shift);
        for (int j = from; j < before.starts[size_t(upTo)]; ++j)
            out.drawables.append(before.drawables.at(j));
    };
    for (size_t k = 0; k < changed.size(); ++k) {
        const int i = changed[k];
        keep(i);
        out.starts.push_back(int(out.drawables.size()));
        if (!made[k].isEmpty()) {
            const int at = int(out.drawables.size());
            out.drawables.append(std::move(made[k]));
            out.markFresh(at, int(out.drawables.size()));
        }
        next = i + 1;
    }
    keep(count);
    out.starts.push_back(int(out.drawables.size()));
    return out;
}

} // namespace Compose
