/*
 * Builds the PICTURE note and the marked PNG sent with a chat request. make downsizes the visible
 * picture and derives a scale from picture pixels to layer units. It then gathers up to three
 * sections (wand-colour patches, standing-out subjects and existing erases), each carrying its
 * text and its marks. The texts become lines of the note in that order, and all marks are drawn
 * onto the downsized picture before it is encoded.
 */
#include "core/imaging/PictureBrief.h"

#include "core/commands/DocumentCommand.h"
#include "core/imaging/ColorPatches.h"
#include "core/imaging/PictureMarks.h"
#include "core/imaging/Subjects.h"
#include "core/model/Layer.h"

#include <QBuffer>
#include <QImage>
#include <QTransform>

#include <cmath>

namespace {

// At most this many subjects and patches are listed and marked.
constexpr int kListedSubjects = 9;
constexpr int kListedPatches = 30;

// One section of the note with the marks it puts on the picture.
struct Listed {
    QString text;
    QList<PictureMarks::Mark> marks;
};

// " at (x, y), w × h" of a box in the layer's units.
QString boxText(const QRectF& box)
{
    // Each value is rounded to a whole unit, so a box at (10.4, 3.6) of 99.5 by 20 reads " at (10,
    // 4), 100 × 20".
    return QStringLiteral(" at (%1, %2), %3 \u00d7 %4")
        .arg(std::round(box.x()))
        .arg(std::round(box.y()))
        .arg(std::round(box.width()))
        .arg(std::round(box.height()));
}

// The subjects that stand out in the picture, numbered as keepSubjects numbers them,
// each with its box in the layer's units; empty when nothing stands out.
Listed subjects(const QImage& sent, const QTransform& toLayer)
{
    const std::optional<QImage> lifted = Subjects::lifted(sent);
    // When nothing can be lifted, the section is empty: no text and no marks.
    if (!lifted)
        return {};
    const Subjects::Kept kept = Subjects::keep(*lifted, {}, Subjects::minSubjectPixels(sent.size()));
    Listed listed;
    QStringList items;
    // Only the first nine subjects are listed and marked. Labels follow list position, starting at
    // S1.
    for (qsizetype i = 0; i < std::min<qsizetype>(kept.bounds.size(), kListedSubjects); ++i) {
        const QString label = QStringLiteral("S%1").arg(i + 1);
        items << label + boxText(toLayer.mapRect(QRectF(kept.bounds.at(i))));
        // The mark keeps the box in the sent picture's pixels; only the text is mapped into layer
        // units.
        listed.marks << PictureMarks::Mark{label, QRectF(kept.bounds.at(i)), {}};
    }
    if (!items.isEmpty())
        listed.text = QStringLiteral("Subjects standing out from the background, largest first, for keepSubjects: %1.")
                          .arg(items.join(QStringLiteral("; ")));
    return listed;
}

// The patches of the wand's colour as eraseColor with exact:true and no tolerance
// finds and numbers them, largest first; the sharp ones, which eraseColor takes when
// no patches are named, are outlined and starred.
Listed patches(const QImage& sent, const QTransform& toLayer, const QString& hex)
{
    const std::optional<Color> colour = Color::fromHex(hex);
    // An unreadable hex yields an empty section. This differs from the no-patch case below, which
    // still adds a line.
    if (!colour)
        return {};
    const double tolerance = DocumentCommand::defaultColorTolerance;
    const ColorPatches::Found found =
        ColorPatches::find(sent, *colour, tolerance, ColorPatches::minPatchPixels(sent.size()));
    if (found.patches.isEmpty())
        return {QStringLiteral("No patch of %1 is large enough to list.").arg(hex), {}};
    Listed listed;
    QStringList items;
    for (qsizetype i = 0; i < std::min<qsizetype>(found.patches.size(), kListedPatches); ++i) {
        const ColorPatches::Patch& patch = found.patches.at(i);
        // The label uses the patch's own number rather than its position in the list.
        const QString label = QStringLiteral("C%1").arg(patch.number);
        items << label + (patch.sharp ? QStringLiteral("*") : QString()) + boxText(toLayer.mapRect(QRectF(patch.bounds)));
        // Only sharp patches are outlined. When rings gives nothing, the mark is just the patch's
        // box.
        const QList<QPolygonF> outline = patch.sharp ? ColorPatches::rings(found, patch).value_or(QList<QPolygonF>())
                                                     : QList<QPolygonF>();
        listed.marks << PictureMarks::Mark{label, QRectF(patch.bounds), outline};
    }
    // Counts the patches beyond the thirty listed, which the note reports as "and N smaller".
    const qsizetype more = found.patches.size() - items.size();
    listed.text = QStringLiteral("Patches of %1 (each channel within %2), largest first, for eraseColor's patches; "
                                 "* marks the sharp-edged ones, outlined in the image, which are taken when no patches "
                                 "are named: %3%4.")
                      .arg(hex)
                      .arg(tolerance)
                      .arg(items.join(QStringLiteral("; ")),
                           more > 0 ? QStringLiteral("; and %1 smaller").arg(more) : QString());
    return listed;
}

QString eraseKind(const EraseStroke& stroke)
{
    switch (stroke.shape) {
    case EraseStroke::Shape::Rect: return QStringLiteral("box");
    case EraseStroke::Shape::Polygon: return QStringLiteral("outline");
    case EraseStroke::Shape::Freehand: break;
    }
    return QStringLiteral("brush stroke");
}

// The box a stroke covers, in the layer's units.
QRectF strokeBox(const EraseStroke& stroke)
{
    switch (stroke.shape) {
    case EraseStroke::Shape::Rect: return stroke.rect.normalized();
    // A polygon is boxed by its first ring. With no rings, value(0) gives an empty polygon.
    case EraseStroke::Shape::Polygon: return stroke.rings.value(0).boundingRect();
    case EraseStroke::Shape::Freehand: break;
    }
    const QRectF through = QPolygonF(stroke.points).boundingRect();
    // A brush stroke's centre line is widened by its radius on every side. Points spanning (0,0)
    // to (10,0) with radius 2 give a box from (-2,-2) to (12,2).
    return through.adjusted(-stroke.radius, -stroke.radius, stroke.radius, stroke.radius);
}

// The erases already made, numbered in the order made as putBack numbers them.
Listed erases(const Layer& layer, const QTransform& toPixels)
{
    Listed listed;
    QStringList items;
    int number = 0;
    for (const EraseStroke& stroke : layer.eraseStrokes) {
        // Strokes that do not erase are skipped without using a number, so the E numbers count
        // erases only.
        if (!stroke.erases())
            continue;
        const QString label = QStringLiteral("E%1").arg(++number);
        const QRectF box = strokeBox(stroke);
        items << label + QLatin1Char(' ') + eraseKind(stroke) + boxText(box);
        // The box is in layer units, so it goes through the inverse map to land on the sent
        // pixels.
        listed.marks << PictureMarks::Mark{label, toPixels.mapRect(box), {}};
    }
    if (!items.isEmpty())
        listed.text = QStringLiteral("Erases already made, in the order made, for putBack: %1.")
                          .arg(items.join(QStringLiteral("; ")));
    return listed;
}

} // namespace

std::optional<PictureBrief::Made> PictureBrief::make(const QImage& visible, const Layer& layer, const QString& name,
                                                     const std::optional<QString>& wandHex)
{
    if (visible.isNull() || visible.width() <= 0 || visible.height() <= 0)
        return std::nullopt;
    QImage sent = visible;
    // Only larger pictures are shrunk, keeping their proportions: 3000 by 1500 becomes 1024 by
    // 512.
    if (std::max(sent.width(), sent.height()) > maximumSide)
        sent = sent.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    const QRectF frame = layer.frame;
    // A pure scale with no translation, so mapped boxes are measured from the layer's top-left. A
    // 512-unit frame over 1024 sent pixels gives 0.5 units per pixel.
    const QTransform toLayer = QTransform::fromScale(frame.width() / sent.width(), frame.height() / sent.height());
    QStringList lines{QStringLiteral("PICTURE"),
                      QStringLiteral("In focus: \u201C%1\u201D (layer id %2), shown at %3 \u00d7 %4 at (%5, %6); the "
                                     "attached image is what it shows, %7 \u00d7 %8 pixels.")
                          .arg(name, layer.id)
                          .arg(frame.width(), 0, 'g', 6)
                          .arg(frame.height(), 0, 'g', 6)
                          .arg(frame.x(), 0, 'g', 6)
                          .arg(frame.y(), 0, 'g', 6)
                          .arg(sent.width())
                          .arg(sent.height())};
    QList<Listed> sections;
    if (wandHex) {
        lines << QStringLiteral("The colour picked with the magic wand is %1.").arg(*wandHex);
        sections << patches(sent, toLayer, *wandHex);
    }
    sections << subjects(sent, toLayer);
    // A zero-sized frame would make the scale singular, so erases are listed only when both sides
    // are positive.
    if (frame.width() > 0 && frame.height() > 0)
        sections << erases(layer, toLayer.inverted());
    QList<PictureMarks::Mark> marks;
    for (const Listed& section : std::as_const(sections)) {
        if (!section.text.isEmpty())
            lines << section.text;
        marks << section.marks;
    }
    // This closing line appears only when at least one section put a mark on the image.
    if (!marks.isEmpty())
        lines << QStringLiteral("Boxes are in the layer's units from its top-left; the numbers are marked on the image.");

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The PNG is encoded into memory; a failed or empty save makes the whole brief unavailable.
    if (!PictureMarks::drawn(sent, marks).save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    return Made{lines.join(QLatin1Char('\n')), png};
}
