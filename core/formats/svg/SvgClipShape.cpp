/*
 * Parses a CSS basic shape, namely circle(), ellipse(), inset(), polygon() or path(), with an
 * optional geometry-box keyword, into a path in the element's user space. basicShape chooses the
 * reference box, splits the text into a function name and its arguments, and hands them to a
 * Shape. Shape holds that box and the style needed to resolve lengths: percentages against a box
 * side and font-relative units against the style's font size. Any argument that cannot be read
 * makes the whole shape nothing, so no partial clip is applied.
 */
#include "core/formats/svg/SvgContext.h"
#include "core/formats/svg/SvgScanner.h"

#include <cmath>

namespace svg {

namespace {

// Splits on the Scanner's spaces and drops empty pieces: " 50% at left " gives three words, and a
// blank string gives none.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && Scanner::isSpace(text[at]))
            ++at;
        size_t end = at;
        while (end < text.size() && !Scanner::isSpace(text[end]))
            ++end;
        if (end > at)
            out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// The arguments of a basic shape, its reference box and what lengths need.
struct Shape {
    QRectF box;
    const Style& style;

    std::optional<double> length(std::string_view word, double reference) const
    {
        const std::optional<Length> parsed = parseLength(word);
        if (!parsed)
            return std::nullopt;
        return toUserUnits(*parsed, reference, style.fontSize, &style.root);
    }

    // A position of one or two words (keywords or lengths), relative to the box.
    std::optional<QPointF> position(std::vector<std::string_view> at) const
    {
        if (at.empty())
            return box.center();
        if (at.size() > 2)
            return std::nullopt;
        auto vertical = [](std::string_view w) { return w == "top" || w == "bottom"; };
        // A single word is paired with center. The pair is swapped when the first word is vertical
        // or the second horizontal, so "top" becomes (center, top) and "top left" becomes (left,
        // top).
        if (at.size() == 1)
            at.push_back("center");
        if (vertical(at[0]) || at[1] == "left" || at[1] == "right")
            std::swap(at[0], at[1]);
        // Keywords pick an edge or the middle, and a length is an offset from the low edge, so
        // with box (0, 0, 200, 100) "25% 10" gives (50, 10).
        auto along = [&](std::string_view w, double from, double size, std::string_view low, std::string_view high)
            -> std::optional<double> {
            if (w == low)
                return from;
            if (w == "center")
                return from + size / 2;
            if (w == high)
                return from + size;
            const std::optional<double> offset = length(w, size);
            return offset ? std::optional<double>(from + *offset) : std::nullopt;
        };
        const std::optional<double> x = along(at[0], box.left(), box.width(), "left", "right");
        const std::optional<double> y = along(at[1], box.top(), box.height(), "top", "bottom");
        if (!x || !y)
            return std::nullopt;
        return QPointF(*x, *y);
    }

    // A radius along one axis: closest-side (the default), farthest-side or a length.
    std::optional<double> radius(std::optional<std::string_view> word, double near, double far, double reference) const
    {
        if (!word || *word == "closest-side")
            return std::min(near, far);
        if (*word == "farthest-side")
            return std::max(near, far);
        const std::optional<double> r = length(*word, reference);
        return r && *r >= 0 ? r : std::nullopt;
    }

    std::optional<QPainterPath> ellipse(std::string_view args, bool circle) const
    {
        std::vector<std::string_view> all = words(args);
        const auto atWord = std::find(all.begin(), all.end(), "at");
        // Words before "at" are radii: a circle takes at most one, an ellipse none or two.
        const std::vector<std::string_view> radii(all.begin(), atWord);
        const std::optional<QPointF> centre =
            position(atWord == all.end() ? std::vector<std::string_view>{} : std::vector<std::string_view>(atWord + 1, all.end()));
        if (!centre || radii.size() > (circle ? 1u : 2u) || (!circle && radii.size() == 1))
            return std::nullopt;
        // These are the distances from the centre to each edge, taken as absolute values so a
        // centre outside the box still gives positive sides.
        const double left = std::abs(centre->x() - box.left()), right = std::abs(box.right() - centre->x());
        const double top = std::abs(centre->y() - box.top()), bottom = std::abs(box.bottom() - centre->y());
        std::optional<double> rx, ry;
        if (circle) {
            // Circle percentages use sqrt((w² + h²) / 2): a 300 by 400 box gives about 353.6, so
            // 50% is about 176.8.
            const double reference = std::hypot(box.width(), box.height()) / std::sqrt(2.0);
            const std::optional<std::string_view> word =
                radii.empty() ? std::nullopt : std::optional<std::string_view>(radii[0]);
            if (!word || *word == "closest-side" || *word == "farthest-side") {
                const auto [low, high] = std::minmax({left, right, top, bottom});
                // A circle's sides are the nearest or farthest of all four edges, and only a
                // length reaches radius().
                rx = ry = word && *word == "farthest-side" ? high : low;
            } else {
                rx = ry = radius(word, 0, 0, reference);
            }
        } else {
            auto word = [&](size_t i) { return radii.empty() ? std::nullopt : std::optional<std::string_view>(radii[i]); };
            // Ellipse radii use the horizontal and vertical distances separately: with box (0, 0,
            // 200, 100) and the default centre, ellipse() gives rx 100 and ry 50.
            rx = radius(word(0), left, right, box.width());
            ry = radius(word(1), top, bottom, box.height());
        }
        if (!rx || !ry)
            return std::nullopt;
        QPainterPath path;
        path.addEllipse(*centre, *rx, *ry);
        return path;
    }

    std::optional<QPainterPath> inset(std::string_view args) const
    {
        std::vector<std::string_view> all = words(args);
        const auto roundWord = std::find(all.begin(), all.end(), "round");
        std::vector<double> sides;
        for (auto it = all.begin(); it != roundWord; ++it) {
            // Odd positions (right, left) take percentages of the width and even ones (top,
            // bottom) of the height. A fifth length rejects the shape.
            const bool across = sides.size() % 2 == 1;
            const std::optional<double> side = length(*it, across ? box.width() : box.height());
            if (!side || sides.size() == 4)
                return std::nullopt;
            sides.push_back(*side);
        }
        if (sides.empty())
            return std::nullopt;
        const double top = sides[0];
        // Missing sides follow the CSS shorthand: a 100 by 100 box with "10 20" leaves (20, 10,
        // 60, 80).
        const double right = sides.size() > 1 ? sides[1] : top;
        const double bottom = sides.size() > 2 ? sides[2] : top;
        const double left = sides.size() > 3 ? sides[3] : right;
        const QRectF inner = box.adjusted(left, top, -right, -bottom);
        QPainterPath path;
        // Insets that meet or cross give an empty path rather than nothing, so applyClipAndMask
        // clips everything away.
        if (inner.width() <= 0 || inner.height() <= 0)
            return path;
        // One radius for every corner: the first one given.
        const std::optional<double> corner =
            roundWord != all.end() && roundWord + 1 != all.end() ? length(*(roundWord + 1), box.width()) : 0.0;
        path.addRoundedRect(inner, corner.value_or(0), corner.value_or(0));
        return path;
    }

    std::optional<QPainterPath> polygon(std::string_view args) const
    {
        QPainterPath path;
        bool first = true;
        size_t at = 0;
        // Using <= also reads the piece after the last comma. A trailing comma or an empty
        // argument list leaves an empty piece, which rejects the shape.
        while (at <= args.size()) {
            const size_t comma = std::min(args.find(',', at), args.size());
            const std::vector<std::string_view> pair = words(args.substr(at, comma - at));
            at = comma + 1;
            // Only the first piece may be a fill rule, as in "evenodd, 0 0, 100% 0, 50% 100%".
            if (first && pair.size() == 1 && (pair[0] == "evenodd" || pair[0] == "nonzero")) {
                path.setFillRule(pair[0] == "evenodd" ? Qt::OddEvenFill : Qt::WindingFill);
                first = false;
                continue;
            }
            const std::optional<double> x = pair.size() == 2 ? length(pair[0], box.width()) : std::nullopt;
            const std::optional<double> y = pair.size() == 2 ? length(pair[1], box.height()) : std::nullopt;
            if (!x || !y)
                return std::nullopt;
            // Points are offsets from the box's top left corner.
            const QPointF point = box.topLeft() + QPointF(*x, *y);
            if (path.elementCount() == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
            first = false;
        }
        path.closeSubpath();
        return path;
    }
};

} // namespace

std::optional<QPainterPath> basicShape(std::string_view text, const QRectF& fillBox, const State& state,
                                       size_t maxSegments)
{
    text = trimmed(text);
    // A geometry box may stand before or after the shape. Shapes have no CSS boxes: the
    // inner ones are the fill box, the outer ones (border-box, the default) the stroke box.
    const double reach = state.style.stroke.kind == PaintSpec::Kind::None ? 0 : state.style.strokeWidth / 2;
    QRectF box = fillBox.adjusted(-reach, -reach, reach, reach);
    // The first keyword found at either end is removed. view-box uses the viewport from the
    // origin, the inner boxes use the fill box, and the rest keep the stroked box.
    for (const char* name : {"fill-box", "content-box", "padding-box", "stroke-box", "border-box", "margin-box",
                             "view-box"}) {
        const std::string_view word(name);
        const bool before = text.starts_with(word), after = text.ends_with(word);
        if (!before && !after)
            continue;
        text = trimmed(before ? text.substr(word.size()) : text.substr(0, text.size() - word.size()));
        if (word == "view-box")
            box = QRectF(QPointF(0, 0), state.viewport);
        else if (word == "fill-box" || word == "content-box" || word == "padding-box")
            box = fillBox;
        break;
    }
    const size_t open = text.find('(');
    if (open == std::string_view::npos || !text.ends_with(')'))
        return std::nullopt;
    const std::string_view function = trimmed(text.substr(0, open));
    // The arguments lie between the first ( and the final ).
    const std::string_view args = text.substr(open + 1, text.size() - open - 2);
    const Shape shape{box, state.style};
    if (function == "circle" || function == "ellipse")
        return shape.ellipse(args, function == "circle");
    if (function == "inset")
        return shape.inset(args);
    if (function == "polygon")
        return shape.polygon(args);
    if (function == "path") {
        std::string_view data = trimmed(args);
        if (data.size() < 2 || (data.front() != '"' && data.front() != '\'') || data.back() != data.front())
            return std::nullopt;
        // The quoted data is read with the segment budget as its cap and then moved to the box's
        // top left.
        const PathData path = parsePathData(data.substr(1, data.size() - 2), maxSegments);
        if (path.malformed || path.isEmpty())
            return std::nullopt;
        return path.toPainterPath().translated(box.topLeft());
    }
    return std::nullopt;
}

} // namespace svg
