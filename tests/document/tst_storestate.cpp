/*
 * Checks DocumentStore's own state rather than page editing. This covers the defaults of a new
 * store, the tool and pixel-pick settings and how changing one resets another, and values derived
 * from the selection. It also covers the brush colour kept in the shared Defaults and the ways a
 * failure is reported through status, alarm and chat. mixedDocument builds one page holding one
 * layer of each kind that the refusal messages distinguish. init clears the stored brush colour
 * before every test, so the Defaults singleton carries nothing between tests, and signal spies
 * count how many notifications a setter emits.
 */
#include "chat/ChatSession.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "document/StoreError.h"
#include "models/ModelConnector.h"
#include "platform/Defaults.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>

using namespace storefixtures;

namespace {

// Returns a one-page document with a plain rectangle, a group with its flag set (an artboard), a
// plain group, a text layer, an image with a 40 by 30 frame, and a shape group. The refusal rows
// select layers by these top-level IDs, not by the children inner, inner2 and s1.
Document mixedDocument()
{
    Document document;
    Page page(QStringLiteral("Page 1"));
    page.layers.append(rect(QStringLiteral("shape")));
    page.layers.append(group(QStringLiteral("board"), {rect(QStringLiteral("inner"))}, true));
    page.layers.append(group(QStringLiteral("group"), {rect(QStringLiteral("inner2"))}));
    Layer text(LayerKind::makeText(TextRun{}), QStringLiteral("text"));
    page.layers.append(text);
    Layer picture(LayerKind::makeImage(QStringLiteral("images/1-1.png")), QStringLiteral("picture"));
    picture.frame = QRectF(0, 0, 40, 30);
    page.layers.append(picture);
    Layer shapes(LayerKind::makeShapeGroup({rect(QStringLiteral("s1"))}), QStringLiteral("shapes"));
    page.layers.append(shapes);
    document.pages.append(page);
    return document;
}

} // namespace

// The store's fields, observers, derived values and failure channels.
class TestStoreState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls init before every test function; removing the key makes brushColor start from
    // its black fallback each time.
    void init() { Defaults::standard().remove(QStringLiteral("brushColor")); }

    void newStore()
    {
        DocumentStore store;
        QCOMPARE(store.status(), QStringLiteral("Open an .lq or a .sketch file"));
        QCOMPARE(store.displayName(), QStringLiteral("Untitled"));
        QVERIFY(!store.canUndo());
        QVERIFY(!store.canRedo());
        QCOMPARE(store.selectedLayerID(), std::nullopt);
        QCOMPARE(store.tool(), DocumentStore::Tool::select);
        QCOMPARE(store.wandTolerance(), 32);
        QVERIFY(!store.page());
        // Every store gets an autosave ID that parses as a valid UUID.
        QVERIFY(!QUuid::fromString(store.autosaveID()).isNull());
        // Once a URL is set, displayName becomes the file name including its extension.
        store.setUrl(QUrl::fromLocalFile(QStringLiteral("/tmp/Drawing.lq")));
        QCOMPARE(store.displayName(), QStringLiteral("Drawing.lq"));
    }

    void newDocumentHasOnePage()
    {
        DocumentStore store;
        // newDocument leaves a single page named Page 1 and a store that is not dirty.
        store.newDocument();
        QCOMPARE(store.status(), QStringLiteral("New document"));
        QCOMPARE(store.source()->pageCount(), 1);
        QCOMPARE(store.page()->name, QStringLiteral("Page 1"));
        QVERIFY(!store.isDirty());
    }

    void samePageIndexReloads()
    {
        DocumentStore store;
        store.adopt(pages(2), {});
        const int token = store.pageToken();
        // Re-selecting the current index is not short-circuited: pageToken still goes up by one.
        store.setPageIndex(store.pageIndex());
        QCOMPARE(store.pageToken(), token + 1);
    }

    void toolObserver()
    {
        DocumentStore store;
        // Switching to the eraser turns a box pixel pick into a brush pick.
        store.setPixelPick(DocumentStore::PixelPick::box);
        store.setTool(DocumentStore::Tool::erase);
        QCOMPARE(store.pixelPick(), DocumentStore::PixelPick::brush);

        // The model flag survives moving between extend and remove, but switching to rect clears
        // it.
        store.setPendingUsesModel(true);
        store.setTool(DocumentStore::Tool::extend);
        QVERIFY(store.pendingUsesModel());
        store.setTool(DocumentStore::Tool::remove);
        QVERIFY(store.pendingUsesModel());
        store.setTool(DocumentStore::Tool::rect);
        QVERIFY(!store.pendingUsesModel());
    }

    void toolTable()
    {
        // A tool's title can differ from its raw name: pen shows as Vector. Raw lookups are exact,
        // so unknown names and wrong capitalisation both give nullopt.
        QCOMPARE(DocumentStore::title(DocumentStore::Tool::pen), QStringLiteral("Vector"));
        QCOMPARE(DocumentStore::rawValue(DocumentStore::Tool::pen), QStringLiteral("pen"));
        QCOMPARE(DocumentStore::toolFromRaw(QStringLiteral("scissors")), DocumentStore::Tool::scissors);
        QCOMPARE(DocumentStore::toolFromRaw(QStringLiteral("lasso")), std::nullopt);
        QCOMPARE(DocumentStore::pixelPickFromRaw(QStringLiteral("wand")), DocumentStore::PixelPick::wand);
        QCOMPARE(DocumentStore::pixelPickFromRaw(QStringLiteral("Wand")), std::nullopt);
    }

    void derivedSelection()
    {
        DocumentStore store;
        store.adopt(pages(1), {});
        store.setSelection({QStringLiteral("P0-a"), QStringLiteral("P0-b")});
        // selectedLayerID is set only when exactly one layer is selected. canEditPath follows it
        // and is false again when that single ID is not on the page.
        QCOMPARE(store.selectedLayerID(), std::nullopt);
        QVERIFY(!store.canEditPath());
        store.setSelection({QStringLiteral("P0-a")});
        QCOMPARE(store.selectedLayerID(), QStringLiteral("P0-a"));
        QVERIFY(store.canEditPath());
        store.setSelection({QStringLiteral("missing")});
        QVERIFY(!store.canEditPath());
    }

    void pointModeSerials()
    {
        DocumentStore store;
        // Repeating the same mode still raises the serial, here to 2 after two calls, so the two
        // requests carry different serials.
        store.setPointMode(CurveMode::Mirrored);
        store.setPointMode(CurveMode::Mirrored);
        QCOMPARE(store.pointModeRequest()->serial, 2);
        QCOMPARE(store.pointModeRequest()->mode, CurveMode::Mirrored);
    }

    void brushColor_data()
    {
        QTest::addColumn<double>("alpha");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("readBack");
        // Alpha is clamped to 0 to 1 and stored as the last two hex digits. For example, 0.5
        // becomes 80 hex, which is 128, and reads back as 128/255, about 0.502 rather than 0.5.
        // Likewise, 1.5 clamps to ff and -1 clamps to 00.
        QTest::newRow("half") << 0.5 << QStringLiteral("#ff000080") << 128.0 / 255;
        QTest::newRow("over one") << 1.5 << QStringLiteral("#ff0000ff") << 1.0;
        QTest::newRow("below zero") << -1.0 << QStringLiteral("#ff000000") << 0.0;
    }

    void brushColor()
    {
        QFETCH(double, alpha);
        QFETCH(QString, stored);
        QFETCH(double, readBack);
        DocumentStore store;
        QCOMPARE(store.brushColor(), Color::black());
        // A single setBrushColor must emit storeChanged exactly once.
        QSignalSpy spy(&store, &DocumentStore::storeChanged);
        store.setBrushColor(Color{1, 0, 0, alpha});
        QCOMPARE(Defaults::standard().stringValue(QStringLiteral("brushColor")), std::optional<QString>(stored));
        QCOMPARE(spy.count(), 1);
        // hex leaves out the alpha digits, and alpha is read back separately.
        QCOMPARE(store.brushColor().hex(), QStringLiteral("#ff0000"));
        QCOMPARE(store.brushColor().alpha, readBack);
        // An unparsable stored value falls back to black.
        Defaults::standard().set(QStringLiteral("brushColor"), QStringLiteral("not a colour"));
        QCOMPARE(store.brushColor(), Color::black());
    }

    void pixelPickChoices()
    {
        DocumentStore store;
        store.adopt(mixedDocument(), {});
        store.setTool(DocumentStore::Tool::brush);
        // Choosing the box pick on the picture leaves the brush tool for select, selects the
        // picture and records it as the pixel target.
        store.choosePixelPick(DocumentStore::PixelPick::box, QStringLiteral("picture"));
        QCOMPARE(store.tool(), DocumentStore::Tool::select);
        QCOMPARE(store.pixelSelectID(), QStringLiteral("picture"));
        QCOMPARE(store.selection(), QSet<QString>{QStringLiteral("picture")});
        QCOMPARE(store.status(), QStringLiteral("Drag a box, then Delete."));

        // Switching from box to oval keeps a rectangle that was already dragged; only the prompt
        // changes.
        store.setPixelSelectRect(QRectF(1, 1, 5, 5));
        store.choosePixelPick(DocumentStore::PixelPick::oval, QStringLiteral("picture"));
        QCOMPARE(store.pixelSelectRect(), std::optional<QRectF>(QRectF(1, 1, 5, 5)));
        QCOMPARE(store.status(), QStringLiteral("Drag an oval, then Delete. Shift keeps it round."));

        // The brush pick clears the pixel target and rectangle, and moves to the eraser with its
        // prompt.
        store.choosePixelPick(DocumentStore::PixelPick::brush, QStringLiteral("picture"));
        QCOMPARE(store.pixelSelectID(), std::nullopt);
        QCOMPARE(store.pixelSelectRect(), std::nullopt);
        QCOMPARE(store.tool(), DocumentStore::Tool::erase);
        QCOMPARE(store.status(), DocumentStore::eraserPrompt());
    }

    void reportRaisesAlarm_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("settings");
        // The value -1 marks a plain message error, while the other rows wrap a connector failure.
        // Only out of credits, no key and not signed in set the settings flag on the alarm.
        QTest::newRow("plain failure") << -1 << false;
        QTest::newRow("unreachable") << int(ModelConnector::Failure::Kind::unreachable) << false;
        QTest::newRow("out of credits") << int(ModelConnector::Failure::Kind::outOfCredits) << true;
        QTest::newRow("no key") << int(ModelConnector::Failure::Kind::noKey) << true;
        QTest::newRow("not signed in") << int(ModelConnector::Failure::Kind::notSignedIn) << true;
    }

    void reportRaisesAlarm()
    {
        QFETCH(int, kind);
        QFETCH(bool, settings);
        DocumentStore store;
        const DocumentStore::Error error = kind < 0
            ? DocumentStore::Error(QStringLiteral("The picture is empty"))
            : DocumentStore::Error(ModelConnector::Failure::make(ModelConnector::Failure::Kind(kind),
                                                                 QStringLiteral("The service said no")));
        // report names the alarm after the action and copies the error's description into both the
        // alarm detail and the status.
        store.report(error, QStringLiteral("AI Draw"));
        QVERIFY(store.alarm());
        QCOMPARE(store.alarm()->title, QStringLiteral("AI Draw couldn't finish"));
        QCOMPARE(store.alarm()->settings, settings);
        QCOMPARE(store.alarm()->detail, error.description);
        QCOMPARE(store.status(), error.description);
    }

    void refuseWordsTheSelection_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QString>("ending");
        // An ID that is not on the page counts as nothing selected. Otherwise the ending gives the
        // count for several layers, or the kind of the single selected layer.
        QTest::newRow("nothing") << QStringList{} << QStringLiteral("Nothing is selected.");
        QTest::newRow("missing") << QStringList{QStringLiteral("gone")} << QStringLiteral("Nothing is selected.");
        QTest::newRow("two") << QStringList{QStringLiteral("shape"), QStringLiteral("text")}
                             << QStringLiteral("You have 2 layers selected.");
        QTest::newRow("artboard") << QStringList{QStringLiteral("board")} << QStringLiteral("You have an artboard selected.");
        QTest::newRow("group") << QStringList{QStringLiteral("group")} << QStringLiteral("You have a group selected.");
        QTest::newRow("shapes") << QStringList{QStringLiteral("shapes")}
                                << QStringLiteral("You have a group of shapes selected.");
        QTest::newRow("path") << QStringList{QStringLiteral("shape")} << QStringLiteral("You have a shape selected.");
        QTest::newRow("text") << QStringList{QStringLiteral("text")} << QStringLiteral("You have some text selected.");
        QTest::newRow("picture") << QStringList{QStringLiteral("picture")} << QStringLiteral("You have a picture selected.");
    }

    void refuseWordsTheSelection()
    {
        QFETCH(QStringList, selection);
        QFETCH(QString, ending);
        DocumentStore store;
        store.adopt(mixedDocument(), {});
        store.setSelection(QSet<QString>(selection.begin(), selection.end()));
        // refuse builds the action, then "works on", the target and the selection ending. It
        // writes that text both to the status and as the newest chat message.
        store.refuse(QStringLiteral("Vectorize"), QStringLiteral("a picture"));
        const QString message = QStringLiteral("Vectorize works on a picture. ") + ending;
        QCOMPARE(store.status(), message);
        QCOMPARE(store.chat().messages().last().text, message);
    }

    void needsAccountOffersSettings()
    {
        DocumentStore store;
        // needsAccount writes the same prompt to the status and to chat, and the chat message
        // carries an offer.
        store.needsAccount(QStringLiteral("Vectorize"));
        const QString message = QStringLiteral("Vectorize needs your Tavelquill account. Connect it in Settings.");
        QCOMPARE(store.status(), message);
        QCOMPARE(store.chat().messages().last().text, message);
        QVERIFY(store.chat().messages().last().offer.has_value());
    }

    void failRunEndsTheActivity()
    {
        DocumentStore store;
        // An activity is begun first so failRun has one to end; afterwards no title is left
        // running.
        const QUuid activity = store.chat().beginActivity(QStringLiteral("Vectorize"));
        // The status reads the action, "failed:", then the failure text, and this out-of-credits
        // failure attaches an offer to the chat message.
        store.failRun(activity, ModelConnector::Failure::make(ModelConnector::Failure::Kind::outOfCredits,
                                                              QStringLiteral("No credits left")),
                      QStringLiteral("Vectorize"));
        QCOMPARE(store.status(), QStringLiteral("Vectorize failed: No credits left"));
        QVERIFY(!store.chat().runningTitle());
        QVERIFY(store.chat().messages().last().offer.has_value());
    }

    void everyAssignmentNotifies()
    {
        DocumentStore store;
        QSignalSpy spy(&store, &DocumentStore::statusChanged);
        // Assigning an equal status still emits statusChanged, so two identical calls give two
        // signals.
        store.setStatus(QStringLiteral("x"));
        store.setStatus(QStringLiteral("x"));
        QCOMPARE(spy.count(), 2);
    }
};

TQ_TEST_MAIN(TestStoreState)
#include "tst_storestate.moc"
