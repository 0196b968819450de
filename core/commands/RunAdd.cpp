#include "core/commands/CommandRunner.h"

#include "core/formats/svg/SvgContext.h"
#include "core/model/Document.h"

#include <QTransform>

// "add": the one command that makes layers from nothing. The new layer goes
// on top of the page, or of the artboard named by "parent"; its x and y are
// then relative to that board. Fill, stroke, text and name are applied after
// the shape is made, whichever way it was made.

namespace {

using Kind = DocumentCommand::AddSpec::Kind;

constexpr double kDefaultLineLength = 100;
// Path data longer than this is refused rather than drawn in part.
constexpr size_t kMaxPathSegments = 100000;
// An artboard asked for without a size; the Insert menu's default is larger.
constexpr double kDefaultBoardSide = 500;
// The gap to the boards already there when a new board finds its own place.
constexpr double kBoardGap = 40;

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
        std::variant<Layer, QString> made = a.kind == Kind::Line ? lineLayer(a) : pathLayer(c);
        if (const QString* why = std::get_if<QString>(&made))
            return problem(c, *why + QStringLiteral("; nothing was added."));
        Layer& layer = std::get<Layer>(made);
        applyStyle(layer, a);
        // Path data is in page coordinates wherever the path goes.
        if (a.kind == Kind::Path && parent && !a.x && !a.y)
            layer.frame.translate(-m_page.absoluteOrigin(*parent).value_or(QPointF()));
        id = layer.id;
        if (!m_page.insertLayer(layer, parent, std::numeric_limits<int>::max()))
            id.reset();
        else if (!parent)
            m_page.adoptIntoArtboard(*id);
        m_walk.invalidate();
    } else {
        id = addShape(c, parent);
    }
    if (!id)
        return problem(c, QStringLiteral("the %1 could not be put there; nothing was added.").arg(kindWord(a.kind)));
    choose({*id});
    const QHash<QString, const Layer*> layers = m_walk.lookup(parent ? QSet<QString>{*id, *parent}
                                                                               : QSet<QString>{*id});
    QString where;
    if (parent)
        where = QStringLiteral(" on ") + QChar(0x201C) + layers.value(*parent)->name + QChar(0x201D);
    return QStringLiteral("Added the %1 %2%3.")
        .arg(kindWord(a.kind), QChar(0x201C) + layers.value(*id)->name + QChar(0x201D), where);
}

// Shapes, text and artboards are made the way the Insert menu makes them;
// then the command's own size, style and place are applied.
std::optional<QString> CommandRunner::addShape(const DocumentCommand& c, const std::optional<QString>& parent)
{
    const DocumentCommand::AddSpec& a = c.add;
    ::AddSpec spec;
    spec.kind = a.kind == Kind::Rect ? QStringLiteral("rect") : kindWord(a.kind);
    spec.width = a.width;
    spec.height = a.height;
    if (a.kind == Kind::Artboard && !a.width && !a.height)
        spec.width = spec.height = kDefaultBoardSide;
    spec.text = a.text.value_or(QString());
    const QPointF origin = parent ? m_page.absoluteOrigin(*parent).value_or(QPointF()) : QPointF();
    spec.x = origin.x() + a.x.value_or(0);
    spec.y = origin.y() + a.y.value_or(0);
    if (a.kind == Kind::Artboard && !a.x && !a.y && !parent) {
        const QRectF slot = m_page.nextBoardSlot(QSizeF(*spec.width, spec.height.value_or(*spec.width)), kBoardGap);
        spec.x = slot.x();
        spec.y = slot.y();
    }
    const std::optional<QString> id = m_page.add(spec);
    if (!id)
        return std::nullopt;
    if (parent && m_page.parentOf(*id) != parent)
        m_page.reparent({*id}, parent, std::numeric_limits<int>::max());
    m_walk.invalidate();
    m_walk.edit({*id}, [&](Layer& l) {
        if (!l.autoShape.isNone() && (a.sides || a.innerRatio)) {
            if (a.sides)
                l.autoShape.sides = *a.sides;
            if (a.innerRatio)
                l.autoShape.innerRatio = *a.innerRatio;
            l.kind.path = l.autoShape.path(QRectF(QPointF(), l.frame.size()));
        }
        applyStyle(l, a);
        if (l.kind.isText() && (a.font || a.fontSize) && !a.height)
            l.fitFrameToArc();
        return true;
    });
    return id;
}

// A path from SVG path data in page coordinates, scaled to width and height
// when they are given (one of them alone keeps the proportions) and moved to
// x, y when they are given. None, with the reason, for data that cannot be
// read whole or draws nothing.
std::variant<Layer, QString> CommandRunner::pathLayer(const DocumentCommand& c)
{
    const DocumentCommand::AddSpec& a = c.add;
    const QByteArray data = a.d.value_or(QString()).toUtf8();
    const svg::PathData parsed = svg::parsePathData(std::string_view(data.constData(), size_t(data.size())),
                                                    kMaxPathSegments);
    if (parsed.malformed || parsed.truncated)
        return parsed.truncated ? QStringLiteral("the path data has more than %1 segments").arg(kMaxPathSegments)
                                : QStringLiteral("the path data in \"d\" could not be read");
    std::optional<Layer> made = svg::pathLayer(parsed, QTransform(), WindingRule::NonZero);
    if (!made || made->kind.path.pointCount() < 2)
        return QStringLiteral("the path data in \"d\" draws nothing");
    Layer layer = std::move(*made);
    layer.name = QStringLiteral("Path");
    // A straight run has no extent across it, which stays so.
    const QSizeF old = layer.frame.size();
    const QSizeF size = sizedAs(old, a.width, a.height);
    const double sx = old.width() > 0 ? size.width() / old.width() : 1;
    const double sy = old.height() > 0 ? size.height() / old.height() : 1;
    layer.kind.path = layer.kind.path.transformed(QTransform::fromScale(sx, sy));
    layer.frame.setSize(QSizeF(old.width() * sx, old.height() * sy));
    if (a.x)
        layer.frame.moveLeft(*a.x);
    if (a.y)
        layer.frame.moveTop(*a.y);
    // Without paint of its own a path is drawn as a plain outline, so it shows.
    if (!a.fill && !a.stroke && !a.strokeWidth)
        layer.borders = {Border()};
    return layer;
}
