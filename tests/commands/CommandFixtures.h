/*
 * Builds small pages and layers in code for the command tests, and reads results back from a page.
 * sample() puts the shared fixture together from the path, square, group, text and image builders.
 * idOf, namesOf and lineOf find layers by name or id and fetch their describe lines. run decodes a
 * JSON batch into commands, logs any decode problem with qWarning, and hands the commands that did
 * decode, with an optional selection, to Page::run.
 */
#pragma once

#include "core/commands/CommandRun.h"
#include "core/commands/DocumentCommand.h"
#include "core/commands/LayerQuery.h"
#include "core/model/Page.h"

#include <QTest>

// Small pages built in code for the command-language tests.
namespace fixtures {

inline Layer path(const QString& name, QRectF frame, const QString& fill, int points = 4)
{
    VectorPath vp;
    // The points zigzag across the frame: x steps evenly from 0 to the width and y alternates
    // between 0 and the height. With 4 points and a 100×50 frame they are (0,0), (33.3,50),
    // (66.7,0), (100,50). std::max keeps the divisor at 1 when points is 1, which puts the single
    // point at x 0.
    for (int i = 0; i < points; ++i)
        vp.points << VectorPoint::corner(QPointF(frame.width() * i / std::max(1, points - 1),
                                                 (i % 2) * frame.height()));
    vp.closed = true;
    Layer layer(LayerKind::makePath(vp));
    layer.name = name;
    layer.frame = frame;
    // An empty fill string leaves the layer with no fills. Any other string has fromHex's result
    // dereferenced, so it must be a colour fromHex can read.
    if (!fill.isEmpty())
        layer.fills = {Fill{Paint::solid(*Color::fromHex(fill)), 1}};
    return layer;
}

inline Layer square(const QString& name, QRectF frame, const QString& fill)
{
    // Takes the name, frame and fill from path(), then swaps the zigzag for the four corners of
    // the frame in layer space, so combine and punch see a true rectangle.
    Layer layer = path(name, frame, fill);
    const double w = frame.width(), h = frame.height();
    layer.kind.path.points = {VectorPoint::corner({0, 0}), VectorPoint::corner({w, 0}), VectorPoint::corner({w, h}),
                              VectorPoint::corner({0, h})};
    return layer;
}

inline Layer group(const QString& name, QRectF frame, LayerList children, bool artboard = false)
{
    Layer layer(LayerKind::makeGroup(std::move(children)));
    layer.name = name;
    layer.frame = frame;
    layer.isArtboard = artboard;
    return layer;
}

inline Layer text(const QString& name, QRectF frame, const QString& content)
{
    TextRun run;
    run.string = content;
    Layer layer(LayerKind::makeText(run));
    layer.name = name;
    layer.frame = frame;
    // Every text layer gets a fixed #333333 fill, which its describe line then shows.
    layer.fills = {Fill{Paint::solid(*Color::fromHex("#333333")), 1}};
    return layer;
}

inline Layer image(const QString& name, QRectF frame)
{
    // The image file is fixed. Tests that need pixels supply them through a PictureProvider keyed
    // on the layer name.
    Layer layer(LayerKind::makeImage(QStringLiteral("images/1-2.png")));
    layer.name = name;
    layer.frame = frame;
    return layer;
}

// Two boards, a group, an empty group and a hidden heavy path.
inline Page sample()
{
    // The top-level order is Back color, Front, Icons, Empty, Line. With their children that makes
    // twelve layers, the count that describe and hostileBatch rely on.
    Page page(QStringLiteral("Page 1"));
    Layer leaf = path("Leaf", {200, 10, 50, 50}, "#00ff00");
    // A default border makes Leaf the only stroked layer; describe prints it as stroke #000000 1.
    leaf.borders = {Border()};
    page.layers.append(group("Back color", {0, 0, 500, 500},
                             {path("Black blob", {10, 10, 100, 50}, "#000000"), leaf,
                              text("Title", {0, 300, 200, 40}, "HELLO")},
                             true));
    page.layers.append(group("Front", {600, 0, 500, 500},
                             {path("Black dot", {10, 10, 20, 20}, "#000000"), image("Coin", {100, 100, 200, 200})},
                             true));
    page.layers.append(group("Icons", {0, 600, 100, 100},
                             {path("Star", {0, 0, 40, 40}, "#ffcc00"), path("Moon", {50, 50, 40, 40}, "#cccccc")}));
    page.layers.append(group("Empty", {200, 600, 10, 10}, {}));
    // 120 points makes Line the only layer that a minPoints 80 query matches. The empty fill
    // leaves it unfilled.
    Layer line = path("Line", {0, 800, 300, 10}, "", 120);
    line.visible = false;
    page.layers.append(line);
    return page;
}

inline QString idOf(const Page& page, const QString& name)
{
    // Walks layersInOrder, so the first layer with exactly that name wins. A name that matches
    // nothing gives an empty id.
    for (const Layer& layer : page.layersInOrder())
        if (layer.name == name)
            return layer.id;
    return {};
}

inline QStringList namesOf(const Page& page, const QStringList& ids)
{
    QStringList names;
    // An id that is not on the page still adds an entry, the name of a default-constructed Layer,
    // so the result keeps one entry per id.
    for (const QString& id : ids)
        names << page.layer(id).value_or(Layer()).name;
    return names;
}

// The describe line of the first layer with that name, or "<gone>".
inline QString lineOf(const Page& page, const QString& name)
{
    // The name is wrapped in the curly quotes describe prints. section(' ', 1) drops the leading
    // kind word, so “Leaf” matches "path “Leaf” …" but not a layer named "Leaf 2". The high limit
    // keeps describe from cutting the listing short.
    const QString needle = QChar(0x201C) + name + QChar(0x201D);
    for (const QString& line : page.describe(10000).split(QLatin1Char('\n')))
        if (line.trimmed().section(QLatin1Char(' '), 1).startsWith(needle))
            return line.trimmed();
    return QStringLiteral("<gone>");
}

inline CommandRun run(Page& page, const QByteArray& json, const QSet<QString>& selection = {})
{
    // Decode problems are only logged. The commands that did decode still run, so tests can check
    // the runner's messages for them.
    const DocumentCommand::Report report = DocumentCommand::decodeReport(json);
    if (!report.problems.isEmpty())
        qWarning() << report.problems;
    return page.run(report.commands, selection);
}

} // namespace fixtures
