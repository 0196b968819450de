#include "core/formats/svg/SvgContext.h"

#include <QPainterPathStroker>

#include <cmath>

namespace svg {

namespace {

// Beyond this many dash periods along a path the dashes are too fine to see, and
// outlining each would cost without bound.
constexpr double maxDashes = 20000;

} // namespace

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
