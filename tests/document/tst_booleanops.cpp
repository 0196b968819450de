/*
 * Covers DocumentStore's boolean operations: combining two shapes, the punch-out fold, converting
 * borders to outlines, and flattening. The punch-out fold finishes later and reports through the
 * chat and the status line, so those tests poll with QTRY_ macros. They check the progress steps,
 * the stop handler, which page the result lands on, and what happens when the document is replaced
 * during a fold. Most cases use darkAndLight, a black square with a white square inside it.
 */
#include "chat/ChatSession.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QUndoStack>

using namespace storefixtures;

namespace {

Layer filled(const QString& id, const QRectF& frame, const Color& color)
{
    Layer layer = rect(id, frame);
    layer.fills = {Fill{Paint::solid(color), 1}};
    return layer;
}

Document onePage(const LayerList& layers, int extraPages = 0)
{
    // pages() supplies any extra pages with their three rectangles; only page 0's layers are
    // replaced.
    Document document = pages(extraPages + 1);
    document.pages[0].layers = layers;
    return document;
}

// A dark square with a light square inside it.
LayerList darkAndLight()
{
    return {filled(QStringLiteral("dark"), QRectF(0, 0, 100, 100), Color::black()),
            filled(QStringLiteral("light"), QRectF(25, 25, 50, 50), Color::white())};
}

const ChatMessage& lastMessage(const DocumentStore& store)
{
    return store.chat().messages().last();
}

} // namespace

class TestBooleanOps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void combineNeedsTwo()
    {
        DocumentStore store;
        store.adopt(onePage(darkAndLight()), {});
        store.setSelection({QStringLiteral("dark")});
        // A single selected shape is not enough, so no step is pushed.
        store.combineSelection(BooleanOp::Subtract);
        QCOMPARE(store.undoManager().count(), 0);

        store.setSelection({QStringLiteral("dark"), QStringLiteral("light")});
        store.combineSelection(BooleanOp::Subtract);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Subtract"));
        QCOMPARE(store.selection().size(), 1);
        const Layer* made = store.page()->find(*store.selectedLayerID());
        // Subtract replaces both inputs with one shape-group layer and selects it.
        QVERIFY(made && made->kind.isShapeGroup());
        QCOMPARE(store.page()->layers.size(), 1);
    }

    void progressNotes_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("notes");
        QTest::addColumn<QString>("first");
        // Totals of 50 or fewer post nothing; 51 posts a note for every step, the first reading 1%
        // since 1/51 is just under 2%; 100 and 1000 each post 50 notes starting at 2%.
        QTest::newRow("short fold") << 40 << 0 << QString();
        QTest::newRow("fifty") << 50 << 0 << QString();
        QTest::newRow("fifty-one") << 51 << 51 << "Folded 1%";
        QTest::newRow("hundred") << 100 << 50 << "Folded 2%";
        QTest::newRow("long fold") << 1000 << 50 << "Folded 2%";
    }

    void progressNotes()
    {
        QFETCH(int, total);
        QFETCH(int, notes);
        QFETCH(QString, first);
        QStringList posted;
        for (int done = 1; done <= total; ++done) {
            // The note is a static function of done and total, so it is tested without a store;
            // every series that posts ends at 100%.
            if (const std::optional<QString> note = DocumentStore::punchOutProgressNote(done, total))
                posted.append(*note);
        }
        QCOMPARE(posted.size(), notes);
        if (notes > 0) {
            QCOMPARE(posted.first(), first);
            QCOMPARE(posted.last(), QStringLiteral("Folded 100%"));
        }
    }

    void punchOutNeedsSelection()
    {
        DocumentStore store;
        store.adopt(onePage(darkAndLight()), {});
        store.punchOutSelection();
        const QString text = QStringLiteral("Select the shapes to punch out, or the group they are in");
        QCOMPARE(store.status(), text);
        QCOMPARE(lastMessage(store).text, text);
        // A refusal is a plain message, not an activity, and registers no stop handler.
        QVERIFY(!lastMessage(store).activity);
        QVERIFY(!store.chat().stopHandler());
    }

    void punchOutFolds()
    {
        DocumentStore store;
        store.adopt(onePage(darkAndLight()), {});
        store.setSelection({QStringLiteral("dark"), QStringLiteral("light")});
        store.punchOutSelection();
        // Right after the call, the last chat message is a running activity with one step; the
        // fold ends later.
        QCOMPARE(lastMessage(store).steps, QStringList{QStringLiteral("Folding 2 shapes into one")});
        QVERIFY(lastMessage(store).running);
        // The black square counts as one shape and the white square inside it as one hole.
        const QString done = QStringLiteral("Punched out: 1 dark shape, 1 hole");
        QTRY_COMPARE(store.status(), done);
        QCOMPARE(lastMessage(store).text, done);
        QVERIFY(!lastMessage(store).running);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Punch Out"));
        QCOMPARE(store.page()->layers.size(), 1);
        QCOMPARE(store.selection(), QSet<QString>{store.page()->layers.first().id});
    }

    void stopLeavesDocument()
    {
        LayerList layers;
        // 300 overlapping squares, alternating black and white, so the fold is still under way
        // when stop is called right after.
        for (int i = 0; i < 300; ++i)
            layers.append(filled(QStringLiteral("s%1").arg(i), QRectF(i, i, 50, 50), i % 2 ? Color::white() : Color::black()));
        DocumentStore store;
        store.adopt(onePage(layers), {});
        QSet<QString> all;
        for (const Layer& layer : layers)
            all.insert(layer.id);
        store.setSelection(all);
        store.punchOutSelection();
        QCOMPARE(store.status(), QStringLiteral("Punching out 300 shapes\u2026"));
        const std::function<void()> stop = store.chat().stopHandler();
        QVERIFY(stop);
        stop();
        QTRY_COMPARE(store.status(), QStringLiteral("Punch Out stopped"));
        QCOMPARE(lastMessage(store).text, QStringLiteral("Stopped."));
        QCOMPARE(lastMessage(store).role, ChatRole::assistant);
        // Stopping leaves the document untouched: no step, all 300 layers, not dirty.
        QCOMPARE(store.undoManager().count(), 0);
        QCOMPARE(store.page()->layers.size(), 300);
        QVERIFY(!store.isDirty());
    }

    // A fold finishing after a page switch lands on the page it was made from.
    void punchOutLandsOnItsPage()
    {
        DocumentStore store;
        store.adopt(onePage(darkAndLight(), 1), {});
        store.setSelection({QStringLiteral("dark"), QStringLiteral("light")});
        store.punchOutSelection();
        // Switching page right after starting does not move the result: the store goes back to
        // page 0 and page 1 keeps its three rectangles.
        store.setPageIndex(1);
        QTRY_VERIFY(store.status().startsWith(QLatin1String("Punched out")));
        QCOMPARE(store.pageIndex(), 0);
        QCOMPARE(store.source()->page(0)->layers.size(), 1);
        QCOMPARE(store.source()->page(1)->layers.size(), 3);
    }

    // A fold whose page is gone changes nothing and still ends its activity.
    void punchOutRefusesWhenPageIsGone()
    {
        DocumentStore store;
        store.adopt(onePage(darkAndLight()), {});
        store.setSelection({QStringLiteral("dark"), QStringLiteral("light")});
        store.punchOutSelection();
        // Replacing the document before the fold ends makes it report an error, identical in chat
        // and status, and leaves the new page empty.
        store.newDocument();
        QTRY_VERIFY(!lastMessage(store).running);
        QCOMPARE(lastMessage(store).text, store.status());
        QCOMPARE(lastMessage(store).role, ChatRole::error);
        QCOMPARE(store.status(), lastMessage(store).text);
        QVERIFY(store.page()->layers.isEmpty());
        QCOMPARE(store.undoManager().count(), 0);
    }

    void convertToOutlines_data()
    {
        QTest::addColumn<bool>("bordered");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("steps");
        // A filled rectangle without a border has nothing to outline, so no step is pushed.
        QTest::newRow("filled") << false << "Nothing to outline \u2014 that needs a border or some text" << 0;
        QTest::newRow("bordered") << true << "Outlined 1 shape" << 1;
    }

    void convertToOutlines()
    {
        QFETCH(bool, bordered);
        QFETCH(QString, status);
        QFETCH(int, steps);
        Layer layer = filled(QStringLiteral("r"), QRectF(0, 0, 40, 40), Color::black());
        if (bordered)
            layer.borders = {Border()};
        DocumentStore store;
        store.adopt(onePage({layer}), {});
        store.convertToOutlines();
        // The first call has nothing selected and only sets a status.
        QCOMPARE(store.status(), QStringLiteral("Select a shape or some text first"));
        store.setSelection({QStringLiteral("r")});
        store.convertToOutlines();
        QCOMPARE(store.status(), status);
        QCOMPARE(store.undoManager().count(), steps);
        if (steps)
            QCOMPARE(store.undoManager().undoText(), QStringLiteral("Convert to Outlines"));
    }

    void flattenSelection()
    {
        DocumentStore store;
        store.adopt(onePage(darkAndLight()), {});
        store.setSelection({QStringLiteral("dark"), QStringLiteral("light")});
        store.combineSelection(BooleanOp::Subtract);
        // Flattening turns the shape group made by Subtract into a single path layer.
        store.flattenSelection();
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Flatten"));
        QVERIFY(store.page()->layers.first().kind.isPath());
    }
};

TQ_TEST_MAIN(TestBooleanOps)
#include "tst_booleanops.moc"
