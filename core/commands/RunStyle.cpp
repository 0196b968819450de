/*
 * Applies style commands to matched layers through m_walk.edit and builds the reply from the count
 * it returns. Fill and stroke reach paintable layers inside groups by widening ids with
 * withDescendants and skipping anything paintsItself rejects. setFill splits artboards from other
 * layers first, so a board gets artboardColor and its content is not visited. curve also looks up
 * each text layer's parent to centre curved text on an artboard.
 */
#include "core/commands/CommandRunner.h"

#include <cmath>

// Style changes: fills, strokes, opacity, visibility, names and text. A
// plain group passes fill and stroke changes on to the shapes inside it; an
// artboard takes a fill as its background and keeps its content as it is.

namespace {

bool paintsItself(const Layer& layer)
{
    // Any layer that is not a path, text or shape group is skipped by fill and stroke and does not
    // count as changed.
    return layer.kind.isPath() || layer.kind.isText() || layer.kind.isShapeGroup();
}

// Layer names made by rename stop at this length, so that a pattern repeating
// "{name}" cannot blow a name up without bound.
constexpr qsizetype kMaxName = 1000;

QString expandName(const QString& pattern, int index, const QString& oldName)
{
    QString name;
    // Reads the pattern left to right: {i} becomes index, {name} the old name, and any other
    // character is copied, so "Icon {i} - {name}" with index 2 and old name Star gives "Icon 2 -
    // Star". The loop stops once kMaxName is reached, and left trims what the last piece added
    // beyond it.
    for (qsizetype i = 0; i < pattern.size() && name.size() < kMaxName;) {
        if (pattern.mid(i, 3) == QLatin1String("{i}")) {
            name += QString::number(index);
            i += 3;
        } else if (pattern.mid(i, 6) == QLatin1String("{name}")) {
            name += oldName.left(kMaxName);
            i += 6;
        } else {
            name += pattern.at(i++);
        }
    }
    return name.left(kMaxName);
}

QString percent(double value)
{
    return QString::number(std::round(value * 100)) + QLatin1Char('%');
}

} // namespace

QString CommandRunner::setFill(const DocumentCommand& c, const QStringList& ids)
{
    const QStringList outer = outermost(ids);
    const QHash<QString, const Layer*> layers = m_walk.lookup(idSet(outer));
    QStringList boards;
    QStringList others;
    for (const QString& id : outer)
        (layers.value(id)->isArtboard ? boards : others) << id;
    int changed = m_walk.edit(idSet(boards), [&](Layer& l) {
        l.artboardColor = c.color;
        return true;
    });
    changed += m_walk.edit(idSet(withDescendants(others)), [&](Layer& l) {
        if (!paintsItself(l))
            return false;
        // All fills become one solid fill that keeps the first fill's opacity, or 1 when there was
        // none: fills at 0.5 and 0.8 become one fill of the new colour at 0.5.
        const double opacity = l.fills.isEmpty() ? 1 : l.fills.first().opacity;
        l.fills = {Fill{Paint::solid(*c.color), opacity}};
        return true;
    });
    if (!changed)
        return problem(c, QStringLiteral("none of the %1 can take a fill.").arg(layerCount(ids.size())));
    return QStringLiteral("Filled %1 with %2.").arg(layerCount(changed), c.color->hex());
}

QString CommandRunner::setStroke(const DocumentCommand& c, const QStringList& ids)
{
    const int changed = m_walk.edit(idSet(withDescendants(ids)), [&](Layer& l) {
        if (!paintsItself(l))
            return false;
        // A layer with no border gets a default one; only the first border changes, and its
        // thickness only when a width is given.
        if (l.borders.isEmpty())
            l.borders.append(Border());
        l.borders.first().color = *c.color;
        if (c.width)
            l.borders.first().thickness = *c.width;
        return true;
    });
    if (!changed)
        return problem(c, QStringLiteral("none of the %1 can take a stroke.").arg(layerCount(ids.size())));
    return QStringLiteral("Stroked %1 with %2.").arg(layerCount(changed), c.color->hex());
}

QString CommandRunner::setOpacity(const DocumentCommand& c, const QStringList& ids)
{
    // Unlike fill and stroke, opacity, visibility and names touch only the given ids, not their
    // descendants.
    const int changed = m_walk.edit(idSet(ids), [&](Layer& l) {
        l.opacity = c.value;
        return true;
    });
    return QStringLiteral("Set %1 to %2 opacity.").arg(layerCount(changed), percent(c.value));
}

QString CommandRunner::setVisible(const DocumentCommand& c, const QStringList& ids)
{
    const int changed = m_walk.edit(idSet(ids), [&](Layer& l) {
        l.visible = c.visible;
        return true;
    });
    return (c.visible ? QStringLiteral("Showed %1.") : QStringLiteral("Hid %1.")).arg(layerCount(changed));
}

QString CommandRunner::rename(const DocumentCommand& c, const QStringList& ids)
{
    // The walk goes in page order, so {i} counts the layers as they are listed.
    int index = 0;
    const int changed = m_walk.edit(idSet(ids), [&](Layer& l) {
        l.name = expandName(c.pattern, ++index, l.name);
        return true;
    });
    return QStringLiteral("Renamed %1.").arg(layerCount(changed));
}

QString CommandRunner::setText(const DocumentCommand& c, const QStringList& ids)
{
    const int changed = m_walk.edit(idSet(withDescendants(ids)), [&](Layer& l) {
        if (!l.kind.isText())
            return false;
        if (c.text)
            l.kind.text.string = *c.text;
        if (c.font)
            l.kind.text.fontName = *c.font;
        if (c.size)
            l.kind.text.size = *c.size;
        return true;
    });
    if (!changed)
        return problem(c, QStringLiteral("no text layer among the %1.").arg(layerCount(ids.size())));
    return QStringLiteral("Changed %1 of text.").arg(layerCount(changed));
}

QString CommandRunner::curve(const DocumentCommand& c, const QStringList& ids)
{
    const QStringList all = withDescendants(ids);
    // On an artboard the ring is centred on the board, so the text needs no placing first.
    const QHash<QString, QString> parentOf = m_walk.parents(idSet(all));
    // The parents' sizes are kept only for artboards, keyed by parent id.
    QSet<QString> parentIDs;
    for (const QString& parent : parentOf)
        parentIDs.insert(parent);
    QHash<QString, QSizeF> boards;
    for (const Layer* parent : m_walk.lookup(parentIDs))
        if (parent->isArtboard)
            boards.insert(parent->id, parent->frame.size());
    const int changed = m_walk.edit(idSet(all), [&](Layer& l) {
        if (!l.kind.isText())
            return false;
        if (c.straighten) {
            l.kind.text.arc.reset();
            return true;
        }
        TextArc arc = l.kind.text.arc.value_or(TextArc());
        // An explicit radius wins; text curved for the first time gets half its frame's longer
        // side, at least 10, so a 120 by 30 frame gives 60 and 12 by 8 gives 10; curved text
        // otherwise keeps its radius.
        if (c.radius)
            arc.radius = *c.radius;
        else if (!l.kind.text.arc)
            arc.radius = std::max(10.0, std::max(l.frame.width(), l.frame.height()) / 2);
        // The angle is the given one, else 180 when flipped, else the arc's current angle, or 0
        // for a new arc.
        arc.angle = c.angle.value_or(c.flipped ? 180 : (l.kind.text.arc ? arc.angle : 0));
        arc.flip = c.flipped;
        l.kind.text.arc = arc;
        // The frame is fitted before centring so the board centre uses the new size; the centre is
        // in the board's own space, half its width and height.
        l.fitFrameToArc();
        const auto board = boards.constFind(parentOf.value(l.id));
        if (board != boards.cend())
            l.frame.moveCenter(QPointF(board->width() / 2, board->height() / 2));
        return true;
    });
    if (!changed)
        return problem(c, QStringLiteral("no text layer among the %1.").arg(layerCount(ids.size())));
    return (c.straighten ? QStringLiteral("Straightened %1 of text.") : QStringLiteral("Curved %1 of text."))
        .arg(layerCount(changed));
}
