/*
 * Checks that DocumentStore::moveLayer reparents layers as a single undoable step. The main case
 * moves a top-level layer into a group and verifies the child order under both parents, the
 * layer's absolute origin, a revision bump of exactly one, the dirty flag, one new undo step named
 * "Move Layer" and an unchanged selection through undo and redo. A data-driven case shows that
 * refused moves, or moves that leave the page as it was, add no step and no revision. A store with
 * no page refuses every move.
 */
#include "document/DocumentStore.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QUndoStack>

using namespace storefixtures;

namespace {

// One page, bottom to top: "a", group "g" holding "g1" and "g2", "b".
Document nested()
{
    Document document;
    Page page(QStringLiteral("P0"));
    page.layers = {rect(QStringLiteral("a"), QRectF(5, 5, 10, 10)),
                   group(QStringLiteral("g"), {rect(QStringLiteral("g1")), rect(QStringLiteral("g2"))}),
                   rect(QStringLiteral("b"))};
    // Gives the group "g" a frame away from the origin, unlike "a" at (5, 5), so the absolute
    // origin check after moving "a" into "g" is meaningful.
    page.layers[1].frame = QRectF(100, 100, 50, 50);
    document.pages.append(page);
    return document;
}

// Returns the ids under parent in store order, where nullopt means the page's top level. It
// dereferences page() unchecked, so the store must already hold a document.
QStringList childIDs(const DocumentStore& store, const std::optional<QString>& parent)
{
    QStringList ids;
    for (const Layer& layer : store.page()->children(parent))
        ids << layer.id;
    return ids;
}

} // namespace

// The outline's drop: one undoable store step that moves layers between parents.
class TestOutlineMove : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void movesIntoAGroupAsOneStep()
    {
        DocumentStore store;
        store.adopt(nested(), {});
        store.setSelection({QStringLiteral("a")});
        const int revision = store.revision();
        const int steps = store.undoManager().count();

        // Index 2 places "a" after both of g's existing children, so it ends up topmost inside the
        // group.
        QVERIFY(store.moveLayer({QStringLiteral("a")}, QStringLiteral("g"), 2));
        QCOMPARE(childIDs(store, QStringLiteral("g")), (QStringList{"g1", "g2", "a"}));
        QCOMPARE(childIDs(store, std::nullopt), (QStringList{"g", "b"}));
        // The layer keeps its place on the page.
        QCOMPARE(store.page()->absoluteOrigin(QStringLiteral("a")), QPointF(5, 5));
        // Exactly one revision and one undo step show the move was recorded as a single change.
        QCOMPARE(store.revision(), revision + 1);
        QVERIFY(store.isDirty());
        QCOMPARE(store.undoManager().count(), steps + 1);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Move Layer"));
        QCOMPARE(store.selection(), QSet<QString>{QStringLiteral("a")});

        // Undo puts "a" back at the bottom of the top level and leaves the selection as it was.
        store.undo();
        QCOMPARE(childIDs(store, std::nullopt), (QStringList{"a", "g", "b"}));
        QCOMPARE(childIDs(store, QStringLiteral("g")), (QStringList{"g1", "g2"}));
        QCOMPARE(store.selection(), QSet<QString>{QStringLiteral("a")});
        store.redo();
        QCOMPARE(childIDs(store, QStringLiteral("g")), (QStringList{"g1", "g2", "a"}));
    }

    void movesThatChangeNothingLeaveNoStep_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("moved");
        // Dropping "b" on top of the top level again: reparent reports a move, the page is as it was.
        QTest::newRow("back where it was") << QStringList{"b"} << QString() << 3 << false;
        QTest::newRow("unknown id") << QStringList{"nowhere"} << QString() << 0 << false;
        QTest::newRow("into itself") << QStringList{"g"} << "g" << 0 << false;
        QTest::newRow("unknown parent") << QStringList{"a"} << "nowhere" << 0 << false;
    }

    void movesThatChangeNothingLeaveNoStep()
    {
        QFETCH(QStringList, ids);
        QFETCH(QString, parent);
        QFETCH(int, index);
        QFETCH(bool, moved);
        DocumentStore store;
        store.adopt(nested(), {});
        const int revision = store.revision();
        const int steps = store.undoManager().count();
        const QString before = store.page()->contentSignature();

        // An empty QString in the data column stands for the top level and becomes nullopt here.
        const std::optional<QString> into = parent.isEmpty() ? std::nullopt : std::optional<QString>(parent);
        QCOMPARE(store.moveLayer(ids, into, index), moved);
        // Comparing the content signature checks the whole page, not just the moved ids.
        QCOMPARE(store.page()->contentSignature(), before);
        QCOMPARE(store.revision(), revision);
        QCOMPARE(store.undoManager().count(), steps);
        QVERIFY(!store.isDirty());
    }

    void withoutAPageNothingMoves()
    {
        DocumentStore store;
        // No adopt() call was made, so there is no page; the move is refused and nothing reaches
        // the undo stack.
        QVERIFY(!store.moveLayer({QStringLiteral("a")}, std::nullopt, 0));
        QCOMPARE(store.undoManager().count(), 0);
    }
};

TQ_TEST_CORE_MAIN(TestOutlineMove)
#include "tst_outlinemove.moc"
