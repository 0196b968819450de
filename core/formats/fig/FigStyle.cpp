/*
 * Converts paint, stroke and effect lists from nodes into model fills, borders and shadows, and
 * records a note in the context for each feature the model cannot hold. fillsOf sends each visible
 * paint by type to a solid fill, a gradient from gradientOf, or a picture registered by pictureOf
 * in context.images. bordersOf shares one weight, alignment and dash pattern across every visible
 * stroke paint. Colour and opacity values are clamped to 0–1, with non-finite values read as 0.
 */
#include "core/formats/fig/FigStyle.h"

#include "core/formats/fig/FigGeometry.h"
#include "core/source/PictureKey.h"


#include <cmath>

namespace FigImport {

namespace {

// NaN and infinities become 0 rather than being clamped to a bound.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0; }

// Items without a visible field count as visible.
bool isVisible(const KiwiValue& item) { return item[QStringLiteral("visible")].toBool(true); }

double paintOpacity(const KiwiValue& paint) { return clamp01(paint[QStringLiteral("opacity")].toDouble(1)); }

std::optional<Gradient> gradientOf(const KiwiValue& paint, const QString& type, Context& context)
{
    Gradient gradient;
    // Diamond gradients map to radial, with a note added below.
    if (type == QLatin1String("GRADIENT_LINEAR"))
        gradient.kind = Gradient::Kind::Linear;
    else if (type == QLatin1String("GRADIENT_RADIAL") || type == QLatin1String("GRADIENT_DIAMOND"))
        gradient.kind = Gradient::Kind::Radial;
    else if (type == QLatin1String("GRADIENT_ANGULAR"))
        gradient.kind = Gradient::Kind::Angular;
    else
        return std::nullopt;
    if (type == QLatin1String("GRADIENT_DIAMOND"))
        context.note(QStringLiteral("Diamond gradients were imported as radial gradients."));

    // The paint's matrix takes the box's unit square to gradient space, where the
    // gradient runs from (0, 0.5) to (1, 0.5), or sits centred at (0.5, 0.5).
    bool invertible = false;
    const QTransform toBox = matrixOf(paint[QStringLiteral("transform")]).inverted(&invertible);
    // A matrix that cannot be inverted falls back to the identity; with the identity, a linear
    // gradient runs from (0, 0.5) to (1, 0.5), and a radial one is centred at (0.5, 0.5) with its
    // end at (1, 0.5), giving a radius of 0.5 in box units.
    const QTransform map = invertible ? toBox : QTransform();
    const bool linear = gradient.kind == Gradient::Kind::Linear;
    gradient.start = map.map(linear ? QPointF(0, 0.5) : QPointF(0.5, 0.5));
    gradient.end = map.map(QPointF(1, 0.5));
    for (const KiwiValue& stop : paint[QStringLiteral("stops")].elements())
        gradient.stops.append({clamp01(stop[QStringLiteral("position")].toDouble()), colorOf(stop[QStringLiteral("color")])});
    // A gradient with no stops yields none, so fillsOf treats it like any other unreadable paint.
    if (gradient.stops.isEmpty())
        return std::nullopt;
    return gradient;
}

// Registers the picture of an IMAGE paint: the ZIP entry named by its hash, or
// the blob it points at in bare archives.
std::optional<PicturePaint> pictureOf(const KiwiValue& paint, Context& context)
{
    const KiwiValue& image = paint[QStringLiteral("image")];
    QByteArray bytes;
    // The hash bytes in hex name the ZIP picture entry; when that entry is missing or empty, the
    // dataBlob is tried next.
    const QByteArray hash = image[QStringLiteral("hash")].bytes();
    if (!hash.isEmpty())
        bytes = context.zipImages.value(QString::fromLatin1(hash.toHex()));
    if (bytes.isEmpty())
        bytes = context.blob(image[QStringLiteral("dataBlob")]);
    if (bytes.isEmpty()) {
        context.note(QStringLiteral("Some pictures were missing from the file and were left out."));
        return std::nullopt;
    }
    PicturePaint picture;
    // The key comes from the bytes, so identical pictures share one key and one entry in
    // context.images.
    picture.key = PictureKey::of(bytes);
    picture.scaleMode = paint[QStringLiteral("imageScaleMode")].enumName();
    picture.opacity = paintOpacity(paint);
    picture.pixelSize = picturePixelSize(bytes);
    // Pictures whose pixel size cannot be read are still registered and used, with a note added.
    if (!picture.pixelSize.isValid())
        context.note(QStringLiteral("Some pictures could not be read; their bytes were kept as they are."));
    context.images.insert(picture.key, bytes);
    if (picture.scaleMode == QLatin1String("TILE"))
        context.note(QStringLiteral("Tiled pictures were imported as one picture filling the shape."));
    return picture;
}

} // namespace

Color colorOf(const KiwiValue& color)
{
    // A missing alpha reads as 1, while missing channels read as 0.
    return {clamp01(color[QStringLiteral("r")].toDouble()), clamp01(color[QStringLiteral("g")].toDouble()),
        clamp01(color[QStringLiteral("b")].toDouble()), clamp01(color[QStringLiteral("a")].toDouble(1))};
}

void noteBlendMode(const KiwiValue& blendMode, Context& context)
{
    const QString mode = blendMode.enumName();
    // An empty mode, NORMAL and PASS_THROUGH add no note.
    if (!mode.isEmpty() && mode != QLatin1String("NORMAL") && mode != QLatin1String("PASS_THROUGH"))
        context.note(QStringLiteral("Blend modes were drawn as normal."));
}

QList<Fill> fillsOf(const KiwiValue& paints, Context& context, QList<PicturePaint>* pictures)
{
    QList<Fill> fills;
    for (const KiwiValue& paint : paints.elements()) {
        if (!isVisible(paint))
            continue;
        noteBlendMode(paint[QStringLiteral("blendMode")], context);
        const QString type = paint[QStringLiteral("type")].enumName();
        if (type == QLatin1String("SOLID")) {
            fills.append({Paint::solid(colorOf(paint[QStringLiteral("color")])), paintOpacity(paint)});
        } else if (type == QLatin1String("IMAGE")) {
            // Without a picture list, IMAGE paints are only noted and dropped.
            if (pictures) {
                if (std::optional<PicturePaint> picture = pictureOf(paint, context))
                    pictures->append(*picture);
            } else {
                context.note(QStringLiteral("Picture paints on text and vector networks were left out."));
            }
        } else if (std::optional<Gradient> gradient = gradientOf(paint, type, context)) {
            fills.append({Paint::ofGradient(*gradient), paintOpacity(paint)});
        } else {
            context.note(QStringLiteral("Video, pattern, noise and emoji paints were left out."));
        }
    }
    return fills;
}

QList<Border> bordersOf(const KiwiValue& node, Context& context)
{
    QList<Border> borders;
    // A missing weight defaults to 1; a zero, negative, NaN or infinite weight gives no borders at
    // all.
    const double weight = node[QStringLiteral("strokeWeight")].toDouble(1);
    if (!(weight > 0) || !std::isfinite(weight))
        return borders;
    const QString align = node[QStringLiteral("strokeAlign")].enumName();
    // Any alignment other than INSIDE or OUTSIDE, including none, is centred on the path.
    const BorderPosition position = align == QLatin1String("INSIDE") ? BorderPosition::Inside
        : align == QLatin1String("OUTSIDE")                         ? BorderPosition::Outside
                                                                    : BorderPosition::Center;
    QList<double> dash;
    for (const KiwiValue& length : node[QStringLiteral("dashPattern")].elements()) {
        const double v = length.toDouble();
        dash.append(std::isfinite(v) ? std::max(v, 0.0) : 0);
    }
    for (const KiwiValue& paint : node[QStringLiteral("strokePaints")].elements()) {
        if (!isVisible(paint))
            continue;
        const QString type = paint[QStringLiteral("type")].enumName();
        Color color;
        if (type == QLatin1String("SOLID")) {
            color = colorOf(paint[QStringLiteral("color")]);
        } else if (const auto& stops = paint[QStringLiteral("stops")].elements(); !stops.empty()) {
            color = colorOf(stops.front()[QStringLiteral("color")]);
            context.note(QStringLiteral("Gradient strokes were imported in their first colour."));
        } else {
            context.note(QStringLiteral("Picture strokes were left out."));
            continue;
        }
        // Paint opacity multiplies the colour's alpha; for example, alpha 0.8 with opacity 0.5
        // gives 0.4.
        color.alpha *= paintOpacity(paint);
        borders.append({color, weight, position, dash});
    }
    // The cap and join note is added only when at least one border was made.
    if (!borders.isEmpty()) {
        const QString cap = node[QStringLiteral("strokeCap")].enumName();
        const QString join = node[QStringLiteral("strokeJoin")].enumName();
        if ((!cap.isEmpty() && cap != QLatin1String("NONE")) || (!join.isEmpty() && join != QLatin1String("MITER")))
            context.note(QStringLiteral("Stroke caps and joins were drawn with the default style."));
    }
    return borders;
}

QList<Shadow> shadowsOf(const KiwiValue& node, Context& context)
{
    QList<Shadow> shadows;
    for (const KiwiValue& effect : node[QStringLiteral("effects")].elements()) {
        if (!isVisible(effect))
            continue;
        const QString type = effect[QStringLiteral("type")].enumName();
        if (type == QLatin1String("DROP_SHADOW")) {
            const KiwiValue& offset = effect[QStringLiteral("offset")];
            Shadow shadow;
            shadow.color = colorOf(effect[QStringLiteral("color")]);
            shadow.offsetX = offset[QStringLiteral("x")].toDouble();
            shadow.offsetY = offset[QStringLiteral("y")].toDouble();
            // Blur is clamped to be non-negative, while spread is kept as given and may be
            // negative.
            shadow.blur = std::max(0.0, effect[QStringLiteral("radius")].toDouble());
            shadow.spread = effect[QStringLiteral("spread")].toDouble();
            shadows.append(shadow);
        } else if (type == QLatin1String("INNER_SHADOW")) {
            context.note(QStringLiteral("Inner shadows were left out."));
        } else if (type.endsWith(QLatin1String("BLUR"))) {
            context.note(QStringLiteral("Blurs were left out."));
        } else {
            context.note(QStringLiteral("Effects other than drop shadows were left out."));
        }
    }
    return shadows;
}

} // namespace FigImport
