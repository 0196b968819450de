/*
 * Runs the fuzzer's bytes through three decoders of outside input: as a command report whose
 * commands run on a copy of a fixed sample page, as a model turn, and as a layer query searched
 * over that page. The sample is built once, so every input starts from the same artboard, group
 * and loose shape.
 */
#include "core/commands/CommandRun.h"
#include "core/commands/DocumentCommand.h"
#include "core/commands/LayerQuery.h"
#include "core/commands/ModelTurn.h"
#include "core/model/Page.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

// Model replies and agent arguments are outside input: decoding them and
// running what decodes must never crash, hang or grow without bound.

namespace {

Layer shape(const char* name, QRectF frame, bool text = false)
{
    VectorPath path;
    // Six corner points zigzag: x is 0, 3, …, 15 while y alternates 0 and 5.
    for (int i = 0; i < 6; ++i)
        path.points << VectorPoint::corner(QPointF(i * 3, i % 2 * 5));
    TextRun run;
    run.string = QStringLiteral("HELLO");
    Layer layer(text ? LayerKind::makeText(run) : LayerKind::makePath(path));
    layer.name = QString::fromLatin1(name);
    layer.frame = frame;
    layer.fills = {Fill{Paint::solid(Color::black()), 1}};
    return layer;
}

Page samplePage()
{
    Page page(QStringLiteral("Fuzz"));
    Layer board(LayerKind::makeGroup({shape("Blob", {10, 10, 50, 40}), shape("Title", {0, 60, 90, 20}, true),
                                      Layer(LayerKind::makeImage(QStringLiteral("images/1-1.png")))}));
    board.name = QStringLiteral("Back");
    board.isArtboard = true;
    board.frame = QRectF(0, 0, 300, 300);
    page.layers.append(board);
    page.layers.append(Layer(LayerKind::makeGroup({shape("Star", {0, 0, 10, 10}), shape("Moon", {20, 0, 10, 10})})));
    page.layers.append(shape("Loose", {400, 0, 30, 30}));
    return page;
}

} // namespace

// Text commands measure real fonts, which need the GUI application: FuzzSupport.cpp makes it
// before the first input.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    static const Page original = samplePage();

    const DocumentCommand::Report report = DocumentCommand::decodeReport(bytes);
    // A fresh copy for each input, so no run's commands change the page the next input starts
    // from.
    Page page = original;
    // Passes the id of the artboard, which is the page's first layer.
    const CommandRun run = page.run(report.commands, {page.layers.first().id});
    (void)run;
    (void)page.describe(50);

    const ModelTurn turn = ModelTurn::decode(DocumentCommand::unwrap(bytes));
    (void)turn.needsConfirmation(int(size));
    if (const std::optional<LayerQuery> query = LayerQuery::fromJson(bytes))
        (void)original.find(*query, {});
    return 0;
}
