#include "core/formats/svg/SvgPlacement.h"

#include <QtMath>

#include <cmath>

namespace svg {

namespace {

constexpr double maximumSkew = 85;

// A 2 × 2 linear part written as Qt writes it: (x, y) maps to
// (m11 x + m21 y, m12 x + m22 y).
struct Linear {
    double m11, m12, m21, m22;
};

// The layer's own terms for a linear part with a positive determinant: the
// box scales by (sx, sy), then skews, then turns clockwise by `turn` degrees.
struct Parts {
    double sx = 1, sy = 1;
    double skewX = 0, skewY = 0;
    double turn = 0;
};

// Scale the sides apart, then skew along x only, then turn.
Parts stretched(const Linear& m)
{
    Parts p;
    const double angle = std::atan2(m.m12, m.m11);
    const double c = std::cos(angle), s = std::sin(angle);
    p.sx = std::hypot(m.m11, m.m12);
    p.sy = -m.m21 * s + m.m22 * c;
    p.skewX = qRadiansToDegrees(std::atan2(m.m21 * c + m.m22 * s, p.sy));
    p.turn = qRadiansToDegrees(angle);
    return p;
}

// One scale for both sides, then skews along x and y, then turn; none when the
// transform stretches in a way skews cannot say.
std::optional<Parts> even(const Linear& m)
{
    const double size = std::max({std::abs(m.m11), std::abs(m.m12), std::abs(m.m21), std::abs(m.m22)});
    const double along = m.m22 - m.m11, across = m.m12 + m.m21;
    // A turn and an even scale alone leave both near zero; the turn is then the x axis's.
    const double angle = std::abs(along) + std::abs(across) <= 1e-9 * size ? std::atan2(m.m12, m.m11)
                                                                           : std::atan2(along, across);
    double c = std::cos(angle), s = std::sin(angle);
    double scale = m.m11 * c + m.m12 * s;
    double turn = angle;
    if (scale < 0) {
        c = -c, s = -s, scale = -scale;
        turn += M_PI;
    }
    if (!(scale > 1e-6 * size))
        return std::nullopt;
    Parts p;
    p.sx = p.sy = scale;
    p.skewX = qRadiansToDegrees(std::atan((m.m21 * c + m.m22 * s) / scale));
    p.skewY = qRadiansToDegrees(std::atan((-m.m11 * s + m.m12 * c) / scale));
    p.turn = qRadiansToDegrees(turn);
    return p;
}

bool holdable(const Parts& p) { return std::abs(p.skewX) <= maximumSkew && std::abs(p.skewY) <= maximumSkew; }

} // namespace

bool placeBox(Layer& layer, const QRectF& userRect, const QTransform& ctm, BoxScale scale)
{
    Linear m{ctm.m11(), ctm.m12(), ctm.m21(), ctm.m22()};
    // The model flips first: a mirror is a horizontal flip, which negates the x axis.
    const bool mirrored = ctm.determinant() < 0;
    if (mirrored)
        m.m11 = -m.m11, m.m12 = -m.m12;
    bool exact = true;
    Parts parts;
    // One scale with skews where it says the transform (what our own files write), else
    // the sides scaled apart.
    const std::optional<Parts> evenParts = even(m);
    if (evenParts && holdable(*evenParts)) {
        parts = *evenParts;
    } else {
        parts = stretched(m);
        exact = scale == BoxScale::Stretch || std::abs(parts.sx - parts.sy) <= 1e-6 * std::max(parts.sx, parts.sy);
    }
    if (!holdable(parts)) {
        exact = false;
        parts.skewX = std::clamp(parts.skewX, -maximumSkew, maximumSkew);
        parts.skewY = std::clamp(parts.skewY, -maximumSkew, maximumSkew);
    }
    const QPointF centre = ctm.map(userRect.center());
    const QSizeF size(userRect.width() * parts.sx, userRect.height() * parts.sy);
    layer.frame = QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
    layer.flippedHorizontally = mirrored;
    const auto clean = [](double degrees) { return std::abs(degrees) < 1e-9 ? 0.0 : degrees; };
    layer.skewX = clean(parts.skewX);
    layer.skewY = clean(parts.skewY);
    // The model turns counter-clockwise on screen for positive angles; SVG clockwise.
    double turn = std::remainder(parts.turn, 360.0);
    layer.rotation = clean(-turn);
    return exact;
}

} // namespace svg
