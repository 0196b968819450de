#include "inspector/MultiContent.h"

#include "core/render/Parallel.h"

#include <algorithm>
#include <vector>

// What the several-layers view shows: every value is the first selected layer's when
// each other layer agrees with it, so runs of the selection are looked at apart (on the
// pool for thousands) and their answers joined.

namespace {

// From this many selected ids the page is searched and its layers compared on the pool,
// a run of top-level layers at a time.
constexpr qsizetype gatheredFrom = 2000;
constexpr int gatherRun = 512;

const Color* solidFill(const Layer& layer)
{
    return !layer.fills.isEmpty() && layer.fills.first().paint.isSolid() ? &layer.fills.first().paint.color : nullptr;
}

const Color* firstBorder(const Layer& layer) { return layer.borders.isEmpty() ? nullptr : &layer.borders.first().color; }

double borderWidth(const Layer& layer) { return layer.borders.isEmpty() ? 0 : layer.borders.first().thickness; }

// The selection's first layer, as the others are compared with it.
struct First {
    const Layer* layer = nullptr;
    const Color* fill = nullptr;
    const Color* border = nullptr;
    QString fillKey, borderKey; // made once, for colours unlike the first's

    explicit First(const Layer* first) : layer(first)
    {
        fill = solidFill(*first);
        border = firstBorder(*first);
        if (fill)
            fillKey = MultiContent::agreementKey(*fill);
        if (border)
            borderKey = MultiContent::agreementKey(*border);
    }
};

// Whether every layer of a run agrees with the first, value by value (colours as keys:
// colours that print alike agree). The first layer itself only counts for the groups.
struct Agreeing {
    bool x = true, y = true, w = true, h = true, opacity = true, angle = true, width = true;
    bool fillGroup = true, borderGroup = true, fill = true, border = true;

    static bool sameColor(const Color* color, const Color* first, const QString& firstKey)
    {
        if (!color || !first)
            return !color && !first;
        return *color == *first || MultiContent::agreementKey(*color) == firstKey;
    }

    void take(const Layer& layer, const First& first)
    {
        const Color* fillColor = solidFill(layer);
        const Color* borderColor = firstBorder(layer);
        fillGroup = fillGroup && fillColor;
        borderGroup = borderGroup && borderColor;
        if (&layer == first.layer)
            return;
        const Layer& one = *first.layer;
        x = x && layer.frame.x() == one.frame.x();
        y = y && layer.frame.y() == one.frame.y();
        w = w && layer.frame.width() == one.frame.width();
        h = h && layer.frame.height() == one.frame.height();
        opacity = opacity && layer.opacity * 100 == one.opacity * 100;
        angle = angle && layer.rotation == one.rotation;
        width = width && borderWidth(layer) == borderWidth(one);
        // Keys are made only while they can still change the answer.
        fill = fill && sameColor(fillColor, first.fill, first.fillKey);
        border = border && sameColor(borderColor, first.border, first.borderKey);
    }

    void join(const Agreeing& other)
    {
        x &= other.x, y &= other.y, w &= other.w, h &= other.h;
        opacity &= other.opacity, angle &= other.angle, width &= other.width;
        fillGroup &= other.fillGroup, borderGroup &= other.borderGroup;
        fill &= other.fill, border &= other.border;
    }

    MultiContent::Common common(const First& first) const
    {
        const Layer& one = *first.layer;
        const auto agreed = [](bool agrees, double value) { return agrees ? std::optional(value) : std::nullopt; };
        MultiContent::Common result;
        result.x = agreed(x, one.frame.x());
        result.y = agreed(y, one.frame.y());
        result.w = agreed(w, one.frame.width());
        result.h = agreed(h, one.frame.height());
        result.opacity = agreed(opacity, one.opacity * 100);
        result.angle = agreed(angle, one.rotation);
        result.borderWidth = agreed(width, borderWidth(one));
        result.fillGroup = fillGroup;
        result.borderGroup = borderGroup;
        if (first.fill)
            result.fillColor = *first.fill;
        if (first.border)
            result.borderColor = *first.border;
        result.fillAgrees = fill && first.fill;
        result.borderAgrees = border && first.border;
        return result;
    }
};

} // namespace

MultiContent::Common MultiContent::common(const QList<const Layer*>& layers)
{
    if (layers.isEmpty())
        return Common();
    const First first(layers.first());
    Agreeing agreeing;
    for (const Layer* layer : layers)
        agreeing.take(*layer, first);
    return agreeing.common(first);
}

MultiContent::Gathered MultiContent::gather(const LayerList& layers, const QSet<QString>& ids)
{
    Gathered gathered;
    if (ids.size() < gatheredFrom) {
        std::vector<const Layer*> found;
        found.reserve(size_t(ids.size()));
        MultiContent::collect(layers, ids, found);
        gathered.count = qsizetype(found.size());
        gathered.first = found.empty() ? nullptr : found.front();
        if (found.size() >= 2)
            gathered.common = common(QList<const Layer*>(found.begin(), found.end()));
        return gathered;
    }
    // Each run of top-level layers finds its selected layers (nested ones too) in page
    // order, then compares them with the first found in the earliest run.
    const int count = layers.size();
    const int runs = (count + gatherRun - 1) / gatherRun;
    std::vector<std::vector<const Layer*>> found(static_cast<size_t>(runs));
    parallelFor(runs, [&](int run) {
        const int to = std::min(count, (run + 1) * gatherRun);
        for (int i = run * gatherRun; i < to; ++i) {
            const Layer& layer = layers.at(i);
            if (ids.contains(layer.id))
                found[size_t(run)].push_back(&layer);
            if (layer.kind.hasChildren())
                MultiContent::collect(layer.kind.children, ids, found[size_t(run)]);
        }
    });
    for (const std::vector<const Layer*>& run : found) {
        gathered.count += qsizetype(run.size());
        if (!gathered.first && !run.empty())
            gathered.first = run.front();
    }
    if (gathered.count < 2)
        return gathered;
    const First first(gathered.first);
    std::vector<Agreeing> agreeing(static_cast<size_t>(runs));
    parallelFor(runs, [&](int run) {
        for (const Layer* layer : found[size_t(run)])
            agreeing[size_t(run)].take(*layer, first);
    });
    Agreeing all;
    for (const Agreeing& run : agreeing)
        all.join(run);
    gathered.common = all.common(first);
    return gathered;
}
