/*
 * Drives each MCP tool through MCPServer against a live document store, which ActiveStore opens
 * and makes the delegate's active store, and checks the exact text each tool returns. init opens
 * the store and adopts three pages before every test, and cleanup closes it, so each test starts
 * from the same three-page document and an empty undo history. Most tests call tools synchronously
 * through the call helper. The large-picture export instead passes a callback to server.call and
 * waits, because its answer arrives later. Pages, groups and rectangles come from the
 * storefixtures helpers, and adoptBoards swaps in one page built for name and kind matching.
 */
#include "agents/MCPServer.h"
#include "core/commands/Vocabulary.h"
#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "tests/agents/ActiveStore.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUndoStack>

#include <sys/stat.h>

#include <memory>

using namespace storefixtures;

// Every tool's result over a real document store, the active one of the delegate.
class TestMCPTools : public QObject {
    Q_OBJECT
private:
    // Never started on a port in this file; tools are reached through callTool, so no socket is
    // involved.
    MCPServer server;
    // Owns the window, delegate and store. Deleting its window or resetting its delegate is how a
    // test leaves the server with no active document.
    ActiveStore active;

    // Returns the store behind active by reference, so every adopt or undo in a test acts on the
    // same document the tools read.
    DocumentStore& store() { return active.store(); }
    // The arguments default to an empty object, so a tool called with no arguments sees {} rather
    // than a missing value.
    QString call(const QString& name, const QJsonObject& arguments = {}) { return callTool(server, name, arguments); }
    // Parses a JSON literal into an object, so test arguments can be written as raw strings.
    static QJsonObject object(const char* json) { return jsonObject(json); }

    // One page "Page 1": an artboard "Back" holding a rectangle "Inner", a plain group
    // "Back" holding "Other", and a rectangle "Loose".
    void adoptBoards()
    {
        Document document;
        Page page(QStringLiteral("Page 1"));
        // The trailing true makes this group an artboard, which find_layers reports as "artboard"
        // rather than "group".
        page.layers.append(group(QStringLiteral("Back"), {rect(QStringLiteral("Inner"))}, true));
        // Built as "g" and then renamed, so that two top-level layers share the name "Back" with
        // different kinds; the name and "in" searches rely on that duplicate.
        Layer plain = group(QStringLiteral("g"), {rect(QStringLiteral("Other"))});
        plain.name = QStringLiteral("Back");
        page.layers.append(plain);
        page.layers.append(rect(QStringLiteral("Loose"), QRectF(300, 300, 10, 10)));
        document.pages.append(page);
        // Replaces the three-page document from init with this single page, with no pictures.
        store().adopt(document, {});
    }

private Q_SLOTS:
    // Runs before each test. If the delegate did not report this store as active, every tool would
    // answer that no document is open.
    void init()
    {
        active.open();
        // pages(3) yields pages named P0, P1 and P2 with three layers each, as the
        // describe_document and list_pages checks show.
        store().adopt(pages(3), {});
        QCOMPARE(active.delegate->active(), &store());
    }
    // Closes what init opened, so no store or window carries over into the next test.
    void cleanup() { active.close(); }

    // A real tool, a name missing from the tool table, and place_image all get the same text. The
    // no-document check must therefore come before the tool lookup.
    void withoutADocumentEveryToolSaysSo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("schema") << QStringLiteral("schema");
        QTest::newRow("outside the table") << QStringLiteral("draw_everything");
        QTest::newRow("place_image") << QStringLiteral("place_image");
    }
    void withoutADocumentEveryToolSaysSo()
    {
        QFETCH(QString, name);
        // With only the window gone, the tools must already report no document; the delegate is
        // reset next, and that state must give the same text.
        delete active.window;
        QCOMPARE(call(name), QStringLiteral("No document is open in Tavelquill."));
        active.delegate.reset();
        QCOMPARE(call(name), QStringLiteral("No document is open in Tavelquill."));
    }

    void describeDocumentIsTheStoresDescription()
    {
        const QStringList lines = call(QStringLiteral("describe_document")).split(QLatin1Char('\n'));
        // At least five lines, so more follows the three fixed header lines checked below.
        QVERIFY(lines.size() > 4);
        QCOMPARE(lines[0], QStringLiteral("document: ") + store().displayName());
        QCOMPARE(lines[1], QStringLiteral("pages: P0, P1, P2"));
        // Nothing is selected after init, so the count reads 0.
        QCOMPARE(lines[2], QStringLiteral("selection: 0 layers"));
    }

    void findLayersNamesKindsWithCurlyQuotes()
    {
        adoptBoards();
        // The lowercase "back" finds both layers named "Back", so the match ignores case. Each hit
        // is its kind, then its name in curly quotes, one per line, in page order.
        QCOMPARE(call(QStringLiteral("find_layers"), object(R"({"name":"back"})")),
                 QStringLiteral("artboard \u201CBack\u201D\ngroup \u201CBack\u201D"));
        // "in" searches inside every layer called Back, whatever its kind. The rectangles answer
        // to type "path", which is the kind they print as.
        QCOMPARE(call(QStringLiteral("find_layers"), object(R"({"in":"Back","type":"path"})")),
                 QStringLiteral("path \u201CInner\u201D\npath \u201COther\u201D"));
        // No hits give a sentence rather than an empty string.
        QCOMPARE(call(QStringLiteral("find_layers"), object(R"({"name":"nothing like it"})")),
                 QStringLiteral("No matching layers."));
    }

    void findLayersTakesOnlyWhere()
    {
        adoptBoards();
        // "where" wins over every other argument, even when it asks for nothing.
        const QString all = call(QStringLiteral("find_layers"), object(R"({"where":{},"name":"Loose"})"));
        // Five lines: artboard Back, Inner, group Back, Other and Loose. This is every layer of
        // the page, nested ones included, so "name":"Loose" was ignored.
        QCOMPARE(all.split(QLatin1Char('\n')).size(), 5);
        // The "loo" inside where matches Loose even though the outer name asks for Back.
        QCOMPARE(call(QStringLiteral("find_layers"), object(R"({"where":{"name":"loo"},"name":"Back"})")),
                 QStringLiteral("path \u201CLoose\u201D"));
        // A query that does not decode is the empty one: every layer.
        QCOMPARE(call(QStringLiteral("find_layers"), object(R"({"where":{"visible":"sometimes"}})")), all);
    }

    void findLayersAndExportNeedAPage()
    {
        // Leaves the store without a current page, as the next check confirms.
        active.reopenWindow();
        QVERIFY(!store().page());
        QCOMPARE(call(QStringLiteral("find_layers")), QStringLiteral("No page."));
        // list_pages answers an empty string rather than the "No page." sentence the other tools
        // use.
        QCOMPARE(call(QStringLiteral("list_pages")), QString());
        QCOMPARE(call(QStringLiteral("select_page"), object(R"({"index":0})")),
                 QStringLiteral("No page 0. The document has no pages."));
        QCOMPARE(call(QStringLiteral("export_svg")), QStringLiteral("No page."));
    }

    void runCommandsIsOneUndoStep()
    {
        // Taken before the call, so the check below counts only what this batch adds.
        const int steps = store().undoManager().count();
        const QString text =
            call(QStringLiteral("run_commands"), object(R"({"commands":[{"op":"move","name":"P0-a","dx":5,"dy":0}]})"));
        QVERIFY2(!text.startsWith(QLatin1String("No valid commands")), qPrintable(text));
        // P0-a starts at x 0 (the undo check below restores it there) and dx 5 moves it to 5.
        QCOMPARE(x(store(), QStringLiteral("P0-a")), 5.0);
        // A whole batch is exactly one undo entry, so a single undo reverts every command in it.
        QCOMPARE(store().undoManager().count(), steps + 1);
        store().undoManager().undo();
        QCOMPARE(x(store(), QStringLiteral("P0-a")), 0.0);
    }

    // Each row is an input where nothing runs. notRun holds the lines expected after the schema,
    // without their "\nNot run: " prefix.
    void runCommandsWithoutCommandsHandsTheSchema_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QStringList>("notRun");
        QTest::newRow("empty list") << QByteArray(R"({"commands":[]})") << QStringList();
        // Commands are numbered from 1. An unknown op and a missing op each get their own line.
        QTest::newRow("nothing decodes") << QByteArray(R"({"commands":[{"op":"fly"},{"colour":"red"}]})")
                                         << QStringList({QStringLiteral("Command 1: unknown op \"fly\"."),
                                                         QStringLiteral("Command 2 has no \"op\".")});
        // commands given as a JSON string that holds an array is not decoded as a list, and it
        // produces no Not-run line.
        QTest::newRow("a string") << QByteArray("{\"commands\":\"[{\\\"op\\\":\\\"delete\\\"}]\"}") << QStringList();
        QTest::newRow("absent") << QByteArray("{}") << QStringList();
        // 1001 deletes, one past the cap of 1000, reject the whole batch with one line. None of
        // them runs, which the layer count of 3 below confirms.
        QByteArray many = "{\"commands\":[";
        // The comma goes only between items, so the array stays valid JSON.
        for (int i = 0; i < 1001; ++i)
            many += QByteArray(i ? "," : "") + R"({"op":"delete","name":"P0-a"})";
        QTest::newRow("more than the cap") << many + "]}"
                                           << QStringList({QStringLiteral("Too many commands (1001); at most 1000 run in one batch.")});
    }
    void runCommandsWithoutCommandsHandsTheSchema()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QStringList, notRun);
        const QString text = call(QStringLiteral("run_commands"), QJsonDocument::fromJson(arguments).object());
        // The fallback as it stands, then a line for each command that was not run.
        const QString fallback = QStringLiteral("No valid commands. Schema:\n") + Vocabulary::text();
        // The fallback is pinned to its exact byte size: 10226 bytes of vocabulary, the size
        // schemaIsTheVocabulary pins, plus the 27 bytes of "No valid commands. Schema:" and its
        // newline. Any change to either part fails here.
        QCOMPARE(fallback.toUtf8().size(), 10253);
        QVERIFY(text.startsWith(fallback));
        // The remainder either is empty or starts with the separator, so the first piece is always
        // empty, and the rest must match notRun in order.
        QStringList added = text.mid(fallback.size()).split(QStringLiteral("\nNot run: "));
        QCOMPARE(added.takeFirst(), QString());
        QCOMPARE(added, notRun);
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines[0], QStringLiteral("No valid commands. Schema:"));
        QVERIFY(lines[1].startsWith(QLatin1String("Reply with JSON only:")));
        // No undo step and still three layers on P0, so no command ran, not even the valid deletes
        // in the over-the-cap row.
        QCOMPARE(store().undoManager().count(), 0);
        QCOMPARE(store().page()->layers.size(), 3);
    }

    // Commands that do not decode are named after what was done, field by field; the rest run.
    void runCommandsNamesWhatItSkipped()
    {
        // The first command is valid. The second has one field its op does not take, and the third
        // has "color", which is accepted, beside two fields that are not.
        const QJsonArray commands{
            object(R"({"op":"move","name":"P0-a","dx":5,"dy":0})"),
            object(R"({"op":"add","kind":"text","text":"Hi","size":30})"),
            object(R"({"op":"setFill","name":"P0-b","color":"ff0000","colour":"blue","hue":2})"),
        };
        const QString text = call(QStringLiteral("run_commands"), QJsonObject{{QStringLiteral("commands"), commands}});
        QStringList lines = text.split(QLatin1Char('\n'));
        // Taken from the end, so the Not-run lines come after the batch's own text, in command
        // order, and use "field" or "fields" by count.
        QCOMPARE(lines.takeLast(), QStringLiteral("Not run: Command 3 (setFill): unknown fields \"colour\", \"hue\"."));
        QCOMPARE(lines.takeLast(), QStringLiteral("Not run: Command 2 (add): unknown field \"size\"."));
        QVERIFY(!lines.isEmpty());
        // The text before them holds no Not-run line, so skipped commands are only reported at the
        // end.
        QVERIFY2(!lines.join(QLatin1Char('\n')).contains(QLatin1String("Not run")), qPrintable(text));
        QCOMPARE(x(store(), QStringLiteral("P0-a")), 5.0);
        // The one command that decoded ran as a single undo step.
        QCOMPARE(store().undoManager().count(), 1);
        // Everything decodes: the batch's own text alone.
        const QString clean = call(QStringLiteral("run_commands"), object(R"({"commands":[{"op":"move","name":"P0-a","dx":1}]})"));
        QVERIFY2(!clean.contains(QLatin1String("Not run")), qPrintable(clean));
    }

    void schemaIsTheVocabulary()
    {
        const QByteArray text = call(QStringLiteral("schema")).toUtf8();
        // Exactly the vocabulary text, 10226 bytes, which is 27 fewer than the run_commands
        // fallback that adds its header line.
        QCOMPARE(text.size(), 10226);
        QVERIFY(text.endsWith("select+act pair."));
        QVERIFY(text.startsWith("Reply with JSON only:"));
    }

    void listPagesLinesCountLayers()
    {
        // Each line is the index, the page name and the layer count.
        QCOMPARE(call(QStringLiteral("list_pages")), QStringLiteral("0: P0 (3 layers)\n1: P1 (3 layers)\n2: P2 (3 layers)"));
        Document document;
        Page page(QStringLiteral("Page 1"));
        // A group holding two rectangles counts as three layers, so nested layers are included in
        // the count.
        page.layers.append(group(QStringLiteral("G"), {rect(QStringLiteral("A")), rect(QStringLiteral("B"))}));
        document.pages.append(page);
        store().adopt(document, {});
        QCOMPARE(call(QStringLiteral("list_pages")), QStringLiteral("0: Page 1 (3 layers)"));
    }

    void selectPage_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("page");
        QTest::newRow("0") << QByteArray(R"({"index":0})") << QStringLiteral("Now on page 0.") << 0;
        QTest::newRow("2") << QByteArray(R"({"index":2})") << QStringLiteral("Now on page 2.") << 2;
        // 2.0 is taken as the integer 2. 1.5, the string "1" and a missing index all answer "index
        // required" and leave the page at 0.
        QTest::newRow("2.0") << QByteArray(R"({"index":2.0})") << QStringLiteral("Now on page 2.") << 2;
        QTest::newRow("1.5") << QByteArray(R"({"index":1.5})") << QStringLiteral("index required") << 0;
        QTest::newRow("string") << QByteArray(R"({"index":"1"})") << QStringLiteral("index required") << 0;
        QTest::newRow("absent") << QByteArray("{}") << QStringLiteral("index required") << 0;
        QTest::newRow("past the end") << QByteArray(R"({"index":3})")
                                      << QStringLiteral("No page 3. The document has 3 pages, counted from 0.") << 0;
        QTest::newRow("negative") << QByteArray(R"({"index":-1})")
                                  << QStringLiteral("No page -1. The document has 3 pages, counted from 0.") << 0;
        // 1e20 is printed with all its digits in the message, not in exponent form.
        QTest::newRow("huge") << QByteArray(R"({"index":1e20})")
                              << QStringLiteral("No page 100000000000000000000. The document has 3 pages, counted from 0.")
                              << 0;
    }
    void selectPage()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QString, text);
        QFETCH(int, page);
        QCOMPARE(call(QStringLiteral("select_page"), QJsonDocument::fromJson(arguments).object()), text);
        // pageIndex changes at once, but page() and its name follow later, which is why the name
        // is waited for. Refused rows stay on P0.
        QCOMPARE(store().pageIndex(), page);
        QVERIFY(tq::test::waitUntil([&] { return store().page() && store().page()->name == QStringLiteral("P%1").arg(page); }));
    }

    void selectPageOfAOnePageDocument()
    {
        store().adopt(pages(1), {});
        // With a single page the message says "1 page", not "1 pages".
        QCOMPARE(call(QStringLiteral("select_page"), object(R"({"index":1})")),
                 QStringLiteral("No page 1. The document has 1 page, counted from 0."));
    }

    void exportSvgInlinesUpTo200000Bytes()
    {
        // The default document's first page inlines as SVG text holding the layer names.
        const QString first = call(QStringLiteral("export_svg"));
        QVERIFY(first.contains(QLatin1String("<svg")));
        QVERIFY(first.contains(QLatin1String("P0-a")));
        // The name grows the SVG byte for byte.
        auto sized = [&](qsizetype bytes) {
            Document document = pages(1);
            const qsizetype base = call(QStringLiteral("export_svg")).toUtf8().size();
            document.pages[0].layers[0].name = QStringLiteral("P0-a") + QString(bytes - base, QLatin1Char('x'));
            store().adopt(document, {});
            return call(QStringLiteral("export_svg"));
        };
        store().adopt(pages(1), {});
        const QString exact = sized(200000);
        // Exactly 200000 bytes is still inlined in full.
        QCOMPARE(exact.toUtf8().size(), 200000);
        QVERIFY(exact.endsWith(QLatin1String("</svg>\n")) || exact.endsWith(QLatin1String("</svg>")));
        store().adopt(pages(1), {});
        // One byte more is refused, with the measured size in the message.
        QCOMPARE(sized(200001), QStringLiteral("SVG is 200001 bytes \u2014 too large to inline. Use File \u25B8 Export."));
    }

    // A page whose pictures alone pass the limit is refused without its SVG being
    // written out, off the main thread.
    void exportSvgRefusesLargePicturesEarly_data()
    {
        QTest::addColumn<bool>("erased");
        QTest::newRow("stored pictures") << false;
        QTest::newRow("erased pictures") << true;
    }
    void exportSvgRefusesLargePicturesEarly()
    {
        QFETCH(bool, erased);
        // Grain in every colour, which PNG cannot pack much.
        QImage grain(320, 320, QImage::Format_RGB32);
        // A fixed seed makes the same image, and so the same PNG size, on every run.
        QRandomGenerator random(5);
        for (int y = 0; y < grain.height(); ++y)
            for (int x = 0; x < grain.width(); ++x)
                grain.setPixel(x, y, 0xff000000 | random.bounded(0x1000000));
        const QByteArray png = tq::test::encodedImage(grain, "PNG");
        // Each copy is over 150000 bytes, so two copies alone already pass 200000.
        QVERIFY(png.size() > 150000);
        const QString key = PictureKey::of(png);
        Document document;
        Page page(QStringLiteral("Page 1"));
        // 21 layers share one picture key, so the store holds a single PNG that every copy refers
        // to.
        for (int i = 0; i < 21; ++i) {
            Layer picture(LayerKind::makeImage(key));
            picture.name = QStringLiteral("Copy %1").arg(i);
            picture.frame = QRectF(i * 20, 0, 320, 320);
            if (erased)
                picture.eraseStrokes.append(EraseStroke::ofRect(QRectF(0, 0, 40, 40)));
            page.layers.append(picture);
        }
        document.pages.append(page);
        // The picture bytes are handed to the store under their key, beside the document.
        store().adopt(document, {{key, png}});
        std::optional<QString> answer;
        server.call(QStringLiteral("export_svg"), {}, [&](const QString& text) { answer = text; });
        // No answer yet when call returns, so the work is finished later, outside this call.
        QVERIFY(!answer);
        QVERIFY(tq::test::waitUntil([&] { return answer.has_value(); }));
        // The message says "more than 200000" rather than an exact size, because no full SVG was
        // measured.
        QCOMPARE(*answer, QStringLiteral("SVG is more than 200000 bytes \u2014 too large to inline. Use File \u25B8 Export."));
    }

    void unknownToolIsNamed()
    {
        // Tool names are matched exactly, so "Schema" is not the schema tool.
        QCOMPARE(call(QStringLiteral("Schema")), QStringLiteral("Unknown tool Schema."));
    }
};

TQ_TEST_MAIN(TestMCPTools)
#include "tst_mcptools.moc"
