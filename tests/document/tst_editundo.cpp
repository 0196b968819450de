/*
 * Checks the store's edit, coalescing and undo core. edit() applies a callback to the layers named
 * by id, under a step name and an optional coalescing key. mutatePage() changes a whole page as
 * one step, and deleteSelection() and addLayer() make their own steps. Tests apply these in
 * sequence and then check the undo stack's count and texts, the revision, the dirty flag, the page
 * shown and the selection after undo and redo. Helpers move a layer's left edge through edit(),
 * list top-level ids, and build a page with one 50 × 50 picture whose bytes the store is never
 * given.
 */
#include "core/source/DocumentSource.h"
#include "core/source/TavelquillFile.h"
#include "document/DocumentStore.h"
#include "tests/document/OnePage.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>
#include <QUndoStack>

using namespace storefixtures;

namespace {

// Moves one layer's left edge to x through a single edit; consecutive moves with the same key
// merge into one step, and name becomes the step's undo text.
void moveTo(DocumentStore& store, const QString& id, double x, const std::optional<QString>& key,
            const QString& name = QStringLiteral("Move"))
{
    store.edit({id}, name, key, [x](Layer& layer) { layer.frame.moveLeft(x); });
}

// Lists only top-level ids, in page order, which is the stacking the restacking checks compare.
QStringList topIDs(const DocumentStore& store)
{
    QStringList ids;
    for (const Layer& layer : store.page()->layers)
        ids << layer.id;
    return ids;
}

// One page holding the 50 × 50 picture layer "pic".
Document onePicture()
{
    Document document;
    Page page(QStringLiteral("P0"));
    Layer picture(LayerKind::makeImage(QStringLiteral("images/1-1.png")), QStringLiteral("pic"));
    picture.frame = QRectF(0, 0, 50, 50);
    page.layers.append(picture);
    document.pages.append(page);
    return document;
}

} // namespace

// The edit, coalescing and undo core of the document store.
class TestEditUndo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameKeyCoalescesAndUndoesToTheStart()
    {
        DocumentStore store;
        store.adopt(pages(1), {});
        // Both moves share a key, so they form one step: undo goes back to x 0, the value before
        // the first move, and redo to 70, the value after the last.
        moveTo(store, QStringLiteral("P0-a"), 50, QStringLiteral("x:P0-a"));
        moveTo(store, QStringLiteral("P0-a"), 70, QStringLiteral("x:P0-a"));
        QCOMPARE(store.undoManager().count(), 1);
        store.undo();
        QCOMPARE(x(store, QStringLiteral("P0-a")), 0.0);
        QVERIFY(store.canRedo());
        store.redo();
        QCOMPARE(x(store, QStringLiteral("P0-a")), 70.0);
    }

    // Pages long enough that their lists share storage in several levels: edits,
    // deletions and their undo leave exactly the page there was, and the page list's
    // layer counts follow.
    void largePageEditsUndoExactly()
    {
        Document document;
        Page large(QStringLiteral("Large"));
        for (int i = 0; i < 2000; ++i) {
            Layer layer(LayerKind::makePath(VectorPath()), QStringLiteral("L%1").arg(i));
            // Layers sit on a 50-wide grid of 12-unit cells: L33 is at x 33 × 12 = 396, and L1000
            // at x 0 because 1000 mod 50 is 0.
            layer.frame = QRectF(i % 50 * 12, i / 50 * 12, 10, 10);
            large.layers.append(layer);
        }
        document.pages.append(large);
        DocumentStore store;
        store.adopt(document, {});
        // A copy of the page before any edit; it must keep its values through the edits, undo and
        // redo below.
        const Page original = *store.page();
        // The two keyed moves merge, the keyless move is its own step and the deletion a third, so
        // the stack holds 3.
        moveTo(store, QStringLiteral("L1000"), 5, QStringLiteral("x:L1000"));
        moveTo(store, QStringLiteral("L1000"), 9, QStringLiteral("x:L1000"));
        moveTo(store, QStringLiteral("L33"), 500, std::nullopt);
        store.setSelection({QStringLiteral("L0"), QStringLiteral("L1024"), QStringLiteral("L1999")});
        store.deleteSelection();
        // The page list's layer count follows the deletion of 3 of the 2000 layers and returns to
        // 2000 after undo.
        QCOMPARE(store.source()->pages().first().layerCount, 1997);
        QCOMPARE(store.page()->layers.size(), 1997);
        QCOMPARE(x(store, QStringLiteral("L1000")), 9.0);
        QCOMPARE(x(store, QStringLiteral("L33")), 500.0);
        QVERIFY(!store.page()->find(QStringLiteral("L1024")));
        QCOMPARE(store.undoManager().count(), 3);
        store.undo();
        QCOMPARE(store.source()->pages().first().layerCount, 2000);
        // Undoing the deletion puts L1024 back at its old index, not at the end.
        QCOMPARE(store.page()->layers.at(1024).id, QStringLiteral("L1024"));
        store.undo();
        store.undo();
        // After three undos the page equals the copy, both by comparison and by content signature.
        QVERIFY(*store.page() == original);
        QCOMPARE(store.page()->contentSignature(), original.contentSignature());
        // The copy still holds the old x values after the edits and redo, so no edit reached it
        // through shared storage.
        QCOMPARE(original.find(QStringLiteral("L1000"))->frame.x(), 0.0);
        store.redo();
        store.redo();
        QCOMPARE(x(store, QStringLiteral("L1000")), 9.0);
        QCOMPARE(x(store, QStringLiteral("L33")), 500.0);
        QCOMPARE(original.find(QStringLiteral("L33"))->frame.x(), 396.0);
    }

    void runEnds_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<int>("steps");
        // Each row puts something between two keyed moves of P0-a and gives the step count. A
        // selection change away and back ends the run (2), but assigning the same selection does
        // not (1). A keyless edit is a step of its own and ends the run (3), and endCoalescing
        // ends it too (2).
        QTest::newRow("nothing") << "" << 1;
        QTest::newRow("selection changed and back") << "select" << 2;
        QTest::newRow("same selection assigned") << "same" << 1;
        QTest::newRow("edit without key") << "nokey" << 3;
        QTest::newRow("end coalescing") << "end" << 2;
        // Any step registered after a run ends it: undo never takes the step between along.
        QTest::newRow("whole-page step") << "page" << 3;
    }

    void runEnds()
    {
        QFETCH(QString, between);
        QFETCH(int, steps);
        DocumentStore store;
        store.adopt(pages(1), {});
        // Set first so the "same" row assigns an equal set.
        store.setSelection({QStringLiteral("P0-a")});
        moveTo(store, QStringLiteral("P0-a"), 50, QStringLiteral("x:P0-a"));
        if (between == QLatin1String("select")) {
            store.setSelection({QStringLiteral("P0-b")});
            store.setSelection({QStringLiteral("P0-a")});
        } else if (between == QLatin1String("same")) {
            store.setSelection({QStringLiteral("P0-a")});
        } else if (between == QLatin1String("nokey")) {
            moveTo(store, QStringLiteral("P0-b"), 5, std::nullopt);
        } else if (between == QLatin1String("end")) {
            store.endCoalescing();
        } else if (between == QLatin1String("page")) {
            // Moves the first top-level layer, P0-a, to the end of the stack as one page step.
            store.mutatePage(QStringLiteral("Bring to Front"), [](Page& page) {
                page.layers.append(page.layers.takeAt(0));
            });
        }
        moveTo(store, QStringLiteral("P0-a"), 70, QStringLiteral("x:P0-a"));
        QCOMPARE(store.undoManager().count(), steps);
        if (between == QLatin1String("page")) {
            // The second edit is a step of its own: one undo takes it back and leaves the
            // restacking, the next undoes the restacking, the last the first edit.
            store.undo();
            QCOMPARE(x(store, QStringLiteral("P0-a")), 50.0);
            // After the first undo P0-a is still last, so the restacking stayed.
            QCOMPARE(topIDs(store).last(), QStringLiteral("P0-a"));
            store.undo();
            QCOMPARE(topIDs(store).first(), QStringLiteral("P0-a"));
            QCOMPARE(x(store, QStringLiteral("P0-a")), 50.0);
            store.undo();
            QCOMPARE(x(store, QStringLiteral("P0-a")), 0.0);
        }
    }

    void undoReturnsToTheEditedPage()
    {
        DocumentStore store;
        store.adopt(pages(3), {});
        // The move is made on page 2, and then both the page and the selection change before undo.
        store.setPageIndex(2);
        moveTo(store, QStringLiteral("P2-b"), 99, std::nullopt);
        store.setPageIndex(1);
        store.setSelection({});
        store.undo();
        // Undo returns to the page the step was made on, restores P2-b's x of 20 and selects the
        // layer it touched.
        QCOMPARE(store.pageIndex(), 2);
        QCOMPARE(x(store, QStringLiteral("P2-b")), 20.0);
        QCOMPARE(store.selection(), QSet<QString>{QStringLiteral("P2-b")});
    }

    void undoFollowsThePageWhenPagesAreInsertedBefore()
    {
        DocumentStore store;
        store.adopt(pages(2), {});
        store.setPageIndex(1);
        moveTo(store, QStringLiteral("P1-a"), 99, std::nullopt);
        // Inserting a page at index 0 pushes the edited page from index 1 to 2; undo finds it
        // there, not at the index it had when edited.
        store.source()->insert(Page(QStringLiteral("Inserted")), 0);
        store.setPageIndex(0);
        store.undo();
        QCOMPARE(store.pageIndex(), 2);
        QCOMPARE(store.page()->name, QStringLiteral("P1"));
        QCOMPARE(x(store, QStringLiteral("P1-a")), 10.0);
        // The inserted page, now at index 0, is untouched by the undo.
        QVERIFY(!store.source()->page(0)->contains(QStringLiteral("P1-a")));
    }

    void editWhileAPageLoadsStaysOnTheHeldPage()
    {
        // The two pages go through the file writer and come back as a source that loads pages on
        // request; QTRY_VERIFY waits for page 0.
        const Result<QByteArray> bytes = TavelquillFile::write(pages(2), {});
        QVERIFY(bytes.ok());
        Result<std::shared_ptr<DocumentSource>> source = DocumentSource::lqData(bytes.value());
        QVERIFY(source.ok());
        DocumentStore store;
        store.setSource(source.value());
        store.setPageIndex(0);
        QTRY_VERIFY(store.page().has_value());
        QCOMPARE(store.page()->name, QStringLiteral("P0"));

        // Switching to page 1 starts its load. The edit made meanwhile names a layer of page 0 and
        // lands on page 0, the page still held, not on the one loading.
        store.setPageIndex(1);
        const bool loading = store.isPageLoading();
        moveTo(store, QStringLiteral("P0-a"), 77, std::nullopt);
        QTRY_VERIFY(!store.isPageLoading());
        QCOMPARE(store.page()->name, QStringLiteral("P1"));
        QVERIFY(!store.page()->contains(QStringLiteral("P0-a")));
        QCOMPARE(store.source()->page(0)->find(QStringLiteral("P0-a"))->frame.x(), 77.0);
        // If the load had already finished, there was no loading window, so the test is skipped
        // rather than passed.
        if (!loading)
            QSKIP("the page loaded before the edit; the held-page rule was not exercised");
    }

    // An edit of thousands of layers, top-level ones and ones in a group, looks each layer
    // up once: the page's id index is made a few times, not again after every few changes.
    void editOfThousandsFindsEachLayerOnce()
    {
        Document document;
        Page large(QStringLiteral("Large"));
        LayerList inside;
        // Group G holds G0 to G299. The ids name all 3000 top-level rects, and every tenth index
        // adds one group child, G0 to G299, for 3300 ids.
        for (int i = 0; i < 300; ++i)
            inside.append(rect(QStringLiteral("G%1").arg(i), QRectF(i, 0, 10, 10)));
        large.layers.append(group(QStringLiteral("G"), inside));
        QStringList ids;
        for (int i = 0; i < 3000; ++i) {
            large.layers.append(rect(QStringLiteral("L%1").arg(i), QRectF(i % 50 * 12, i / 50 * 12, 10, 10)));
            ids << QStringLiteral("L%1").arg(i);
            if (i % 10 == 0)
                ids << QStringLiteral("G%1").arg(i / 10);
        }
        document.pages.append(large);
        DocumentStore store;
        store.adopt(document, {});
        const Page original = *store.page();
        // indexesMade() counts every id index any LayerList builds, so differences measure the
        // edit, and then the undo, alone.
        const quint64 before = LayerList::indexesMade();
        store.edit(ids, QStringLiteral("Fade"), std::nullopt, [](Layer& layer) { layer.opacity = 0.5; });
        const quint64 editing = LayerList::indexesMade() - before;
        store.undo();
        const quint64 undoing = LayerList::indexesMade() - before - editing;
        QVERIFY2(editing <= 4, qPrintable(QStringLiteral("%1 indexes made by the edit").arg(editing)));
        QVERIFY2(undoing <= 4, qPrintable(QStringLiteral("%1 indexes made by the undo").arg(undoing)));
        QCOMPARE(store.page()->contentSignature(), original.contentSignature());
        // Undo selects the layers the edit changed: all 3300.
        QCOMPARE(store.selection().size(), ids.size());
        store.redo();
        int faded = 0;
        // layersInOrder() walks nested layers too, so the group's children count; group G itself
        // is not named and stays unfaded.
        for (const Layer& layer : store.page()->layersInOrder())
            faded += layer.opacity == 0.5;
        QCOMPARE(faded, ids.size());
    }

    // A style set on many layers named in any order (a sorted selection) or in page order
    // (a nudge's) changes exactly them; undo gives back the page and the selection, and
    // redo the change.
    void editOfManyLayersNamedInAnyOrder_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("pageOrder");
        for (const bool pageOrder : {false, true}) {
            const char* order = pageOrder ? "page order" : "sorted";
            QTest::addRow("%s, top-level only", order) << QString() << pageOrder;
            QTest::addRow("%s, one in a group", order) << "G3" << pageOrder;
            QTest::addRow("%s, one not on the page", order) << "gone" << pageOrder;
            QTest::addRow("%s, one named twice", order) << "L7" << pageOrder;
        }
    }

    void editOfManyLayersNamedInAnyOrder()
    {
        QFETCH(QString, extra);
        QFETCH(bool, pageOrder);
        Document document;
        Page page(QStringLiteral("P"));
        LayerList inside;
        for (int i = 0; i < 5; ++i)
            inside.append(rect(QStringLiteral("G%1").arg(i), QRectF(i * 12, 0, 10, 10)));
        page.layers.append(group(QStringLiteral("G"), inside));
        QStringList named;
        // Every third rect from L1 is named: L1, L4, … L397, 133 ids. L7 is already among them, so
        // its row names it twice; "gone" is on no page, and G3 sits inside the group.
        for (int i = 0; i < 400; ++i) {
            page.layers.append(rect(QStringLiteral("L%1").arg(i), QRectF(i % 20 * 12, i / 20 * 12, 10, 10)));
            if (i % 3 == 1)
                named << QStringLiteral("L%1").arg(i);
        }
        if (!pageOrder)
            named.sort(); // L1, L100, L103, ...: not the page's order
        if (!extra.isEmpty())
            named << extra;
        document.pages.append(page);
        DocumentStore store;
        store.adopt(document, {});
        const Page original = *store.page();
        store.setSelection(QSet<QString>(named.begin(), named.end()));
        store.edit(named, QStringLiteral("Fade"), std::nullopt, [](Layer& layer) { layer.opacity = 0.5; });
        // The set drops the duplicate L7, so a layer must be faded exactly when it was named.
        const QSet<QString> wanted(named.begin(), named.end());
        const auto fadedAsNamed = [&] {
            for (const Layer& layer : store.page()->layersInOrder()) {
                if ((layer.opacity == 0.5) != wanted.contains(layer.id))
                    return false;
            }
            return true;
        };
        QVERIFY(fadedAsNamed());
        QCOMPARE(store.undoManager().count(), 1);
        // Clearing the selection first shows that undo and redo take the selection from the step
        // itself.
        store.setSelection({});
        store.undo();
        QCOMPARE(store.page()->contentSignature(), original.contentSignature());
        QSet<QString> onPage = wanted;
        // Undo selects only the named layers that were found, so "gone" is left out.
        onPage.remove(QStringLiteral("gone"));
        QCOMPARE(store.selection(), onPage);
        store.redo();
        QVERIFY(fadedAsNamed());
        QCOMPARE(store.selection(), onPage);
    }

    // Layers are changed in the order named, each once; a layer that the change of a group
    // named before it moved among the group's children is still the one changed.
    void editFollowsALayerAnEarlierChangeMoved()
    {
        DocumentStore store;
        onepage::open(store, {group(QStringLiteral("G"), {rect(QStringLiteral("c1")), rect(QStringLiteral("c2"))})});
        QStringList order;
        // c2 is named twice and before its group G, whose change swaps c1 and c2.
        store.edit({QStringLiteral("c2"), QStringLiteral("G"), QStringLiteral("c1"), QStringLiteral("c2")},
                   QStringLiteral("Shuffle"), std::nullopt, [&order](Layer& layer) {
                       order << layer.id;
                       if (layer.kind.hasChildren())
                           layer.kind.children.reorder({1, 0});
                       else
                           layer.name += QStringLiteral("!");
                   });
        // The second c2 is skipped, since each layer changes once, and c1 is still found after the
        // swap moved it to index 1.
        QCOMPARE(order, (QStringList{QStringLiteral("c2"), QStringLiteral("G"), QStringLiteral("c1")}));
        QCOMPARE(store.page()->find(QStringLiteral("c1"))->name, QStringLiteral("c1!"));
        QCOMPARE(store.page()->find(QStringLiteral("c2"))->name, QStringLiteral("c2!"));
        store.undo();
        // Undo restores the children's first order and c1's name.
        QCOMPARE(store.page()->find(QStringLiteral("G"))->kind.children.at(0).id, QStringLiteral("c1"));
        QCOMPARE(store.page()->find(QStringLiteral("c1"))->name, QStringLiteral("c1"));
    }

    void missingIdsAreSkipped()
    {
        DocumentStore store;
        store.adopt(pages(1), {});
        // The missing id is skipped: one step moves the two layers that were found.
        store.edit({QStringLiteral("P0-a"), QStringLiteral("gone"), QStringLiteral("P0-b")}, QStringLiteral("Move"),
                   std::nullopt, [](Layer& layer) { layer.frame.moveLeft(40); });
        QCOMPARE(store.undoManager().count(), 1);
        store.undo();
        // Undo selects the two found layers, not "gone", and puts P0-b back at x 0.
        QCOMPARE(store.selection(), (QSet<QString>{QStringLiteral("P0-a"), QStringLiteral("P0-b")}));
        QCOMPARE(x(store, QStringLiteral("P0-b")), 0.0);

        // Edits that find no layer, by a missing id or an empty list, register nothing and leave
        // the revision alone.
        const int revision = store.revision();
        store.edit({QStringLiteral("gone")}, QStringLiteral("Move"), std::nullopt, [](Layer&) {});
        store.edit({}, QStringLiteral("Move"), std::nullopt, [](Layer&) {});
        QCOMPARE(store.revision(), revision);
    }

    void unchangedEditRegistersNothing()
    {
        DocumentStore store;
        store.adopt(pages(1), {});
        QVERIFY(!store.isDirty());
        const int revision = store.revision();
        store.edit({QStringLiteral("P0-a")}, QStringLiteral("Nothing"), std::nullopt, [](Layer&) {});
        QCOMPARE(store.undoManager().count(), 0);
        QCOMPARE(store.revision(), revision);
        QVERIFY(!store.isDirty());
        // Setting a value to what it already is counts as no change either.
        store.edit({QStringLiteral("P0-a")}, QStringLiteral("Same"), std::nullopt, [](Layer& layer) { layer.opacity = 1; });
        QCOMPARE(store.undoManager().count(), 0);
        QVERIFY(!store.isDirty());
        // A no-op inside a coalescing run leaves the run's one step alone.
        store.edit({QStringLiteral("P0-a")}, QStringLiteral("Fade"), QStringLiteral("k"), [](Layer& layer) { layer.opacity = 0.5; });
        store.edit({QStringLiteral("P0-a")}, QStringLiteral("Fade"), QStringLiteral("k"), [](Layer& layer) { layer.opacity = 0.5; });
        store.edit({QStringLiteral("P0-a")}, QStringLiteral("Fade"), QStringLiteral("k"), [](Layer& layer) { layer.opacity = 0.25; });
        QCOMPARE(store.undoManager().count(), 1);
        // The revision counts the two edits that changed the opacity (to 0.5, then 0.25); the
        // repeated 0.5 is a no-op.
        QCOMPARE(store.revision(), revision + 2);
        store.undo();
        // Undo of the run returns to the opacity before its first edit.
        QCOMPARE(store.page()->find(QStringLiteral("P0-a"))->opacity, 1.0);
    }

    void undoAndRedoKeepTheName()
    {
        DocumentStore store;
        store.adopt(pages(1), {});
        moveTo(store, QStringLiteral("P0-a"), 5, std::nullopt, QStringLiteral("Change Fill"));
        QVERIFY(store.canUndo());
        QVERIFY(!store.canRedo());
        store.undo();
        QVERIFY(!store.canUndo());
        QVERIFY(store.canRedo());
        // After undo the step's name becomes the redo text, and after redo the undo text again.
        QCOMPARE(store.undoManager().redoText(), QStringLiteral("Change Fill"));
        store.redo();
        QVERIFY(store.canUndo());
        QVERIFY(!store.canRedo());
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Change Fill"));
    }

    void repairIsReported_data()
    {
        QTest::addColumn<int>("broken");
        QTest::addColumn<QString>("status");
        // The status says "a layer" for one and gives the count for more.
        QTest::newRow("one") << 1 << QStringLiteral("Repaired a layer with impossible size or position");
        QTest::newRow("two") << 2 << QStringLiteral("Repaired 2 layers with impossible size or position");
    }

    void repairIsReported()
    {
        QFETCH(int, broken);
        QFETCH(QString, status);
        DocumentStore store;
        store.adopt(pages(1), {});
        QStringList ids{QStringLiteral("P0-a"), QStringLiteral("P0-b")};
        ids = ids.mid(0, broken);
        // The store logs the repaired ids, joined by ", ", at critical level; ignoreMessage makes
        // that log an expected one.
        QTest::ignoreMessage(QtCriticalMsg,
                             qPrintable(QStringLiteral("Repaired unusable geometry on: ") + ids.join(QStringLiteral(", "))));
        // A NaN width is impossible geometry, which the store repairs and reports in its status.
        store.edit(ids, QStringLiteral("Resize"), std::nullopt, [](Layer& layer) { layer.frame.setWidth(qQNaN()); });
        QCOMPARE(store.status(), status);
        for (const QString& id : ids)
            QVERIFY(std::isfinite(store.page()->find(id)->frame.width()));
    }

    // A style edit keeps what settling the page found of each layer; a geometry edit after
    // it is still refitted and repaired.
    void styleEditsLeaveLaterRepairs_data()
    {
        QTest::addColumn<int>("geometry");
        QTest::addColumn<int>("repaired");
        // The page holds 100 rects plus group g. An opacity of 3 on all 101 is repaired back to 1.
        // A NaN width is repaired on the 100 rects only. Moving a child inside g needs no repair
        // but refits g.
        QTest::newRow("opacity past one") << 0 << 101;
        // The group takes its width from its children before any repair.
        QTest::newRow("width not a number") << 1 << 100;
        QTest::newRow("child moved inside its group") << 2 << 0;
    }

    void styleEditsLeaveLaterRepairs()
    {
        QFETCH(int, geometry);
        QFETCH(int, repaired);
        Document document;
        Page page(QStringLiteral("P"));
        QStringList ids;
        for (int i = 0; i < 100; ++i) {
            ids.append(QStringLiteral("r%1").arg(i));
            page.layers.append(rect(ids.last(), QRectF(20 * i, 0, 10, 10)));
        }
        // g's frame is set by hand to (0, 100, 30, 10), reaching the right edge of c2 at x 20,
        // width 10.
        Layer holder = group(QStringLiteral("g"), {rect(QStringLiteral("c1")), rect(QStringLiteral("c2"), {20, 0, 10, 10})});
        holder.frame = QRectF(0, 100, 30, 10);
        page.layers.append(holder);
        ids.append(holder.id);
        document.pages.append(page);
        DocumentStore store;
        store.adopt(document, {});
        // Two style edits over every layer, the second touching only layers with borders; neither
        // reports a repair.
        store.edit(ids, QStringLiteral("Change Opacity"), std::nullopt, [](Layer& layer) { layer.opacity = 0.5; });
        store.edit(ids, QStringLiteral("Change Width"), std::nullopt, [](Layer& layer) {
            if (!layer.borders.isEmpty())
                layer.borders.first().thickness = 4;
        });
        QVERIFY(!store.status().startsWith(QStringLiteral("Repaired")));

        if (geometry == 2) {
            // c2 moves to x 40, so its right edge, 40 + 10 = 50, becomes g's width, while g keeps
            // x 0 and y 100.
            store.edit({QStringLiteral("g")}, QStringLiteral("Move"), std::nullopt,
                       [](Layer& layer) { layer.kind.children[1].frame.moveLeft(40); });
            QCOMPARE(store.page()->find(QStringLiteral("g"))->frame, QRectF(0, 100, 50, 10));
            return;
        }
        // Only the start of the log is matched, since the list of ids is long.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Repaired unusable geometry on: r0, ")));
        store.edit(ids, QStringLiteral("Change"), std::nullopt, [geometry](Layer& layer) {
            if (geometry == 0)
                layer.opacity = 3;
            else
                layer.frame.setWidth(qQNaN());
        });
        QCOMPARE(store.status(), QStringLiteral("Repaired %1 layers with impossible size or position").arg(repaired));
        for (const Layer& layer : store.page()->layers) {
            // A repaired opacity is back at 1; after a NaN width the opacity keeps the 0.5 from
            // the earlier style edit.
            QCOMPARE(layer.opacity, geometry == 0 ? 1.0 : 0.5);
            QVERIFY(std::isfinite(layer.frame.width()));
        }
    }

    void pageStepSkipsWhenNothingChanged()
    {
        DocumentStore store;
        store.adopt(pages(1), {});
        const int revision = store.revision();
        store.mutatePage(QStringLiteral("Bring to Front"), [](Page& page) {
            // Moving the last layer to the end leaves the page as it was, so no step is made.
            page.layers.append(page.layers.takeAt(page.layers.size() - 1));
        });
        QCOMPARE(store.undoManager().count(), 0);
        QCOMPARE(store.revision(), revision);
        QVERIFY(!store.isDirty());
    }

    void pageStepUndoesOnItsPageAndKeepsTheName()
    {
        DocumentStore store;
        store.adopt(pages(2), {});
        store.setPageIndex(1);
        store.setSelection({QStringLiteral("P1-a"), QStringLiteral("P1-b")});
        // Replaces P1-a and P1-b with a group G holding them, as one page step.
        store.mutatePage(QStringLiteral("Group"), [](Page& page) {
            Layer grouped = group(QStringLiteral("G"), {page.layers.at(0), page.layers.at(1)});
            page.layers.removeAt(0);
            page.layers.removeAt(0);
            page.layers.append(grouped);
        });
        store.setSelection({QStringLiteral("G")});
        QCOMPARE(topIDs(store), (QStringList{QStringLiteral("P1-c"), QStringLiteral("G")}));
        // The page is renamed and left before undo.
        store.source()->rename(1, QStringLiteral("Renamed"));
        store.setPageIndex(0);
        store.undo();
        // Undo returns to page 1 and restores its layers, but leaves the name "Renamed" and the
        // selection {G} as they were.
        QCOMPARE(store.pageIndex(), 1);
        QCOMPARE(topIDs(store), (QStringList{QStringLiteral("P1-a"), QStringLiteral("P1-b"), QStringLiteral("P1-c")}));
        QCOMPARE(store.selection(), QSet<QString>{QStringLiteral("G")});
        QCOMPARE(store.source()->page(1)->name, QStringLiteral("Renamed"));
        store.redo();
        QCOMPARE(topIDs(store), (QStringList{QStringLiteral("P1-c"), QStringLiteral("G")}));
    }

    void deleteNamesItsStep_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("name");
        // One deleted layer names the step after its id, more after their count; if no id is on
        // the page, nothing is deleted and no step is made.
        QTest::newRow("one") << QStringList{QStringLiteral("P0-b")} << QStringLiteral("Delete P0-b");
        QTest::newRow("three") << QStringList{QStringLiteral("P0-a"), QStringLiteral("P0-b"), QStringLiteral("P0-c")}
                               << QStringLiteral("Delete 3 Layers");
        QTest::newRow("none found") << QStringList{QStringLiteral("gone")} << QString();
    }

    void deleteNamesItsStep()
    {
        QFETCH(QStringList, ids);
        QFETCH(QString, name);
        DocumentStore store;
        store.adopt(pages(1), {});
        store.setSelection(QSet<QString>(ids.begin(), ids.end()));
        store.deleteSelection();
        QCOMPARE(store.undoManager().count(), name.isEmpty() ? 0 : 1);
        if (!name.isEmpty()) {
            QCOMPARE(store.undoManager().undoText(), name);
            // A deletion clears the selection.
            QVERIFY(store.selection().isEmpty());
        }
    }

    void deletedLayersReturnToTheirGroups()
    {
        Document document;
        Page page(QStringLiteral("P0"));
        page.layers.append(group(QStringLiteral("G1"), {rect(QStringLiteral("a")), rect(QStringLiteral("b"))}));
        page.layers.append(group(QStringLiteral("G2"), {rect(QStringLiteral("c")), rect(QStringLiteral("d"))}));
        page.layers.append(rect(QStringLiteral("e")));
        document.pages.append(page);
        DocumentStore store;
        store.adopt(document, {});
        store.setSelection({QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("e")});
        store.deleteSelection();
        // layersInOrder() counts groups too: G1, b, G2 and c remain of the seven.
        QCOMPARE(store.page()->layersInOrder().size(), 4);
        store.undo();
        // Undo puts each layer back in its own group at its old index and reselects all three.
        QCOMPARE(store.page()->ancestors(QStringLiteral("a")), QStringList{QStringLiteral("G1")});
        QCOMPARE(store.page()->children(QStringLiteral("G1")).at(0).id, QStringLiteral("a"));
        QCOMPARE(store.page()->children(QStringLiteral("G2")).at(1).id, QStringLiteral("d"));
        QCOMPARE(store.page()->layers.last().id, QStringLiteral("e"));
        QCOMPARE(store.selection(), (QSet<QString>{QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("e")}));

        // Redo removes the same layers, not the selection of the moment.
        store.setSelection({QStringLiteral("c")});
        // Redo deletes a, d and e again and keeps c, though c is now selected.
        store.redo();
        QVERIFY(store.page()->contains(QStringLiteral("c")));
        QVERIFY(!store.page()->contains(QStringLiteral("a")));
        QCOMPARE(store.page()->layersInOrder().size(), 4);
        store.undo();
        QVERIFY(store.page()->contains(QStringLiteral("a")));
    }

    void pixelSelectionNeverDeletesThePicture()
    {
        DocumentStore store;
        store.adopt(onePicture(), {});
        const auto strokes = [&store] { return store.page()->find(QStringLiteral("pic"))->eraseStrokes; };
        // In pixel-select mode with no box drawn, delete does nothing: no stroke and no step.
        store.enterPixelSelect(QStringLiteral("pic"));
        store.deleteSelection();
        QVERIFY(store.page()->contains(QStringLiteral("pic")));
        QVERIFY(strokes().isEmpty());
        QVERIFY(!store.undoManager().canUndo());
        // With a box, delete adds one erase stroke of that box and clears the box, so the second
        // delete does nothing.
        store.setPixelSelectRect(QRectF(5, 5, 10, 10));
        store.deleteSelection();
        store.deleteSelection();
        QCOMPARE(strokes(), QList<EraseStroke>{EraseStroke::ofRect(QRectF(5, 5, 10, 10))});
        QCOMPARE(store.undoManager().count(), 1);
        QVERIFY(!store.pixelSelectRect());
        QVERIFY(store.page()->contains(QStringLiteral("pic")));
    }

    // Redo of a deletion removes the layers it removed, whatever is selected by then: it
    // never deletes layers the user did not delete.
    void redoOfADeletionRemovesTheSameLayers()
    {
        DocumentStore store;
        store.adopt(pages(1), {});
        store.setSelection({QStringLiteral("P0-a")});
        store.deleteSelection();
        // Undo reselects the deleted layer, and then two other layers are selected.
        store.undo();
        QCOMPARE(store.selection(), QSet<QString>{QStringLiteral("P0-a")});
        store.setSelection({QStringLiteral("P0-b"), QStringLiteral("P0-c")});
        // Redo deletes P0-a again, not the current selection; it clears the selection and keeps
        // the step's name.
        store.redo();
        QCOMPARE(topIDs(store), (QStringList{QStringLiteral("P0-b"), QStringLiteral("P0-c")}));
        QVERIFY(store.selection().isEmpty());
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Delete P0-a"));
        store.undo();
        QCOMPARE(topIDs(store), (QStringList{QStringLiteral("P0-a"), QStringLiteral("P0-b"), QStringLiteral("P0-c")}));

        store.setSelection({});
        // A second redo with nothing selected gives the same result, and the stack still holds one
        // step.
        store.redo();
        QCOMPARE(topIDs(store), (QStringList{QStringLiteral("P0-b"), QStringLiteral("P0-c")}));
        QCOMPARE(store.undoManager().count(), 1);
    }

    // In pixel-selection mode the redone deletion still removes the deleted picture, not the
    // boxed pixels, and leaves the mode with it.
    void redoOfADeletionInPixelSelectionRemovesThePicture()
    {
        DocumentStore store;
        store.adopt(onePicture(), {});
        store.setSelection({QStringLiteral("pic")});
        store.deleteSelection();
        const QString name = store.undoManager().undoText();
        store.undo();
        QVERIFY(store.page()->contains(QStringLiteral("pic")));

        // Pixel-select mode, with a box, is entered on the picture before redo.
        store.enterPixelSelect(QStringLiteral("pic"));
        store.setPixelSelectRect(QRectF(5, 5, 10, 10));
        store.redo();
        QVERIFY(!store.page()->contains(QStringLiteral("pic")));
        // Redoing the deletion also leaves pixel-select mode, since its picture is gone.
        QVERIFY(!store.pixelSelectID());
        QCOMPARE(store.undoManager().count(), 1);
        QCOMPARE(store.undoManager().undoText(), name);
        store.undo();
        QVERIFY(store.page()->contains(QStringLiteral("pic")));
        // Undo brings the picture back without erase strokes, so the box was never applied.
        QVERIFY(store.page()->find(QStringLiteral("pic"))->eraseStrokes.isEmpty());
    }

    void addedLayerJoinsTheArtboardUnderIt()
    {
        Document document;
        Page page(QStringLiteral("P0"));
        // An artboard (third argument true) with no children.
        page.layers.append(group(QStringLiteral("board"), {}, true));
        document.pages.append(page);
        DocumentStore store;
        store.adopt(document, {});
        // The new rect becomes a child of the board, and redo puts it back there.
        store.addLayer(rect(QStringLiteral("new"), QRectF(20, 20, 10, 10)), QStringLiteral("Draw Path"));
        QCOMPARE(store.page()->ancestors(QStringLiteral("new")), QStringList{QStringLiteral("board")});
        store.undo();
        QVERIFY(!store.page()->contains(QStringLiteral("new")));
        store.redo();
        QCOMPARE(store.page()->ancestors(QStringLiteral("new")), QStringList{QStringLiteral("board")});
    }

    void addedLayerUndoesAndRedoesInPlace()
    {
        DocumentStore store;
        store.adopt(pages(1), {});
        store.addLayer(rect(QStringLiteral("new"), QRectF(500, 500, 5, 5)), QStringLiteral("Draw Path"));
        // An added layer is selected and placed last among the top-level layers; undo removes it
        // and clears the selection, and redo restores both.
        QCOMPARE(store.selection(), QSet<QString>{QStringLiteral("new")});
        QCOMPARE(topIDs(store).last(), QStringLiteral("new"));
        store.undo();
        QVERIFY(!store.page()->contains(QStringLiteral("new")));
        QVERIFY(store.selection().isEmpty());
        store.redo();
        QCOMPARE(topIDs(store).last(), QStringLiteral("new"));
        QCOMPARE(store.selection(), QSet<QString>{QStringLiteral("new")});
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Draw Path"));
    }
};

TQ_TEST_MAIN(TestEditUndo)
#include "tst_editundo.moc"
