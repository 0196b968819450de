/*
 * Converts Sketch layer JSON into model layers recursively: page() hands its layer array to
 * children(), which calls layer() for each object, and layer() resolves any shared style, takes
 * the pending container resize and calls build(), which dispatches on _class to the group, shape,
 * text, bitmap and instance makers. State is shared across that walk: m_resize carries the size
 * change of the container whose children are being made, m_inShapeGroup marks parts of combined
 * shapes, and m_layers counts work against kMaxLayers. Pictures read from the archive are cached
 * in m_images under their key, and anything skipped becomes one note instead of a failure.
 */
#include "core/formats/sketch/SketchLayers.h"

#include "core/formats/AutoWidthText.h"
#include "core/formats/sketch/SketchJson.h"
#include "core/formats/sketch/SketchSymbols.h"
#include "core/source/PictureKey.h"

#include <cmath>

namespace sketch {

namespace {

QLatin1StringView key(const char* text)
{
    return QLatin1StringView(text);
}

// Unknown gradient types read as linear; missing endpoints default to (0.5, 0) and (0.5, 1), and
// stop positions are clamped to 0..1.
Gradient gradientOf(const QJsonObject& json)
{
    Gradient gradient;
    const int type = int(number(json, key("gradientType"), 0));
    gradient.kind = type == 1 ? Gradient::Kind::Radial : type == 2 ? Gradient::Kind::Angular : Gradient::Kind::Linear;
    gradient.start = pointOr(json, key("from"), QPointF(0.5, 0));
    gradient.end = pointOr(json, key("to"), QPointF(0.5, 1));
    for (const QJsonValue& value : array(json, key("stops"))) {
        const QJsonObject stop = value.toObject();
        gradient.stops.append({std::clamp(number(stop, key("position"), 0), 0.0, 1.0), colorOf(object(stop, key("color")))});
    }
    return gradient;
}

// Unweighted mean of the stop colours, ignoring positions: opaque red and transparent blue stops
// give (0.5, 0, 0.5, 0.5).
Color averageOf(const Gradient& gradient)
{
    if (gradient.stops.isEmpty())
        return Color::black();
    Color sum{0, 0, 0, 0};
    for (const Gradient::Stop& stop : gradient.stops) {
        sum.red += stop.color.red;
        sum.green += stop.color.green;
        sum.blue += stop.color.blue;
        sum.alpha += stop.color.alpha;
    }
    const double n = double(gradient.stops.size());
    return {sum.red / n, sum.green / n, sum.blue / n, sum.alpha / n};
}

// Any value outside 0..3, including the -1 that applyCommon passes for a missing field, means no
// boolean operation.
BooleanOp booleanOf(int value)
{
    switch (value) {
    case 0: return BooleanOp::Union;
    case 1: return BooleanOp::Subtract;
    case 2: return BooleanOp::Intersect;
    case 3: return BooleanOp::Difference;
    default: return BooleanOp::None;
    }
}

// A missing or unknown mode is inferred from the handles: a point with either handle is free, one
// with neither is straight.
CurveMode modeOf(int value, bool hasIn, bool hasOut)
{
    switch (value) {
    case 1: return CurveMode::Straight;
    case 2: return CurveMode::Mirrored;
    case 3: return CurveMode::Aligned;
    case 4: return CurveMode::Free;
    default: return hasIn || hasOut ? CurveMode::Free : CurveMode::Straight;
    }
}

// A run's case transform (1 upper case, 2 lower case) changes the letters drawn, whatever
// the ones typed: the drawn letters are kept as the text.
QString withCaseTransforms(QString string, const QJsonArray& ranges)
{
    // From the last range back, so a letter whose case takes more letters ("ß", "SS") leaves
    // the ranges before it where they were.
    for (qsizetype i = ranges.size() - 1; i >= 0; --i) {
        const QJsonObject range = ranges.at(i).toObject();
        const int transform = int(number(object(range, key("attributes")), key("MSAttributedStringTextTransformAttribute"), 0));
        if (transform != 1 && transform != 2)
            continue;
        // Clamps a location or length into 0..most, so a range running past the text is cut at its
        // end and a negative start reads as 0.
        const auto within = [](double value, qsizetype most) {
            return std::isfinite(value) ? qsizetype(std::clamp(value, 0.0, double(most))) : 0;
        };
        const qsizetype from = within(number(range, key("location"), 0), string.size());
        // The length is bounded by what remains after from: location 3 and length 10 on a
        // five-letter string change only letters 3 and 4.
        const qsizetype length = within(number(range, key("length"), 0), string.size() - from);
        const QString part = string.mid(from, length);
        string.replace(from, length, transform == 1 ? part.toUpper() : part.toLower());
    }
    return string;
}

bool isShapeClass(const QString& kind)
{
    static const QStringList shapes{QStringLiteral("shapePath"), QStringLiteral("rectangle"), QStringLiteral("oval"),
                                    QStringLiteral("triangle"), QStringLiteral("star"), QStringLiteral("polygon")};
    return shapes.contains(kind);
}

} // namespace

// Notes are deduplicated by exact text, so a message raised for every layer of some kind appears
// once.
void LayerBuilder::note(const QString& text)
{
    if (!m_notes.contains(text))
        m_notes.append(text);
}

Page LayerBuilder::page(const QJsonObject& json)
{
    Page page(sketch::text(json, key("name"), QStringLiteral("Page")));
    // Top-level layers start at depth 0; children() passes depth 1 to each of them.
    page.layers = children(json, 0);
    return page;
}

LayerList LayerBuilder::children(const QJsonObject& json, int depth)
{
    std::vector<Layer> out;
    // Past kMaxDepth the whole child list is dropped, which bounds the recursion however deeply
    // the file nests.
    if (depth >= kMaxDepth) {
        note(QStringLiteral("Layers nested too deeply were left out"));
        return {};
    }
    for (const QJsonValue& value : array(json, key("layers"))) {
        // Non-object entries are skipped without a note, and a child that build() rejects is left
        // out without stopping its siblings.
        if (!value.isObject())
            continue;
        if (std::optional<Layer> made = layer(value.toObject(), depth + 1))
            out.push_back(std::move(*made));
    }
    return LayerList(std::move(out));
}

std::optional<Layer> LayerBuilder::layer(const QJsonObject& source, int depth)
{
    // The counter grows before the check, also for layers later rejected, so the cap bounds the
    // work done rather than the layers kept; picture groups and instance backgrounds add to it
    // too.
    if (++m_layers > kMaxLayers) {
        note(QStringLiteral("The file has too many layers; the rest were left out"));
        return std::nullopt;
    }
    // A layer with a shared style draws in that style, whatever copy of it the layer kept.
    const QString styleID = sketch::text(source, key("sharedStyleID"));
    // Without a symbol table shared styles cannot be looked up, so the layer's own stored style is
    // used.
    const QJsonObject json = styleID.isEmpty() || !m_symbols ? source : withSharedStyle(source, styleID, *m_symbols);
    // The resize of the container places this layer; what this layer holds is laid out
    // by its own resize, if any.
    const std::optional<Resize> outer = std::exchange(m_resize, std::nullopt);
    // Clearing m_resize first means a grandchild never sees its grandparent's resize; build() sets
    // it only for containers it lays out, and restoring it afterwards lets the next sibling be
    // placed by the same outer resize.
    std::optional<Layer> made = build(json, depth, outer);
    m_resize = outer;
    return made;
}

std::optional<Layer> LayerBuilder::build(const QJsonObject& json, int depth, const std::optional<Resize>& outer)
{
    const QString kind = sketch::text(json, key("_class"));
    const QJsonObject frame = object(json, key("frame"));
    // Negative sizes become 0; the stored frame keeps the file's position with this size, before
    // any container resize moves it.
    const QSizeF size(std::max(0.0, number(frame, key("width"))), std::max(0.0, number(frame, key("height"))));
    const QRectF stored(number(frame, key("x")), number(frame, key("y")), size.width(), size.height());
    std::optional<Layer> made;
    bool laidOut = false; // children already placed for the layer's new size
    if (kind == QLatin1StringView("group") || kind == QLatin1StringView("artboard")
        || kind == QLatin1StringView("symbolMaster")) {
        // Only a plain group in a resized container lays its children out at its new size; an
        // artboard or master there is scaled as a whole by place() instead.
        laidOut = outer && kind == QLatin1StringView("group");
        if (laidOut)
            m_resize = Resize{size, placedFrame(stored, json, *outer).size()};
        made = Layer(LayerKind::makeGroup(children(json, depth)));
        // Reset so the group's own resize does not reach anything made after children(); layer()
        // restores the outer one on return.
        m_resize.reset();
        if (kind != QLatin1StringView("group")) {
            made->isArtboard = true;
            if (flag(json, key("hasBackgroundColor")))
                made->artboardColor = colorOf(object(json, key("backgroundColor")), Color::white());
            made->includeFillInExport = flag(json, key("includeBackgroundColorInExport"), true);
        }
    } else if (kind == QLatin1StringView("shapeGroup")) {
        // A winding rule of 0 is non-zero; anything else, including the default 1 for a missing
        // rule, is even-odd.
        const int rule = int(number(object(json, key("style")), key("windingRule"), 1));
        // Saved and restored so shapes nested inside this group see the flag and the siblings
        // after it do not.
        const bool outerShape = std::exchange(m_inShapeGroup, true);
        made = Layer(LayerKind::makeShapeGroup(children(json, depth), rule == 0 ? WindingRule::NonZero : WindingRule::EvenOdd));
        m_inShapeGroup = outerShape;
    } else if (isShapeClass(kind)) {
        QList<double> radii;
        const int rule = int(number(object(json, key("style")), key("windingRule"), 1));
        made = Layer(LayerKind::makePath(path(json, size, &radii), rule == 0 ? WindingRule::NonZero : WindingRule::EvenOdd));
        // Point modes are copied out, and per-point radii are kept only when some corner is
        // rounded; path() records -1 for unrounded points, so an all-square shape stores none.
        for (const VectorPoint& point : made->kind.path.points)
            made->pointModes.append(point.mode);
        if (std::any_of(radii.begin(), radii.end(), [](double r) { return r > 0; }))
            made->pointRadii = radii;
        made->cornerRadius = std::max(0.0, number(json, key("fixedRadius"), 0));
    } else if (kind == QLatin1StringView("text")) {
        made = text(json);
    } else if (kind == QLatin1StringView("bitmap")) {
        made = bitmap(json);
    } else if (kind == QLatin1StringView("symbolInstance")) {
        // An instance's content is already laid out at its own size, so place() must not scale it
        // again.
        laidOut = true;
        // With an outer resize the instance is expanded at its placed size, otherwise at its
        // stored one.
        made = instance(json, depth, outer ? placedFrame(stored, json, *outer).size() : size);
    } else if (kind != QLatin1StringView("slice") && kind != QLatin1StringView("MSImmutableHotspotLayer")) {
        note(QStringLiteral("Layers of an unknown kind were left out"));
    }
    if (!made)
        return std::nullopt;
    // The stored frame replaces whatever frame the maker set, before auto-width and placement
    // adjust it.
    made->frame = stored;
    // Flexible width (textBehaviour 0) fits the frame to the text; fixed sizes keep theirs.
    if (made->kind.isText() && json.contains(key("textBehaviour")) && number(json, key("textBehaviour")) == 0)
        made->frame = AutoWidthText::frame(made->kind.text, made->frame);
    if (outer)
        place(*made, json, *outer, laidOut);
    const QList<PicturePaint> pictures = applyCommon(*made, json);
    if (pictures.isEmpty())
        return made;
    // Picture fills need a group built around the shape, which texts, groups, images, instances
    // and parts of a shape group cannot take, so those keep only their other fills.
    if (m_inShapeGroup || !(made->kind.isPath() || made->kind.isShapeGroup())) {
        note(QStringLiteral("Picture fills on texts, groups and parts of combined shapes were left out"));
        return made;
    }
    // Only an unrounded rectangle counts as a plain box for withPictures.
    const bool plainBox = kind == QLatin1StringView("rectangle") && made->cornerRadius <= 0 && made->pointRadii.isEmpty();
    return withPictureFills(std::move(*made), pictures, plainBox);
}

// The shape clips its pictures; the group made around them takes the shape's place,
// turn and flips so that the pictures turn with it.
Layer LayerBuilder::withPictureFills(Layer shape, const QList<PicturePaint>& pictures, bool plainBox)
{
    // Each placement and mask property moves from the shape to the wrapping group while the shape
    // gets the neutral value, so rotation, flips, opacity, masking and boolean operation apply
    // once, at the group.
    const double rotation = std::exchange(shape.rotation, 0);
    const bool flippedH = std::exchange(shape.flippedHorizontally, false);
    const bool flippedV = std::exchange(shape.flippedVertically, false);
    const bool visible = std::exchange(shape.visible, true);
    const bool locked = std::exchange(shape.locked, false);
    const double opacity = std::exchange(shape.opacity, 1);
    const bool isMask = std::exchange(shape.isMask, false);
    const bool ignoresMask = std::exchange(shape.ignoresMask, false);
    const BooleanOp booleanOp = std::exchange(shape.booleanOp, BooleanOp::None);
    // The group and each picture layer count toward kMaxLayers: two pictures add three.
    m_layers += int(pictures.size()) + 1;
    Layer out = withPictures(std::move(shape), pictures, plainBox);
    out.rotation = rotation;
    out.flippedHorizontally = flippedH;
    out.flippedVertically = flippedV;
    out.visible = visible;
    out.locked = locked;
    out.opacity = opacity;
    out.isMask = isMask;
    out.ignoresMask = ignoresMask;
    out.booleanOp = booleanOp;
    return out;
}

QList<PicturePaint> LayerBuilder::applyCommon(Layer& layer, const QJsonObject& json)
{
    // A missing name keeps the one the maker gave; visibility defaults to true and every other
    // flag to false.
    layer.name = sketch::text(json, key("name"), layer.name);
    layer.visible = flag(json, key("isVisible"), true);
    layer.locked = flag(json, key("isLocked"));
    layer.rotation = number(json, key("rotation"));
    layer.flippedHorizontally = flag(json, key("isFlippedHorizontal"));
    layer.flippedVertically = flag(json, key("isFlippedVertical"));
    layer.isMask = flag(json, key("hasClippingMask"));
    // A mask layer cannot also break the mask chain, so shouldBreakMaskChain is ignored on it.
    layer.ignoresMask = flag(json, key("shouldBreakMaskChain")) && !layer.isMask;
    layer.booleanOp = booleanOf(int(number(json, key("booleanOperation"), -1)));
    return applyStyle(layer, object(json, key("style")));
}

QList<PicturePaint> LayerBuilder::applyStyle(Layer& layer, const QJsonObject& style)
{
    QList<PicturePaint> pictures;
    layer.opacity = std::clamp(number(object(style, key("contextSettings")), key("opacity"), 1), 0.0, 1.0);
    const bool isText = layer.kind.isText();
    // Text layers keep the colour fill that text() already added, with style fills appended after
    // it; every other kind starts with no fills.
    if (!isText)
        layer.fills.clear();
    for (const QJsonValue& value : array(style, key("fills"))) {
        const QJsonObject fill = value.toObject();
        if (!flag(fill, key("isEnabled"), true))
            continue;
        // fillType 0 is solid, 1 gradient and 4 picture; any other value is noted as a noise fill
        // and skipped. Layer and fill opacities are clamped to 0..1.
        const int type = int(number(fill, key("fillType"), 0));
        const double opacity = std::clamp(number(object(fill, key("contextSettings")), key("opacity"), 1), 0.0, 1.0);
        if (type == 1)
            layer.fills.append(Fill{Paint::ofGradient(gradientOf(object(fill, key("gradient")))), opacity});
        else if (type == 0)
            layer.fills.append(Fill{Paint::solid(colorOf(object(fill, key("color")))), opacity});
        else if (type != 4)
            note(QStringLiteral("Noise fills were left out"));
        else if (std::optional<PicturePaint> made = picture(fill))
            pictures.append(*made);
    }
    const QJsonObject options = object(style, key("borderOptions"));
    QList<double> dash;
    // One dash pattern from borderOptions is shared by every border; negative, non-numeric and
    // non-finite entries are dropped.
    for (const QJsonValue& value : array(options, key("dashPattern")))
        if (value.isDouble() && std::isfinite(value.toDouble()) && value.toDouble() >= 0)
            dash.append(value.toDouble());
    for (const QJsonValue& value : array(style, key("borders"))) {
        const QJsonObject json = value.toObject();
        if (!flag(json, key("isEnabled"), true))
            continue;
        Border border;
        if (int(number(json, key("fillType"), 0)) == 1) {
            note(QStringLiteral("Gradient borders were imported as solid borders"));
            border.color = averageOf(gradientOf(object(json, key("gradient"))));
        } else {
            border.color = colorOf(object(json, key("color")));
        }
        // Missing thickness defaults to 1; position 1 is inside, 2 outside and anything else
        // centre.
        border.thickness = std::max(0.0, number(json, key("thickness"), 1));
        const int position = int(number(json, key("position"), 0));
        border.position = position == 1 ? BorderPosition::Inside : position == 2 ? BorderPosition::Outside
                                                                              : BorderPosition::Center;
        border.dash = dash;
        layer.borders.append(border);
    }
    for (const QJsonValue& value : array(style, key("shadows"))) {
        const QJsonObject json = value.toObject();
        if (!flag(json, key("isEnabled"), true))
            continue;
        Shadow shadow;
        // Missing shadow fields give half-transparent black, offset (0, 2), blur 4 and spread 0.
        shadow.color = colorOf(object(json, key("color")), Color{0, 0, 0, 0.5});
        shadow.offsetX = number(json, key("offsetX"), 0);
        shadow.offsetY = number(json, key("offsetY"), 2);
        shadow.blur = std::max(0.0, number(json, key("blurRadius"), 4));
        shadow.spread = number(json, key("spread"), 0);
        layer.shadows.append(shadow);
    }
    // Inner shadows are not converted; only their presence is noted, once for the whole import.
    if (!array(style, key("innerShadows")).isEmpty())
        note(QStringLiteral("Inner shadows were left out"));
    return pictures;
}

// Sketch's pattern fill types: 0 tile, 1 fill, 2 stretch, 3 fit.
std::optional<PicturePaint> LayerBuilder::picture(const QJsonObject& fill)
{
    PicturePaint picture;
    // An unusable reference gives no picture fill; pictureKey has already noted why.
    picture.key = pictureKey(object(fill, key("image")));
    if (picture.key.isEmpty())
        return std::nullopt;
    static const QStringList modes{QStringLiteral("TILE"), QStringLiteral("FILL"), QStringLiteral("STRETCH"), QStringLiteral("FIT")};
    const int type = int(number(fill, key("patternFillType"), 1));
    // Out-of-range pattern types read as FILL; type 0 keeps TILE but is noted, as it is shown as
    // one picture filling the shape.
    picture.scaleMode = modes.value(type, modes.at(1));
    if (type == 0)
        note(QStringLiteral("Tiled pictures were imported as one picture filling the shape"));
    picture.opacity = std::clamp(number(object(fill, key("contextSettings")), key("opacity"), 1), 0.0, 1.0);
    // pictureKey has just put the bytes in m_images, or found them cached there, so this lookup
    // finds them.
    picture.pixelSize = picturePixelSize(m_images.value(picture.key));
    return picture;
}

VectorPath LayerBuilder::path(const QJsonObject& layer, const QSizeF& size, QList<double>* radii)
{
    // Files of document formats before 101 keep the points and the closing in a nested
    // "path" object; later ones on the layer itself (101 writes both).
    const QJsonObject nested = object(layer, key("path"));
    // The layer's own points win when present; the nested path is used only when it has points and
    // the layer has none.
    const bool ownPoints = !array(layer, key("points")).isEmpty() || array(nested, key("points")).isEmpty();
    const QJsonObject& json = ownPoints ? layer : nested;
    VectorPath path;
    path.closed = flag(json, key("isClosed"), true);
    // Points are stored relative to the frame: (0.5, 1) in a 200x100 layer becomes (100, 100).
    auto scaled = [&](QPointF unit) { return QPointF(unit.x() * size.width(), unit.y() * size.height()); };
    for (const QJsonValue& value : array(json, key("points"))) {
        const QJsonObject point = value.toObject();
        const std::optional<QPointF> anchor = sketch::point(point.value(key("point")));
        // Points without a readable anchor are skipped, so the path may hold fewer points than the
        // file lists.
        if (!anchor)
            continue;
        VectorPoint out = VectorPoint::corner(scaled(*anchor));
        const QPointF from = pointOr(point, key("curveFrom"), *anchor);
        const QPointF to = pointOr(point, key("curveTo"), *anchor);
        // Without the hasCurve flags a handle counts as present when it differs from the anchor;
        // an absent handle sits on the anchor.
        out.hasOut = flag(point, key("hasCurveFrom"), from != *anchor);
        out.hasIn = flag(point, key("hasCurveTo"), to != *anchor);
        out.outHandle = out.hasOut ? scaled(from) : out.anchor;
        out.inHandle = out.hasIn ? scaled(to) : out.anchor;
        out.mode = modeOf(int(number(point, key("curveMode"), 0)), out.hasIn, out.hasOut);
        const double radius = number(point, key("cornerRadius"), 0);
        // Zero and negative radii are stored as -1, which build() treats as an unrounded corner.
        out.cornerRadius = radius > 0 ? radius : -1;
        radii->append(out.cornerRadius);
        path.points.append(out);
        // Reading stops past a million points to bound memory; the points already read are kept.
        if (path.points.size() > 1000000)
            break;
    }
    return path;
}

std::optional<Layer> LayerBuilder::text(const QJsonObject& json)
{
    const QJsonObject attributed = object(json, key("attributedString"));
    if (!attributed.contains(key("string")) && attributed.contains(key("archivedAttributedString"))) {
        // Sketch 43 to 47 kept a text as an archived Cocoa attributed string.
        note(QStringLiteral("Texts in the archived form of Sketch 43 to 47 were left out"));
        return std::nullopt;
    }
    TextRun run;
    run.string = sketch::text(attributed, key("string"));
    const QJsonArray ranges = array(attributed, key("attributes"));
    // Only the first attribute range styles the whole text: font, size, kerning, alignment and
    // colour come from it, while other ranges matter only for their case transforms.
    const QJsonObject first = ranges.isEmpty() ? QJsonObject() : object(ranges.first().toObject(), key("attributes"));
    const QJsonObject font = object(object(first, key("MSAttributedStringFontAttribute")), key("attributes"));
    run.fontName = sketch::text(font, key("name"), run.fontName);
    noteFont(run.fontName);
    // A missing font name or size keeps the run's defaults, and the size is kept at least 1.
    run.size = std::max(1.0, number(font, key("size"), run.size));
    run.kern = number(first, key("kerning"), 0);
    const QJsonObject paragraph = object(first, key("paragraphStyle"));
    const int alignment = int(number(paragraph, key("alignment"), 0));
    // Alignments outside 0..4 fall back to 0.
    run.alignment = alignment >= 0 && alignment <= 4 ? alignment : 0;
    run.paragraphSpacing = std::max(0.0, number(paragraph, key("paragraphSpacing"), 0));
    if (ranges.size() > 1)
        note(QStringLiteral("Text with several styles was imported in its first style"));
    // Case transforms of every range apply, not only those of the first.
    run.string = withCaseTransforms(run.string, ranges);
    Layer layer(LayerKind::makeText(run));
    const QJsonObject colour = object(first, key("MSAttributedStringColorAttribute"));
    // The text colour becomes the layer's first fill, which applyStyle keeps because text fills
    // are not cleared.
    layer.fills.append(Fill{Paint::solid(colorOf(colour)), 1});
    return layer;
}

// A font that is not installed is drawn with fontconfig's substitute: recorded once each.
void LayerBuilder::noteFont(const QString& name)
{
    // Fonts that resolve without a substitute, or do not resolve, are not recorded; each name and
    // substitute pair is stored once.
    const std::optional<FontMatch> match = FontService::shared().resolve(name);
    if (!match || !match->substituted)
        return;
    const FontSubstitution entry{name, match->face.postScriptName};
    if (!m_missingFonts.contains(entry))
        m_missingFonts.append(entry);
}

std::optional<Layer> LayerBuilder::bitmap(const QJsonObject& json)
{
    // The image layer holds only the picture's key; its bytes stay in m_images.
    const QString found = pictureKey(object(json, key("image")));
    if (found.isEmpty())
        return std::nullopt;
    return Layer(LayerKind::makeImage(found));
}

QString LayerBuilder::pictureKey(const QJsonObject& reference)
{
    // A reference without an extension is read as a PNG entry: images/abc becomes images/abc.png.
    QString entry = sketch::text(reference, key("_ref"));
    if (!entry.isEmpty() && !entry.contains(QLatin1Char('.')))
        entry += QLatin1StringView(".png");
    // References outside images/ or containing ".." are refused before any archive read.
    if (!entry.startsWith(QLatin1StringView("images/")) || entry.contains(QLatin1StringView(".."))) {
        note(QStringLiteral("Pictures that are not in the file were left out"));
        return {};
    }
    // Each archive entry is read once; later references to it reuse its key without counting
    // against the budget again.
    QString found = m_keysByEntry.value(entry);
    if (found.isEmpty()) {
        // The pictures share one budget: past it, the layers showing them are left out, said once.
        const qint64 left = m_archive.limits().maxPicturesBytes - m_pictureBytes;
        // The cap is the smaller of the per-picture limit and what remains of the document budget:
        // with 256 MB allowed and 200 MB taken, at most 56 MB is read.
        const qint64 cap = std::min(m_archive.limits().maxImageBytes, left);
        auto bytes = m_archive.read(entry, std::max<qint64>(0, cap));
        if (!bytes) {
            // A size failure is blamed on the shared budget only when the budget lowered the cap;
            // other failures, and an oversize picture under the full per-picture cap, get the
            // generic note.
            if (cap < m_archive.limits().maxImageBytes && bytes.error().message.contains(QLatin1String("too large")))
                note(QStringLiteral("Pictures beyond the %1 MB a document's pictures may take were left out")
                         .arg(m_archive.limits().maxPicturesBytes >> 20));
            else
                note(QStringLiteral("Pictures that could not be read were left out"));
            return {};
        }
        m_pictureBytes += bytes->size();
        found = PictureKey::of(*bytes);
        m_images.insert(found, *bytes);
        m_keysByEntry.insert(entry, found);
    }
    return found;
}

} // namespace sketch
