/*
 * Tests the layer panel: a LayerOutline view over a LayerOutlineModel that mirrors the current
 * page of a DocumentStore, topmost layer first at every level. The Fixture builds a store from a
 * document, puts the outline on it, attaches a QAbstractItemModelTester that fails the running
 * test if any model change breaks Qt's model rules, shows the widget and waits until rows built on
 * the pool have landed. Edits go through the store, and the tests then compare the model's rows,
 * signals and persistent indexes with the page, checking that rows are kept or replaced only where
 * the page structure changed. Selection is checked in both directions, including large selections
 * the outline applies on a later turn of the event loop, along with arrow nudges, drops that turn
 * view rows into page indexes, in-place renaming, context menus, and heavy pages whose rows or
 * changes are worked out on the pool and land whole.
 */
#include "tests/support/TestSupport.h"

#include "app/AppDelegate.h"
#include "app/LayerOutline.h"
#include "app/LayerOutlineModel.h"
#include "app/PaletteSymbols.h"
#include "document/DocumentStore.h"
#include "platform/Background.h"
#include "tests/app/OutlineRows.h"
#include "tests/app/ViewFixtures.h"
#include "tests/document/StoreFixtures.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>

#include <algorithm>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QUndoStack>

using namespace storefixtures;
using namespace viewfixtures;
using namespace outlinerows;

namespace {

// Page 0, bottom to top: "Circle", group "Group" {"Inner", group "Nested" {"Deep"}},
// "Square", empty group "Empty". Page 1: "Other".
Document outlined()
{
    Document document;
    Page first(QStringLiteral("Page 1"));
    // Listed bottom to top, so the rows come out reversed: Empty, Square, Group, Circle. Square
    // alone gets a known frame, which the arrow tests add their nudge to.
    first.layers = {rect(QStringLiteral("Circle")),
                    group(QStringLiteral("Group"),
                          {rect(QStringLiteral("Inner")), group(QStringLiteral("Nested"), {rect(QStringLiteral("Deep"))})}),
                    rect(QStringLiteral("Square"), QRectF(20, 20, 10, 10)), group(QStringLiteral("Empty"), {})};
    Page second(QStringLiteral("Page 2"));
    // "Other" lives only on page 2, which gives the tests a selected id that has no row while page
    // 1 is shown.
    second.layers = {rect(QStringLiteral("Other"))};
    document.pages = {first, second};
    return document;
}

// One page of 300 rectangles "R0" … "R299" under a group "G" of ten, "C0" … "C9"
// (the group topmost).
Document crowded()
{
    Document document;
    Page page(QStringLiteral("Crowd"));
    // Each rectangle is offset by its index, so no two have the same frame.
    for (int i = 0; i < 300; ++i)
        page.layers.append(rect(QStringLiteral("R%1").arg(i), QRectF(i, i, 10, 10)));
    LayerList inner;
    for (int i = 0; i < 10; ++i)
        inner.append(rect(QStringLiteral("C%1").arg(i)));
    // Appended last, so G is the topmost row 0 and R0 the bottom row; the range counts in the
    // selection tests rely on this layout.
    page.layers.append(group(QStringLiteral("G"), inner));
    document.pages = {page};
    return document;
}

// One page of `count` rectangles "R0" … straight on the page.
Document plain(int count)
{
    Document document;
    Page page(QStringLiteral("Plain"));
    // A grid of 50 per line, 20 units apart: R0 at (0, 0), R49 at (980, 0), R2499 at (980, 980),
    // which the arrow test below checks after a nudge.
    for (int i = 0; i < count; ++i)
        page.layers.append(rect(QStringLiteral("R%1").arg(i), QRectF(i % 50 * 20, i / 50 * 20, 10, 10)));
    document.pages = {page};
    return document;
}

// Both ends inclusive: ("R", 0, 299, 2) gives R0, R2, … R298, 150 ids; from greater than to gives
// an empty list.
QStringList numbered(const QString& prefix, int from, int to, int step = 1)
{
    QStringList ids;
    for (int i = from; i <= to; i += step)
        ids << prefix + QString::number(i);
    return ids;
}

// Two heavy pages (G0…, then B0…) and a light one (L0…L9).
Document heavyPages()
{
    Document document;
    // 500 layers past LayerOutlineModel::buildAheadFrom, which gives pages G and B rows that the
    // model builds on the pool (rowsPending is true right after switching to B); L's ten are built
    // at once.
    const int count = LayerOutlineModel::buildAheadFrom + 500;
    for (const QString& prefix : {QStringLiteral("G"), QStringLiteral("B"), QStringLiteral("L")}) {
        Page page(prefix);
        const int layers = prefix == QStringLiteral("L") ? 10 : count;
        for (int i = 0; i < layers; ++i)
            page.layers.append(rect(prefix + QString::number(i), QRectF(i % 50 * 20, i / 50 * 20, 10, 10)));
        document.pages.append(page);
    }
    return document;
}

// Store, outline and tester for one test; members are declared so the store outlives the outline
// and the tester that observe it.
struct Fixture {
    DocumentStore store;
    std::unique_ptr<LayerOutline> outline;
    std::unique_ptr<QAbstractItemModelTester> tester;

    // Defaults to outlined(); every test that needs a crowded or heavy page passes its own
    // document.
    explicit Fixture(const Document& document = outlined())
    {
        store.adopt(document, {});
        outline = std::make_unique<LayerOutline>(store);
        // The outline asks for its store through this callback; here it always answers the
        // fixture's own store.
        outline->setActiveStore([this] { return &store; });
        // FailureReportingMode::QtTest turns any broken model rule during a later edit into a
        // failure of the test in progress.
        tester = std::make_unique<QAbstractItemModelTester>(&outline->outlineModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        outline->resize(300, 400);
        outline->show();
        QVERIFY(QTest::qWaitForWindowExposed(outline.get()));
        // A heavy page's rows are made on the pool.
        QTRY_VERIFY_WITH_TIMEOUT(!model().rowsPending(), 60000);
    }

    LayerOutlineModel& model() const { return outline->outlineModel(); }
    QModelIndex row(const QString& id) const { return model().indexOf(id); }
    // Display text of the direct children of `parent`, top row first; with no argument, the page's
    // top level.
    QStringList names(const QModelIndex& parent = {}) const
    {
        QStringList shown;
        for (int r = 0; r < model().rowCount(parent); ++r)
            shown << model().index(r, 0, parent).data().toString();
        return shown;
    }
    // The ids of the rows the view's selection model holds, as opposed to store.selection(); tests
    // compare the two to catch either side lagging behind the other.
    QSet<QString> selectedRows() const
    {
        QSet<QString> ids;
        for (const QModelIndex& index : outline->selectionModel()->selectedRows())
            ids.insert(model().idAt(index));
        return ids;
    }
    // In viewport coordinates and only meaningful for a row on screen, which is why the crowded
    // tests scroll to a row before clicking it.
    QPoint centre(const QString& id) const { return outline->visualRect(row(id)).center(); }
    void click(const QString& id, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, modifiers, centre(id));
    }
    // The store's own order, bottom to top, unlike names(); nullopt asks for the page's top level.
    QStringList children(const std::optional<QString>& parent) const
    {
        QStringList ids;
        for (const Layer& layer : store.page()->children(parent))
            ids << layer.id;
        return ids;
    }
};

// A drag payload built by hand: a QStringList streamed with QDataStream under
// LayerOutlineModel::layerType. The caller owns the returned object.
QMimeData* payload(const QStringList& ids)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << ids;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(LayerOutlineModel::layerType), bytes);
    return data;
}

// Keeps the payload alive for the whole drop and returns what viewfixtures::dropAt reports for it.
bool dropAt(LayerOutline& outline, const QStringList& ids, QPoint point)
{
    std::unique_ptr<QMimeData> data(payload(ids));
    return viewfixtures::dropAt(outline, *data, point);
}

} // namespace

class TestLayerOutline : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        // A context menu left open by a test would take the next test's clicks.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }

    void rowsListTheTopmostLayerFirstAtEveryLevel()
    {
        Fixture f;
        // Top level and each group alike list the topmost layer first.
        QCOMPARE(f.names(), (QStringList{"Empty", "Square", "Group", "Circle"}));
        QCOMPARE(f.names(f.row(QStringLiteral("Group"))), (QStringList{"Nested", "Inner"}));
        QCOMPARE(f.names(f.row(QStringLiteral("Nested"))), (QStringList{"Deep"}));
        // Both roles carry the id with a "layer-" prefix, not the bare id that idAt returns.
        QCOMPARE(f.row(QStringLiteral("Circle")).data(LayerOutlineModel::IdentifierRole).toString(),
                 QStringLiteral("layer-Circle"));
        QCOMPARE(f.row(QStringLiteral("Circle")).data(Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("layer-Circle"));
        // An empty group is still a container.
        QVERIFY(f.model().hasChildren(f.row(QStringLiteral("Empty"))));
        // Only a group reports children, even with none; a plain shape never does.
        QVERIFY(!f.model().hasChildren(f.row(QStringLiteral("Square"))));
        // A leaf tells the view it never holds rows, so laying out thousands of them asks
        // nothing more of them; containers take drops.
        QVERIFY(f.row(QStringLiteral("Square")).flags().testFlag(Qt::ItemNeverHasChildren));
        QVERIFY(!f.row(QStringLiteral("Square")).flags().testFlag(Qt::ItemIsDropEnabled));
        for (const QString& container : {QStringLiteral("Empty"), QStringLiteral("Group")}) {
            QVERIFY(!f.row(container).flags().testFlag(Qt::ItemNeverHasChildren));
            QVERIFY(f.row(container).flags().testFlag(Qt::ItemIsDropEnabled));
        }
    }

    // A page that brings hundreds of rows at once has their nodes made on the thread pool:
    // every row still shows its own layer, topmost first, paths with their glyphs.
    void manyNewRowsShowTheirOwnLayers()
    {
        LayerList layers;
        for (int i = 0; i < 600; ++i) {
            Layer layer = rect(QStringLiteral("L%1").arg(i));
            // Widths vary from 10 to 16 units, so the thumbnails are not all the same.
            layer.frame = QRectF(0, 0, 10 + i % 7, 10);
            layer.name = QStringLiteral("Layer %1").arg(i);
            layers.append(layer);
        }
        DocumentStore store;
        LayerOutlineModel model(store);
        // rebuild is called straight on a model not driven by a page, so these 600 rows go through
        // the same path as a heavy page's.
        model.rebuild(layers);
        QCOMPARE(model.rowCount(), 600);
        for (int row = 0; row < 600; ++row) {
            const QModelIndex index = model.index(row, 0);
            // Row 0 is the last layer: row 0 shows L599 and row 599 shows L0.
            const int page = 599 - row;
            QCOMPARE(model.idAt(index), QStringLiteral("L%1").arg(page));
            QCOMPARE(index.data().toString(), QStringLiteral("Layer %1").arg(page));
            // Each rectangle's path glyph must have been drawn, not just its name set.
            QVERIFY(!index.data(Qt::DecorationRole).value<QPixmap>().isNull());
        }
    }

    void aPageWithoutLayersShowsNoRows()
    {
        Document document;
        document.pages = {Page(QStringLiteral("Blank"))};
        Fixture f(document);
        QCOMPARE(f.model().rowCount(), 0);
        // An add and its undo each take the model between zero rows and one.
        f.store.addLayer(rect(QStringLiteral("First")), QStringLiteral("Add"));
        QCOMPARE(f.names(), QStringList{QStringLiteral("First")});
        f.store.undo();
        QCOMPARE(f.model().rowCount(), 0);
    }

    void editsKeepRowsAndChangeOnlyWhatChanged()
    {
        Fixture f;
        f.outline->expand(f.row(QStringLiteral("Group")));
        f.store.setSelection({QStringLiteral("Inner")});
        // Persistent indexes stay valid only while their rows are kept, so they show whether an
        // edit kept or replaced rows.
        const QPersistentModelIndex inner(f.row(QStringLiteral("Inner")));
        const QPersistentModelIndex group(f.row(QStringLiteral("Group")));
        // These spies count only signals emitted from here on, not those of building the rows.
        QSignalSpy inserted(&f.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&f.model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&f.model(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(&f.model(), &QAbstractItemModel::dataChanged);

        f.store.rename(QStringLiteral("Inner"), QStringLiteral("Renamed"));
        // A frame move changes nothing a row shows, so it must emit no signal at all.
        f.store.edit({QStringLiteral("Inner")}, QStringLiteral("Move"), std::nullopt,
                     [](Layer& layer) { layer.frame.translate(5, 5); });
        QVERIFY(inner.isValid());
        QCOMPARE(inner.data().toString(), QStringLiteral("Renamed"));
        QVERIFY(f.outline->isExpanded(group));
        QCOMPARE(f.selectedRows(), QSet<QString>{QStringLiteral("Inner")});
        // Neither edit touched the tree's structure: no row inserted, removed or reset.
        QCOMPARE(inserted.count() + removed.count() + reset.count(), 0);
        QCOMPARE(changed.count(), 1); // the rename; a move shows nothing new in the row

        // A new layer on top is one inserted row; the others keep theirs.
        f.store.addLayer(rect(QStringLiteral("Top")), QStringLiteral("Add"));
        QCOMPARE(inserted.count(), 1);
        // The signal's arguments are parent, first and last: one row at 0 under the root.
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.at(0).at(2).toInt(), 0);
        QVERIFY(inner.isValid() && group.isValid());

        // Re-ordering siblings keeps their rows.
        const QPersistentModelIndex circle(f.row(QStringLiteral("Circle")));
        f.store.setSelection({QStringLiteral("Circle")});
        // A sibling move keeps the row, so the persistent index follows it to row 0 without a
        // removal.
        f.store.bringToFront();
        QCOMPARE(f.names().first(), QStringLiteral("Circle"));
        QVERIFY(circle.isValid());
        QCOMPARE(circle.row(), 0);
        QCOMPARE(removed.count(), 0);
    }

    // One edit of many layers that changes what a few rows show among many that only
    // change where or how their layers draw: those rows, and only those, change.
    void rowsShowWhatAManyLayerEditChanged()
    {
        Fixture f(crowded());
        QSignalSpy changed(&f.model(), &QAbstractItemModel::dataChanged);
        // One edit over all 300 rectangles: every one changes opacity and frame, which no row
        // shows; only R7 to R10 change their name, visibility, lock or path.
        f.store.edit(numbered(QStringLiteral("R"), 0, 299), QStringLiteral("Opacity"), std::nullopt, [](Layer& layer) {
            layer.opacity = 0.5;
            layer.frame.translate(3, 0);
            if (layer.id == QLatin1String("R7"))
                layer.name = QStringLiteral("Seven");
            if (layer.id == QLatin1String("R8"))
                layer.visible = false;
            if (layer.id == QLatin1String("R9"))
                layer.locked = true;
            if (layer.id == QLatin1String("R10"))
                layer.kind.path.points.removeLast();
        });
        QCOMPARE(f.row(QStringLiteral("R7")).data().toString(), QStringLiteral("Seven"));
        QCOMPARE(f.row(QStringLiteral("R8")).data(LayerOutlineModel::VisibleRole).toBool(), false);
        QCOMPARE(f.row(QStringLiteral("R9")).data(LayerOutlineModel::LockedRole).toBool(), true);
        QSet<QString> reported;
        // The first argument of each dataChanged is its top-left index; the set of their ids must
        // be the four rows that show a change.
        for (const QList<QVariant>& signal : std::as_const(changed))
            reported.insert(f.model().idAt(signal.at(0).toModelIndex()));
        QCOMPARE(reported, (QSet<QString>{QStringLiteral("R7"), QStringLiteral("R8"), QStringLiteral("R9"),
                                          QStringLiteral("R10")}));
        // modelRows and pageRows flatten both sides fully, so this checks the whole tree, not only
        // the four rows.
        QCOMPARE(modelRows(f.model()), pageRows(f.store.page()->layers));

        changed.clear();
        f.store.undo();
        QCOMPARE(f.row(QStringLiteral("R7")).data().toString(), QStringLiteral("R7"));
        QCOMPARE(f.row(QStringLiteral("R8")).data(LayerOutlineModel::VisibleRole).toBool(), true);
        QCOMPARE(f.row(QStringLiteral("R9")).data(LayerOutlineModel::LockedRole).toBool(), false);
        // Undo reports the same four rows again, one signal each.
        QCOMPARE(changed.count(), 4);
    }

    void aLayerMovedToAnotherGroupGetsANewRow()
    {
        Fixture f;
        f.outline->expand(f.row(QStringLiteral("Group")));
        f.outline->expand(f.row(QStringLiteral("Nested")));
        const QPersistentModelIndex nested(f.row(QStringLiteral("Nested")));
        // Index 0 in an empty group; moving across groups must replace the row, not keep it.
        QVERIFY(f.store.moveLayer({QStringLiteral("Nested")}, QStringLiteral("Empty"), 0));
        QVERIFY(!nested.isValid());
        const QModelIndex moved = f.row(QStringLiteral("Nested"));
        QCOMPARE(moved.parent(), f.row(QStringLiteral("Empty")));
        // Its container was open and opens again in its new place.
        QVERIFY(f.outline->isExpanded(moved));
        QVERIFY(f.outline->isExpanded(f.row(QStringLiteral("Empty"))) == false);
    }

    void rowsFollowEveryKindOfEdit()
    {
        Fixture f;
        // Each entry is one store command, covering moves, grouping, ungrouping, deletion, adding
        // and restacking, with multi-id moves across levels.
        const QList<std::function<void(DocumentStore&)>> edits{
            [](DocumentStore& s) { s.moveLayer({QStringLiteral("Deep"), QStringLiteral("Circle")}, QStringLiteral("Empty"), 0); },
            [](DocumentStore& s) { s.moveLayer({QStringLiteral("Nested")}, std::nullopt, 0); },
            [](DocumentStore& s) {
                s.setSelection({QStringLiteral("Square"), QStringLiteral("Inner")});
                s.groupSelection();
            },
            [](DocumentStore& s) {
                s.setSelection({QStringLiteral("Group")});
                s.ungroupSelection();
            },
            [](DocumentStore& s) {
                s.setSelection({QStringLiteral("Empty"), QStringLiteral("Nested")});
                s.deleteSelection();
            },
            [](DocumentStore& s) { s.addLayer(rect(QStringLiteral("Fresh")), QStringLiteral("Add")); },
            [](DocumentStore& s) {
                s.setSelection({QStringLiteral("Fresh")});
                s.sendToBack();
            },
        };
        for (const auto& edit : edits) {
            edit(f.store);
            QCOMPARE(modelRows(f.model()), pageRows(f.store.page()->layers));
        }
        // Each edit must have left exactly one undo step, so the walks below visit every state in
        // between.
        QCOMPARE(f.store.undoManager().count(), edits.size());
        while (f.store.canUndo()) {
            f.store.undo();
            QCOMPARE(modelRows(f.model()), pageRows(f.store.page()->layers));
        }
        while (f.store.canRedo()) {
            f.store.redo();
            QCOMPARE(modelRows(f.model()), pageRows(f.store.page()->layers));
        }
    }

    void repeatedSiblingIDsGetARowEach()
    {
        Fixture f;
        // Two layers share an id; rebuild must still give each its own row while removing and
        // inserting around them.
        LayerList layers{rect(QStringLiteral("twin")), rect(QStringLiteral("twin")), rect(QStringLiteral("solo"))};
        f.model().rebuild(layers);
        QCOMPARE(modelRows(f.model()), pageRows(layers));
        layers.removeAt(0);
        f.model().rebuild(layers);
        QCOMPARE(modelRows(f.model()), pageRows(layers));
        layers.insert(0, rect(QStringLiteral("solo")));
        f.model().rebuild(layers);
        QCOMPARE(modelRows(f.model()), pageRows(layers));
    }

    void expansionFollowsLayerIDsAcrossPages()
    {
        Fixture f;
        // Expansion is kept by layer id, so it survives the rows of page 0 being dropped and
        // rebuilt.
        f.outline->expand(f.row(QStringLiteral("Group")));
        f.store.setPageIndex(1);
        QCOMPARE(f.names(), QStringList{QStringLiteral("Other")});
        f.store.setPageIndex(0);
        QVERIFY(f.outline->isExpanded(f.row(QStringLiteral("Group"))));
        f.outline->collapse(f.row(QStringLiteral("Group")));
        // Collapsing removes the id, so expandedIDs tracks the user's last choice.
        QVERIFY(!f.outline->expandedIDs().contains(QStringLiteral("Group")));
    }

    void uiTestModeOpensEveryContainerOnEachRebuild()
    {
        // While this delegate exists the application runs in UI test mode, which the outline
        // checks each time it rebuilds its rows.
        AppDelegate delegate({QString::fromLatin1(AppDelegate::UITestFixtureArgument)});
        Fixture f;
        for (const char* id : {"Group", "Nested", "Empty"})
            QVERIFY2(f.outline->isExpanded(f.row(QString::fromLatin1(id))), id);
        f.outline->collapse(f.row(QStringLiteral("Group")));
        // The rename rebuilds the rows, and UI test mode opens Group again despite the collapse
        // just before.
        f.store.rename(QStringLiteral("Square"), QStringLiteral("Box"));
        QVERIFY(f.outline->isExpanded(f.row(QStringLiteral("Group"))));
    }

    void selectingANestedLayerInTheStoreRevealsIt()
    {
        Fixture f;
        // Selecting from the store opens every ancestor of the selected row and scrolls it into
        // view.
        f.store.setSelection({QStringLiteral("Deep")});
        QVERIFY(f.outline->isExpanded(f.row(QStringLiteral("Group"))));
        QVERIFY(f.outline->isExpanded(f.row(QStringLiteral("Nested"))));
        QCOMPARE(f.selectedRows(), QSet<QString>{QStringLiteral("Deep")});
        QVERIFY(f.outline->viewport()->rect().contains(f.centre(QStringLiteral("Deep"))));

        // Collapsed by the user, the group stays collapsed until the selection changes.
        f.outline->collapse(f.row(QStringLiteral("Group")));
        // The same selection again counts as no change, so the rename after it must not reopen the
        // collapsed group.
        f.store.setSelection({QStringLiteral("Deep")});
        f.store.rename(QStringLiteral("Square"), QStringLiteral("Box"));
        QVERIFY(!f.outline->isExpanded(f.row(QStringLiteral("Group"))));
        QCOMPARE(f.store.selection(), QSet<QString>{QStringLiteral("Deep")});
    }

    void aNestedLayerSelectedBelowATopLevelOneIsRevealed()
    {
        // The top row selected is scrolled to; the nested one further down is opened as well.
        Fixture f;
        // Square is the top row selected; Deep sits further down in two closed groups, and both
        // are still opened.
        f.store.setSelection({QStringLiteral("Square"), QStringLiteral("Deep")});
        QVERIFY(f.outline->isExpanded(f.row(QStringLiteral("Group"))));
        QVERIFY(f.outline->isExpanded(f.row(QStringLiteral("Nested"))));
        QCOMPARE(f.selectedRows(), (QSet<QString>{QStringLiteral("Square"), QStringLiteral("Deep")}));

        // Top-level layers alone open nothing.
        f.outline->collapse(f.row(QStringLiteral("Group")));
        // Neither selected layer has a parent to open.
        f.store.setSelection({QStringLiteral("Square"), QStringLiteral("Circle")});
        QVERIFY(!f.outline->isExpanded(f.row(QStringLiteral("Group"))));
        QCOMPARE(f.selectedRows(), (QSet<QString>{QStringLiteral("Square"), QStringLiteral("Circle")}));
    }

    void idsWithoutRowsSelectNothingAndStay()
    {
        Fixture f;
        f.click(QStringLiteral("Square"));
        // "Other" is on page 2: the view clears its rows, but the store keeps the id rather than
        // being told the selection became empty.
        f.store.setSelection({QStringLiteral("Other")});
        QVERIFY(f.selectedRows().isEmpty());
        QCOMPARE(f.store.selection(), QSet<QString>{QStringLiteral("Other")});
    }

    void clicksSelectInTheStore()
    {
        Fixture f;
        f.click(QStringLiteral("Square"));
        QCOMPARE(f.store.selection(), QSet<QString>{QStringLiteral("Square")});
        f.click(QStringLiteral("Circle"), Qt::ControlModifier);
        QCOMPARE(f.store.selection(), (QSet<QString>{QStringLiteral("Square"), QStringLiteral("Circle")}));
        // Empty space below the rows empties it.
        QTest::mouseClick(f.outline->viewport(), Qt::LeftButton, {}, QPoint(50, f.outline->viewport()->height() - 5));
        QVERIFY(f.store.selection().isEmpty());
    }

    // From everything selected to another selection of many rows: the rows shown are
    // exactly the store's, each run of neighbouring rows under one parent is one range,
    // and the outline pushes nothing back.
    void manyRowSelectionsFollowTheStore_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("ranges");
        QTest::newRow("nothing") << QStringList() << 0;
        QTest::newRow("one") << QStringList{QStringLiteral("R7")} << 1;
        // R40 to R139 are neighbours under one parent, so they make a single range.
        QTest::newRow("a run") << numbered(QStringLiteral("R"), 40, 139) << 1;
        // Every second row of 300 leaves 150 runs of one row each.
        QTest::newRow("every other row") << numbered(QStringLiteral("R"), 0, 299, 2) << 150;
        // Ten neighbours at the top level plus three in group G: two parents, two ranges.
        QTest::newRow("runs at two levels") << numbered(QStringLiteral("R"), 10, 19) + numbered(QStringLiteral("C"), 3, 5)
                                            << 2;
        // R0–R9 and R20–R29 are separated by R10–R19, and C9 is under another parent: three
        // ranges.
        QTest::newRow("two runs and a stray") << numbered(QStringLiteral("R"), 0, 9) + numbered(QStringLiteral("R"), 20, 29)
                + QStringList{QStringLiteral("C9")}
                                              << 3;
    }

    void manyRowSelectionsFollowTheStore()
    {
        QFETCH(QStringList, ids);
        QFETCH(int, ranges);
        Fixture f(crowded());
        // selectAll takes the page's top level only: the 300 rectangles and G, not G's children.
        f.store.selectAll();
        const QStringList rows = numbered(QStringLiteral("R"), 0, 299);
        QSet<QString> everything(rows.begin(), rows.end());
        everything.insert(QStringLiteral("G"));
        QCOMPARE(f.selectedRows(), everything);
        // All 301 selected rows are neighbours at the top level, so one range covers them.
        QCOMPARE(f.outline->selectionModel()->selection().size(), 1);

        QSignalSpy pushed(&f.store, &DocumentStore::selectionChanged);
        const QSet<QString> wanted(ids.begin(), ids.end());
        f.store.setSelection(wanted);
        QCOMPARE(f.selectedRows(), wanted);
        QCOMPARE(f.outline->selectionModel()->selection().size(), ranges);
        QCOMPARE(f.store.selection(), wanted);
        // The spy sees only the store's own call; a second signal would mean the outline wrote its
        // selection back.
        QCOMPARE(pushed.count(), 1);
        // C3 is inside G, so choosing it must have opened G.
        if (wanted.contains(QStringLiteral("C3")))
            QVERIFY(f.outline->isExpanded(f.row(QStringLiteral("G"))));
    }

    // One scattered selection of thousands after another (a marquee over scattered layers,
    // then another): the rows shown are exactly the store's each time, each row its own
    // range, and nothing is pushed back to the store. The selection model is never left to
    // work out what changed between two selections of many ranges, which it does by
    // comparing every new range with every old one.
    void scatteredSelectionsOfThousandsFollowEachOther()
    {
        Fixture f(plain(6000));
        QSignalSpy pushed(&f.store, &DocumentStore::selectionChanged);
        QSignalSpy shown(f.outline->selectionModel(), &QItemSelectionModel::selectionChanged);
        // Each pair is a first row and a step: 3000 even rows, then 2000 rows from R1 in threes,
        // then all 6000 as one run, then 1200 rows from R2 in fives.
        const QList<std::pair<int, int>> steps{{0, 2}, {1, 3}, {0, 1}, {2, 5}};
        for (const auto& [first, step] : steps) {
            const QStringList ids = numbered(QStringLiteral("R"), first, 5999, step);
            const QSet<QString> wanted(ids.begin(), ids.end());
            f.store.setSelection(wanted);
            // Selections this large are applied on a later turn of the event loop, so the test
            // waits until none is pending.
            QTRY_VERIFY(!f.outline->selectionPending());
            QCOMPARE(f.selectedRows(), wanted);
            // Only the step of one gives neighbours; otherwise each selected row is its own range.
            QCOMPARE(f.outline->selectionModel()->selection().size(), step == 1 ? 1 : ids.size());
            QCOMPARE(f.store.selection(), wanted);
        }
        QCOMPARE(pushed.count(), steps.size());
        QVERIFY(!shown.isEmpty());
        for (const QList<QVariant>& change : std::as_const(shown)) {
            const auto selected = change.at(0).value<QItemSelection>();
            const auto deselected = change.at(1).value<QItemSelection>();
            // Each change either selects or deselects no more than one range, so the outline
            // clears and reselects rather than asking the selection model to compare thousands of
            // ranges against thousands.
            QVERIFY2(std::min(selected.size(), deselected.size()) <= 1,
                     qPrintable(QStringLiteral("%1 ranges against %2").arg(selected.size()).arg(deselected.size())));
        }
    }

    // Thousands selected show on the rows at the next turn of the event loop, as the store
    // holds the selection by then; fewer show at once.
    void thousandsSelectedShowOnTheNextTurn()
    {
        Fixture f(plain(2500));
        const QStringList rows = numbered(QStringLiteral("R"), 0, 2499);
        QSet<QString> wanted(rows.begin(), rows.end());
        f.store.selectAll();
        // 2500 selected rows are not shown at once; the outline leaves them pending.
        QVERIFY(f.outline->selectionPending());
        wanted.remove(QStringLiteral("R7"));
        // A second selection arriving while the first is pending replaces it; only this one must
        // show.
        f.store.setSelection(wanted);
        QTRY_VERIFY(!f.outline->selectionPending());
        QCOMPARE(f.selectedRows(), wanted);
        // Removing R7 from all 2500 rows splits them into two runs.
        QCOMPARE(f.outline->selectionModel()->selection().size(), 2);

        f.store.setSelection({QStringLiteral("R3"), QStringLiteral("R4")});
        // Two ids are few enough to show at once, with nothing pending.
        QVERIFY(!f.outline->selectionPending());
        QCOMPARE(f.selectedRows(), (QSet<QString>{QStringLiteral("R3"), QStringLiteral("R4")}));
    }

    // A key or a click on the rows while thousands selected wait to show acts on the
    // selection the store holds: the arrow moves every layer, the Ctrl-click takes one
    // row out of everything.
    void aKeyOrClickActsOnAWaitingSelection_data()
    {
        QTest::addColumn<bool>("click");
        QTest::newRow("arrow") << false;
        QTest::newRow("ctrl-click") << true;
    }

    void aKeyOrClickActsOnAWaitingSelection()
    {
        QFETCH(bool, click);
        Fixture f(plain(2500));
        const QString top = QStringLiteral("R2499");
        const QString second = QStringLiteral("R2498");
        // The clicked row must be on screen for centre() to hit it; R2498 sits right below this
        // top row.
        f.outline->scrollTo(f.row(top));
        f.store.selectAll();
        QVERIFY(f.outline->selectionPending());
        // Straight to the widget, with no turn of the event loop before it.
        if (click) {
            const QPoint at = f.centre(second);
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QMouseEvent event(type, at, f.outline->viewport()->mapToGlobal(at), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::ControlModifier);
                // Sent straight to the viewport, the events reach the outline before the pending
                // selection has had its turn.
                QApplication::sendEvent(f.outline->viewport(), &event);
            }
            // The Ctrl-click took its row out of all 2500 the store held, not out of the empty
            // rows shown.
            QCOMPARE(f.store.selection().size(), 2499);
            QVERIFY(!f.store.selection().contains(second));
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(f.outline.get(), &press);
            QCOMPARE(f.store.selection().size(), 2500);
            // Right moves every layer by one unit: R0 from (0, 0) to (1, 0), R2499 from (980, 980)
            // to (981, 980).
            QCOMPARE(f.store.page()->find(QStringLiteral("R0"))->frame.topLeft(), QPointF(1, 0));
            QCOMPARE(f.store.page()->find(top)->frame.topLeft(), QPointF(981, 980));
        }
    }

    void aShiftClickedRunOfRowsReachesTheStore()
    {
        Fixture f(crowded());
        // Scrolling first makes the clicked row visible; a shift-click then spans rows not on
        // screen.
        f.outline->scrollTo(f.row(QStringLiteral("R250")));
        f.click(QStringLiteral("R250"));
        QCOMPARE(f.store.selection(), QSet<QString>{QStringLiteral("R250")});
        f.outline->scrollTo(f.row(QStringLiteral("R5")));
        f.click(QStringLiteral("R5"), Qt::ShiftModifier);
        // R5 to R250 inclusive: 246 ids, far more than are visible at once.
        const QStringList run = numbered(QStringLiteral("R"), 5, 250);
        QCOMPARE(f.store.selection(), QSet<QString>(run.begin(), run.end()));
        // Ctrl-clicking one out of the middle splits the run in the store too.
        f.outline->scrollTo(f.row(QStringLiteral("R100")));
        f.click(QStringLiteral("R100"), Qt::ControlModifier);
        QSet<QString> split(run.begin(), run.end());
        split.remove(QStringLiteral("R100"));
        QCOMPARE(f.store.selection(), split);
        QCOMPARE(f.selectedRows(), split);
    }

    void escapeEmptiesTheSelection()
    {
        Fixture f;
        // The store holds "Other", which has no row on this page, so Escape must clear it without
        // a selected row.
        f.store.setSelection({QStringLiteral("Other")}); // no row selected
        QTest::keyClick(f.outline.get(), Qt::Key_Escape);
        QVERIFY(f.store.selection().isEmpty());
    }

    void arrowsNudgeTheSelectedLayers_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QPointF>("moved");
        QTest::newRow("left") << int(Qt::Key_Left) << false << QPointF(-1, 0);
        QTest::newRow("right") << int(Qt::Key_Right) << false << QPointF(1, 0);
        QTest::newRow("up") << int(Qt::Key_Up) << false << QPointF(0, -1);
        QTest::newRow("down") << int(Qt::Key_Down) << false << QPointF(0, 1);
        // Shift multiplies the nudge by ten.
        QTest::newRow("shift left") << int(Qt::Key_Left) << true << QPointF(-10, 0);
        QTest::newRow("shift down") << int(Qt::Key_Down) << true << QPointF(0, 10);
    }

    void arrowsNudgeTheSelectedLayers()
    {
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(QPointF, moved);
        Fixture f;
        // The click selects Square and focuses the outline, so the key reaches it.
        f.click(QStringLiteral("Square"));
        QTest::keyClick(f.outline.get(), Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(f.store.page()->find(QStringLiteral("Square"))->frame.topLeft(), QPointF(20, 20) + moved);
        QCOMPARE(f.selectedRows(), QSet<QString>{QStringLiteral("Square")});
    }

    void arrowsWithoutSelectedRowsMoveTheRowSelection()
    {
        Fixture f;
        // A current row but an empty store selection: Down then moves the current row and does not
        // nudge.
        f.outline->setCurrentIndex(f.row(QStringLiteral("Square")));
        f.store.setSelection({});
        const QString before = f.store.page()->contentSignature();
        QTest::keyClick(f.outline.get(), Qt::Key_Down);
        QCOMPARE(f.store.page()->contentSignature(), before);
        // Group is the row below Square, and moving onto it selects it in the store.
        QCOMPARE(f.store.selection(), QSet<QString>{QStringLiteral("Group")});
    }

    void deleteNeedsASelectedRow()
    {
        Fixture f;
        f.store.setSelection({QStringLiteral("Other")});
        // "Other" has no row here, so Delete must add no undo step.
        QTest::keyClick(f.outline.get(), Qt::Key_Delete);
        QCOMPARE(f.store.undoManager().count(), 0);
        f.click(QStringLiteral("Square"));
        // Backspace deletes as Delete does once a row is selected.
        QTest::keyClick(f.outline.get(), Qt::Key_Backspace);
        QVERIFY(!f.store.page()->contains(QStringLiteral("Square")));
        QCOMPARE(f.names(), (QStringList{"Empty", "Group", "Circle"}));
    }

    void rowsLookTheirState()
    {
        Document document = outlined();
        // Index 0 is the bottom layer, Circle; index 2 is Square.
        document.pages[0].layers[0].locked = true;  // Circle
        document.pages[0].layers[2].visible = false; // Square
        Fixture f(document);
        const QColor text = QApplication::palette().color(QPalette::Text);
        const auto alpha = [&](const QString& id) {
            // Alpha relative to the palette's text colour, so 1.0 means a row drawn at full
            // strength.
            return f.row(id).data(Qt::ForegroundRole).value<QColor>().alphaF() / text.alphaF();
        };
        QVERIFY(qFuzzyCompare(alpha(QStringLiteral("Group")), 1.0f));
        // A hidden layer is dimmer than an empty group, which is itself dimmer than a plain row.
        QVERIFY(alpha(QStringLiteral("Square")) < alpha(QStringLiteral("Empty")));
        QVERIFY(alpha(QStringLiteral("Empty")) < 1.0f);

        // The lock symbol instead of the thumbnail, in the secondary tint.
        QColor secondary = text;
        secondary.setAlphaF(text.alphaF() * 0.6f);
        const QImage locked = f.row(QStringLiteral("Circle")).data(Qt::DecorationRole).value<QPixmap>().toImage();
        // A locked row shows the lock symbol at 14 units and 0.6 of the text alpha, compared pixel
        // for pixel at the screen's ratio.
        QCOMPARE(locked, Palette::symbol(QStringLiteral("lock.fill"), secondary, 14, qApp->devicePixelRatio()).toImage());

        // A rectangle's thumbnail fills the icon up to the one-unit margin, centred.
        const QImage thumb = f.row(QStringLiteral("Square")).data(Qt::DecorationRole).value<QPixmap>().toImage();
        const int side = thumb.width();
        QVERIFY(qAlpha(thumb.pixel(side / 2, side / 2)) > 0);
        QCOMPARE(qAlpha(thumb.pixel(0, side / 2)), 0);
        // Centre filled, left edge clear for the margin, and two fourteenths down already filled:
        // at a side of 28, pixel (14, 4) is painted and (0, 14) is not.
        QVERIFY(qAlpha(thumb.pixel(side / 2, 2 * side / 14)) > 0);
        // Groups show their kind's symbol.
        QVERIFY(!f.row(QStringLiteral("Group")).data(Qt::DecorationRole).value<QPixmap>().isNull());
    }

    void dropValidation_data()
    {
        QTest::addColumn<QStringList>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("accepted");
        // A row of -1 means a drop onto the target itself rather than between its children.
        QTest::newRow("group onto its descendant") << QStringList{"Group"} << "Nested" << -1 << false;
        QTest::newRow("group into its descendant") << QStringList{"Group"} << "Nested" << 0 << false;
        QTest::newRow("group onto itself") << QStringList{"Group"} << "Group" << -1 << false;
        // A shape is no container, so nothing may be dropped onto it.
        QTest::newRow("onto a shape") << QStringList{"Circle"} << "Square" << -1 << false;
        QTest::newRow("onto a container") << QStringList{"Circle"} << "Empty" << -1 << true;
        QTest::newRow("between children") << QStringList{"Circle"} << "Group" << 1 << true;
        QTest::newRow("top level") << QStringList{"Deep"} << QString() << 2 << true;
        QTest::newRow("empty area") << QStringList{"Deep"} << QString() << -1 << true;
        // An empty payload is refused wherever it lands.
        QTest::newRow("nothing dragged") << QStringList{} << QString() << 0 << false;
    }

    void dropValidation()
    {
        QFETCH(QStringList, dragged);
        QFETCH(QString, target);
        QFETCH(int, row);
        QFETCH(bool, accepted);
        Fixture f;
        std::unique_ptr<QMimeData> data(payload(dragged));
        const QModelIndex parent = target.isEmpty() ? QModelIndex() : f.row(target);
        QCOMPARE(f.model().canDropMimeData(data.get(), Qt::MoveAction, row, 0, parent), accepted);
    }

    void dropsTurnRowsIntoPageIndexes_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("after");
        // View rows run topmost first, while `after` is page order from the bottom: row 0 of Group
        // puts Square last, on top.
        QTest::newRow("first row of a group: topmost") << "Group" << 0 << QStringList{"Inner", "Nested", "Square"};
        // Row 2 is below Group's two rows, so Square goes first in the page order, at the bottom.
        QTest::newRow("below its last row: bottom-most") << "Group" << 2 << QStringList{"Square", "Inner", "Nested"};
        QTest::newRow("onto a group: topmost") << "Group" << -1 << QStringList{"Inner", "Nested", "Square"};
        // Row 0 of the top level puts Square above Empty, last in page order.
        QTest::newRow("top of the page") << QString() << 0 << QStringList{"Circle", "Group", "Empty", "Square"};
        QTest::newRow("empty area: topmost") << QString() << -1 << QStringList{"Circle", "Group", "Empty", "Square"};
    }

    void dropsTurnRowsIntoPageIndexes()
    {
        QFETCH(QString, target);
        QFETCH(int, row);
        QFETCH(QStringList, after);
        Fixture f;
        std::unique_ptr<QMimeData> data(payload({QStringLiteral("Square")}));
        const QModelIndex parent = target.isEmpty() ? QModelIndex() : f.row(target);
        QVERIFY(f.model().dropMimeData(data.get(), Qt::MoveAction, row, 0, parent));
        QCOMPARE(f.children(target.isEmpty() ? std::nullopt : std::optional<QString>(target)), after);
    }

    void draggedPayloadKeepsItsOrder()
    {
        Fixture f;
        // Indexes given Square first and Circle second must come back in that order, not sorted by
        // row.
        std::unique_ptr<QMimeData> data(f.model().mimeData({f.row(QStringLiteral("Square")), f.row(QStringLiteral("Circle"))}));
        QCOMPARE(LayerOutlineModel::dragged(data.get()), (QStringList{"Square", "Circle"}));
        QMimeData garbage;
        garbage.setData(QString::fromLatin1(LayerOutlineModel::layerType), QByteArray("\xff\xff\xff"));
        // Bytes that do not stream as a list give an empty result rather than a failure.
        QVERIFY(LayerOutlineModel::dragged(&garbage).isEmpty());
    }

    void droppingOnRowsMovesThroughOneUndoStep()
    {
        Fixture f;
        f.store.setSelection({QStringLiteral("Circle")});
        const int steps = f.store.undoManager().count();
        // Onto the middle of the empty group's row.
        QVERIFY(dropAt(*f.outline, {QStringLiteral("Circle")}, f.centre(QStringLiteral("Empty"))));
        QCOMPARE(f.children(QStringLiteral("Empty")), QStringList{QStringLiteral("Circle")});
        QCOMPARE(f.store.undoManager().count(), steps + 1);
        QCOMPARE(f.store.undoManager().undoText(), QStringLiteral("Move Layer"));
        // The moved layer stays selected in the store and on its new row.
        QCOMPARE(f.store.selection(), QSet<QString>{QStringLiteral("Circle")});
        QCOMPARE(f.selectedRows(), QSet<QString>{QStringLiteral("Circle")});
        f.store.undo();
        QCOMPARE(f.children(std::nullopt), (QStringList{"Circle", "Group", "Square", "Empty"}));

        // Onto a shape's middle: the view turns it into a drop beside the row.
        const QRect square = f.outline->visualRect(f.row(QStringLiteral("Square")));
        // Two pixels below the top of Square's row drops above it: Circle lands just over Square
        // in page order.
        QVERIFY(dropAt(*f.outline, {QStringLiteral("Circle")}, QPoint(square.center().x(), square.top() + 2)));
        QCOMPARE(f.children(std::nullopt), (QStringList{"Group", "Square", "Circle", "Empty"}));
        // A group onto its own child is refused and changes nothing.
        f.outline->expand(f.row(QStringLiteral("Group")));
        const int before = f.store.undoManager().count();
        QVERIFY(!dropAt(*f.outline, {QStringLiteral("Group")}, f.centre(QStringLiteral("Nested"))));
        QCOMPARE(f.store.undoManager().count(), before);
    }

    void droppingARowWhereItWasLeavesNoStep()
    {
        Fixture f;
        const int steps = f.store.undoManager().count();
        const QRect square = f.outline->visualRect(f.row(QStringLiteral("Square")));
        // Dropping Square above itself puts it where it already was, so the store must record no
        // step.
        dropAt(*f.outline, {QStringLiteral("Square")}, QPoint(square.center().x(), square.top() + 2));
        QCOMPARE(f.children(std::nullopt), (QStringList{"Circle", "Group", "Square", "Empty"}));
        QCOMPARE(f.store.undoManager().count(), steps);
        // Nor may it mark the document as changed.
        QVERIFY(!f.store.isDirty());
    }

    void renamingInPlace_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("endKey");
        QTest::addColumn<QString>("stored");
        QTest::newRow("trimmed") << "  Moon  " << int(Qt::Key_Return) << "Moon";
        // Trimming leaves an empty name, which is refused and keeps the old one.
        QTest::newRow("whitespace only") << "   " << int(Qt::Key_Return) << "Circle";
        QTest::newRow("unchanged") << "Circle" << int(Qt::Key_Return) << "Circle";
        // Escape discards the typed text.
        QTest::newRow("escape") << "Moon" << int(Qt::Key_Escape) << "Circle";
    }

    void renamingInPlace()
    {
        QFETCH(QString, typed);
        QFETCH(int, endKey);
        QFETCH(QString, stored);
        Fixture f;
        const int steps = f.store.undoManager().count();
        // A double click is a click followed by the double-click event.
        QTest::mouseClick(f.outline->viewport(), Qt::LeftButton, {}, f.centre(QStringLiteral("Circle")));
        QTest::mouseDClick(f.outline->viewport(), Qt::LeftButton, {}, f.centre(QStringLiteral("Circle")));
        // QPointer because the field may be deleted once editing ends, and the wait below checks
        // it.
        QPointer<QLineEdit> field = f.outline->viewport()->findChild<QLineEdit*>();
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("Circle"));
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key(endKey));
        // The field hands its text over on the next turn of the event loop.
        QTRY_VERIFY(!field || !field->isVisible());
        QCOMPARE(f.store.page()->find(QStringLiteral("Circle"))->name, stored);
        QCOMPARE(f.row(QStringLiteral("Circle")).data().toString(), stored);
        // An unchanged or refused name leaves no undo step; any other adds one.
        QCOMPARE(f.store.undoManager().count(), steps + (stored == QLatin1String("Circle") ? 0 : 1));
        if (stored != QLatin1String("Circle"))
            QCOMPARE(f.store.undoManager().undoText(), QStringLiteral("Rename Layer"));
    }

    void contextMenuTitlesFollowTheLayer_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("mask");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QStringList>("shown");
        // Twenty entries with "-" for separators; the rows below swap items by index: 1 lock, 15
        // and 16 mask, 17 visibility.
        const QStringList plain{"Rename…", "Lock", "-", "Cut", "Copy", "Paste", "Duplicate", "-", "Group", "-",
                                "Bring to Front", "Bring Forward", "Send Backward", "Send to Back", "-",
                                "Use as Mask", "Ignore Mask", "Hide Layer", "-", "Delete"};
        QTest::newRow("plain shape") << "Square" << false << false << false << plain;
        QStringList special = plain;
        special[1] = QStringLiteral("Unlock");
        special[15] = QStringLiteral("Remove Mask");
        special[16] = QStringLiteral("Honour Mask");
        special[17] = QStringLiteral("Show Layer");
        QTest::newRow("locked hidden mask") << "Square" << true << true << true << special;
        QStringList container = plain;
        // After "Group" at index 8, so a container also offers Ungroup.
        container.insert(9, QStringLiteral("Ungroup"));
        QTest::newRow("empty group") << "Empty" << false << false << false << container;
    }

    void contextMenuTitlesFollowTheLayer()
    {
        QFETCH(QString, id);
        QFETCH(bool, locked);
        QFETCH(bool, mask);
        QFETCH(bool, hidden);
        QFETCH(QStringList, shown);
        Document document = outlined();
        document.pages[0].updateLayer(id, [&](Layer& layer) {
            layer.locked = locked;
            layer.isMask = mask;
            // Both mask flags are set together so one row flips both mask titles.
            layer.ignoresMask = mask;
            layer.visible = !hidden;
        });
        Fixture f(document);
        QMenu* menu = openContextMenu(*f.outline, f.centre(id));
        QVERIFY(menu);
        QCOMPARE(menuTitles(*menu), shown);
    }

    void contextMenuActsOnTheClickedSelection()
    {
        Fixture f;
        // An unselected row becomes the selection.
        f.store.setSelection({QStringLiteral("Circle")});
        // A right-click on an unselected row replaces the selection with that row.
        QMenu* menu = openContextMenu(*f.outline, f.centre(QStringLiteral("Square")));
        QVERIFY(menu);
        QCOMPARE(f.store.selection(), QSet<QString>{QStringLiteral("Square")});
        menu->close();

        // A row of a larger selection keeps the whole selection, and commands act on all.
        f.store.setSelection({QStringLiteral("Circle"), QStringLiteral("Square")});
        menu = openContextMenu(*f.outline, f.centre(QStringLiteral("Square")));
        QCOMPARE(f.store.selection().size(), 2);
        // Lock acts on both selected layers, not only the clicked one.
        menuItem(*menu, QStringLiteral("Lock"))->trigger();
        QVERIFY(f.store.page()->find(QStringLiteral("Circle"))->locked);
        QVERIFY(f.store.page()->find(QStringLiteral("Square"))->locked);
        menu->close();

        menu = openContextMenu(*f.outline, f.centre(QStringLiteral("Square")));
        menuItem(*menu, QStringLiteral("Delete"))->trigger();
        // Delete removes Circle and Square together, leaving the two groups.
        QCOMPARE(f.names(), (QStringList{"Empty", "Group"}));
        menu->close();

        // Below the last row there is no menu.
        QVERIFY(!openContextMenu(*f.outline, QPoint(50, f.outline->viewport()->height() - 5)));
    }

    void contextMenuItemsRunTheStoreCommands_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("topRows");
        // Grouping Square puts a new group named "Group" in its place, beside the old one.
        QTest::newRow("group") << "Group" << "Group" << QStringList{"Empty", "Group", "Group", "Circle"};
        QTest::newRow("bring to front") << "Bring to Front" << "Bring to Front" << QStringList{"Square", "Empty", "Group", "Circle"};
        QTest::newRow("send to back") << "Send to Back" << "Send to Back" << QStringList{"Empty", "Group", "Circle", "Square"};
        QTest::newRow("mask") << "Use as Mask" << "Use as Mask" << QStringList{"Empty", "Group", "Circle", "Square"};
        // The menu says "Hide Layer" while the undo step is named "Hide Layers".
        QTest::newRow("hide") << "Hide Layer" << "Hide Layers" << QStringList{"Empty", "Square", "Group", "Circle"};
        // Cut removes the layer under the step name "Delete Square".
        QTest::newRow("cut") << "Cut" << "Delete Square" << QStringList{"Empty", "Group", "Circle"};
    }

    void contextMenuItemsRunTheStoreCommands()
    {
        QFETCH(QString, title);
        QFETCH(QString, step);
        QFETCH(QStringList, topRows);
        Fixture f;
        QMenu* menu = openContextMenu(*f.outline, f.centre(QStringLiteral("Square")));
        QAction* chosen = menuItem(*menu, title);
        // The item is triggered after the menu closes, the order in which a chosen item runs.
        menu->close();
        chosen->trigger();
        QCOMPARE(f.store.undoManager().undoText(), step);
        QCOMPARE(f.names(), topRows);
    }

    // Tab ends the rename like Return: the name is committed, no editor opens on the next
    // row, and the store's selection stays.
    void tabEndsTheRename()
    {
        Fixture f;
        QMenu* menu = openContextMenu(*f.outline, f.centre(QStringLiteral("Square")));
        QAction* rename = menuItem(*menu, QStringLiteral("Rename…"));
        menu->close();
        rename->trigger();
        const QSet<QString> selection = f.store.selection();
        auto* field = f.outline->viewport()->findChild<QLineEdit*>();
        QVERIFY(field);
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Tile"));
        QTest::keyClick(field, Qt::Key_Tab);
        // Tab commits the name just as Return does.
        QTRY_COMPARE(f.store.page()->find(QStringLiteral("Square"))->name, QStringLiteral("Tile"));
        // A short wait gives any editor Tab might open on the next row time to appear.
        QTest::qWait(20);
        const QList<QLineEdit*> editors = f.outline->viewport()->findChildren<QLineEdit*>();
        QVERIFY(std::none_of(editors.cbegin(), editors.cend(), [](QLineEdit* editor) { return editor->isVisible(); }));
        QCOMPARE(f.store.selection(), selection);
    }

    void contextMenuRenameOpensTheField()
    {
        Fixture f;
        QMenu* menu = openContextMenu(*f.outline, f.centre(QStringLiteral("Square")));
        // The chosen item runs once the menu has closed.
        QAction* rename = menuItem(*menu, QStringLiteral("Rename…"));
        menu->close();
        // Triggered after close, as the chosen item runs once the menu has gone.
        rename->trigger();
        auto* field = f.outline->viewport()->findChild<QLineEdit*>();
        QVERIFY(field);
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Tile"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(f.store.page()->find(QStringLiteral("Square"))->name, QStringLiteral("Tile"));
    }
    // The rows of a heavy page that arrives are made on the pool and land whole. Until
    // then the panel shows no row; a page, edit or selection that comes meanwhile is what
    // the landed rows show, and rows of a page left meanwhile never land.
    void rowsOfAnArrivingHeavyPageLandWhole_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("switch page") << QStringLiteral("switch");
        QTest::newRow("rename while the rows are made") << QStringLiteral("rename");
        QTest::newRow("on to a light page") << QStringLiteral("light");
    }
    void rowsOfAnArrivingHeavyPageLandWhole()
    {
        QFETCH(QString, change);
        Fixture f(heavyPages());
        const int count = LayerOutlineModel::buildAheadFrom + 500;
        // Page G's rows landed during the fixture's wait.
        QCOMPARE(f.model().rowCount(), count);
        // Topmost first: the last of G's layers heads the list.
        QCOMPARE(f.names().first(), QStringLiteral("G%1").arg(count - 1));

        f.store.setPageIndex(1);
        QVERIFY(f.model().rowsPending());
        // The grey page's rows went at once.
        QCOMPARE(f.model().rowCount(), 0);
        // Selected before B's rows exist; it must show once they land.
        f.store.setSelection({QStringLiteral("B17")});
        QString prefix = QStringLiteral("B");
        if (change == QStringLiteral("rename")) {
            f.store.rename(QStringLiteral("B5"), QStringLiteral("Renamed"));
        } else if (change == QStringLiteral("light")) {
            // L is light, so its rows are built at once and B's must never land over them.
            f.store.setPageIndex(2);
            prefix = QStringLiteral("L");
            QVERIFY(!f.model().rowsPending());
            QCOMPARE(f.names(), QStringList({QStringLiteral("L9"), QStringLiteral("L8"), QStringLiteral("L7"),
                                             QStringLiteral("L6"), QStringLiteral("L5"), QStringLiteral("L4"),
                                             QStringLiteral("L3"), QStringLiteral("L2"), QStringLiteral("L1"),
                                             QStringLiteral("L0")}));
        }
        // Every turn of the loop shows no row or the rows of the page shown.
        const auto rowsOfThePage = [&] {
            for (int r = 0; r < f.model().rowCount(); ++r) {
                const QString id = f.model().idAt(f.model().index(r, 0));
                if (!id.startsWith(prefix))
                    return false;
            }
            return true;
        };
        // Each turn of the loop checks that no foreign row has appeared, until nothing is pending.
        QVERIFY(tq::test::waitUntil(
            [&] {
                QTest::qWait(0);
                return !rowsOfThePage() || !f.model().rowsPending();
            },
            60000));
        QVERIFY(rowsOfThePage());
        // Work still out on the pool would land now: none does.
        tq::test::waitForDrawings();
        QTest::qWait(0);
        QVERIFY(rowsOfThePage());
        if (change == QStringLiteral("light")) {
            QCOMPARE(f.model().rowCount(), 10);
            // B17 is not on page L, so no row is selected there.
            QCOMPARE(f.selectedRows(), QSet<QString>());
            return;
        }
        QCOMPARE(f.model().rowCount(), count);
        QCOMPARE(f.names().first(), QStringLiteral("B%1").arg(count - 1));
        // B0 is the bottom layer, so its row is the last one.
        QCOMPARE(f.row(QStringLiteral("B0")).row(), count - 1);
        QCOMPARE(f.row(QStringLiteral("B5")).data().toString(),
                 change == QStringLiteral("rename") ? QStringLiteral("Renamed") : QStringLiteral("B5"));
        // The selection made meanwhile shows on the landed rows.
        QTRY_COMPARE(f.selectedRows(), QSet<QString>{QStringLiteral("B17")});
    }

    // An edit that keeps a heavy page's count of layers has its changed rows found on the
    // pool: the rows show the page before until they land, then the page after it; its
    // undo alike.
    void rowsOfAnEditedHeavyPageFollowOnceWorkedOut_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nudge") << QStringLiteral("nudge");
        QTest::newRow("rename") << QStringLiteral("rename");
        QTest::newRow("hide") << QStringLiteral("hide");
        QTest::newRow("to the top") << QStringLiteral("reorder");
    }
    void rowsOfAnEditedHeavyPageFollowOnceWorkedOut()
    {
        QFETCH(QString, change);
        Fixture f(plain(2500));
        // Two rows far apart, one at each end of the list.
        f.store.setSelection({QStringLiteral("R7"), QStringLiteral("R2499")});
        QTRY_COMPARE(f.selectedRows(), (QSet<QString>{QStringLiteral("R7"), QStringLiteral("R2499")}));
        const QStringList before = modelRows(f.model());
        if (change == QStringLiteral("nudge"))
            f.store.nudge(1, 0);
        else if (change == QStringLiteral("rename"))
            f.store.rename(QStringLiteral("R7"), QStringLiteral("Renamed"));
        else if (change == QStringLiteral("hide"))
            f.store.edit({QStringLiteral("R7")}, QStringLiteral("Hide"), std::nullopt, [](Layer& layer) { layer.visible = false; });
        else
            QVERIFY(f.store.moveLayer({QStringLiteral("R7")}, std::nullopt, 2500));
        // The changed rows are worked out on the pool; until they land, the model still shows the
        // page as before.
        QVERIFY(f.model().changesPending());
        QCOMPARE(modelRows(f.model()), before);
        QTRY_VERIFY(!f.model().changesPending());
        QCOMPARE(modelRows(f.model()), pageRows(f.store.page()->layers));
        if (change == QStringLiteral("rename") || change == QStringLiteral("reorder"))
            QVERIFY(modelRows(f.model()) != before);
        QCOMPARE(f.model().data(f.row(QStringLiteral("R7")), LayerOutlineModel::VisibleRole).toBool(),
                 change != QStringLiteral("hide"));
        // R7 is row 2492 (2500 - 1 - 7) unless moved to the top, where it is row 0.
        QCOMPARE(f.row(QStringLiteral("R7")).row(), change == QStringLiteral("reorder") ? 0 : 2500 - 1 - 7);
        QTRY_COMPARE(f.selectedRows(), f.store.selection());

        // The undo goes through the pool as well and must bring back exactly the earlier rows.
        f.store.undo();
        QTRY_VERIFY(!f.model().changesPending());
        QCOMPARE(modelRows(f.model()), before);
        QCOMPARE(f.model().data(f.row(QStringLiteral("R7")), LayerOutlineModel::VisibleRole).toBool(), true);
        QTRY_COMPARE(f.selectedRows(), f.store.selection());
    }

    // A click on the rows while an edit's rows are worked out takes them in first, so it
    // acts on the rows of the page as it is; what the pool finds later changes nothing.
    void aClickTakesInRowsBeingWorkedOut()
    {
        Fixture f(plain(2500));
        // Holding the panels pool keeps what it works out from landing until release().
        tq::test::PoolHold hold(Workers::pool(Workers::Pool::panels));
        f.store.rename(QStringLiteral("R2499"), QStringLiteral("Top"));
        QVERIFY(f.model().changesPending());
        // The rename has not landed, so the top row still shows the old name.
        QCOMPARE(f.names().first(), QStringLiteral("R2499"));
        // The click takes in the pending rows first, so it selects on the page as it is now.
        f.click(QStringLiteral("R2498"));
        QVERIFY(!f.model().changesPending());
        QCOMPARE(f.names().first(), QStringLiteral("Top"));
        QCOMPARE(f.store.selection(), QSet<QString>{QStringLiteral("R2498")});
        QCOMPARE(f.selectedRows(), QSet<QString>{QStringLiteral("R2498")});

        // Another rename, then what the pool found for the first lands: the second shows.
        f.store.rename(QStringLiteral("R2498"), QStringLiteral("Second"));
        QVERIFY(f.model().changesPending());
        // Releasing lets the result for the first rename land after the second rename; the rows
        // must still show both.
        hold.release();
        QTRY_VERIFY(!f.model().changesPending());
        QCOMPARE(f.names().mid(0, 2), (QStringList{QStringLiteral("Top"), QStringLiteral("Second")}));
        QCOMPARE(modelRows(f.model()), pageRows(f.store.page()->layers));
        QCOMPARE(f.selectedRows(), QSet<QString>{QStringLiteral("R2498")});
    }
};

TQ_TEST_MAIN(TestLayerOutline)
#include "tst_layeroutline.moc"
