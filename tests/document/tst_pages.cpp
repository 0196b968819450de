/*
 * Exercises the page commands of DocumentStore: add, duplicate, delete, rename and move. Each must
 * form one named undo step that undo and redo reverse, along with the current page index. Refused
 * commands must leave the page list, undo count and dirty flag untouched. Several cases change
 * pages directly through source(), outside the undo stack, and check that later undo still finds
 * the right page, keeps at least one page, or drops a step whose page is gone. named() builds one
 * page per name, and pageNames() reads the names back in source order.
 */
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QUndoStack>

using namespace storefixtures;

namespace {

// Each page holds one layer whose id is the page name plus "-a", so tests can select it or look it
// up by page.
Document named(const QStringList& names)
{
    Document document;
    for (const QString& name : names) {
        Page page(name);
        page.layers.append(rect(name + QStringLiteral("-a")));
        document.pages.append(page);
    }
    return document;
}

// Reads names through source()->pages(), so the result follows the source's order, including
// changes made outside the store.
QStringList pageNames(const DocumentStore& store)
{
    QStringList names;
    for (const DocumentSource::PageRef& ref : store.source()->pages())
        names << ref.name;
    return names;
}

} // namespace

// Adding, duplicating, deleting, renaming and moving pages, with their undo.
class TestPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addNamesTheNextFreePage_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("added");
        // Expected names: with "Page 1" and "Page 2" the next is "Page 3". With "Page 4" already
        // taken, count + 1 = 4 is skipped and "Page 5" is used. A lone "Page" yields "Page 2".
        QTest::newRow("two pages") << QStringList{"Page 1", "Page 2"} << 0 << "Page 3";
        QTest::newRow("count + 1 taken") << QStringList{"Page 1", "Page 2", "Page 4"} << 2 << "Page 5";
        QTest::newRow("plain Page is no name to keep") << QStringList{"Page"} << 0 << "Page 2";
    }

    void addNamesTheNextFreePage()
    {
        QFETCH(QStringList, names);
        QFETCH(int, current);
        QFETCH(QString, added);
        DocumentStore store;
        store.adopt(named(names), {});
        store.setPageIndex(current);
        // Selects the current page's layer so the test can check that addPage clears the
        // selection.
        store.setSelection({names.at(current) + QStringLiteral("-a")});
        const int revision = store.revision();

        store.addPage();
        // The new page is inserted right after the current one, becomes current and starts with no
        // layers.
        QCOMPARE(store.pageIndex(), current + 1);
        QCOMPARE(pageNames(store).at(current + 1), added);
        QVERIFY(store.page()->layers.isEmpty());
        QVERIFY(store.selection().isEmpty());
        QVERIFY(store.isDirty());
        QVERIFY(store.revision() > revision);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("New Page"));

        // Undo restores the old names and current index. Redo brings back the same name at the
        // same position.
        store.undo();
        QCOMPARE(pageNames(store), names);
        QCOMPARE(store.pageIndex(), current);
        store.redo();
        QCOMPARE(pageNames(store).at(current + 1), added);
        QCOMPARE(store.pageIndex(), current + 1);
    }

    void duplicateNamesCopies()
    {
        DocumentStore store;
        store.adopt(named({QStringLiteral("Cover")}), {});
        store.duplicatePage();
        QCOMPARE(pageNames(store), (QStringList{"Cover", "Cover copy"}));
        QCOMPARE(store.pageIndex(), 1);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Duplicate Page"));

        store.setPageIndex(0);
        store.duplicatePage();
        // The second duplicate is inserted right after "Cover" at index 1, ahead of the earlier
        // copy, and is expected to be named "Cover copy 3".
        QCOMPARE(pageNames(store), (QStringList{"Cover", "Cover copy 3", "Cover copy"}));
    }

    void duplicateHasItsOwnLayers()
    {
        DocumentStore store;
        store.adopt(pages(1), {});
        store.duplicatePage();
        // The pages(1) fixture gives the page three layers, and the copy has all three.
        QCOMPARE(store.page()->layers.size(), 3);
        const QString copyID = store.page()->layers.at(0).id;
        // The copied layer gets a fresh id but keeps the original's name.
        QVERIFY(copyID != QStringLiteral("P0-a"));
        QCOMPARE(store.page()->layers.at(0).name, QStringLiteral("P0-a"));

        store.edit({copyID}, QStringLiteral("Move"), std::nullopt, [](Layer& layer) { layer.frame.moveLeft(500); });
        QCOMPARE(x(store, copyID), 500.0);
        // Moving the copy leaves the original layer on page 0 at x = 0, so the two pages do not
        // share layers.
        QCOMPARE(store.source()->page(0)->find(QStringLiteral("P0-a"))->frame.x(), 0.0);
    }

    void deleteSelectsTheFollowingPage_data()
    {
        QTest::addColumn<int>("deleted");
        QTest::addColumn<QString>("currentName");
        // The page after the deleted one becomes current. Deleting the last page falls back to the
        // one before it, so deleting index 2 of three leaves "P1".
        QTest::newRow("middle") << 1 << "P2";
        QTest::newRow("last") << 2 << "P1";
        QTest::newRow("first") << 0 << "P1";
    }

    void deleteSelectsTheFollowingPage()
    {
        QFETCH(int, deleted);
        QFETCH(QString, currentName);
        DocumentStore store;
        store.adopt(pages(3), {});
        store.deletePage(deleted);
        QCOMPARE(store.source()->pageCount(), 2);
        QCOMPARE(store.page()->name, currentName);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Delete Page"));

        store.undo();
        QCOMPARE(pageNames(store), (QStringList{"P0", "P1", "P2"}));
        // Undo reinserts the page at its old index, makes it current again and brings back its
        // layer.
        QCOMPARE(store.pageIndex(), deleted);
        QVERIFY(store.page()->contains(QStringLiteral("P%1-a").arg(deleted)));

        store.redo();
        QCOMPARE(store.source()->pageCount(), 2);
        QVERIFY(!pageNames(store).contains(QStringLiteral("P%1").arg(deleted)));
        QCOMPARE(store.page()->name, currentName);
    }

    void refusedCommandsLeaveNoStep_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("delete the only page") << "deleteOnly";
        QTest::newRow("delete outside the list") << "deleteOutside";
        QTest::newRow("rename to blanks") << "renameBlank";
        QTest::newRow("rename outside the list") << "renameOutside";
        QTest::newRow("move onto itself") << "moveSame";
        QTest::newRow("move outside the list") << "moveOutside";
    }

    void refusedCommandsLeaveNoStep()
    {
        QFETCH(QString, command);
        DocumentStore store;
        // The "deleteOnly" row uses a single page so the delete is refused as removing the last
        // page. Every other row uses two pages.
        store.adopt(pages(command == QLatin1String("deleteOnly") ? 1 : 2), {});
        const QStringList before = pageNames(store);
        bool moved = false;
        if (command == QLatin1String("deleteOnly"))
            store.deletePage(0);
        else if (command == QLatin1String("deleteOutside"))
            store.deletePage(5);
        else if (command == QLatin1String("renameBlank"))
            store.renamePage(0, QStringLiteral(" \n\t "));
        else if (command == QLatin1String("renameOutside"))
            store.renamePage(-1, QStringLiteral("Name"));
        else if (command == QLatin1String("moveSame"))
            moved = store.movePage(1, 1);
        else if (command == QLatin1String("moveOutside"))
            moved = store.movePage(0, 7);
        // Only movePage returns a result, so this check matters just for the move rows. The
        // page-list, undo-count and dirty-flag checks cover every row.
        QVERIFY(!moved);
        QCOMPARE(pageNames(store), before);
        QCOMPARE(store.undoManager().count(), 0);
        QVERIFY(!store.isDirty());
    }

    void renameTrimsAndUndoes()
    {
        DocumentStore store;
        store.adopt(pages(2), {});
        store.setPageIndex(1);
        // Surrounding spaces and the newline are trimmed. Renaming page 0 while page 1 is current
        // leaves the current index at 1.
        store.renamePage(0, QStringLiteral("  Cover \n"));
        QCOMPARE(pageNames(store), (QStringList{"Cover", "P1"}));
        QCOMPARE(store.pageIndex(), 1);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Rename Page"));
        store.undo();
        QCOMPARE(pageNames(store), (QStringList{"P0", "P1"}));
        store.redo();
        QCOMPARE(pageNames(store), (QStringList{"Cover", "P1"}));

        // Renaming to the same name is still a change.
        store.renamePage(1, QStringLiteral("P1"));
        // The earlier rename plus this same-name rename make two steps.
        QCOMPARE(store.undoManager().count(), 2);
    }

    void renameUndoFindsItsPageAfterAnInsert()
    {
        DocumentStore store;
        store.adopt(pages(2), {});
        store.renamePage(1, QStringLiteral("Back"));
        // Inserting through source() bypasses the undo stack and shifts the renamed page to index
        // 2. Undo still restores "P1" on that page and leaves "P0" at index 1 untouched.
        store.source()->insert(Page(QStringLiteral("Inserted")), 0);
        store.undo();
        QCOMPARE(pageNames(store), (QStringList{"Inserted", "P0", "P1"}));
    }

    // Undoing New Page never takes away the only page left.
    void undoNeverRemovesTheLastPage()
    {
        DocumentStore store;
        store.adopt(named({"Page 1"}), {});
        store.addPage();
        QCOMPARE(pageNames(store), (QStringList{"Page 1", "Page 2"}));
        // Removing page 0 directly leaves "Page 2" as the only page. The following undo of New
        // Page must keep it rather than leave the document empty.
        QVERIFY(store.source()->remove(0));
        store.undo();
        QCOMPARE(pageNames(store), QStringList{"Page 2"});
    }

    // A step whose page has gone leaves the history instead of acting on another page.
    void stepsOfAPageThatIsGoneLeaveTheHistory_data()
    {
        QTest::addColumn<bool>("pageStep");
        QTest::newRow("layer edit") << false;
        QTest::newRow("page rename") << true;
    }

    void stepsOfAPageThatIsGoneLeaveTheHistory()
    {
        QFETCH(bool, pageStep);
        DocumentStore store;
        store.adopt(named({"Front", "Back"}), {});
        store.setPageIndex(1);
        if (pageStep)
            store.renamePage(1, QStringLiteral("Renamed"));
        else
            store.edit({QStringLiteral("Back-a")}, QStringLiteral("Change X"), std::nullopt,
                       [](Layer& layer) { layer.frame.moveLeft(50); });
        QCOMPARE(store.undoManager().count(), 1);
        // Removing the page the step belongs to leaves that step with no target.
        QVERIFY(store.source()->remove(1));
        // Copies "Front" after the removal so the test can prove the undo did not touch its
        // layers.
        const Page front = *store.source()->page(0);
        store.undo();
        // The orphaned step is dropped: no undo step is left and nothing can be redone.
        QCOMPARE(store.undoManager().count(), 0);
        QVERIFY(!store.undoManager().canRedo());
        QCOMPARE(pageNames(store), QStringList{"Front"});
        QCOMPARE(store.source()->page(0)->layers, front.layers);
    }

    void moveAndUndo()
    {
        DocumentStore store;
        store.adopt(pages(3), {});
        // Moving index 0 to 2 makes "P0" last, and the current index follows the moved page to 2.
        QVERIFY(store.movePage(0, 2));
        QCOMPARE(pageNames(store), (QStringList{"P1", "P2", "P0"}));
        QCOMPARE(store.pageIndex(), 2);
        QCOMPARE(store.page()->name, QStringLiteral("P0"));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Move Page"));

        store.undo();
        QCOMPARE(pageNames(store), (QStringList{"P0", "P1", "P2"}));
        QCOMPARE(store.pageIndex(), 0);
        store.redo();
        QCOMPARE(pageNames(store), (QStringList{"P1", "P2", "P0"}));
    }

    void commandsWithoutSourceDoNothing()
    {
        DocumentStore store;
        // A store with no adopted document has no source, so every page command does nothing and
        // records no step.
        store.addPage();
        store.duplicatePage();
        store.deletePage(0);
        store.renamePage(0, QStringLiteral("Name"));
        QVERIFY(!store.movePage(0, 1));
        QCOMPARE(store.undoManager().count(), 0);
        QVERIFY(!store.isDirty());
    }
};

TQ_TEST_MAIN(TestPages)
#include "tst_pages.moc"
