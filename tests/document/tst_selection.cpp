/*
 * Drives DocumentStore through its selection, rename, lock and hide operations and checks both the
 * resulting state and the undo stack. Each test builds a fresh store and loads layers, either from
 * the one-page fixture through adopt or from hand-built layers through open. It then sets a
 * starting selection and calls one store method. Selection changes are checked to leave the undo
 * stack empty, while rename, lock and hide are checked to record one named undo step per change.
 * Data-driven tests pair a _data table with a function that fetches its columns by name.
 */
#include "document/DocumentStore.h"
#include "tests/document/OnePage.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QUndoStack>

using namespace storefixtures;
using namespace onepage;

// Selecting, renaming, locking and hiding layers through the store.
class TestSelection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a starting selection, the clicked layer ID, whether shift extends, and the
    // expected selection. An empty clicked string stands for a click on bare canvas.
    void clickSelection_data()
    {
        QTest::addColumn<QSet<QString>>("before");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<bool>("extend");
        QTest::addColumn<QSet<QString>>("after");
        const QSet<QString> ab = ids({"P0-a", "P0-b"});
        QTest::newRow("empty canvas with shift keeps") << ab << QString() << true << ab;
        QTest::newRow("empty canvas clears") << ab << QString() << false << QSet<QString>();
        QTest::newRow("shift removes a selected one") << ab << "P0-a" << true << ids({"P0-b"});
        QTest::newRow("shift adds an unselected one") << ab << "P0-c" << true << ids({"P0-a", "P0-b", "P0-c"});
        QTest::newRow("click selects just it") << ab << "P0-c" << false << ids({"P0-c"});
        // Clicking a layer that is already part of a multi-selection narrows the selection to that
        // layer rather than keeping the others.
        QTest::newRow("click inside a selection") << ab << "P0-b" << false << ids({"P0-b"});
    }

    void clickSelection()
    {
        QFETCH(QSet<QString>, before);
        QFETCH(QString, clicked);
        QFETCH(bool, extend);
        QFETCH(QSet<QString>, after);
        DocumentStore store;
        store.adopt(pages(1), {});
        store.setSelection(before);
        // An empty ID becomes nullopt, which select treats as a click that hit no layer.
        store.select(clicked.isEmpty() ? std::nullopt : std::optional<QString>(clicked), extend);
        QCOMPARE(store.selection(), after);
        // Changing the selection alone must not push undo steps.
        QCOMPARE(store.undoManager().count(), 0);
    }

    void selectAllTakesArtboardChildren()
    {
        DocumentStore store;
        // A and B are built with the group flag set, so they act as artboards. selectAll takes
        // their direct children and the top-level free layer, but neither the artboards themselves
        // nor deep, which sits one level further down inside b3.
        open(store, {group(QStringLiteral("A"), {rect(QStringLiteral("a1")), rect(QStringLiteral("a2")),
                                                 rect(QStringLiteral("a3"))}, true),
                     group(QStringLiteral("B"), {rect(QStringLiteral("b1")), rect(QStringLiteral("b2")),
                                                 group(QStringLiteral("b3"), {rect(QStringLiteral("deep"))})}, true),
                     rect(QStringLiteral("free"), QRectF(300, 0, 10, 10))});
        // This copy is taken only to compare layer storage after selectAll.
        const Page before = *store.page();
        store.selectAll();
        QCOMPARE(store.selection(), ids({"a1", "a2", "a3", "b1", "b2", "b3", "free"}));
        // Selecting reads the page and leaves it as it was, storage included: the views
        // keep what they worked out for the page only while its layers stay shared.
        QVERIFY(store.page()->layers.sharesStorageWith(before.layers));
    }

    void marqueeHitsAndExtends_data()
    {
        QTest::addColumn<bool>("extend");
        QTest::addColumn<QSet<QString>>("after");
        QTest::newRow("replace") << false << ids({"P0-a"});
        QTest::newRow("extend") << true << ids({"P0-a", "P0-c"});
    }

    void marqueeHitsAndExtends()
    {
        QFETCH(bool, extend);
        QFETCH(QSet<QString>, after);
        DocumentStore store;
        open(store, {rect(QStringLiteral("P0-a"), QRectF(0, 0, 10, 10)), rect(QStringLiteral("P0-b"), QRectF(50, 0, 10, 10)),
                     rect(QStringLiteral("P0-c"), QRectF(100, 0, 10, 10))});
        store.setSelection(ids({"P0-c"}));
        // The marquee spans -5 to 15 on both axes, so it covers P0-a at 0 to 10 but misses P0-b at
        // 50 and P0-c at 100. With extend, the earlier P0-c stays selected.
        store.selectAll(QRectF(-5, -5, 20, 20), *store.page(), extend);
        QCOMPARE(store.selection(), after);
    }

    void rename_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("steps");
        // Whitespace-only input is ignored, keeping the old name and recording nothing. Otherwise
        // the name is trimmed of surrounding blanks and one step is recorded.
        QTest::newRow("blanks only") << " \t\n " << "P0-a" << 0;
        QTest::newRow("blanks around") << "  Star \n" << "Star" << 1;
    }

    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(int, steps);
        DocumentStore store;
        store.adopt(pages(1), {});
        store.rename(QStringLiteral("P0-a"), typed);
        QCOMPARE(layer(store, QStringLiteral("P0-a")).name, stored);
        QCOMPARE(store.undoManager().count(), steps);
        // The store counts as dirty exactly when an undo step was recorded.
        QCOMPARE(store.isDirty(), steps > 0);
        if (steps)
            QCOMPARE(store.undoManager().undoText(), QStringLiteral("Rename Layer"));
    }

    void lockTogglesTheWholeSelection()
    {
        Layer locked = rect(QStringLiteral("locked"));
        locked.locked = true;
        DocumentStore store;
        open(store, {locked, rect(QStringLiteral("free"))});
        store.setSelection(ids({"locked", "free"}));
        // With one locked and one free layer selected, the first toggle locks both rather than
        // flipping each. The second toggle, finding all of them locked, unlocks both.
        store.toggleLock();
        QVERIFY(layer(store, QStringLiteral("locked")).locked && layer(store, QStringLiteral("free")).locked);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Lock"));
        store.toggleLock();
        QVERIFY(!layer(store, QStringLiteral("locked")).locked && !layer(store, QStringLiteral("free")).locked);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Unlock"));
        // Each toggle is its own undo step, and the selection is kept throughout.
        QCOMPARE(store.undoManager().count(), 2);
        QCOMPARE(store.selection(), ids({"locked", "free"}));
    }

    void hideHidesAMixedSelectionFirst()
    {
        Layer hidden = rect(QStringLiteral("hidden"));
        hidden.visible = false;
        DocumentStore store;
        open(store, {hidden, rect(QStringLiteral("shown"))});
        store.setSelection(ids({"hidden", "shown"}));
        // Hiding follows the same rule as locking: a mixed selection is hidden first, then shown
        // once every selected layer is hidden.
        store.toggleLockOrHide(true);
        QVERIFY(!layer(store, QStringLiteral("hidden")).visible && !layer(store, QStringLiteral("shown")).visible);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Hide Layers"));
        store.toggleLockOrHide(true);
        QVERIFY(layer(store, QStringLiteral("hidden")).visible && layer(store, QStringLiteral("shown")).visible);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Show Layers"));
        // Undo returns to the all-hidden state, so shown is invisible again.
        store.undo();
        QVERIFY(!layer(store, QStringLiteral("shown")).visible);
    }

    void nothingWithoutSelectionOrPage()
    {
        // On a store without a page, none of these calls may record an undo step.
        DocumentStore empty;
        empty.selectAll();
        empty.setSelection(ids({"x"}));
        empty.toggleLock();
        empty.toggleLockOrHide(true);
        QCOMPARE(empty.undoManager().count(), 0);

        // With a page but no selection, the toggles likewise record nothing and leave the store
        // clean.
        DocumentStore store;
        store.adopt(pages(1), {});
        store.toggleLock();
        store.toggleLockOrHide(true);
        QCOMPARE(store.undoManager().count(), 0);
        QVERIFY(!store.isDirty());
    }

    void drawingTools()
    {
        QStringList drawing;
        // The loop assumes Tool values run from 0 up to scissors without gaps. Only the three
        // tools listed below report that they draw, and they come out in enum order.
        for (int i = 0; i <= int(DocumentStore::Tool::scissors); ++i) {
            if (DocumentStore::draws(DocumentStore::Tool(i)))
                drawing << DocumentStore::rawValue(DocumentStore::Tool(i));
        }
        QCOMPARE(drawing, (QStringList{QStringLiteral("rect"), QStringLiteral("oval"), QStringLiteral("text")}));
    }
};

TQ_TEST_MAIN(TestSelection)
#include "tst_selection.moc"
