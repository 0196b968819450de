#include "tests/support/TestSupport.h"

#include "app/LayerOutline.h"
#include "app/LayerOutlineModel.h"
#include "document/DocumentStore.h"
#include "tests/app/OutlineRows.h"
#include "tests/document/StoreFixtures.h"

#include <QAbstractItemModelTester>
#include <QHash>
#include <QScrollBar>

#include <memory>

using namespace storefixtures;
using namespace outlinerows;

// The layer outline following edits row by row (rows that come, go and move as ranges or
// one new layout; a closed container's rows made only when asked for) shows what an
// outline built afresh on the same page shows: the same rows, open containers and
// selection.

namespace {

QStringList numbered(const QString& prefix, int from, int to, int step = 1)
{
    QStringList ids;
    for (int i = from; i <= to; i += step)
        ids << prefix + QString::number(i);
    return ids;
}

LayerList rects(const QString& prefix, int count)
{
    LayerList layers;
    for (int i = 0; i < count; ++i)
        layers.append(rect(prefix + QString::number(i), QRectF(i % 20 * 12, i / 20 * 12, 10, 10)));
    return layers;
}

// Bottom to top: `extra` layers "X0" …, "R0" … "R39", group "G" {"A0" … "A9", group "N"
// {"D0" … "D4"}}, group "H" of 300 ("B0" …), empty group "E".
Document nestedPage(int extra = 0)
{
    Document document;
    Page page(QStringLiteral("Page"));
    page.layers = rects(QStringLiteral("X"), extra);
    for (const Layer& layer : rects(QStringLiteral("R"), 40))
        page.layers.append(layer);
    LayerList inner = rects(QStringLiteral("A"), 10);
    inner.append(group(QStringLiteral("N"), rects(QStringLiteral("D"), 5)));
    page.layers.append(group(QStringLiteral("G"), inner));
    page.layers.append(group(QStringLiteral("H"), rects(QStringLiteral("B"), 300)));
    page.layers.append(group(QStringLiteral("E"), {}));
    document.pages = {page};
    return document;
}

// What a view shows: every row under open containers, depth first, top row first, as
// "<depth> <id> <name> <flags>", the flags telling container, open, selected, hidden
// and locked; `row` gives the row the model's own look-up answers for the id.
QStringList shown(const LayerOutline& view, const QModelIndex& parent = {}, int depth = 0)
{
    const LayerOutlineModel& model = view.outlineModel();
    QStringList rows;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        const QString id = model.idAt(index);
        const QModelIndexList found = model.indexesOf({id});
        QString flags;
        flags += index.data(LayerOutlineModel::ContainerRole).toBool() ? u'c' : u'-';
        flags += view.isExpanded(index) ? u'o' : u'-';
        flags += view.selectionModel()->isSelected(index) ? u's' : u'-';
        flags += index.data(LayerOutlineModel::VisibleRole).toBool() ? u'-' : u'h';
        flags += index.data(LayerOutlineModel::LockedRole).toBool() ? u'l' : u'-';
        const bool placed = found.size() == 1 && found.first() == index && index.parent() == parent;
        rows << QStringLiteral("%1 %2 %3 %4%5").arg(depth).arg(id, index.data().toString(), flags,
                                                   placed ? QString() : QStringLiteral(" misplaced"));
        if (view.isExpanded(index))
            rows << shown(view, index, depth + 1);
    }
    return rows;
}

// The ids of the open containers among the rows made.
QStringList openIDs(const LayerOutline& view, const QModelIndex& parent = {})
{
    const LayerOutlineModel& model = view.outlineModel();
    QStringList ids;
    if (!model.rowsMade(parent))
        return ids;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        if (view.isExpanded(index))
            ids << model.idAt(index);
        ids << openIDs(view, index);
    }
    return ids;
}

// An outline built afresh on the store, its containers opened as those of `view` are.
std::unique_ptr<LayerOutline> freshOutline(DocumentStore& store, const LayerOutline& view)
{
    auto fresh = std::make_unique<LayerOutline>(store);
    LayerOutlineModel& model = fresh->outlineModel();
    for (const QString& id : openIDs(*fresh))
        fresh->collapse(model.indexOf(id));
    for (const QString& id : openIDs(view))
        fresh->expand(model.indexOf(id));
    return fresh;
}

// Rows the view shows of containers it remembers open that are shown closed.
QStringList closedThoughRemembered(const LayerOutline& view)
{
    const QSet<QString> remembered = view.expandedIDs();
    QStringList closed;
    for (const QString& row : shown(view)) {
        const QStringList fields = row.split(u' ');
        if (remembered.contains(fields.at(1)) && fields.at(3).at(1) != u'o')
            closed << row;
    }
    return closed;
}

// The ids of the row's ancestors, innermost first.
QString ancestry(const QModelIndex& index)
{
    QStringList ids;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        ids << up.data(LayerOutlineModel::IdRole).toString();
    return ids.join(u'/');
}

QSet<QString> idSet(const QStringList& ids)
{
    return QSet<QString>(ids.begin(), ids.end());
}

// One step of an edit script: "select A,B", "select all" (the top-level layers), "open G"
// ("open *" the selected layer), "close G", "group", "ungroup", "delete", "undo", "redo",
// "front", "back", "move X,Y into G at 0" (G "-" for the page), "rename X Y", "hide X",
// "lock X".
void run(DocumentStore& store, LayerOutline& outline, const QString& step)
{
    const QStringList words = step.split(u' ');
    const QString& verb = words.first();
    if (step == QLatin1String("select all")) {
        QSet<QString> ids;
        for (const Layer& layer : store.page()->layers)
            ids.insert(layer.id);
        store.setSelection(ids);
    } else if (verb == QLatin1String("select"))
        store.setSelection(idSet(words.value(1).split(u',', Qt::SkipEmptyParts)));
    else if (verb == QLatin1String("open"))
        outline.expand(outline.outlineModel().indexOf(words.at(1) == QLatin1String("*") ? *store.selection().begin() : words.at(1)));
    else if (verb == QLatin1String("close"))
        outline.collapse(outline.outlineModel().indexOf(words.at(1)));
    else if (verb == QLatin1String("group"))
        store.groupSelection();
    else if (verb == QLatin1String("ungroup"))
        store.ungroupSelection();
    else if (verb == QLatin1String("delete"))
        store.deleteSelection();
    else if (verb == QLatin1String("undo"))
        store.undo();
    else if (verb == QLatin1String("redo"))
        store.redo();
    else if (verb == QLatin1String("front"))
        store.bringToFront();
    else if (verb == QLatin1String("back"))
        store.sendToBack();
    else if (verb == QLatin1String("move"))
        QVERIFY(store.moveLayer(words.at(1).split(u','),
                                words.at(3) == QLatin1String("-") ? std::nullopt : std::optional<QString>(words.at(3)),
                                words.at(5).toInt()));
    else if (verb == QLatin1String("rename"))
        store.rename(words.at(1), words.at(2));
    else if (verb == QLatin1String("hide") || verb == QLatin1String("lock"))
        store.edit({words.at(1)}, step, std::nullopt, [hide = verb == QLatin1String("hide")](Layer& layer) {
            (hide ? layer.visible : layer.locked) = !(hide ? layer.visible : layer.locked);
        });
    else
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
}

} // namespace

class TestLayerOutlineFollow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowsFollowEditsAsAFreshOutlineShowsThem_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("checked"); // the model tester watches every signal
        QTest::addColumn<int>("extra");    // layers below the page's own

        const QString everyOther = numbered(QStringLiteral("R"), 0, 39, 2).join(u',');
        const QString everyThird = (numbered(QStringLiteral("R"), 1, 39, 3) + numbered(QStringLiteral("A"), 0, 9, 3)).join(u',');
        const QString topLevel = (numbered(QStringLiteral("R"), 0, 39) + QStringList{"G", "H", "E"}).join(u',');
        QTest::newRow("group a run, undo, redo")
            << QStringList{"select " + numbered(QStringLiteral("R"), 10, 19).join(u','), "group", "undo", "redo", "undo"} << false << 0;
        QTest::newRow("group scattered layers, undo")
            << QStringList{"select " + everyOther, "group", "undo", "redo"} << false << 0;
        QTest::newRow("group scattered layers, watched")
            << QStringList{"select " + everyOther, "group", "undo", "redo"} << true << 0;
        QTest::newRow("ungroup an open nested group, undo")
            << QStringList{"open G", "open N", "select N", "ungroup", "undo", "select G", "ungroup", "undo"} << false << 0;
        QTest::newRow("ungroup a closed big group, undo, redo")
            << QStringList{"select H", "ungroup", "undo", "redo", "undo"} << false << 0;
        const QString run = "select " + numbered(QStringLiteral("R"), 10, 19).join(u',');
        QTest::newRow("group a run, edit inside it closed, ungroup")
            << QStringList{run, "group", "rename R12 Twelve", "hide R13", "ungroup", "undo", "undo", "redo", "redo"} << false << 0;
        QTest::newRow("group a run, move one out of it closed, ungroup")
            << QStringList{run, "group", "move R12 into - at 0", "undo", "redo", "ungroup", "undo", "undo"} << false << 0;
        QTest::newRow("group round an open nested group, open it, ungroup")
            << QStringList{"open G", "open N", "select R1,G,R30", "group", "open *", "ungroup", "undo", "undo", "redo"} << false << 0;
        QTest::newRow("regroup an open big group, watched")
            << QStringList{"open H", "select H", "ungroup", "group", "undo", "undo", "redo", "redo", "open *"} << true << 0;
        QTest::newRow("ungroup a closed big group, undo, open it")
            << QStringList{"select H", "ungroup", "undo", "open H"} << false << 0;
        QTest::newRow("ungroup an open big group, watched")
            << QStringList{"open H", "select H", "ungroup", "undo", "redo"} << true << 0;
        QTest::newRow("delete scattered selected rows, undo")
            << QStringList{"open G", "select " + everyThird, "delete", "undo", "redo", "undo"} << false << 0;
        QTest::newRow("delete scattered selected rows, watched")
            << QStringList{"open G", "select " + everyThird, "delete", "undo"} << true << 0;
        QTest::newRow("delete everything, undo")
            << QStringList{"open G", "open H", "select " + topLevel, "delete", "undo"} << false << 0;
        QTest::newRow("group everything, undo; open the group")
            << QStringList{"open G", "select " + topLevel, "group", "undo", "redo"} << false << 0;
        QTest::newRow("group inside an open group, undo")
            << QStringList{"open G", "select A1,A2,A3", "group", "undo", "redo"} << false << 0;
        QTest::newRow("edits inside a closed group, then opened")
            << QStringList{"rename B7 Seven", "hide B8", "lock B9", "select R3", "close H", "move R5 into H at 300", "open H"}
            << false << 0;
        QTest::newRow("nested group moved into a closed one, opened")
            << QStringList{"open G", "open N", "close G", "move N into H at 0", "undo", "move N into E at 0", "open E"}
            << false << 0;
        QTest::newRow("order changes")
            << QStringList{"select R3,R17,R30", "front", "undo", "back", "select A4", "front"} << false << 0;
        QTest::newRow("shown rows renamed, hidden, locked")
            << QStringList{"open G", "rename R3 Three", "hide R4", "lock A2", "undo", "rename G Outer", "hide R4"} << false << 0;
        QTest::newRow("several page edits in a row")
            << QStringList{"open G", "select R1,R2,G", "group", "select R30", "delete", "undo", "undo", "select H", "ungroup",
                           "select " + numbered(QStringLiteral("B"), 0, 299, 7).join(u','), "delete", "undo", "undo"}
            << false << 0;
        QStringList keptFew = numbered(QStringLiteral("X"), 0, 1199) + numbered(QStringLiteral("R"), 0, 39);
        keptFew.removeOne(QStringLiteral("X7"));
        keptFew.removeOne(QStringLiteral("R3"));
        QTest::newRow("twelve hundred more grouped, undo, redo, ungroup")
            << QStringList{"select all", "group", "undo", "redo", "ungroup", "undo"} << false << 1200;
        QTest::newRow("twelve hundred more, all but five deleted, undo")
            << QStringList{"select " + keptFew.join(u','), "delete", "undo", "redo"} << false << 1200;
    }

    void rowsFollowEditsAsAFreshOutlineShowsThem()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, checked);
        QFETCH(int, extra);
        DocumentStore store;
        store.adopt(nestedPage(extra), {});
        LayerOutline outline(store);
        std::unique_ptr<QAbstractItemModelTester> tester;
        if (checked)
            tester = std::make_unique<QAbstractItemModelTester>(&outline.outlineModel(),
                                                                QAbstractItemModelTester::FailureReportingMode::QtTest);
        outline.resize(300, 400);
        outline.show();
        QVERIFY(QTest::qWaitForWindowExposed(&outline));
        for (const QString& step : std::as_const(steps)) {
            // A layer that stays under the same ancestors keeps its row.
            QHash<QString, std::pair<QPersistentModelIndex, QString>> before;
            for (const QString& row : shown(outline)) {
                const QModelIndex index = outline.outlineModel().indexOf(row.split(u' ').at(1));
                before.insert(outline.outlineModel().idAt(index), {index, ancestry(index)});
            }
            run(store, outline, step);
            if (QTest::currentTestFailed())
                return;
            const std::unique_ptr<LayerOutline> fresh = freshOutline(store, outline);
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                const QModelIndex now = fresh->outlineModel().indexOf(it.key());
                if (now.isValid() && ancestry(now) == it->second)
                    QVERIFY2(it->first.isValid() && outline.outlineModel().idAt(it->first) == it.key(), qPrintable(it.key()));
            }
            QCOMPARE(shown(outline), shown(*fresh));
            QCOMPARE(shown(outline).filter(QStringLiteral("misplaced")), QStringList());
            QCOMPARE(closedThoughRemembered(outline), QStringList());
        }
        // Every row, the closed containers' made now.
        QCOMPARE(modelRows(outline.outlineModel()), pageRows(store.page()->layers));
    }

    // Rows that move into a new group and out of an ungrouped one, and back on undo and
    // redo, are taken over: a step makes only the group's own row, the group closed or open,
    // of a few layers or of hundreds (their rows taken over on the thread pool).
    void rowsMovingInAndOutOfAGroupAreTakenOver_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("made"); // the rows each step makes

        const QString run = "select " + numbered(QStringLiteral("R"), 10, 19).join(u',');
        QTest::newRow("a closed group of ten")
            << QStringList{run, "group", "ungroup", "undo", "undo", "redo", "redo"} << QList<int>{0, 1, 0, 1, 0, 1, 0};
        QTest::newRow("an opened group of ten")
            << QStringList{run, "group", "open *", "ungroup", "undo", "undo", "redo"} << QList<int>{0, 1, 0, 0, 1, 0, 1};
        QTest::newRow("three hundred, closed, then open")
            << QStringList{"select H", "ungroup", "undo", "redo", "undo", "open H", "redo", "undo"}
            << QList<int>{0, 300, 1, 0, 1, 0, 0, 1};
        QTest::newRow("three hundred regrouped")
            << QStringList{"open H", "select H", "ungroup", "group", "undo", "undo", "redo", "redo"}
            << QList<int>{300, 0, 0, 1, 0, 1, 0, 1};
    }

    void rowsMovingInAndOutOfAGroupAreTakenOver()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, made);
        DocumentStore store;
        store.adopt(nestedPage(), {});
        LayerOutline outline(store);
        for (qsizetype k = 0; k < steps.size(); ++k) {
            const quint64 before = LayerOutlineModel::rowObjectsMade();
            run(store, outline, steps.at(k));
            QCOMPARE(LayerOutlineModel::rowObjectsMade() - before, quint64(made.at(k)));
            QCOMPARE(shown(outline), shown(*freshOutline(store, outline)));
        }
        QCOMPARE(modelRows(outline.outlineModel()), pageRows(store.page()->layers));
    }

    // Every top-level layer (tens of them) grouped, the group undone and made again: the
    // one row in place of the many is matched by id without an index of the many.
    void aFewRowsInPlaceOfManyMakeNoIndex()
    {
        DocumentStore store;
        store.adopt(nestedPage(), {});
        LayerOutline outline(store);
        const QStringList topLevel = numbered(QStringLiteral("R"), 0, 39) + QStringList{"G", "H", "E"};
        store.setSelection(idSet(topLevel));
        const quint64 indexes = LayerOutlineModel::rowIndexesMade();
        for (const QString& step : QStringList{"group", "ungroup", "undo", "undo", "redo"}) {
            run(store, outline, step);
            QCOMPARE(shown(outline), shown(*freshOutline(store, outline)));
        }
        QCOMPARE(store.page()->layers.size(), 1);
        QCOMPARE(LayerOutlineModel::rowIndexesMade(), indexes);
    }

    // A group of hundreds of layers, made or undone closed, makes no child rows until it
    // is opened or a layer inside it is looked up.
    void aClosedGroupMakesItsRowsWhenOpened()
    {
        DocumentStore store;
        store.adopt(nestedPage(), {});
        LayerOutline outline(store);
        LayerOutlineModel& model = outline.outlineModel();
        QVERIFY(!model.rowsMade(model.indexOf(QStringLiteral("H"))));

        store.setSelection(idSet(numbered(QStringLiteral("R"), 0, 39)));
        store.groupSelection();
        const QString made = *store.selection().begin();
        const QModelIndex group = model.indexOf(made);
        QVERIFY(group.isValid());
        QCOMPARE(model.rowsMade(group), false);
        QCOMPARE(model.hasChildren(group), true);
        store.undo();
        store.redo();
        QCOMPARE(model.rowsMade(model.indexOf(made)), false);

        outline.expand(model.indexOf(made));
        QCOMPARE(model.rowsMade(model.indexOf(made)), true);
        QCOMPARE(model.rowCount(model.indexOf(made)), 40);

        // Selecting a layer inside a closed group makes that group's rows and shows it.
        QCOMPARE(model.rowsMade(model.indexOf(QStringLiteral("H"))), false);
        store.setSelection({QStringLiteral("B12")});
        QVERIFY(outline.isExpanded(model.indexOf(QStringLiteral("H"))));
        QCOMPARE(outline.selectionModel()->selectedRows(), QModelIndexList{model.indexOf(QStringLiteral("B12"))});
    }

    // Rows that come and go below the visible ones, in a run or scattered, leave the
    // rows the panel scrolls to where they are.
    void scrollPositionStaysAcrossEditsBelow_data()
    {
        QTest::addColumn<QStringList>("deleted");
        QTest::newRow("a run") << numbered(QStringLiteral("R"), 28, 35);
        QTest::newRow("scattered") << numbered(QStringLiteral("R"), 0, 34, 2);
    }

    void scrollPositionStaysAcrossEditsBelow()
    {
        QFETCH(QStringList, deleted);
        DocumentStore store;
        store.adopt(nestedPage(), {});
        LayerOutline outline(store);
        outline.resize(300, 200);
        outline.show();
        QVERIFY(QTest::qWaitForWindowExposed(&outline));
        store.setSelection(idSet(deleted));
        outline.scrollTo(outline.outlineModel().indexOf(QStringLiteral("R36")), QAbstractItemView::PositionAtTop);
        QCoreApplication::processEvents();
        const auto top = [&outline] { return outline.outlineModel().idAt(outline.indexAt(QPoint(5, 5))); };
        QCOMPARE(top(), QStringLiteral("R36"));
        const int at = outline.verticalScrollBar()->value();
        store.deleteSelection();
        QCoreApplication::processEvents();
        QCOMPARE(top(), QStringLiteral("R36"));
        QCOMPARE(outline.verticalScrollBar()->value(), at);
        store.undo();
        QCoreApplication::processEvents();
        QCOMPARE(top(), QStringLiteral("R36"));
        QCOMPARE(outline.selectionModel()->selectedRows().size(), deleted.size());
    }
};

TQ_TEST_MAIN(TestLayerOutlineFollow)
#include "tst_layeroutlinefollow.moc"
