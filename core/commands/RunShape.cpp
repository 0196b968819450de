#include "core/commands/CommandRunner.h"

#include "core/commands/LayerWalk.h"
#include "core/boolean/PunchOut.h"
#include "core/imaging/ColorPatches.h"

// Commands whose work belongs to the geometry, boolean and picture engines.
// Until an engine offers the operation, the command says so and leaves the
// page alone, so a caller never mistakes it for a silent success.

namespace {

QString unavailable()
{
    return QStringLiteral("this operation is not available yet; nothing was changed.");
}

} // namespace

QString CommandRunner::align(const DocumentCommand& c, const QStringList&)
{
    return problem(c, unavailable());
}

QString CommandRunner::distribute(const DocumentCommand& c, const QStringList&)
{
    return problem(c, unavailable());
}

QString CommandRunner::order(const DocumentCommand& c, const QStringList&)
{
    return problem(c, unavailable());
}

QString CommandRunner::group(const DocumentCommand& c, const QStringList&)
{
    return problem(c, unavailable());
}

QString CommandRunner::ungroup(const DocumentCommand& c, const QStringList&)
{
    return problem(c, unavailable());
}

QString CommandRunner::combine(const DocumentCommand& c, const QStringList& ids)
{
    using C = DocumentCommand::Combination;
    const QStringList outer = outermost(ids);
    switch (c.combination) {
    case C::Punch: return punch(c, outer);
    case C::Flatten: return flatten(c, outer);
    default: break;
    }
    static const BooleanOp ops[] = {BooleanOp::Union, BooleanOp::Subtract, BooleanOp::Intersect,
                                    BooleanOp::Difference};
    if (!mayCreate(1))
        return problem(c, QStringLiteral("this run has made as many layers as one run may; nothing was combined."));
    const std::optional<QString> made = m_page.combine(outer, ops[int(c.combination)]);
    if (!made)
        return problem(c, QStringLiteral("combining needs at least 2 layers; %1 matched.").arg(outer.size()));
    choose({*made});
    return QStringLiteral("Combined %1 into one shape (%2).")
        .arg(layerCount(m_page.children(*made).size()), c.summary().toLower());
}

// Flattens combined shapes into single paths; plain layers are first joined.
QString CommandRunner::flatten(const DocumentCommand& c, const QStringList& ids)
{
    QStringList shapes;
    for (const Layer* layer : LayerWalk::lookup(m_page, LayerWalk::toSet(ids)))
        if (layer->kind.isShapeGroup())
            shapes << layer->id;
    if (shapes.isEmpty() && ids.size() >= 2 && mayCreate(1))
        if (const std::optional<QString> joined = m_page.combine(ids, BooleanOp::Union))
            shapes << *joined;
    QStringList flattened;
    for (const QString& id : shapes)
        if (m_page.flattenShape(id))
            flattened << id;
    if (flattened.isEmpty())
        return problem(c, QStringLiteral("nothing among the %1 could be flattened into one path.")
                              .arg(layerCount(ids.size())));
    choose(flattened);
    return QStringLiteral("Flattened %1 into %2.")
        .arg(layerCount(ids.size()), flattened.size() == 1 ? QStringLiteral("1 path")
                                                           : QStringLiteral("%1 paths").arg(flattened.size()));
}

// Folds dark and light shapes into one, right here: a command batch has no
// progress to show and nobody to cancel it.
QString CommandRunner::punch(const DocumentCommand& c, const QStringList& ids)
{
    const std::variant<PunchOut::Prepared, PunchOut::Refusal> job = PunchOut::prepare(m_page, ids);
    if (const PunchOut::Refusal* refusal = std::get_if<PunchOut::Refusal>(&job))
        return problem(c, refusal->text);
    const PunchOut::Prepared& prepared = std::get<PunchOut::Prepared>(job);
    const auto folded = prepared.fold([](int, int) {}, [] { return false; });
    if (!folded.ok())
        return problem(c, folded.error().description);
    const PunchOut::Outcome outcome = m_page.apply(prepared, folded.value());
    if (!outcome.succeeded)
        return problem(c, outcome.failure);
    choose({outcome.id});
    return QStringLiteral("Punched %1 dark %2 and %3 into one shape.")
        .arg(outcome.darkShapes)
        .arg(outcome.darkShapes == 1 ? QStringLiteral("shape") : QStringLiteral("shapes"),
             outcome.holes == 1 ? QStringLiteral("1 hole") : QStringLiteral("%1 holes").arg(outcome.holes));
}

QString CommandRunner::simplify(const DocumentCommand& c, const QStringList&)
{
    return problem(c, unavailable());
}

QString CommandRunner::distort(const DocumentCommand& c, const QStringList& ids)
{
    // A picture keeps its corners as a distortion it can take back off; a
    // shape's points would have to be rewritten.
    QList<QPointF> corners;
    for (int i = 0; i + 1 < c.corners.size(); i += 2)
        corners << QPointF(c.corners.at(i), c.corners.at(i + 1));
    int shapes = 0;
    const int pictures = LayerWalk::edit(m_page, LayerWalk::toSet(outermost(ids)), [&](Layer& l) {
        if (!l.kind.isImage()) {
            ++shapes;
            return false;
        }
        l.distortion = c.straighten ? QList<QPointF>() : corners;
        return true;
    });
    QStringList lines;
    if (pictures)
        lines << (c.straighten ? QStringLiteral("Took the distortion off %1.") : QStringLiteral("Distorted %1."))
                     .arg(layerCount(pictures));
    if (shapes)
        lines << problem(c, QStringLiteral("distorting shapes is not available yet; %1 left as they were.")
                                .arg(layerCount(shapes)));
    return lines.join(QLatin1Char('\n'));
}

QString CommandRunner::pictureOp(const DocumentCommand& c, const QStringList& ids)
{
    if (c.op == DocumentCommand::Op::PutBack)
        return putBack(c, ids);
    if (c.op == DocumentCommand::Op::EraseColor)
        return eraseColor(c, ids);
    return problem(c, QStringLiteral("picture editing by command is not available yet; nothing was changed."));
}

QString CommandRunner::putBack(const DocumentCommand& c, const QStringList& ids)
{
    // E numbers count a picture's erases (strokes without paint) in the order made, from 1.
    const QSet<int> wanted(c.erases.cbegin(), c.erases.cend());
    int pictures = 0;
    int taken = 0;
    int highest = 0;
    LayerWalk::edit(m_page, LayerWalk::toSet(ids), [&](Layer& l) {
        if (!l.kind.isImage())
            return false;
        ++pictures;
        int number = 0;
        QList<EraseStroke> kept;
        for (const EraseStroke& stroke : std::as_const(l.eraseStrokes)) {
            if (stroke.erases() && wanted.contains(++number)) {
                ++taken;
                continue;
            }
            kept << stroke;
        }
        highest = std::max(highest, number);
        l.eraseStrokes = kept;
        return true;
    });
    if (!pictures)
        return problem(c, QStringLiteral("no picture among the %1.").arg(layerCount(ids.size())));
    if (!taken)
        return problem(c, QStringLiteral("the picture has %1 erases; none of those numbers is among them.")
                              .arg(highest));
    return taken == 1 ? QStringLiteral("Put 1 erase back.") : QStringLiteral("Put %1 erases back.").arg(taken);
}

namespace {

// Pictures are looked at no larger than this (longer side, pixels).
constexpr int kAnalysisSide = 1024;
// A hex guessed from a colour's name is only near the real colour.
constexpr double kGuessWidening = 25;

// The erases that take the chosen patches out of a picture shown as `image`
// over a frame of `size`, in the layer's space.
QList<EraseStroke> patchErases(const ColorPatches::Found& found, const QList<ColorPatches::Patch>& chosen,
                               QSizeF imageSize, QSizeF size)
{
    const QTransform toLayer = QTransform::fromScale(size.width() / imageSize.width(),
                                                     size.height() / imageSize.height());
    QList<EraseStroke> strokes;
    for (const ColorPatches::Patch& patch : chosen) {
        const std::optional<QList<QPolygonF>> rings = ColorPatches::rings(found, patch);
        if (!rings || rings->isEmpty())
            continue;
        QList<QPolygonF> holes;
        for (qsizetype i = 1; i < rings->size(); ++i)
            holes << toLayer.map(rings->at(i));
        strokes << EraseStroke::ofPolygon(toLayer.map(rings->first()), holes);
    }
    return strokes;
}

} // namespace

QString CommandRunner::eraseColor(const DocumentCommand& c, const QStringList& ids)
{
    if (!m_pixels)
        return problem(c, QStringLiteral("the pictures' pixels are not at hand here; nothing was erased."));
    const double tolerance = c.colorTolerance + (c.exact ? 0 : kGuessWidening);
    QStringList lines;
    int pictures = 0;
    int erased = 0;
    for (const QString& id : LayerWalk::withDescendants(m_page, LayerWalk::toSet(ids))) {
        const Layer* layer = LayerWalk::lookup(m_page, {id}).value(id);
        if (!layer || !layer->kind.isImage())
            continue;
        ++pictures;
        QImage image = m_pixels(*layer);
        if (image.isNull()) {
            lines << problem(c, QStringLiteral("the picture %1 could not be read.").arg(layer->name));
            continue;
        }
        if (std::max(image.width(), image.height()) > kAnalysisSide)
            image = image.scaled(kAnalysisSide, kAnalysisSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Specks smaller than a ten-thousandth of the picture are noise unless everything is asked for.
        const int minPixels = c.everywhere ? 1 : std::max(4, image.width() * image.height() / 10000);
        const ColorPatches::Found found = ColorPatches::find(image, *c.color, tolerance, minPixels);
        QList<ColorPatches::Patch> chosen;
        for (const ColorPatches::Patch& patch : found.patches)
            if (c.patches.isEmpty() || c.everywhere || c.patches.contains(patch.number))
                chosen << patch;
        const QList<EraseStroke> strokes = patchErases(found, chosen, image.size(), layer->frame.size());
        if (strokes.isEmpty())
            continue;
        LayerWalk::edit(m_page, {id}, [&](Layer& l) {
            l.eraseStrokes << strokes;
            return true;
        });
        erased += int(strokes.size());
    }
    if (!pictures)
        return problem(c, QStringLiteral("no picture among the %1; eraseColor works on pictures.")
                              .arg(layerCount(ids.size())));
    if (!erased)
        lines << problem(c, QStringLiteral("nothing in the picture is close to %1.").arg(c.color->hex()));
    else
        lines.prepend(QStringLiteral("Erased %1 of %2 from %3.")
                          .arg(erased == 1 ? QStringLiteral("1 patch") : QStringLiteral("%1 patches").arg(erased),
                               c.color->hex(),
                               pictures == 1 ? QStringLiteral("1 picture") : QStringLiteral("%1 pictures").arg(pictures)));
    return lines.join(QLatin1Char('\n'));
}
