/*
 * Builds the area a border paints as a filled outline: Qt's stroker draws a band, doubled in width
 * for inside and outside borders so the half kept is as thick as the border, then centred bands
 * are cleaned and one-sided bands are clipped to or cut by the shape through PathBoolean.
 */
#include "core/boolean/Outlines.h"

#include "core/boolean/PathBoolean.h"

#include <QPainterPathStroker>

#include <cmath>

namespace Outlines {
namespace {

// The stroker counts dash lengths in stroke widths; ours are page units. A
// pattern with an odd count repeats once, and one with unusable lengths
// draws solid.
QList<qreal> dashInWidths(const QList<double>& dash, double width)
{
    QList<qreal> pattern;
    double total = 0;
    for (double length : dash) {
        if (!std::isfinite(length) || length < 0)
            return {};
        // Example: a dash of {6, 3} on a band 3 wide becomes {2, 1}; dividing by the doubled width
        // keeps page lengths right for one-sided bands.
        pattern.append(length / width);
        total += length;
    }
    if (total <= 0)
        return {};
    // For example {4} becomes {4, 4}, so dashes and gaps alternate.
    if (pattern.size() % 2 == 1)
        pattern += pattern;
    return pattern;
}

} // namespace

QPainterPath border(const QPainterPath& shape, const Border& border, bool closed)
{
    const double thickness = border.thickness;
    if (!std::isfinite(thickness) || thickness <= 0 || thickness > 1e6 || shape.isEmpty())
        return {};
    const bool centred = !closed || border.position == BorderPosition::Center;
    const double width = centred ? thickness : 2 * thickness;
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(4);
    const QList<qreal> dash = dashInWidths(border.dash, width);
    if (!dash.isEmpty())
        stroker.setDashPattern(dash);
    QPainterPath band = stroker.createStroke(shape);
    // Winding fill so overlapping parts of the stroke stay covered instead of cancelling.
    band.setFillRule(Qt::WindingFill);
    if (centred)
        return PathBoolean::normalized(band);
    const BooleanOp op = border.position == BorderPosition::Inside ? BooleanOp::Intersect : BooleanOp::Subtract;
    // When nothing is left of the combination, the border gives an empty outline.
    return PathBoolean::combine(band, shape, op).valueOr(QPainterPath());
}

} // namespace Outlines
