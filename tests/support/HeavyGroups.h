#pragma once

#include "core/model/Document.h"
#include "core/model/Layer.h"
#include "core/model/Page.h"
#include "core/source/TavelquillFile.h"

#include <QPainterPath>

// A heavy native document for tests, benchmarks and trials in the window: one page of
// `groups` groups in rows of 50, each a rectangle and two lines of text, so every group
// costs two text layouts to compose. 5,000 groups make a file of about 3 MB. Header-only,
// so benchmarks and the writer tool use it without the test library.
namespace tq::test {

inline Layer heavyGroup(int index)
{
    const auto text = [](const QString& words, double y) {
        TextRun run;
        run.string = words;
        run.fontName = QStringLiteral("LiberationSans");
        run.size = 9;
        Layer layer(LayerKind::makeText(run));
        layer.name = words;
        layer.frame = QRectF(4, y, 72, 12);
        layer.fills = {Fill{Paint::solid(Color::black()), 1}};
        return layer;
    };
    QPainterPath outline;
    outline.addRect(QRectF(0, 0, 80, 36));
    Layer box(LayerKind::makePath(VectorPath::fromPainterPath(outline)));
    box.name = QStringLiteral("Box");
    box.frame = QRectF(0, 0, 80, 36);
    box.fills = {Fill{Paint::solid(Color::fromQColor(QColor::fromHsv(index * 7 % 360, 60, 240))), 1}};
    LayerList children;
    children.append(box);
    children.append(text(QStringLiteral("Item %1").arg(index), 4));
    children.append(text(QStringLiteral("Note %1 of the sheet").arg(index), 20));
    Layer group(LayerKind::makeGroup(children));
    group.name = QStringLiteral("Group %1").arg(index);
    group.frame = QRectF(index % 50 * 90, index / 50 * 44, 80, 36);
    return group;
}

inline Document heavyGroupsDocument(int groups)
{
    Page page(QStringLiteral("Sheet"));
    for (int i = 0; i < groups; ++i)
        page.layers.append(heavyGroup(i));
    Document document;
    document.pages.append(page);
    return document;
}

// The document as a native file's bytes, without a preview; empty when it cannot be written.
inline QByteArray heavyGroupsFile(int groups)
{
    TavelquillFile::Options options;
    options.embedPreview = false;
    const Result<QByteArray> bytes = TavelquillFile::write(heavyGroupsDocument(groups), {}, options);
    return bytes ? *bytes : QByteArray();
}

} // namespace tq::test
