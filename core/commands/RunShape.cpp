/*
 * Runs the commands handed to engines: alignment, spacing and stacking on the page, grouping,
 * boolean combining, punching, flattening, path simplifying, distortion and picture erasing. Each
 * compares m_page.contentSignature before and after, or counts what m_walk.edit reports, so a
 * command that changes nothing replies through unchanged or problem rather than with a success
 * line. combine sends punch and flatten to their own methods before any boolean operation runs.
 * Picture commands enter through pictureOp, which routes put-back, colour erase and subject
 * keeping; the erasing ones need m_pixels and append EraseStroke entries to the layer, which
 * putBack removes again by number.
 */
#include "core/commands/CommandRunner.h"

#include "core/boolean/PunchOut.h"
#include "core/boolean/Simplify.h"
#include "core/imaging/ColorPatches.h"

// Commands whose work belongs to the geometry, boolean and picture engines.
// Where an engine does not offer an operation yet, the command says so and
// leaves the page alone, so a caller never mistakes it for a silent success.

QString CommandRunner::align(const DocumentCommand& c, const QStringList& ids)
{
    const QString before = m_page.contentSignature();
    m_page.align(ids, c.edge);
    if (m_page.contentSignature() == before)
        return unchanged(ids.size(), QStringLiteral("aligned"));
    // Indexed by int(c.edge), so the names follow the order of the edge values.
    static const char* const edges[] = {"left edges", "centres", "right edges", "tops", "middles", "bottoms"};
    return QStringLiteral("Aligned %1 by their %2.").arg(layerCount(ids.size()), QLatin1String(edges[int(c.edge)]));
}

QString CommandRunner::distribute(const DocumentCommand& c, const QStringList& ids)
{
    const QStringList outer = outermost(ids);
    // Refused before the page is touched when fewer than 3 outer layers matched.
    if (outer.size() < 3)
        return problem(c, QStringLiteral("spacing needs at least 3 layers; %1 matched.").arg(outer.size()));
    const QString before = m_page.contentSignature();
    m_page.distribute(outer, c.axis);
    if (m_page.contentSignature() == before)
        return unchanged(outer.size(), QStringLiteral("evenly spaced"));
    return QStringLiteral("Spaced %1 evenly %2.")
        .arg(layerCount(outer.size()), c.axis == Axis::Horizontal ? QStringLiteral("across") : QStringLiteral("down"));
}

QString CommandRunner::order(const DocumentCommand& c, const QStringList& ids)
{
    using S = DocumentCommand::Stacking;
    const QString before = m_page.contentSignature();
    switch (c.stacking) {
    case S::Front: m_page.bringToFront(ids); break;
    case S::Back: m_page.sendToBack(ids); break;
    case S::Forward: m_page.bringForward(ids); break;
    case S::Backward: m_page.sendBackward(ids); break;
    }
    // A layer already at the front, say, leaves the signature as it was, and the reply says it is
    // unchanged.
    if (m_page.contentSignature() == before)
        return unchanged(ids.size(), QStringLiteral("there"));
    // Indexed by int(c.stacking), in the same order as the switch cases above.
    static const char* const done[] = {"Brought %1 to the front.", "Sent %1 to the back.", "Brought %1 forward.",
                                       "Sent %1 backward."};
    return QString::fromLatin1(done[int(c.stacking)]).arg(layerCount(ids.size()));
}

QString CommandRunner::group(const DocumentCommand& c, const QStringList& ids)
{
    // An absent name and an empty one both give Group.
    const QString name = c.name.value_or(QStringLiteral("Group"));
    const QStringList members = outermost(ids);
    const std::optional<QString> made = m_page.group(QSet<QString>(members.cbegin(), members.cend()),
                                                     name.isEmpty() ? QStringLiteral("Group") : name);
    // group answers nullopt when no member could be grouped.
    if (!made)
        return problem(c, QStringLiteral("none of the %1 can be grouped (artboards cannot).").arg(layerCount(ids.size())));
    choose({*made});
    // The count is of the made group's children, which can be fewer than the ids matched.
    return QStringLiteral("Grouped %1 as %2.")
        .arg(layerCount(m_page.children(*made).size()), QChar(0x201C) + name + QChar(0x201D));
}

QString CommandRunner::ungroup(const DocumentCommand& c, const QStringList& ids)
{
    QStringList freed;
    int groups = 0;
    for (const QString& id : outermost(ids)) {
        // An empty list means the id was not a group; the layers freed from every group become the
        // choice.
        const QStringList out = m_page.ungroup(id);
        if (!out.isEmpty())
            ++groups;
        freed << out;
    }
    if (!groups)
        return problem(c, QStringLiteral("none of the %1 is a group.").arg(layerCount(ids.size())));
    choose(freed);
    return QStringLiteral("Ungrouped %1, freeing %2.")
        .arg(groups == 1 ? QStringLiteral("1 group") : QStringLiteral("%1 groups").arg(groups), layerCount(freed.size()));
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
    // Punch and Flatten have returned above, so int(c.combination) here indexes these four boolean
    // operations in this order.
    static const BooleanOp ops[] = {BooleanOp::Union, BooleanOp::Subtract, BooleanOp::Intersect,
                                    BooleanOp::Difference};
    // A combine makes one new layer, so room for one is checked first.
    if (!mayCreate(1))
        return problem(c, QStringLiteral("this run has made as many layers as one run may; nothing was combined."));
    // nullopt means fewer than 2 layers could be combined; on success the reply counts the
    // children of the made shape.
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
    // Shape groups among the ids are flattened as they are; only when there are none, and at least
    // 2 ids and room for one layer, are the ids first joined by union into a new shape group.
    QStringList shapes;
    for (const Layer* layer : m_walk.lookup(idSet(ids)))
        if (layer->kind.isShapeGroup())
            shapes << layer->id;
    if (shapes.isEmpty() && ids.size() >= 2 && mayCreate(1))
        if (const std::optional<QString> joined = m_page.combine(ids, BooleanOp::Union))
            shapes << *joined;
    QStringList flattened;
    // Each shape is flattened on its own; those flattenShape refuses are left out of the count and
    // the choice.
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
    // Both callbacks do nothing: the first ignores its two ints and the second always answers
    // false.
    const auto folded = prepared.fold([](int, int) {}, [] { return false; });
    if (!folded.ok())
        return problem(c, folded.error().description);
    // A fold that succeeds can still fail to apply; its failure text becomes the reply.
    const PunchOut::Outcome outcome = m_page.apply(prepared, folded.value());
    if (!outcome.succeeded)
        return problem(c, outcome.failure);
    choose({outcome.id});
    return QStringLiteral("Punched %1 dark %2 and %3 into one shape.")
        .arg(outcome.darkShapes)
        .arg(outcome.darkShapes == 1 ? QStringLiteral("shape") : QStringLiteral("shapes"),
             outcome.holes == 1 ? QStringLiteral("1 hole") : QStringLiteral("%1 holes").arg(outcome.holes));
}

// Refits the paths among the layers and inside them; a detail of 0.5 when
// neither a tolerance nor a detail is given.
QString CommandRunner::simplify(const DocumentCommand& c, const QStringList& ids)
{
    int paths = 0;
    int before = 0;
    int after = 0;
    // withDescendants lets paths inside groups be simplified. paths counts every path seen, so no
    // path can be told from nothing to simplify; changed counts only those Simplify returned a
    // change for, and before and after add up their points: 40 to 12 and 20 to 9 give from 60
    // points to 21.
    const int changed = m_walk.edit(idSet(withDescendants(ids)), [&](Layer& l) {
        if (!l.kind.isPath())
            return false;
        ++paths;
        const std::optional<Simplify::Change> change = Simplify::layer(l, c.tolerance, c.detail.value_or(0.5));
        if (!change)
            return false;
        before += change->pointsBefore;
        after += change->pointsAfter;
        return true;
    });
    if (!paths)
        return problem(c, QStringLiteral("no path among the %1; simplify works on paths.").arg(layerCount(ids.size())));
    if (!changed)
        return paths == 1 ? QStringLiteral("The path was already as simple as that allows.")
                          : QStringLiteral("The %1 paths were already as simple as that allows.").arg(paths);
    return QStringLiteral("Simplified %1 from %2 points to %3.")
        .arg(changed == 1 ? QStringLiteral("1 path") : QStringLiteral("%1 paths").arg(changed))
        .arg(before)
        .arg(after);
}

QString CommandRunner::distort(const DocumentCommand& c, const QStringList& ids)
{
    // A picture keeps its corners as a distortion it can take back off; a
    // path's points are rewritten, so undo is the way back for a shape.
    QList<QPointF> corners;
    // c.corners is read as flat x, y pairs: 8 numbers give 4 points, and an odd last number is
    // dropped.
    for (int i = 0; i + 1 < c.corners.size(); i += 2)
        corners << QPointF(c.corners.at(i), c.corners.at(i + 1));
    int pictures = 0;
    int shapes = 0;
    int refused = 0;
    // A picture stores the corners, or an empty list when straightening; any other layer is
    // reshaped only when not straightening and applyPerspective accepts the corners, and every
    // other layer counts as refused.
    m_walk.edit(idSet(outermost(ids)), [&](Layer& l) {
        if (l.kind.isImage()) {
            l.distortion = c.straighten ? QList<QPointF>() : corners;
            ++pictures;
            return true;
        }
        if (!c.straighten && l.applyPerspective(corners)) {
            ++shapes;
            return true;
        }
        ++refused;
        return false;
    });
    QStringList lines;
    if (pictures)
        lines << (c.straighten ? QStringLiteral("Took the distortion off %1.") : QStringLiteral("Distorted %1."))
                     .arg(layerCount(pictures));
    if (shapes)
        lines << QStringLiteral("Reshaped %1 in perspective.").arg(layerCount(shapes));
    // Refusals are reported next to any successes, so a mixed batch answers with several lines.
    if (refused)
        lines << problem(c, c.straighten ? QStringLiteral("%1 had no distortion to take off (a shape's is undone "
                                                          "with Undo).").arg(layerCount(refused))
                                         : QStringLiteral("%1 could not be distorted (only pictures and paths can).")
                                               .arg(layerCount(refused)));
    return lines.join(QLatin1Char('\n'));
}

QString CommandRunner::pictureOp(const DocumentCommand& c, const QStringList& ids)
{
    // Anything other than PutBack and EraseColor goes to keepSubjects.
    if (c.op == DocumentCommand::Op::PutBack)
        return putBack(c, ids);
    if (c.op == DocumentCommand::Op::EraseColor)
        return eraseColor(c, ids);
    return keepSubjects(c, ids);
}

QString CommandRunner::putBack(const DocumentCommand& c, const QStringList& ids)
{
    // E numbers count a picture's erases (strokes without paint) in the order made, from 1.
    const QSet<int> wanted(c.erases.cbegin(), c.erases.cend());
    int pictures = 0;
    int taken = 0;
    int highest = 0;
    m_walk.edit(idSet(ids), [&](Layer& l) {
        if (!l.kind.isImage())
            return false;
        ++pictures;
        int number = 0;
        QList<EraseStroke> kept;
        for (const EraseStroke& stroke : std::as_const(l.eraseStrokes)) {
            // The && keeps ++number from running on a stroke that paints, so only erases are
            // numbered. With strokes erase, paint, erase and wanted {2}, the first erase and the
            // paint stay and the last erase is removed.
            if (stroke.erases() && wanted.contains(++number)) {
                ++taken;
                continue;
            }
            kept << stroke;
        }
        // highest is the most erases any one picture holds, quoted when no number matched.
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

// A hex guessed from a colour's name is only near the real colour.
constexpr double kGuessWidening = 25;

} // namespace

QList<EraseStroke> patchErases(const ColorPatches::Found& found, const QList<ColorPatches::Patch>& chosen,
                               QSizeF imageSize, QSizeF size)
{
    // Patch rings are in image pixels and erase strokes in the layer's frame size: a 2000 by 1000
    // image in a 400 by 200 frame scales by 0.2.
    const QTransform toLayer = QTransform::fromScale(size.width() / imageSize.width(),
                                                     size.height() / imageSize.height());
    QList<EraseStroke> strokes;
    for (const ColorPatches::Patch& patch : chosen) {
        const std::optional<QList<QPolygonF>> rings = ColorPatches::rings(found, patch);
        // A patch with no rings adds no stroke.
        if (!rings || rings->isEmpty())
            continue;
        QList<QPolygonF> holes;
        // The first ring is a patch's outline; each further ring becomes a hole in it.
        for (qsizetype i = 1; i < rings->size(); ++i)
            holes << toLayer.map(rings->at(i));
        strokes << EraseStroke::ofPolygon(toLayer.map(rings->first()), holes);
    }
    return strokes;
}

QString CommandRunner::eraseColor(const DocumentCommand& c, const QStringList& ids)
{
    if (!m_pixels)
        return problem(c, QStringLiteral("the pictures' pixels are not at hand here; nothing was erased."));
    // A colour not given exactly widens the tolerance: 10 becomes 35.
    const double tolerance = c.colorTolerance + (c.exact ? 0 : kGuessWidening);
    QStringList lines;
    int erased = 0;
    int faded = 0; // patches passed over for want of a clear edge
    const int pictures = forEachPicture(c, ids, lines, [&](const QString& id, const Layer& layer, const QImage& image) {
        // Specks are noise unless everything is asked for.
        const int minPixels = c.everywhere ? 1 : ColorPatches::minPatchPixels(image.size());
        const ColorPatches::Found found = ColorPatches::find(image, *c.color, tolerance, minPixels);
        // Without numbers the sharp patches are taken: those the picture note outlines.
        QList<ColorPatches::Patch> chosen;
        for (const ColorPatches::Patch& patch : found.patches)
            if (c.everywhere || (c.patches.isEmpty() ? patch.sharp : c.patches.contains(patch.number)))
                chosen << patch;
        // When no numbers were given and no patch was sharp, every patch found in this picture
        // counts as faded; faded is reported only if nothing was erased in any picture.
        faded += chosen.isEmpty() && c.patches.isEmpty() ? int(found.patches.size()) : 0;
        const QList<EraseStroke> strokes = patchErases(found, chosen, image.size(), layer.frame.size());
        // Returning here leaves this picture untouched.
        if (strokes.isEmpty())
            return;
        m_walk.edit({id}, [&](Layer& l) {
            l.eraseStrokes << strokes;
            return true;
        });
        erased += int(strokes.size());
    });
    if (!pictures)
        return problem(c, QStringLiteral("no picture among the %1; eraseColor works on pictures.")
                              .arg(layerCount(ids.size())));
    // On success the summary goes before any lines forEachPicture already added.
    if (!erased && faded)
        lines << problem(c, faded == 1 ? QStringLiteral("the 1 patch of %1 fades into what is around it, with no clear "
                                                        "edge; name it in patches, or use everywhere.").arg(c.color->hex())
                                       : QStringLiteral("all %1 patches of %2 fade into what is around them, with no "
                                                        "clear edge; name the ones to erase in patches, or use everywhere.")
                                             .arg(faded).arg(c.color->hex()));
    else if (!erased)
        lines << problem(c, QStringLiteral("nothing in the picture is close to %1.").arg(c.color->hex()));
    else
        lines.prepend(QStringLiteral("Erased %1 of %2 from %3.")
                          .arg(erased == 1 ? QStringLiteral("1 patch") : QStringLiteral("%1 patches").arg(erased),
                               c.color->hex(),
                               pictures == 1 ? QStringLiteral("1 picture") : QStringLiteral("%1 pictures").arg(pictures)));
    return lines.join(QLatin1Char('\n'));
}
