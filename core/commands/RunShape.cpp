#include "core/commands/CommandRunner.h"

#include "core/commands/LayerWalk.h"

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

QString CommandRunner::add(const DocumentCommand& c)
{
    return problem(c, unavailable());
}

QString CommandRunner::combine(const DocumentCommand& c, const QStringList&)
{
    return problem(c, unavailable());
}

QString CommandRunner::simplify(const DocumentCommand& c, const QStringList&)
{
    return problem(c, unavailable());
}

QString CommandRunner::distort(const DocumentCommand& c, const QStringList& ids)
{
    // A picture keeps its corners as a distortion it can take back off; a
    // shape's geometry would have to be rewritten.
    int shapes = 0;
    const int changed = LayerWalk::edit(m_page, LayerWalk::toSet(outermost(ids)), [&](Layer& l) {
        if (!l.kind.isImage()) {
            ++shapes;
            return false;
        }
        l.distortion.clear();
        if (!c.straighten)
            for (int i = 0; i < 4; ++i)
                l.distortion << QPointF(c.corners.at(2 * i), c.corners.at(2 * i + 1));
        return true;
    });
    QStringList lines;
    if (changed)
        lines << (c.straighten ? QStringLiteral("Took the distortion off %1.") : QStringLiteral("Distorted %1."))
                     .arg(layerCount(changed));
    if (shapes)
        lines << problem(c, QStringLiteral("distorting shapes is not available yet; %1 left as they were.")
                                .arg(layerCount(shapes)));
    return lines.join(QLatin1Char('\n'));
}

QString CommandRunner::pictureOp(const DocumentCommand& c, const QStringList&)
{
    return problem(c, QStringLiteral("picture editing by command is not available yet; nothing was changed."));
}
