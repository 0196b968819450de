/*
 * Checks how the document store serves the chat. It covers plain-text descriptions of the document
 * and selection, the choice of one picture to send, and the count and board-wise description of
 * the layers a command list would touch. It also covers running commands as one undoable step.
 * Helpers turn inline JSON into commands, build 4 × 3 picture layers keyed to the fixture's PNG
 * bytes, and supply a model that answers at once with a fixed turn. Every test makes its own store
 * and adopts a document before querying it, except the first, which queries a store that holds
 * none.
 */
#include "chat/ChatRequest.h"
#include "chat/ChatSession.h"
#include "core/commands/DocumentCommand.h"
#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "document/DocumentStore.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QUndoStack>

using namespace storefixtures;

namespace {

// Decodes the JSON and keeps only the command list of the decode report, so tests can write
// command lists inline as raw strings.
QList<DocumentCommand> commands(const char* json)
{
    return DocumentCommand::decodeReport(QByteArray(json)).commands;
}

// Makes an image layer with a 4 × 3 frame whose id and name are both `id`; the picture can be
// shown only if the store was handed bytes under `key`.
Layer picture(const QString& id, const QString& key)
{
    Layer layer(LayerKind::makeImage(key), id);
    layer.name = id;
    layer.frame = QRectF(0, 0, 4, 3);
    return layer;
}

QStringList lines(const QString& text)
{
    return text.split(QLatin1Char('\n'));
}

// A page of the listed top-level layers with one red 4 x 3 picture available under `key()`.
struct PictureDocument {
    // key() is derived from these bytes, so a layer made with key() refers to exactly the bytes
    // adopt() hands the store.
    QByteArray bytes = tq::test::solidPng(4, 3, Qt::red);
    QString key() const { return PictureKey::of(bytes); }

    // Wraps the layers in one page named "Only" and gives the store the PNG under key(); a layer
    // keyed any other way has no bytes.
    void adopt(DocumentStore& store, const LayerList& layers) const
    {
        Document document;
        Page page(QStringLiteral("Only"));
        page.layers = layers;
        document.pages.append(page);
        store.adopt(document, {{key(), bytes}});
    }
};

// Ignores the request and context and calls done before returning, with the preset turn and "{}"
// as the reply text, so a test sets turn.commands to choose what the chat applies.
class FakeModel : public ChatModel {
public:
    ModelTurn turn;
    void converse(Request, QObject*, Done done) override { done(Reply{turn, QStringLiteral("{}")}); }
};

} // namespace

class TestChatBridge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With no document adopted, each query gives its empty answer: no picture, zero affected
    // layers, an empty description and "Nothing to do." from run.
    void describeWithoutPage()
    {
        DocumentStore store;
        QCOMPARE(store.describeDocument(), QStringLiteral("No document open."));
        QVERIFY(!store.chatPicture());
        QCOMPARE(store.countAffected(commands(R"([{"op":"delete"}])")), 0);
        QCOMPARE(store.describeAffected(commands(R"([{"op":"delete"}])")), QString());
        QCOMPARE(store.run(commands(R"([{"op":"delete"}])")), QStringLiteral("Nothing to do."));
    }

    void describeSelection_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("line");
        // The summary names at most eight layers and counts the rest: ten selected gives eight
        // paths and "and 2 more". An id not on the page ("gone") still counts toward the total but
        // is not named.
        QTest::newRow("none") << QStringList() << "selection: 0 layers";
        QTest::newRow("one") << QStringList{"L0"} << "selection: 1 layer (path \u201CL0\u201D)";
        QTest::newRow("stale") << QStringList{"L1", "gone"} << "selection: 2 layers (path \u201CL1\u201D, and 1 more)";
        QTest::newRow("ten") << QStringList{"L0", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9"}
                             << "selection: 10 layers (path \u201CL0\u201D, path \u201CL1\u201D, path \u201CL2\u201D, "
                                "path \u201CL3\u201D, path \u201CL4\u201D, path \u201CL5\u201D, path \u201CL6\u201D, "
                                "path \u201CL7\u201D, and 2 more)";
    }

    void describeSelection()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, line);
        // Page 0's layers become ten rects L0 to L9, so every id the rows select exists except
        // "gone".
        Document document = pages(2);
        document.pages[0].layers.clear();
        for (int i = 0; i < 10; ++i)
            document.pages[0].layers.append(rect(QStringLiteral("L%1").arg(i)));
        DocumentStore store;
        store.adopt(document, {});
        store.setSelection(QSet<QString>(selected.begin(), selected.end()));
        const QStringList text = lines(store.describeDocument());
        // The description opens with four lines: document name, page names, the selection line and
        // a blank line; the rest is the current page's describe(200).
        QCOMPARE(text.mid(0, 4), (QStringList{"document: Untitled", "pages: P0, P1", line, QString()}));
        QCOMPARE(text.mid(4).join(QLatin1Char('\n')), store.page()->describe(200));
    }

    void pictureChoice()
    {
        const PictureDocument doc;
        DocumentStore store;
        // Both pictures share the same bytes, and the selection holds only the rect, so nothing
        // decides between them.
        doc.adopt(store, {picture(QStringLiteral("p1"), doc.key()), picture(QStringLiteral("p2"), doc.key()),
                          rect(QStringLiteral("r"))});
        store.setSelection({QStringLiteral("r")});
        QVERIFY2(!store.chatPicture(), "two pictures on the page and none selected");

        // A wand colour sampled on p2 picks that picture though it is not selected, and the choice
        // carries the sampled hex.
        store.setWandColor(DocumentStore::WandColor{QStringLiteral("p2"), QStringLiteral("#ff0000")});
        std::optional<ChatDocument::Picture> chosen = store.chatPicture();
        QVERIFY(chosen);
        QCOMPARE(chosen->layer.id, QStringLiteral("p2"));
        QCOMPARE(chosen->wandHex, std::optional<QString>(QStringLiteral("#ff0000")));
        // The visible image is the picture decoded at its own 4 × 3 size, so pixel (1, 1) is the
        // PNG's red.
        QCOMPARE(chosen->visible.size(), QSize(4, 3));
        QCOMPARE(chosen->visible.pixelColor(1, 1).rgb(), QColor(Qt::red).rgb());

        store.setWandColor(DocumentStore::WandColor{QStringLiteral("r"), QStringLiteral("#000000")});
        QVERIFY2(!store.chatPicture(), "the wand sampled a layer that is no picture");

        // With no wand colour, a selection of one picture and one rect picks the picture, with no
        // hex attached.
        store.setWandColor(std::nullopt);
        store.setSelection({QStringLiteral("p1"), QStringLiteral("r")});
        chosen = store.chatPicture();
        QVERIFY(chosen);
        QCOMPARE(chosen->layer.id, QStringLiteral("p1"));
        QVERIFY(!chosen->wandHex);
    }

    void pictureInsideSelectedGroupNamesItsBoard()
    {
        const PictureDocument doc;
        DocumentStore store;
        // An artboard (third argument true) holds group g, which holds the picture; a second
        // picture at top level means the choice must come from the selection.
        Layer board = group(QStringLiteral("Board"), {group(QStringLiteral("g"), {picture(QStringLiteral("Photo"), doc.key())})}, true);
        doc.adopt(store, {board, picture(QStringLiteral("other"), doc.key())});
        store.setSelection({QStringLiteral("g")});
        const std::optional<ChatDocument::Picture> chosen = store.chatPicture();
        QVERIFY(chosen);
        QCOMPARE(chosen->layer.id, QStringLiteral("Photo"));
        // Selecting the group finds the picture inside it, and the name joins the picture's and
        // the board's names with quote marks between them.
        QCOMPARE(chosen->name, QStringLiteral("Photo\u201D on \u201CBoard"));
    }

    void pictureWithoutBytesIsAbsent()
    {
        const PictureDocument doc;
        DocumentStore store;
        // This key has no bytes in the store, so even the page's only picture is not offered.
        doc.adopt(store, {picture(QStringLiteral("p"), QStringLiteral("images/1-1.png"))});
        QVERIFY(!store.chatPicture());
    }

    void countAffected_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("count");
        // The store's selection is P0-c, so a delete without a name touches 1 layer; selecting
        // every path and then deleting touches the three the select found; a select alone touches
        // none.
        QTest::newRow("selection") << QByteArray(R"([{"op":"delete"}])") << 1;
        QTest::newRow("select then delete") << QByteArray(R"([{"op":"select","type":"path"},{"op":"delete"}])") << 3;
        QTest::newRow("select alone") << QByteArray(R"([{"op":"select","name":"P0"}])") << 0;
        QTest::newRow("same layer twice")
            << QByteArray(R"([{"op":"delete","name":"P0-a"},{"op":"hide","name":"P0"}])") << 3;
    }

    void countAffected()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, count);
        DocumentStore store;
        store.adopt(pages(1), {});
        store.setSelection({QStringLiteral("P0-c")});
        QCOMPARE(store.countAffected(commands(json.constData())), count);
    }

    void describeAffected_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        // Boards here are Front (x1, x2), Back (y1, y2) and one with no name (u1), plus top1 to
        // top3 off any board. "x", "y" and "top1" touch 2 + 2 + 1 = 5 layers, and the boards are
        // listed as Back, Front rather than in page order.
        QTest::newRow("off the boards only") << QByteArray(R"([{"op":"hide","name":"top"}])")
                                             << "This affects 3 layers. Go ahead?";
        QTest::newRow("unnamed board and off") << QByteArray(R"([{"op":"hide","name":"u1"},{"op":"hide","name":"top1"}])")
                                               << "This affects 2 layers on an unnamed board and off the boards. Go ahead?";
        QTest::newRow("one board") << QByteArray(R"([{"op":"hide","name":"y1"}])") << "This affects 1 layer on Back. Go ahead?";
        QTest::newRow("across")
            << QByteArray(R"([{"op":"hide","name":"x"},{"op":"hide","name":"y"},{"op":"hide","name":"top1"}])")
            << "This affects 5 layers across 2 artboards (Back, Front) and off the boards. Go ahead?";
    }

    void describeAffected()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        // Clearing the name makes the text call this board "an unnamed board".
        Layer unnamed = group(QStringLiteral("unnamedBoard"), {rect(QStringLiteral("u1"))}, true);
        unnamed.name.clear();
        Document document;
        Page page(QStringLiteral("Only"));
        page.layers = {group(QStringLiteral("Front"), {rect(QStringLiteral("x1")), rect(QStringLiteral("x2"))}, true),
                       group(QStringLiteral("Back"), {rect(QStringLiteral("y1")), rect(QStringLiteral("y2"))}, true),
                       unnamed, rect(QStringLiteral("top1")), rect(QStringLiteral("top2")), rect(QStringLiteral("top3"))};
        document.pages.append(page);
        DocumentStore store;
        store.adopt(document, {});
        QCOMPARE(store.describeAffected(commands(json.constData())), text);
    }

    void runNamesTheStep_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("undoName");
        // One command's step is named after it ("Delete"); two commands make a single step named
        // by their count.
        QTest::newRow("one") << QByteArray(R"([{"op":"delete","name":"P0-a"}])") << "Delete";
        QTest::newRow("two") << QByteArray(R"([{"op":"delete","name":"P0-a"},{"op":"hide","name":"P0-b"}])") << "2 Changes";
    }

    void runNamesTheStep()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, undoName);
        DocumentStore store;
        store.adopt(pages(1), {});
        const QString message = store.run(commands(json.constData()));
        QVERIFY(!message.isEmpty());
        QVERIFY(!store.page()->contains(QStringLiteral("P0-a")));
        QVERIFY(store.isDirty());
        QCOMPARE(store.undoManager().count(), 1);
        QCOMPARE(store.undoManager().undoText(), undoName);
        store.undo();
        QVERIFY(store.page()->contains(QStringLiteral("P0-a")));
    }

    // What a run adds is brought into view, wherever the request put it; edits that make
    // nothing leave the view alone.
    void runBringsWhatItAddsIntoView()
    {
        DocumentStore store;
        store.adopt(pages(1), {});
        // The serial counts zoom requests; a hide creates nothing, so the serial stays put.
        const int serial = store.zoomRequest().serial;
        store.run(commands(R"([{"op":"hide","name":"P0-a"}])"));
        QCOMPARE(store.zoomRequest().serial, serial);
        // The added rect lies far from every layer; the request reveals exactly its frame and
        // bumps the serial once.
        store.run(commands(R"([{"op":"add","kind":"rect","x":5000,"y":-3000,"width":40,"height":30}])"));
        QCOMPARE(store.zoomRequest().serial, serial + 1);
        QCOMPARE(store.zoomRequest().intent, ZoomRequest::ZoomIntent::reveal);
        QCOMPARE(store.zoomRequest().area, QRectF(5000, -3000, 40, 30));
    }

    void runWithoutChangeStillSelects()
    {
        DocumentStore store;
        store.adopt(pages(1), {});
        const QString message = store.run(commands(R"([{"op":"select","name":"P0-b"}])"));
        QVERIFY(!message.isEmpty());
        QCOMPARE(store.selection(), QSet<QString>{QStringLiteral("P0-b")});
        // A select-only run changes the selection but makes no undo step and leaves the document
        // clean.
        QCOMPARE(store.undoManager().count(), 0);
        QVERIFY(!store.isDirty());
        QCOMPARE(store.run({}), QStringLiteral("Nothing to do."));
    }

    // The chat applies a model's reply to the window's document through the store.
    void chatEditsThroughTheStore()
    {
        DocumentStore store;
        store.adopt(pages(1), {});
        auto model = std::make_shared<FakeModel>();
        model->turn.commands = commands(R"([{"op":"delete","name":"P0-c"}])");
        store.chat().send(QStringLiteral("remove c"), store, model);
        // QTRY_VERIFY keeps the event loop running until the layer is gone, so the test holds
        // whether the chat applies the reply at once or later.
        QTRY_VERIFY(!store.page()->contains(QStringLiteral("P0-c")));
        // The step name "Delete" shows the reply went through the store's run, which names a
        // one-delete step this way.
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Delete"));
    }
};

TQ_TEST_MAIN(TestChatBridge)
#include "tst_chatbridge.moc"
