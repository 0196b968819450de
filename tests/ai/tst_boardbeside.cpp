/*
 * Tests DocumentStore::boardBeside, which adds an empty board to the right of the board that holds
 * a layer, or of the layer itself when no board holds it. It returns the new board's id and the
 * layer's offset inside its board. The two helpers build a one-page document from a layer list and
 * make board groups with a frame and an optional colour. Each test opens a fresh store and calls
 * boardBeside with a layer id and a naming word. It then checks the new board's name, frame,
 * colour, its single undo step and the zoom request it leaves.
 */
#include "ai/BoardBeside.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include "document/DocumentStore.h"

#include <QUndoStack>

using namespace storefixtures;

namespace {

// Replaces the store's document with one page named "Only" holding these layers. The second
// argument to adopt is left empty because none of these layers are pictures.
void open(DocumentStore& store, const LayerList& layers)
{
    Document document;
    Page page(QStringLiteral("Only"));
    page.layers = layers;
    document.pages.append(page);
    store.adopt(document, {});
}

// Builds a group through the fixture's group() and then sets its frame and colour. The children
// keep their own frames, which stay relative to it, as layerInsideABoard relies on.
Layer board(const QString& id, const QRectF& frame, LayerList children, std::optional<Color> color)
{
    Layer layer = group(id, std::move(children), true);
    layer.frame = frame;
    layer.artboardColor = color;
    return layer;
}

} // namespace

// New boards beside a layer's board, as Vectorize and AI Draw make them.
class TestBoardBeside : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layerOnNoBoard()
    {
        DocumentStore store;
        open(store, {rect(QStringLiteral("Photo"), QRectF(100, 50, 200, 100))});
        const auto made = store.boardBeside(QStringLiteral("Photo"), QStringLiteral("drawn"));
        QVERIFY(made);
        // With no board around the layer, the offset is zero.
        QCOMPARE(made->offset, QPointF(0, 0));
        const Layer& board = store.page()->layers.first();
        QCOMPARE(board.id, made->id);
        QVERIFY(board.isArtboard);
        QVERIFY(board.children().isEmpty());
        QVERIFY(!board.clipsContent);
        QCOMPARE(board.name, QStringLiteral("Photo drawn"));
        // The photo ends at x 300 and the board starts at 340, a 40-unit gap. It takes the photo's
        // own size and y.
        QCOMPARE(board.frame, QRectF(340, 50, 200, 100));
        QCOMPARE(board.artboardColor, std::optional(Color::white()));
        QCOMPARE(store.undoManager().count(), 1);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Artboard"));
        // The view is asked to show the new board with the picture it came from.
        QCOMPARE(store.zoomRequest().intent, ZoomRequest::ZoomIntent::reveal);
        // The union of the photo (x 100 to 300) and the new board (340 to 540) gives the area
        // (100, 50, 440, 100).
        QCOMPARE(store.zoomRequest().area, QRectF(100, 50, 440, 100));
    }

    // A layer deep in a board: the board's size and colour, the offset inside it, and
    // a free slot past what already stands to the right.
    void layerInsideABoard()
    {
        DocumentStore store;
        Layer inner = group(QStringLiteral("inner"), {rect(QStringLiteral("Photo"), QRectF(5, 6, 20, 20))});
        inner.frame = QRectF(30, 40, 100, 100);
        const std::optional<Color> blue = Color::fromHex(QStringLiteral("#224488"));
        open(store, {board(QStringLiteral("Poster"), QRectF(10, 20, 400, 300), {inner}, blue),
                     rect(QStringLiteral("blocker"), QRectF(460, 20, 50, 50))});
        const auto made = store.boardBeside(QStringLiteral("Photo"), QStringLiteral("vector"));
        QVERIFY(made);
        // The offset is inner's position (30, 40) plus the photo's (5, 6) inside it, giving the
        // photo's place within Poster.
        QCOMPARE(made->offset, QPointF(35, 46));
        const Layer* board = store.page()->find(made->id);
        QCOMPARE(board->name, QStringLiteral("Poster vector"));
        QCOMPARE(board->artboardColor->hex(), QStringLiteral("#224488"));
        // Right of the poster at x 450 meets the blocker; the next column is free.
        QCOMPARE(board->frame, QRectF(890, 20, 400, 300));
    }

    // With both the board and the layer unnamed, the name is the naming word capitalised alone. A
    // board with no colour still gives a white one.
    void unnamedReferences_data()
    {
        QTest::addColumn<QString>("naming");
        QTest::addColumn<QString>("name");
        QTest::newRow("vector") << "vector" << "Vector";
        QTest::newRow("drawn") << "drawn" << "Drawn";
    }
    void unnamedReferences()
    {
        QFETCH(QString, naming);
        QFETCH(QString, name);
        DocumentStore store;
        Layer shape = rect(QStringLiteral("a"), QRectF(0, 0, 10, 10));
        shape.name.clear();
        open(store, {board(QString(), QRectF(0, 0, 100, 100), {shape}, std::nullopt)});
        const auto made = store.boardBeside(QStringLiteral("a"), naming);
        QVERIFY(made);
        QCOMPARE(store.page()->find(made->id)->name, name);
        QCOMPARE(store.page()->find(made->id)->artboardColor, std::optional(Color::white()));
    }

    // No board is made for an unknown id, whether or not a document is open. The check before
    // open() covers an empty store, and the counts confirm no layer or undo step was added.
    void unknownLayerMakesNothing()
    {
        DocumentStore store;
        QVERIFY(!store.boardBeside(QStringLiteral("a"), QStringLiteral("vector")));
        open(store, {rect(QStringLiteral("a"))});
        QVERIFY(!store.boardBeside(QStringLiteral("gone"), QStringLiteral("vector")));
        QCOMPARE(store.page()->layers.size(), 1);
        QCOMPARE(store.undoManager().count(), 0);
    }
};

TQ_TEST_MAIN(TestBoardBeside)
#include "tst_boardbeside.moc"
