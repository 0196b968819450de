/*
 * Exercises DocumentStore commands that act on the selection as a whole: align, distribute,
 * stacking, flip, round to pixel, group and ungroup, mask toggles, artboard from selection and
 * simplify. Most tests start from the three-rectangle page built by spaced(). Each one checks the
 * resulting geometry or layer order, the name and count on the undo stack, and the selection left
 * behind. Commands with nothing to act on are expected to push no undo step.
 */
#include "core/commands/CommandRun.h"
#include "core/commands/DocumentCommand.h"
#include "document/DocumentStore.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QUndoStack>

#include <cmath>

using namespace storefixtures;

namespace {

const QString A = QStringLiteral("P0-a");
const QString B = QStringLiteral("P0-b");
const QString C = QStringLiteral("P0-c");

// One page: "a" at x 0, "b" at x 30, "c" at x 90, all 10 wide, bottom to top.
Document spaced()
{
    Document document;
    Page page(QStringLiteral("P0"));
    // Frames span x 0–10, 30–40 and 90–100, so the selection's right edge is 100 and its width
    // 100.
    page.layers = {rect(A, QRectF(0, 0, 10, 10)), rect(B, QRectF(30, 5, 10, 10)), rect(C, QRectF(90, 20, 10, 10))};
    document.pages.append(page);
    return document;
}

QStringList topIDs(const DocumentStore& store)
{
    QStringList ids;
    for (const Layer& layer : store.page()->layers)
        ids << layer.id;
    return ids;
}

// The id must exist on the current page; the result is a reference into the store's page.
const Layer& layer(const DocumentStore& store, const QString& id) { return *store.page()->find(id); }

// A wavy open path of many points, for simplifying.
Layer wave(const QString& id)
{
    VectorPath path;
    for (int i = 0; i <= 200; ++i)
        path.points.append(VectorPoint::corner(QPointF(i, 20 + 20 * std::sin(i / 15.0))));
    Layer layer(LayerKind::makePath(path), id);
    layer.name = id;
    layer.frame = QRectF(0, 0, 200, 40);
    return layer;
}

} // namespace

// Commands on the selection as a whole, their undo names and the selection afterwards.
class TestArrange : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void alignMovesLayersOrAsksTheCanvas()
    {
        DocumentStore store;
        store.adopt(spaced(), {});
        store.setSelection({A, B, C});
        // With one selected point, align still moves the layers and names the step "Align " plus
        // the given title.
        store.setSelectedPoints({3});
        store.align(AlignEdge::Right, QStringLiteral("Right"));
        for (const QString& id : {A, B, C})
            QCOMPARE(layer(store, id).frame.right(), 100.0);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Align Right"));
        QVERIFY(!store.alignPointsRequest());

        // With two selected points, align pushes no step and instead leaves an alignPointsRequest
        // for the canvas; the later Bottom call replaces the earlier Top one.
        store.setSelectedPoints({1, 2});
        store.align(AlignEdge::Top, QStringLiteral("Top"));
        store.align(AlignEdge::Bottom, QStringLiteral("Bottom"));
        QCOMPARE(store.alignPointsRequest(), (DocumentStore::AlignPointsRequest{2, AlignEdge::Bottom}));
        // Only the first Align Right is on the stack, and a's top of 0 shows Top moved no layer.
        QCOMPARE(store.undoManager().count(), 1);
        QCOMPARE(layer(store, A).frame.top(), 0.0);
    }

    void distributeSpacesEvenly()
    {
        DocumentStore store;
        store.adopt(spaced(), {});
        store.setSelection({A, B, C});
        store.distribute(Axis::Horizontal, QStringLiteral("Distribute Horizontally"));
        // The outer layers stay put and b moves to 45, for example the 70 units of free space (100
        // span minus 30 of widths) split into two 35-unit gaps gives 10 + 35.
        QCOMPARE(layer(store, B).frame.x(), 45.0);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Distribute Horizontally"));
        store.undo();
        QCOMPARE(layer(store, B).frame.x(), 30.0);
    }

    void stacking_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("undoName");
        QTest::newRow("to front") << "front" << QStringList{A} << QStringList{B, C, A} << "Bring to Front";
        QTest::newRow("forward") << "forward" << QStringList{A} << QStringList{B, A, C} << "Bring Forward";
        QTest::newRow("backward") << "backward" << QStringList{C} << QStringList{A, C, B} << "Send Backward";
        QTest::newRow("to back") << "back" << QStringList{C} << QStringList{C, A, B} << "Send to Back";
        // When nothing can move, no step is pushed, the undo name stays empty and the document
        // stays clean.
        QTest::newRow("front already") << "front" << QStringList{C} << QStringList{A, B, C} << "";
        QTest::newRow("back already") << "back" << QStringList{A} << QStringList{A, B, C} << "";
        QTest::newRow("nothing selected") << "front" << QStringList{} << QStringList{A, B, C} << "";
    }

    void stacking()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, order);
        QFETCH(QString, undoName);
        DocumentStore store;
        store.adopt(spaced(), {});
        store.setSelection(QSet<QString>(selected.begin(), selected.end()));
        if (command == QLatin1String("front"))
            store.bringToFront();
        else if (command == QLatin1String("forward"))
            store.bringForward();
        else if (command == QLatin1String("backward"))
            store.sendBackward();
        else
            store.sendToBack();
        QCOMPARE(topIDs(store), order);
        QCOMPARE(store.undoManager().count(), undoName.isEmpty() ? 0 : 1);
        QCOMPARE(store.undoManager().undoText(), undoName);
        // The document turns dirty only when a step is pushed.
        QCOMPARE(store.isDirty(), !undoName.isEmpty());
        QCOMPARE(store.selection(), QSet<QString>(selected.begin(), selected.end()));
    }

    void flipSwapsMixedSelections()
    {
        DocumentStore store;
        store.adopt(spaced(), {});
        // The setup edit is itself an undo step, so later checks read the top name rather than a
        // count from zero.
        store.edit({A}, QStringLiteral("Setup"), std::nullopt, [](Layer& l) { l.flippedHorizontally = true; });
        store.setSelection({A, B});
        // Each selected layer's flag is toggled on its own, so a mixed selection swaps: a goes
        // off, b goes on.
        store.flipSelection(true);
        QVERIFY(!layer(store, A).flippedHorizontally);
        QVERIFY(layer(store, B).flippedHorizontally);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Flip Horizontal"));
        store.flipSelection(true);
        QVERIFY(layer(store, A).flippedHorizontally);
        QVERIFY(!layer(store, B).flippedHorizontally);

        store.flipSelection(false);
        QVERIFY(layer(store, A).flippedVertically && layer(store, B).flippedVertically);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Flip Vertical"));

        const int steps = store.undoManager().count();
        store.setSelection({});
        // With an empty selection neither flip nor rounding pushes a step.
        store.flipSelection(true);
        store.roundSelectionToPixels();
        QCOMPARE(store.undoManager().count(), steps);
    }

    void roundToPixel()
    {
        DocumentStore store;
        store.adopt(spaced(), {});
        store.edit({B}, QStringLiteral("Setup"), std::nullopt,
                   [](Layer& l) { l.frame = QRectF(30.4, 5.6, 10.2, 9.7); });
        store.setSelection({B});
        store.roundSelectionToPixels();
        const QRectF frame = layer(store, B).frame;
        for (double edge : {frame.left(), frame.top(), frame.right(), frame.bottom()})
            QCOMPARE(edge, std::round(edge));
        // The left edge 30.4 rounds to 30.
        QCOMPARE(frame.left(), 30.0);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Round to Pixel"));
    }

    void groupAndUngroupSelect()
    {
        DocumentStore store;
        store.adopt(spaced(), {});
        store.setSelection({A, B});
        // The new group gets a generated id, so it is read back from the selection.
        store.groupSelection();
        QCOMPARE(store.selection().size(), 1);
        const QString group = *store.selection().begin();
        QVERIFY(layer(store, group).kind.isGroup());
        QCOMPARE(layer(store, group).name, QStringLiteral("Group"));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Group"));

        store.setSelection({C});
        store.groupSelection();
        const QString second = *store.selection().begin();
        // Ungrouping two groups at once returns all three rectangles to the top level and selects
        // them.
        store.setSelection({group, second});
        store.ungroupSelection();
        QCOMPARE(store.selection(), (QSet<QString>{A, B, C}));
        QCOMPARE(store.page()->layers.size(), 3);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Ungroup"));

        const int steps = store.undoManager().count();
        // With only plain rectangles selected, ungroup changes nothing and pushes no step.
        store.ungroupSelection();
        QCOMPARE(store.selection(), (QSet<QString>{A, B, C}));
        QCOMPARE(store.undoManager().count(), steps);
    }

    void toggleMask_data()
    {
        QTest::addColumn<bool>("firstIsMask");
        QTest::addColumn<QString>("undoName");
        QTest::addColumn<bool>("masks");
        QTest::addColumn<QStringList>("order");
        // Setting the mask also sends the masked layers to the back, keeping their order, so a
        // ends on top.
        QTest::newRow("sets and sends back") << false << "Use as Mask" << true << QStringList{B, C, A};
        QTest::newRow("clears in place") << true << "Remove Mask" << false << QStringList{A, B, C};
    }

    void toggleMask()
    {
        QFETCH(bool, firstIsMask);
        QFETCH(QString, undoName);
        QFETCH(bool, masks);
        QFETCH(QStringList, order);
        DocumentStore store;
        store.adopt(spaced(), {});
        // "b" comes first in page order among the selected layers, so it decides.
        store.edit({B}, QStringLiteral("Setup"), std::nullopt, [=](Layer& l) { l.isMask = firstIsMask; });
        // The unknown id "gone" is ignored; the toggle still makes exactly one step.
        store.setSelection({B, C, QStringLiteral("gone")});
        const int steps = store.undoManager().count();
        store.toggleMask();
        QCOMPARE(store.undoManager().count(), steps + 1);
        QCOMPARE(store.undoManager().undoText(), undoName);
        QCOMPARE(layer(store, B).isMask, masks);
        QCOMPARE(layer(store, C).isMask, masks);
        QVERIFY(!layer(store, A).isMask);
        QCOMPARE(topIDs(store), order);
        // One undo restores both the mask flags and the original order.
        store.undo();
        QCOMPARE(layer(store, B).isMask, firstIsMask);
        QCOMPARE(topIDs(store), (QStringList{A, B, C}));
    }

    void toggleIgnoreMaskNeverMoves()
    {
        DocumentStore store;
        store.adopt(spaced(), {});
        store.setSelection({C});
        store.toggleIgnoreMask();
        QVERIFY(layer(store, C).ignoresMask);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Ignore Mask"));
        store.toggleIgnoreMask();
        QVERIFY(!layer(store, C).ignoresMask);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Honour Mask"));
        QCOMPARE(topIDs(store), (QStringList{A, B, C}));

        // With only an unknown id selected the toggle pushes nothing, leaving the two earlier
        // steps.
        store.setSelection({QStringLiteral("gone")});
        store.toggleIgnoreMask();
        QCOMPARE(store.undoManager().count(), 2);
    }

    void artboardFromSelection_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("status");
        QTest::newRow("top level") << QStringList{A, B} << "";
        QTest::newRow("nothing") << QStringList{} << "Select something to build the artboard around";
        // "inner" is a child of the group "box", so it is not top level.
        QTest::newRow("nested") << QStringList{QStringLiteral("inner")} << "Artboard from Selection needs top-level layers";
    }

    void artboardFromSelection()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, status);
        Document document = spaced();
        document.pages[0].layers.append(group(QStringLiteral("box"), {rect(QStringLiteral("inner"))}));
        DocumentStore store;
        store.adopt(document, {});
        // Clearing the status first lets an empty status after success prove nothing was reported.
        store.setStatus(QString());
        const QSet<QString> before(selected.begin(), selected.end());
        store.setSelection(before);
        store.insertArtboardFromSelection();
        QCOMPARE(store.status(), status);
        if (!status.isEmpty()) {
            // On refusal the selection and undo stack are left as they were.
            QCOMPARE(store.selection(), before);
            QCOMPARE(store.undoManager().count(), 0);
            return;
        }
        QCOMPARE(store.selection().size(), 1);
        const Layer& board = layer(store, *store.selection().begin());
        QVERIFY(board.isArtboard);
        // The board fits the union of a (0,0 10×10) and b (30,5 10×10): x 0 to 40, y 0 to 15.
        QCOMPARE(board.frame, QRectF(0, 0, 40, 15));
        // The selected layers are moved into the new board.
        QCOMPARE(store.page()->parentOf(A), board.id);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Artboard from Selection"));
    }

    void simplify()
    {
        Document document = spaced();
        document.pages[0].layers.append(wave(QStringLiteral("wave")));
        DocumentStore store;
        store.adopt(document, {});
        // With nothing selected, simplify returns the message and pushes no step.
        QCOMPARE(store.simplifySelection(0.5), QStringLiteral("Nothing selected."));
        QCOMPARE(store.undoManager().count(), 0);

        store.setSelection({QStringLiteral("wave")});
        Page expected = *store.page();
        // Running the same simplify command on a copy of the page gives the reference message and
        // point count that the store must match.
        const QString expectedMessage =
            expected.run({DocumentCommand::simplify(0.25)}, {QStringLiteral("wave")}).message;
        QVERIFY(!expectedMessage.isEmpty());

        QCOMPARE(store.simplifySelection(0.25), expectedMessage);
        const int points = layer(store, QStringLiteral("wave")).kind.path.pointCount();
        // Fewer than the wave's original 201 points remain.
        QVERIFY(points < 201);
        QCOMPARE(points, expected.find(QStringLiteral("wave"))->kind.path.pointCount());
        QCOMPARE(store.undoManager().count(), 1);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Simplify"));
        QCOMPARE(store.selection(), QSet<QString>{QStringLiteral("wave")});
        store.undo();
        // Undo restores every original point.
        QCOMPARE(layer(store, QStringLiteral("wave")).kind.path.pointCount(), 201);
    }
};

TQ_TEST_MAIN(TestArrange)
#include "tst_arrange.moc"
