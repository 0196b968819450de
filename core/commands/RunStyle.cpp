#include "core/commands/CommandRunner.h"

#include <cmath>

// Style changes: fills, strokes, opacity, visibility, names and text. A
// plain group passes fill and stroke changes on to the shapes inside it; an
// artboard takes a fill as its background.

namespace {

bool paintsItself(const Layer& layer)
{
    return layer.kind.isPath() || layer.kind.isText() || layer.kind.isShapeGroup();
}

QString percent(double value)
{
    return QString::number(std::round(value * 100)) + QLatin1Char('%');
}

} // namespace

QString CommandRunner::setFill(const DocumentCommand& c, const QStringList& ids)
{
    // An artboard takes the colour as its background and keeps its content as it is.
    QStringList boards;
    QStringList others;
    for (const QString& id : outermost(ids)) {
        const Layer* layer = m_page.find(id);
        (layer && layer->isArtboard ? boards : others) << id;
    }
    int changed = 0;
    for (const QString& id : boards) {
        m_page.updateLayer(id, [&](Layer& l) { l.artboardColor = c.color; });
        ++changed;
    }
    for (const QString& id : withDescendants(others)) {
        const Layer* layer = m_page.find(id);
        if (!layer || !paintsItself(*layer))
            continue;
        m_page.updateLayer(id, [&](Layer& l) {
            const double opacity = l.fills.isEmpty() ? 1 : l.fills.first().opacity;
            l.fills = {Fill{Paint::solid(*c.color), opacity}};
        });
        ++changed;
    }
    if (!changed)
        return problem(c, QStringLiteral("none of the %1 can take a fill.").arg(layerCount(ids.size())));
    return QStringLiteral("Filled %1 with %2.").arg(layerCount(changed), c.color->hex());
}

QString CommandRunner::setStroke(const DocumentCommand& c, const QStringList& ids)
{
    int changed = 0;
    for (const QString& id : withDescendants(ids)) {
        const Layer* layer = m_page.find(id);
        if (!layer || !paintsItself(*layer))
            continue;
        m_page.updateLayer(id, [&](Layer& l) {
            if (l.borders.isEmpty())
                l.borders.append(Border());
            l.borders.first().color = *c.color;
            if (c.width)
                l.borders.first().thickness = *c.width;
        });
        ++changed;
    }
    if (!changed)
        return problem(c, QStringLiteral("none of the %1 can take a stroke.").arg(layerCount(ids.size())));
    return QStringLiteral("Stroked %1 with %2.").arg(layerCount(changed), c.color->hex());
}

QString CommandRunner::setOpacity(const DocumentCommand& c, const QStringList& ids)
{
    for (const QString& id : ids)
        m_page.updateLayer(id, [&](Layer& l) { l.opacity = c.value; });
    return QStringLiteral("Set %1 to %2 opacity.").arg(layerCount(ids.size()), percent(c.value));
}

QString CommandRunner::setVisible(const DocumentCommand& c, const QStringList& ids)
{
    for (const QString& id : ids)
        m_page.updateLayer(id, [&](Layer& l) { l.visible = c.visible; });
    return (c.visible ? QStringLiteral("Showed %1.") : QStringLiteral("Hid %1.")).arg(layerCount(ids.size()));
}

QString CommandRunner::rename(const DocumentCommand& c, const QStringList& ids)
{
    int index = 0;
    for (const QString& id : ids)
        m_page.updateLayer(id, [&](Layer& l) {
            QString name = c.pattern;
            name.replace(QStringLiteral("{i}"), QString::number(++index));
            name.replace(QStringLiteral("{name}"), l.name);
            l.name = name;
        });
    return QStringLiteral("Renamed %1.").arg(layerCount(ids.size()));
}

QString CommandRunner::setText(const DocumentCommand& c, const QStringList& ids)
{
    int changed = 0;
    for (const QString& id : withDescendants(ids)) {
        const Layer* layer = m_page.find(id);
        if (!layer || !layer->kind.isText())
            continue;
        m_page.updateLayer(id, [&](Layer& l) {
            if (c.text)
                l.kind.text.string = *c.text;
            if (c.font)
                l.kind.text.fontName = *c.font;
            if (c.size)
                l.kind.text.size = *c.size;
        });
        ++changed;
    }
    if (!changed)
        return problem(c, QStringLiteral("no text layer among the %1.").arg(layerCount(ids.size())));
    return QStringLiteral("Changed %1 of text.").arg(layerCount(changed));
}

QString CommandRunner::curve(const DocumentCommand& c, const QStringList& ids)
{
    int changed = 0;
    for (const QString& id : withDescendants(ids)) {
        const Layer* layer = m_page.find(id);
        if (!layer || !layer->kind.isText())
            continue;
        // On an artboard the ring is centred on the board, so the text needs no placing first.
        const std::optional<QString> board = m_page.parentOf(id);
        const Layer* parent = board ? m_page.find(*board) : nullptr;
        m_page.updateLayer(id, [&](Layer& l) {
            if (c.straighten) {
                l.kind.text.arc.reset();
                return;
            }
            TextArc arc = l.kind.text.arc.value_or(TextArc());
            if (c.radius)
                arc.radius = *c.radius;
            else if (!l.kind.text.arc)
                arc.radius = std::max(10.0, std::max(l.frame.width(), l.frame.height()) / 2);
            arc.angle = c.angle.value_or(c.flipped ? 180 : (l.kind.text.arc ? arc.angle : 0));
            arc.flip = c.flipped;
            l.kind.text.arc = arc;
            if (parent && parent->isArtboard)
                l.frame.moveCenter(QPointF(parent->frame.width() / 2, parent->frame.height() / 2));
        });
        ++changed;
    }
    if (!changed)
        return problem(c, QStringLiteral("no text layer among the %1.").arg(layerCount(ids.size())));
    return (c.straighten ? QStringLiteral("Straightened %1 of text.") : QStringLiteral("Curved %1 of text."))
        .arg(layerCount(changed));
}
