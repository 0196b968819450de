/*
 * For each picture forEachPicture yields, lifts the subjects from the image, keeps those numbered
 * in c.subjects and adds erase strokes over the rest. Each picture adds one line to the reply, a
 * problem or a summary, and the lines are joined at the end.
 */
#include "core/commands/CommandRunner.h"

#include "core/imaging/ColorPatches.h"
#include "core/imaging/Subjects.h"

// keepSubjects: everything in a picture but the chosen subjects is erased. Like
// eraseColor it adds erases to the layer, so Put Back and Undo reverse it.

namespace {

QString subjectCount(int count)
{
    return count == 1 ? QStringLiteral("1 subject") : QStringLiteral("%1 subjects").arg(count);
}

} // namespace

QString CommandRunner::keepSubjects(const DocumentCommand& c, const QStringList& ids)
{
    if (!m_pixels)
        return problem(c, QStringLiteral("the pictures' pixels are not at hand here; nothing was erased."));
    QStringList lines;
    const int pictures = forEachPicture(c, ids, lines, [&](const QString& id, const Layer& layer, const QImage& image) {
        const QString name = layer.name;
        const std::optional<QImage> lifted = Subjects::lifted(image);
        // nullopt means nothing stood out, and this picture gets a problem line instead of erases.
        if (!lifted) {
            lines << problem(c, QStringLiteral("nothing in the picture %1 stands out from its background; nothing was "
                                               "erased.").arg(name));
            return;
        }
        const Subjects::Kept kept = Subjects::keep(*lifted, c.subjects, Subjects::minSubjectPixels(image.size()));
        if (kept.chosen == 0) {
            lines << problem(c, QStringLiteral("the picture %1 has %2; none of those numbers is among them.")
                                    .arg(name, subjectCount(kept.subjects)));
            return;
        }
        // Only exact white in kept.erase forms patches, and every patch found becomes a stroke,
        // sharp or not.
        const ColorPatches::Found background = ColorPatches::find(kept.erase, Color::white(), 0);
        const QList<EraseStroke> strokes = patchErases(background, background.patches, image.size(), layer.frame.size());
        // With no strokes the layer is left as is, but the summary line is still added.
        if (!strokes.isEmpty())
            m_walk.edit({id}, [&](Layer& l) {
                l.eraseStrokes << strokes;
                return true;
            });
        lines << QStringLiteral("Kept %1 of %2 in %3 and erased the rest.")
                     .arg(QString::number(kept.chosen), subjectCount(kept.subjects), name);
    });
    if (!pictures)
        return problem(c, QStringLiteral("no picture among the %1; keepSubjects works on pictures.")
                              .arg(layerCount(ids.size())));
    return lines.join(QLatin1Char('\n'));
}
