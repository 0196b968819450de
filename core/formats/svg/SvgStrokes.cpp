#include "core/formats/svg/SvgContext.h"

#include <QPainterPathStroker>

#include <cmath>

namespace svg {

namespace {

// Beyond this many dash periods along a path the dashes are too fine to see, and
// outlining each would cost without bound.
constexpr double maxDashes = 20000;

} // namespace

QList<double> borderDashes(const Style& style, double scale)
{
    const std::vector<double>& dashes = style.dashArray;
    double period = 0;
    for (double dash : dashes)
        period += dash;
    if (dashes.size() < 2 || !(period > 0) || !std::isfinite(period))
        return {};
    // Each dash as a piece of one period, in path lengths from the path's start.
    const double extend = style.lineCap == Qt::SquareCap ? style.strokeWidth / 2 : 0;
    std::vector<std::pair<double, double>> pieces;
    double at = 0;
    for (size_t i = 0; i + 1 < dashes.size(); i += 2) {
        double start = at - extend - style.dashOffset;
        double end = at + dashes[i] + extend - style.dashOffset;
        at += dashes[i] + dashes[i + 1];
        if (end - start >= period)
            return {};
        const double shift = std::floor(start / period) * period;
        start -= shift;
        end -= shift;
        if (end > period) {
            pieces.emplace_back(start, period);
            pieces.emplace_back(0, end - period);
        } else {
            pieces.emplace_back(start, end);
        }
    }
    std::sort(pieces.begin(), pieces.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& piece : pieces) {
        if (!merged.empty() && piece.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, piece.second);
        else
            merged.push_back(piece);
    }
    if (merged.size() == 1 && merged.front().first <= 0 && merged.front().second >= period)
        return {};
    // Alternating dash and gap lengths from the path's start: a zero dash first when the
    // path starts in a gap.
    QList<double> out;
    double position = 0;
    for (const auto& [start, end] : merged) {
        if (!out.isEmpty())
            out.append((start - position) * scale);
        else if (start > 0)
            out << 0 << start * scale;
        out.append((end - start) * scale);
        position = end;
    }
    out.append((period - position) * scale);
    return out;
}

bool isEven(const QTransform& ctm)
{
    const double sx = std::hypot(ctm.m11(), ctm.m12());
    const double sy = std::hypot(ctm.m21(), ctm.m22());
    const double dot = ctm.m11() * ctm.m21() + ctm.m12() * ctm.m22();
    const double largest = std::max(sx, sy);
    return std::abs(sx - sy) <= 1e-6 * largest && std::abs(dot) <= 1e-6 * largest * largest;
}

std::optional<Layer> strokeOutline(Context& context, const State& state, const QPainterPath& userPath,
                                   const QRectF& bbox)
{
    const Style& style = state.style;
    if (!(style.strokeWidth > 0) || userPath.isEmpty())
        return std::nullopt;
    QPainterPathStroker stroker;
    stroker.setWidth(style.strokeWidth);
    stroker.setCapStyle(style.lineCap);
    stroker.setJoinStyle(style.lineJoin);
    // A miter is cut where its tip reaches past the limit times the width from the inner
    // corner; the stroker measures from the outer edge's end, in widths.
    stroker.setMiterLimit(std::sqrt(std::max(style.miterLimit * style.miterLimit - 1, 0.0)) / 2);
    double total = 0;
    for (double dash : style.dashArray)
        total += dash;
    if (total > 0 && userPath.length() / total > maxDashes) {
        context.note(QStringLiteral("Dashes too fine to draw were drawn as solid strokes"));
        total = 0;
    }
    if (total > 0) {
        QList<qreal> pattern;
        for (int round = 0; round < (style.dashArray.size() % 2 ? 2 : 1); ++round)
            for (double dash : style.dashArray)
                pattern.append(dash / style.strokeWidth);
        stroker.setDashPattern(pattern);
        stroker.setDashOffset(style.dashOffset / style.strokeWidth);
    }
    const QPainterPath outline = state.ctm.map(stroker.createStroke(userPath));
    if (size_t(outline.elementCount()) > context.segmentsLeft()) {
        context.spendSegments(size_t(outline.elementCount()));
        return std::nullopt;
    }
    context.spendSegments(size_t(outline.elementCount()));
    std::optional<Layer> layer = pathLayer(outline, WindingRule::NonZero, true);
    if (!layer)
        return std::nullopt;
    std::optional<Fill> paint = strokeAsFill(context, state, bbox, layer->frame);
    if (!paint)
        return std::nullopt;
    layer->fills.append(*paint);
    return layer;
}

} // namespace svg
