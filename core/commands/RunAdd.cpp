#include "core/commands/CommandRunner.h"

#include "core/commands/LayerWalk.h"

// "add": the one command that makes layers from nothing. The new layer goes
// on top of the page, or of the artboard named by "parent"; its x and y are
// then relative to that board. Fill, stroke, text and name are applied after
// the shape is made, whichever way it was made.

namespace {

using Kind = DocumentCommand::AddSpec::Kind;

constexpr double kDefaultLineLength = 100;

QString kindWord(Kind kind)
{
    switch (kind) {
    case Kind::Artboard: return QStringLiteral("artboard");
    case Kind::Rect: return QStringLiteral("rectangle");
    case Kind::Ellipse: return QStringLiteral("ellipse");
    case Kind::Text: return QStringLiteral("text");
    case Kind::Line: return QStringLiteral("line");
    case Kind::Star: return QStringLiteral("star");
    case Kind::Polygon: return QStringLiteral("polygon");
    case Kind::Path: return QStringLiteral("path");
    }
    return {};
}

// A straight line from (x, y) reaching width across and height down.
Layer lineLayer(const DocumentCommand::AddSpec& a)
{
    const double w = a.width.value_or(a.height ? 0 : kDefaultLineLength);
    const double h = a.height.value_or(0);
    VectorPath path;
    path.points = {VectorPoint::corner({0, 0}), VectorPoint::corner({w, h})};
    path.closed = false;
    Layer layer(LayerKind::makePath(path));
    layer.name = QStringLiteral("Line");
    layer.frame = QRectF(a.x.value_or(0), a.y.value_or(0), w, h);
    layer.borders = {Border()};
    return layer;
}

void applyStyle(Layer& layer, const DocumentCommand::AddSpec& a)
{
    if (a.name)
        layer.name = *a.name;
    if (a.fill) {
        if (layer.isArtboard)
            layer.artboardColor = a.fill;
        else
            layer.fills = {Fill{Paint::solid(*a.fill), 1}};
    }
    if (a.stroke || a.strokeWidth) {
        if (layer.borders.isEmpty())
            layer.borders = {Border()};
        if (a.stroke)
            layer.borders.first().color = *a.stroke;
        if (a.strokeWidth)
            layer.borders.first().thickness = *a.strokeWidth;
    }
    if (layer.kind.isText()) {
        if (a.text)
            layer.kind.text.string = *a.text;
        if (a.font)
            layer.kind.text.fontName = *a.font;
        if (a.fontSize)
            layer.kind.text.size = *a.fontSize;
    }
}

} // namespace

// The artboard a name means: an exact (case-insensitive) name first, else the
// first whose name holds the text.
std::optional<QString> CommandRunner::artboardNamed(const QString& name) const
{
    const QList<Layer> boards = m_page.artboards();
    for (const Layer& board : boards)
        if (board.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return board.id;
    for (const Layer& board : boards)
        if (board.name.contains(name.trimmed(), Qt::CaseInsensitive))
            return board.id;
    return std::nullopt;
}

QString CommandRunner::add(const DocumentCommand& c)
{
    const DocumentCommand::AddSpec& a = c.add;
    std::optional<QString> parent;
    if (a.parent) {
        parent = artboardNamed(*a.parent);
        if (!parent)
            return problem(c, QStringLiteral("there is no artboard named \"%1\"; nothing was added.").arg(*a.parent));
    }
    if (!mayCreate(1))
        return problem(c, QStringLiteral("this run has made as many layers as one run may; nothing was added."));
    std::optional<QString> id;
    if (a.kind == Kind::Line || a.kind == Kind::Path) {
        std::optional<Layer> made = a.kind == Kind::Line ? std::optional<Layer>(lineLayer(a)) : pathLayer(c);
        if (!made)
            return problem(c, QStringLiteral("adding a path from SVG data is not available yet; nothing was added."));
        applyStyle(*made, a);
        id = made->id;
        if (!m_page.insertLayer(*made, parent, std::numeric_limits<int>::max()))
            id.reset();
    } else {
        id = addShape(c, parent);
        if (!id)
            return problem(c, QStringLiteral("adding a %1 is not available yet; nothing was added.").arg(kindWord(a.kind)));
    }
    if (!id)
        return problem(c, QStringLiteral("the %1 could not be put there; nothing was added.").arg(kindWord(a.kind)));
    choose({*id});
    const QHash<QString, const Layer*> layers = LayerWalk::lookup(m_page, parent ? QSet<QString>{*id, *parent}
                                                                               : QSet<QString>{*id});
    QString where;
    if (parent)
        where = QStringLiteral(" on ") + QChar(0x201C) + layers.value(*parent)->name + QChar(0x201D);
    return QStringLiteral("Added the %1 %2%3.")
        .arg(kindWord(a.kind), QChar(0x201C) + layers.value(*id)->name + QChar(0x201D), where);
}

// Shapes, text and artboards are made by the page's own add, which the
// geometry engine does not offer yet.
std::optional<QString> CommandRunner::addShape(const DocumentCommand&, const std::optional<QString>&)
{
    return std::nullopt;
}

// A path from SVG path data in page coordinates, scaled to width and height
// when they are given.
std::optional<Layer> CommandRunner::pathLayer(const DocumentCommand&)
{
    return std::nullopt;
}
