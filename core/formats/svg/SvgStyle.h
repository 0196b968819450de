#pragma once

#include "core/formats/svg/SvgStyleSheet.h"
#include "core/formats/svg/SvgValues.h"

#include <QColor>
#include <QString>

#include <string>
#include <vector>

namespace svg {

// A fill or stroke paint as written, before paint servers are looked up.
struct PaintSpec {
    enum class Kind { None, Color, Server, CurrentColor };
    Kind kind = Kind::None;
    QColor color;
    std::string server;        // id of the gradient or pattern, for Server
    Kind fallbackKind = Kind::None;  // what to use when the server is missing
    QColor fallbackColor;
    bool hasFallback = false;
};

// The computed presentation properties of one element. Lengths are in user
// units except where a field says otherwise.
struct Style {
    // Inherited.
    PaintSpec fill{PaintSpec::Kind::Color, QColor(Qt::black)};
    PaintSpec stroke;
    double fillOpacity = 1;
    double strokeOpacity = 1;
    double strokeWidth = 1;
    double miterLimit = 4;
    Qt::PenCapStyle lineCap = Qt::FlatCap;
    Qt::PenJoinStyle lineJoin = Qt::MiterJoin;
    std::vector<double> dashArray;
    double dashOffset = 0;
    bool evenOddFill = false;
    bool evenOddClip = false;
    bool visible = true;
    QColor color = Qt::black;
    QString fontFamily = QStringLiteral("sans-serif");
    double fontSize = 16;
    int fontWeight = 400;
    bool italic = false;
    QString textAnchor = QStringLiteral("start");
    // What "context-fill" and "context-stroke" stand for: the fill and stroke
    // of the <use> element whose content this is; none outside any.
    PaintSpec contextFill;
    PaintSpec contextStroke;
    // What rem and the viewport units refer to; the same throughout a drawing.
    RootUnits root;
    // Not inherited.
    double opacity = 1;
    bool displayed = true;
    std::string clipPath;  // id
    std::string clipShape; // a basic shape ("circle(40% at 50% 50%)"), when clip-path gives one
    std::string mask;      // id
    QColor stopColor = Qt::black;
    double stopOpacity = 1;
    std::string maskType = "luminance";
};

// Computes styles: presentation attributes, then the sheet's rules by
// specificity, then the style attribute, then !important rules; inherited
// properties come from the parent's style, "inherit" copies the parent's.
// `viewportDiagonal` resolves percentages of stroke widths and dashes.
class StyleResolver {
public:
    explicit StyleResolver(const StyleSheet& sheet) : m_sheet(sheet) {}

    Style resolve(const pugi::xml_node& element, const Style& parent, double viewportDiagonal) const;
    // The value an element gives a property (attribute, sheet or style
    // attribute, in cascade order), or empty when it sets none.
    std::string specified(const pugi::xml_node& element, std::string_view property) const;

private:
    const StyleSheet& m_sheet;
};

// Parses "none", a colour, "currentColor" or "url(#id) [fallback]".
std::optional<PaintSpec> parsePaint(std::string_view text);

} // namespace svg
