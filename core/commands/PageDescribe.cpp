/*
 * Writes the page description that models and agents read. It starts with a header line giving the
 * layer count. Then comes one line per layer in depth-first order, parents before their children,
 * and the lines stop after maxLayers with a note of how many were left out. Each line gives the
 * layer's kind, quoted name, size and position, followed by whichever of its other traits apply.
 */
#include "core/commands/LayerQuery.h"
#include "core/model/Page.h"

#include <cmath>

// The page as models and agents read it. One line per layer, children
// indented two spaces under their parent; every number is rounded so that
// the text stays short, and paths give their point count, never their points.

namespace {

// Text content longer than this many characters is cut and ends with an ellipsis.
constexpr int kMaxTextShown = 80;

QString number(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("?");
    // Rounds to one decimal, and a result with no tenth prints without decimals: 12.04 becomes
    // 12.0 and prints "12", while 3.46 becomes 3.5 and prints "3.5". A rounded -0 prints as 0.
    const double rounded = std::round(v * 10) / 10;
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', std::fmod(std::abs(rounded), 1.0) < 0.05 ? 0 : 1);
}

QString quoted(const QString& text)
{
    return QChar(0x201C) + text + QChar(0x201D);
}

QString shortText(const QString& text)
{
    QString flat = text;
    // Both kinds of line break become spaces so a text layer never breaks its one line of the
    // description.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat.replace(QChar(QChar::LineSeparator), QLatin1Char(' '));
    if (flat.size() > kMaxTextShown)
        flat = flat.left(kMaxTextShown) + QChar(0x2026);
    return flat;
}

QString booleanWord(BooleanOp op)
{
    switch (op) {
    case BooleanOp::None: return {};
    case BooleanOp::Union: return QStringLiteral("union");
    case BooleanOp::Subtract: return QStringLiteral("subtract");
    case BooleanOp::Intersect: return QStringLiteral("intersect");
    case BooleanOp::Difference: return QStringLiteral("difference");
    }
    return {};
}

void appendPaints(const Layer& layer, QStringList& parts)
{
    for (const Fill& fill : layer.fills) {
        QString text = fill.paint.isSolid() ? QStringLiteral("fill ") + fill.paint.color.hex()
                                            : QStringLiteral("gradient fill");
        // The opacity of a solid fill is shown only when below 1, as a percent: alpha 0.5 gives
        // "at 50%". A gradient fill shows no colour at all.
        if (fill.paint.isSolid() && fill.paint.color.alpha < 1)
            text += QStringLiteral(" at %1%").arg(number(fill.paint.color.alpha * 100));
        parts << text;
    }
    for (const Border& border : layer.borders)
        parts << QStringLiteral("stroke %1 %2").arg(border.color.hex(), number(border.thickness));
}

QString describeLayer(const Layer& layer)
{
    QStringList parts;
    parts << layer.kindWord() + QLatin1Char(' ') + quoted(layer.name) + QLatin1Char(' ')
                 + number(layer.frame.width()) + QChar(0x00D7) + number(layer.frame.height()) + QStringLiteral(" at ")
                 + number(layer.frame.x()) + QLatin1Char(',') + number(layer.frame.y());
    if (layer.kind.isText())
        parts << quoted(shortText(layer.kind.text.string)) + QStringLiteral(" in ") + layer.kind.text.fontName
                     + QLatin1Char(' ') + number(layer.kind.text.size)
                     + (layer.kind.text.arc ? QStringLiteral(", curved") : QString());
    if (layer.isArtboard && layer.artboardColor)
        parts << QStringLiteral("background ") + layer.artboardColor->hex();
    if (layer.kind.isShapeGroup() && layer.booleanOp != BooleanOp::None)
        parts << booleanWord(layer.booleanOp);
    appendPaints(layer, parts);
    if (const std::optional<int> points = layer.pointCount())
        parts << QStringLiteral("%1 points").arg(*points);
    // Only kinds that can hold children report a count, so an empty group still says "0 layers".
    if (layer.kind.hasChildren())
        parts << (layer.children().size() == 1 ? QStringLiteral("1 layer")
                                               : QStringLiteral("%1 layers").arg(layer.children().size()));
    // Rotations smaller than 0.05 count as none, the same cut-off number() uses when it rounds to
    // a tenth.
    if (std::abs(layer.rotation) > 0.05)
        parts << QStringLiteral("rotated %1").arg(number(layer.rotation)) + QChar(0x00B0);
    if (layer.flippedHorizontally)
        parts << QStringLiteral("flipped horizontally");
    if (layer.flippedVertically)
        parts << QStringLiteral("flipped vertically");
    if (!layer.distortion.isEmpty())
        parts << QStringLiteral("distorted");
    if (layer.opacity < 1)
        parts << QStringLiteral("opacity %1%").arg(number(layer.opacity * 100));
    if (layer.kind.isImage() && !layer.eraseStrokes.isEmpty())
        parts << QStringLiteral("%1 erases").arg(layer.eraseStrokes.size());
    if (layer.isMask)
        parts << QStringLiteral("mask");
    if (!layer.visible)
        parts << QStringLiteral("hidden");
    if (layer.locked)
        parts << QStringLiteral("locked");
    return parts.join(QStringLiteral(", "));
}

int countLayers(const LayerList& layers)
{
    int count = 0;
    for (const Layer& layer : layers)
        count += 1 + countLayers(layer.children());
    return count;
}

void describeList(const LayerList& layers, int depth, int maxLayers, QStringList& lines, int& described)
{
    for (const Layer& layer : layers) {
        // Checked before each layer, so the cut can fall inside a group; its remaining children
        // and all later layers are left out.
        if (described >= maxLayers)
            return;
        lines << QString(depth * 2, QLatin1Char(' ')) + describeLayer(layer);
        ++described;
        describeList(layer.children(), depth + 1, maxLayers, lines, described);
    }
}

} // namespace

QString Page::describe(int maxLayers) const
{
    const int total = countLayers(layers);
    QStringList lines;
    lines << QStringLiteral("page ") + quoted(name) + QStringLiteral(": ")
                 + (total == 1 ? QStringLiteral("1 layer") : QStringLiteral("%1 layers").arg(total))
                 + (total ? QStringLiteral(", bottom first; positions are relative to the parent") : QString());
    int described = 0;
    // A negative maxLayers acts as zero: only the header is written and, if the page has layers,
    // the note that all of them were not shown.
    describeList(layers, 0, std::max(0, maxLayers), lines, described);
    if (described < total)
        lines << QChar(0x2026) + QStringLiteral(" and %1 more layers not shown").arg(total - described);
    return lines.join(QLatin1Char('\n'));
}
