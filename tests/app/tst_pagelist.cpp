/*
 * Tests for the page list against a DocumentStore. Each test builds a Fixture: a store filled with
 * pages named P0, P1 and so on, a shown PageListView over that store, and a
 * QAbstractItemModelTester watching the view's page model. Tests then act through the store, the
 * view's mouse and keys, the model's drag-and-drop calls or the context menu. They read the
 * results back from the store's pages, its undo stack and the view's selection. The rename
 * callback passed to the view appends each row it is given to renamed, so tests can see what the
 * view asked the host to rename.
 */
#include "tests/support/TestSupport.h"

#include "app/PageList.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "tests/app/ViewFixtures.h"
#include "tests/document/StoreFixtures.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QUndoStack>

using namespace storefixtures;
using namespace viewfixtures;

namespace {

// Members are destroyed in reverse order, so the tester goes before the view whose model it
// watches, and both go before the store they read.
struct Fixture {
    DocumentStore store;
    std::unique_ptr<PageListView> list;
    std::unique_ptr<QAbstractItemModelTester> tester;
    // Rows the view handed to its rename callback, in call order.
    QList<int> renamed;

    explicit Fixture(int pageCount = 4)
    {
        // With pageCount 0 the store is left without a document, which the empty-list and
        // new-document tests rely on.
        if (pageCount > 0)
            store.adopt(storefixtures::pages(pageCount), {});
        // The callback captures this, so renames land in this Fixture's list.
        list = std::make_unique<PageListView>(store, [this](int row) { renamed << row; });
        // In QtTest mode the tester checks the model's consistency after every change and fails
        // the running test when a check breaks.
        tester = std::make_unique<QAbstractItemModelTester>(&list->pageModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The view is sized, shown and exposed so that visualRect, mouse clicks and grabs work on
        // real geometry.
        list->resize(240, 300);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    }

    // Names come from the store's source, not from the model, so a check sees whether the document
    // itself changed.
    QStringList names() const
    {
        QStringList shown;
        for (const DocumentSource::PageRef& page : store.source()->pages())
            shown << page.name;
        return shown;
    }
    // The centre of a row, in viewport coordinates: a click target, and for drops a point on the
    // row rather than between rows.
    QPoint centre(int row) const { return list->visualRect(list->pageModel().index(row)).center(); }
    // Returns -1 when nothing is selected, otherwise the first selected row.
    int selectedRow() const
    {
        const QModelIndexList rows = list->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
};

// Builds a payload with arbitrary bytes under the model's page type, so the model can be fed text
// its own mimeData would never produce. The caller owns the result.
QMimeData* rowPayload(const QByteArray& text)
{
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(PageListModel::pageType), text);
    return data;
}

} // namespace

class TestPageList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Closes a popup left open by a context-menu test so the next test's input does not go to it.
    void cleanup()
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }

    // The identifier and the accessible description both carry the "page-" prefix before the page
    // name, and the selection follows the store's page index.
    void rowsShowPageNamesAndTheCurrentPage()
    {
        Fixture f;
        QCOMPARE(f.list->pageModel().names(), (QStringList{"P0", "P1", "P2", "P3"}));
        QCOMPARE(f.list->pageModel().index(0).data(PageListModel::IdentifierRole).toString(), QStringLiteral("page-P0"));
        QCOMPARE(f.list->pageModel().index(2).data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("page-P2"));
        QCOMPARE(f.selectedRow(), 0);
        f.store.setPageIndex(2);
        QCOMPARE(f.selectedRow(), 2);
    }

    // A new document in an empty store has one page named "Page 1", which gives the identifier
    // "page-Page 1".
    void identifierOfANewDocument()
    {
        Fixture f(0);
        f.store.newDocument();
        QCOMPARE(f.list->pageModel().index(0).data(PageListModel::IdentifierRole).toString(), QStringLiteral("page-Page 1"));
    }

    // Row 0 is already current, so clicking it sends no page switch and keeps the layer selection;
    // clicking row 2 switches to that page and clears it.
    void clickingARowSwitchesPagesAndEmptiesTheSelection()
    {
        Fixture f;
        f.store.setSelection({QStringLiteral("P0-a")});
        QSignalSpy pageSwitches(&f.store, &DocumentStore::pageIndexChanged);
        QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, f.centre(0));
        QCOMPARE(pageSwitches.count(), 0);
        QCOMPARE(f.store.selection(), QSet<QString>{QStringLiteral("P0-a")});

        QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, f.centre(2));
        QCOMPARE(f.store.pageIndex(), 2);
        QVERIFY(f.store.selection().isEmpty());
        QCOMPARE(f.selectedRow(), 2);
    }

    // With page 1 current, Delete removes P1 as one undo step; Backspace on the remaining single
    // page changes nothing and adds no undo step.
    void deleteRemovesTheCurrentPageButNeverTheLast()
    {
        Fixture f(2);
        f.store.setPageIndex(1);
        QTest::keyClick(f.list.get(), Qt::Key_Delete);
        QCOMPARE(f.names(), QStringList{QStringLiteral("P0")});
        QCOMPARE(f.store.undoManager().undoText(), QStringLiteral("Delete Page"));
        const int steps = f.store.undoManager().count();
        QTest::keyClick(f.list.get(), Qt::Key_Backspace);
        QCOMPARE(f.names(), QStringList{QStringLiteral("P0")});
        QCOMPARE(f.store.undoManager().count(), steps);
    }

    // from is the dragged row, above is the row the drop lands above (-1 for below the last row),
    // and after is the expected order of names.
    void dropsBetweenRowsMovePages_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("above");
        QTest::addColumn<QStringList>("after");
        // move(0, 2) and move(3, 1).
        QTest::newRow("0 above 3") << 0 << 3 << QStringList{"P1", "P2", "P0", "P3"};
        QTest::newRow("3 above 1") << 3 << 1 << QStringList{"P0", "P3", "P1", "P2"};
        // Row -1 puts P1 after the last row: P0, P2, P3, P1.
        QTest::newRow("below the last row") << 1 << -1 << QStringList{"P0", "P2", "P3", "P1"};
    }

    void dropsBetweenRowsMovePages()
    {
        QFETCH(int, from);
        QFETCH(int, above);
        QFETCH(QStringList, after);
        Fixture f;
        // The payload comes from the model's own mimeData, as in a real drag; an invalid parent
        // means a drop between rows.
        std::unique_ptr<QMimeData> data(f.list->pageModel().mimeData({f.list->pageModel().index(from)}));
        QVERIFY(f.list->pageModel().dropMimeData(data.get(), Qt::MoveAction, above, 0, {}));
        QCOMPARE(f.names(), after);
        QCOMPARE(f.store.undoManager().undoText(), QStringLiteral("Move Page"));
    }

    // Dropping row 0 above row 3 gives index 2, because taking row 0 out first shifts the later
    // rows up by one; a row moving up, 3 above 1, keeps index 1.
    void moveTargetTurnsRowsIntoIndexes()
    {
        QCOMPARE(PageListModel::moveTarget(0, 3), 2);
        QCOMPARE(PageListModel::moveTarget(3, 1), 1);
        QCOMPARE(PageListModel::moveTarget(2, 2), 2);
    }

    void droppingOverTheViewMovesPages()
    {
        Fixture f;
        std::unique_ptr<QMimeData> data(f.list->pageModel().mimeData({f.list->pageModel().index(0)}));
        const QRect third = f.list->visualRect(f.list->pageModel().index(3));
        // One pixel below row 3's top edge counts as above row 3, so the result matches the "0
        // above 3" case.
        QVERIFY(dropAt(*f.list, *data, QPoint(third.center().x(), third.top() + 1)));
        QCOMPARE(f.names(), (QStringList{"P1", "P2", "P0", "P3"}));
    }

    // Drops fall between rows only: one onto the middle of a row is refused.
    void aDropOntoARowIsRefused()
    {
        Fixture f;
        std::unique_ptr<QMimeData> data(f.list->pageModel().mimeData({f.list->pageModel().index(0)}));
        // The centre of row 2 is on the row, not between rows, so the drop fails and no undo step
        // is recorded.
        QVERIFY(!dropAt(*f.list, *data, f.centre(2)));
        QCOMPARE(f.names(), (QStringList{"P0", "P1", "P2", "P3"}));
        QCOMPARE(f.store.undoManager().count(), 0);
    }

    // Choosing a page selects its row without scrolling the list.
    void choosingAPageKeepsTheListStill()
    {
        // Sixty pages make the list scroll. Row 50 lies below the visible area, yet the scroll bar
        // stays at 0.
        Fixture f(60);
        QScrollBar* bar = f.list->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
        f.store.setPageIndex(50);
        QCOMPARE(f.selectedRow(), 50);
        QCOMPARE(bar->value(), 0);
        f.store.setPageIndex(1);
        QCOMPARE(f.selectedRow(), 1);
        QCOMPARE(bar->value(), 0);
    }

    // onRow drops onto row 2 (an index with row -1); otherwise the drop goes above row 3. accepted
    // is what dropMimeData should return.
    void badDropsFail_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("onRow");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("onto a row") << QByteArray("0") << true << false;
        QTest::newRow("not a number") << QByteArray("two") << false << false;
        QTest::newRow("trailing text") << QByteArray("1x") << false << false;
        QTest::newRow("empty") << QByteArray() << false << false;
        QTest::newRow("outside the list") << QByteArray("-1") << false << false;
        // "+1" is read as row 1 and is moved above row 3.
        QTest::newRow("plus sign") << QByteArray("+1") << false << true;
    }

    void badDropsFail()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, onRow);
        QFETCH(bool, accepted);
        Fixture f;
        std::unique_ptr<QMimeData> data(rowPayload(text));
        const QModelIndex parent = onRow ? f.list->pageModel().index(2) : QModelIndex();
        QCOMPARE(f.list->pageModel().dropMimeData(data.get(), Qt::MoveAction, onRow ? -1 : 3, 0, parent), accepted);
        if (!accepted)
            QCOMPARE(f.names(), (QStringList{"P0", "P1", "P2", "P3"}));
        // Text without the page type gives no dragged row, so only the model's own type counts.
        QMimeData other;
        other.setText(QStringLiteral("1"));
        QVERIFY(!PageListModel::draggedRow(&other));
    }

    // Adding a layer and switching pages leave the model alone; a rename resets it once, and
    // afterwards the selection is back on the renamed row.
    void renamingReloadsRowsAndLayerEditsDoNot()
    {
        Fixture f;
        QSignalSpy reset(&f.list->pageModel(), &QAbstractItemModel::modelReset);
        f.store.addLayer(rect(QStringLiteral("extra")), QStringLiteral("Add"));
        f.store.setPageIndex(1);
        QCOMPARE(reset.count(), 0);
        f.store.renamePage(1, QStringLiteral("Details"));
        QCOMPARE(reset.count(), 1);
        QCOMPARE(f.list->pageModel().index(1).data().toString(), QStringLiteral("Details"));
        QCOMPARE(f.selectedRow(), 1);
    }

    // An empty store shows no rows and no selection, while its page index still reads 0.
    void withoutADocumentNoRowIsSelected()
    {
        Fixture f(0);
        QCOMPARE(f.list->pageModel().rowCount(), 0);
        QCOMPARE(f.selectedRow(), -1);
        QCOMPARE(f.store.pageIndex(), 0);
    }

    void doubleClickAsksTheHostToRename()
    {
        Fixture f;
        // A double click is a click followed by the double-click event.
        QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, f.centre(2));
        QTest::mouseDClick(f.list->viewport(), Qt::LeftButton, {}, f.centre(2));
        QCOMPARE(f.renamed, QList<int>{2});
        // A point near the viewport's bottom edge, below the four rows, where a double click
        // reports nothing.
        const QPoint below(20, f.list->viewport()->height() - 4);
        QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, below);
        QTest::mouseDClick(f.list->viewport(), Qt::LeftButton, {}, below);
        QCOMPARE(f.renamed, QList<int>{2});
    }

    // Unlike a click, a right click switches the page but keeps the layer selection.
    void contextMenuSwitchesToTheClickedPage()
    {
        Fixture f;
        f.store.setSelection({QStringLiteral("P0-a")});
        QMenu* menu = openContextMenu(*f.list, f.centre(2));
        QVERIFY(menu);
        QCOMPARE(f.store.pageIndex(), 2);
        QCOMPARE(f.store.selection(), QSet<QString>{QStringLiteral("P0-a")});
        QCOMPARE(menuTitles(*menu), (QStringList{"Rename…", "Duplicate", "-", "Delete"}));
        QVERIFY(menuItem(*menu, QStringLiteral("Delete"))->isEnabled());

        menuItem(*menu, QStringLiteral("Duplicate"))->trigger();
        // trigger does not dismiss the menu, so it is closed by hand before another is opened.
        menu->close();
        QCOMPARE(f.names().size(), 5);
        // The duplicate of P2 goes in right after it, at index 3.
        QCOMPARE(f.names().at(3), QStringLiteral("P2 copy"));

        menu = openContextMenu(*f.list, f.centre(1));
        menuItem(*menu, QStringLiteral("Rename…"))->trigger();
        menu->close();
        QCOMPARE(f.renamed, QList<int>{1});

        // A right click on empty space opens no menu.
        QVERIFY(!openContextMenu(*f.list, QPoint(20, f.list->viewport()->height() - 4)));
    }

    // Page names stand in from the rail's edge, level with the layer rows' symbols below,
    // selected or not.
    void namesStandClearOfTheEdge()
    {
        // Row 0 is the selected row and row 1 is not. The background is sampled near each row's
        // right end, and the first column holding a pixel more than 80 lightness steps away from
        // it marks where the text starts.
        Fixture f(3);
        const QImage shown = f.list->viewport()->grab().toImage();
        for (int row : {0, 1}) {
            const QRect box = f.list->visualRect(f.list->pageModel().index(row));
            const QColor background = shown.pixelColor(box.right() - 2, box.top() + 1);
            int firstInk = -1;
            // Columns form the outer loop, so firstInk ends up as the leftmost inked column.
            for (int x = box.left(); x < box.right() && firstInk < 0; ++x)
                for (int y = box.top(); y <= box.bottom() && firstInk < 0; ++y) {
                    const QColor c = shown.pixelColor(x, y);
                    if (std::abs(c.lightness() - background.lightness()) > 80)
                        firstInk = x;
                }
            QVERIFY(firstInk >= 0);
            // The text's first column must be at least 12 pixels from the viewport's left edge.
            QVERIFY2(firstInk >= 12, qPrintable(QStringLiteral("row %1 text starts at %2").arg(row).arg(firstInk)));
        }
    }

    // With a single page the menu still opens, but Delete is disabled.
    void contextMenuCannotDeleteTheOnlyPage()
    {
        Fixture f(1);
        QMenu* menu = openContextMenu(*f.list, f.centre(0));
        QVERIFY(menu);
        QVERIFY(!menuItem(*menu, QStringLiteral("Delete"))->isEnabled());
    }
};

TQ_TEST_MAIN(TestPageList)
#include "tst_pagelist.moc"
