/*
 * Drives the chat panel end to end with real key and mouse events. Each test builds a
 * DocumentStore from fixture layers and a ChatPanel on it, and routes the fake server's
 * chat-completions path to a canned reply. It then checks the store's chat messages, undo count
 * and layers, and the widgets inside transcript rows, found by object name. Before each test, init
 * signs the service in and sends saved conversations to a temporary directory; cleanup destroys
 * the panel before the store it was built on. Replies arrive asynchronously and rows are built
 * lazily, so most checks poll with waitUntil instead of reading state at once.
 */
#include "tests/document/StoreFixtures.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeSecrets.h"
#include "tests/support/TestSupport.h"
#include "tests/support/SignedInService.h"

#include "app/Menus.h"
#include "chat/ChatArchive.h"
#include "chat/ChatOffers.h"
#include "core/source/PictureKey.h"
#include "chat/ChatPanel.h"
#include "chat/ChatSession.h"
#include "chat/WrappedText.h"
#include "document/DocumentStore.h"
#include "models/Credentials.h"
#include "platform/Defaults.h"
#include "platform/WebPage.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QPropertyAnimation>
#include <QLabel>
#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

using tq::test::FakeHttpServer;

namespace {

// The one service path every test routes and later inspects; the panel's requests to the model
// arrive here on the fake server.
const QString completions = QStringLiteral("/api/v1/chat/completions");

// Wraps `content` in the choices[0].message.content shape of a chat-completions response. The
// tests pass JSON text here, such as a "say" sentence plus a "commands" array, which the panel
// reads as the model's answer.
FakeHttpServer::Response completion(const QString& content)
{
    return FakeHttpServer::Response::json({{QStringLiteral("choices"),
                                            QJsonArray{QJsonObject{{QStringLiteral("message"), QJsonObject{{QStringLiteral("content"), content}}}}}}});
}

// A page of `count` rectangles.
Document rectangles(int count)
{
    // Rectangle i is named "r<i>" and sits at x = i*20, 10 by 10, so rectangles never overlap;
    // count 0 gives an empty page, which the opener and scrolling tests rely on.
    Page page(QStringLiteral("Page 1"));
    for (int i = 0; i < count; ++i)
        page.layers.append(storefixtures::rect(QStringLiteral("r%1").arg(i), QRectF(i * 20, 0, 10, 10)));
    Document document;
    document.pages.append(page);
    return document;
}

} // namespace

// The chat panel in a window's rail: real store, real clicks and keys, a fake
// model service on 127.0.0.1.
class TestChatPanel : public QObject {
    Q_OBJECT
private:
    // Made anew in init for each test; the routes and recorded requests of one test do not carry
    // into the next.
    std::unique_ptr<FakeHttpServer> server;
    // The panel holds a reference to this store, so the store must outlive the panel; cleanup
    // resets them in that order.
    std::unique_ptr<DocumentStore> store;
    std::unique_ptr<ChatPanel> panel;

    // The 320 by 600 size is small enough that forty or more rows overflow the transcript. Waiting
    // for exposure lets row widgets be laid out before a test measures them. A failing QVERIFY
    // here returns only from this helper, not from the calling test.
    void makePanel(int layers)
    {
        store = std::make_unique<DocumentStore>();
        store->adopt(rectangles(layers), {});
        panel = std::make_unique<ChatPanel>(*store);
        panel->resize(320, 600);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    }

    void ask(const QString& text)
    {
        // Keys go to the focus widget, so the composer takes the focus first; plain Return then
        // sends, unlike Shift+Return, which adds a line.
        panel->composer()->setFocus();
        QTest::keyClicks(panel->composer(), text);
        QTest::keyClick(panel->composer(), Qt::Key_Return);
    }

    // A panel whose transcript holds forty one-line answers, more than it shows; its
    // scroll bar.
    QScrollBar* panelWithLongTranscript()
    {
        // No layers are needed here; only the forty assistant messages fill the transcript past
        // its 600-pixel height, so the scroll bar has a maximum above zero.
        makePanel(0);
        QList<ChatMessage> many;
        for (int i = 0; i < 40; ++i)
            many.append(ChatMessage(ChatRole::assistant, QStringLiteral("Line %1").arg(i)));
        store->chat().setMessages(many);
        return panel->transcript()->verticalScrollBar();
    }

    // The widget of the transcript's row, once it is in view.
    // Gives the keyboard focus to the row's widget of that name, as Tab would, and
    // presses the key there; false when the widget is not there or takes no focus.
    bool pressWithFocusOn(MessageRow* shown, const QString& name, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        // Returns false when the row has no child of that object name, for example a data row
        // naming a button this row does not show.
        QWidget* target = shown->findChild<QWidget*>(name);
        if (!target)
            return false;
        // Focus changes take effect only in the active window, so the panel is activated and
        // waited on before the widget is focused.
        QApplication::setActiveWindow(panel.get());
        if (!QTest::qWaitForWindowActive(panel.get()))
            return false;
        target->setFocus(Qt::TabFocusReason);
        // Focus arrives through events, so it is polled; pressing the key before it arrives would
        // send it to the wrong widget.
        if (!tq::test::waitUntil([&] { return QApplication::focusWidget() == target; }))
            return false;
        QTest::keyClick(target, key, modifiers);
        return true;
    }

    // Whether the keyboard is within the transcript's row of that index (as rebuilt).
    bool focusInRow(int index)
    {
        QWidget* focused = QApplication::focusWidget();
        // The row is fetched again by index, not held from earlier, because the transcript
        // rebuilds a row's widget when its message changes and an old pointer would no longer be
        // in the view.
        MessageRow* shown = row(index);
        return shown && focused && (focused == shown || shown->isAncestorOf(focused));
    }

    // Polls until the transcript has an index widget for that row, since rows are built only when
    // in view and after the model updates. The waitUntil result is ignored, so a timeout leaves
    // `found` null and callers check the pointer themselves.
    MessageRow* row(int index)
    {
        MessageRow* found = nullptr;
        tq::test::waitUntil([&] {
            const QModelIndex at = panel->transcript()->model()->index(index, 0);
            found = qobject_cast<MessageRow*>(panel->transcript()->indexWidget(at));
            return found != nullptr;
        });
        return found;
    }

    static QString header(QWidget* row, const char* fold)
    {
        // `fold` is a fold's object name such as "appliedFold" or "stepsFold". A missing row, fold
        // or header button yields an empty string, so a comparison fails instead of crashing.
        QWidget* holder = row ? row->findChild<QWidget*>(QLatin1String(fold)) : nullptr;
        auto* button = holder ? holder->findChild<QToolButton*>(QStringLiteral("foldHeader")) : nullptr;
        return button ? button->text() : QString();
    }

private Q_SLOTS:
    void init()
    {
        // Each test starts signed in with the token "tok"; missingSignInOffersSettings removes it
        // to test the signed-out path.
        server = tq::test::signedInService(QStringLiteral("tok"));
        // Conversations saved by a test land under the temporary home, which
        // transcriptSurvivesReopening and the archive-loading test read back.
        ChatArchive::setDirectoryOverride(tq::test::temporaryHome() + QStringLiteral("/conversations"));
    }
    void cleanup()
    {
        // Panel before store: the panel still refers to the store while it is torn down.
        panel.reset();
        store.reset();
    }

    // One "add" command must become exactly one undo step: the layer count goes from 2 to 3 and
    // the undo count rises by one. The request text is stored trimmed, and the applied fold's
    // header changes text when clicked open.
    void appliedAsOneUndoStep()
    {
        makePanel(2);
        server->route("POST", completions, completion(QStringLiteral(
            R"({"say":"Added a box.","commands":[{"op":"add","kind":"rect","name":"Box","x":10,"y":20,"width":30,"height":40}]})")));
        // Counted before sending, since the adopted document may already have undo entries; only
        // the difference is checked.
        const int steps = store->undoManager().count();
        panel->composer()->setFocus();
        QTest::keyClicks(panel->composer(), QStringLiteral("  add a box "));
        // Shift+Return inserts a line break instead of sending, so the request holds "  add a box
        // \n" and is stored as "add a box" after trimming.
        QTest::keyClick(panel->composer(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClick(panel->composer(), Qt::Key_Return);
        // The composer empties as soon as the request is sent, before any reply comes back.
        QCOMPARE(panel->composer()->toPlainText(), QString());
        QVERIFY(tq::test::waitUntil([&] { return store->chat().messages().size() == 2; }));
        QCOMPARE(store->chat().messages()[0].text, QStringLiteral("add a box"));
        QCOMPARE(store->undoManager().count(), steps + 1);
        QCOMPARE(store->page()->layers.size(), 3);
        const ChatMessage reply = store->chat().messages()[1];
        QCOMPARE(reply.text, QStringLiteral("Added a box."));
        QCOMPARE(reply.applied.size(), 1);
        MessageRow* shown = row(1);
        QVERIFY(shown);
        // A closed fold's header counts its applied lines with no plural rule, so one change reads
        // "1 changes".
        QCOMPARE(header(shown, "appliedFold"), QStringLiteral("1 changes"));
        QTest::mouseClick(shown->findChild<QWidget*>(QStringLiteral("appliedFold"))->findChild<QToolButton*>(QStringLiteral("foldHeader")), Qt::LeftButton);
        // row(1) is looked up again after the click because opening the fold may rebuild the row's
        // widget.
        QVERIFY(tq::test::waitUntil([&] { return header(row(1), "appliedFold") == QStringLiteral("Changes"); }));
        // The request went to our service with the document's text.
        const QJsonArray messages = server->requestsTo(completions).value(0).json().value(QStringLiteral("messages")).toArray();
        // The last message sent to the service carries the typed request after a "REQUEST" line,
        // alongside the document's text.
        QVERIFY(messages.last().toObject().value(QStringLiteral("content")).toString().contains(QStringLiteral("REQUEST\nadd a box")));
    }

    // Commands that change nothing (their selector matches no layer) are not shown as
    // done: under the model's words and the report the row says "No changes were made".
    // A run that only selects did something.
    void aRunThatChangesNothingSaysSo_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("nothing");
        // Only "r0" exists in these runs, so a fill aimed at "moon" matches no layer and the run
        // counts as having changed nothing.
        QTest::newRow("no match") << R"({"say":"Made it red.","commands":[{"op":"setFill","name":"moon","fill":"#ff0000"}]})" << true;
        // A run whose only command is a selection still counts as having done something, so no
        // note is shown.
        QTest::newRow("select") << R"({"say":"Selected it.","commands":[{"op":"select","name":"r0"}]})" << false;
        QTest::newRow("fill") << R"({"say":"Made it red.","commands":[{"op":"setFill","name":"r0","fill":"#ff0000"}]})" << false;
    }
    void aRunThatChangesNothingSaysSo()
    {
        QFETCH(QString, reply);
        QFETCH(bool, nothing);
        // One layer, "r0", is enough for both the matching and the non-matching selector.
        makePanel(1);
        server->route("POST", completions, completion(reply));
        ask(QStringLiteral("do it"));
        QVERIFY(tq::test::waitUntil([&] { return store->chat().messages().size() == 2; }));
        const ChatMessage answer = store->chat().messages()[1];
        // The report of applied commands is filled even when nothing changed, so `applied` alone
        // cannot tell the cases apart; `nothingHappened` does.
        QVERIFY(!answer.applied.isEmpty());
        QCOMPARE(answer.nothingHappened, nothing);
        MessageRow* shown = row(1);
        QVERIFY(shown);
        // The "nothingHappened" widget is present exactly when the message's flag is set.
        QCOMPARE(shown->findChild<QWidget*>(QStringLiteral("nothingHappened")) != nullptr, nothing);
    }

    // A click on a reply leaves the keyboard where it was (the canvas keeps its tool
    // keys); text selected in a reply takes it, so Ctrl+C copies that text.
    void selectingAReplyCopiesItsText()
    {
        // A line edit beside the panel holds the focus first, to show that a plain click on a
        // reply does not take it away.
        QWidget window;
        auto* elsewhere = new QLineEdit(&window);
        store = std::make_unique<DocumentStore>();
        store->adopt(rectangles(1), {});
        auto* shown = new ChatPanel(*store, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(elsewhere);
        layout->addWidget(shown, 1);
        window.resize(320, 600);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        store->chat().setMessages({ChatMessage(ChatRole::assistant, QStringLiteral("Made the square red."))});
        WrappedText* text = nullptr;
        QVERIFY(tq::test::waitUntil([&] {
            // Rows are index widgets placed on the transcript's viewport, so the reply's text is
            // searched for there.
            text = shown->transcript()->viewport()->findChild<WrappedText*>(QStringLiteral("messageText"));
            return text && text->isVisible();
        }));
        elsewhere->setFocus();
        QWidget* surface = text->viewport();
        // Half a line height down is the middle of the reply's first line, where both the click
        // and the drag happen.
        const int middle = text->fontMetrics().height() / 2;
        // A click without a drag selects nothing, so the focus stays in the line edit.
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(4, middle));
        QVERIFY(elsewhere->hasFocus());
        // One pixel past the advance of "Made the square" puts the drag's end just after those
        // words on the first line.
        const int end = text->fontMetrics().horizontalAdvance(QStringLiteral("Made the square")) + 1;
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(0, middle));
        QTest::mouseMove(surface, QPoint(end, middle));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(end, middle));
        // A drag that selects text moves the focus to the reply, so the following Ctrl+C goes to
        // it.
        QVERIFY(text->hasFocus());
        // Clearing first makes sure the text read back comes from this copy and not from an
        // earlier test.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
        // Only the start is checked, since where the drag ends relative to the next character may
        // add or drop one.
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Made the square")));
    }

    // After a request the focus stays in the composer; Ctrl+Z there undoes the chat's
    // edit as the Edit menu's Undo does, while typing of its own is undone first.
    void undoInTheComposerUndoesTheChatsEdit()
    {
        // A main window with the app's menus supplies the Edit menu's Undo and Redo shortcuts;
        // Menus gets the store through a getter that returns the current store.
        QMainWindow window;
        store = std::make_unique<DocumentStore>();
        store->adopt(rectangles(1), {});
        auto* shown = new ChatPanel(*store, &window);
        window.setCentralWidget(shown);
        new Menus(*window.menuBar(), [this] { return store.get(); }, Menus::Hooks{});
        window.resize(320, 600);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        server->route("POST", completions, completion(QStringLiteral(
            R"({"say":"Added a box.","commands":[{"op":"add","kind":"rect","name":"Box","x":10,"y":20,"width":30,"height":40}]})")));
        shown->composer()->setFocus();
        QTest::keyClicks(shown->composer(), QStringLiteral("add a box"));
        QTest::keyClick(shown->composer(), Qt::Key_Return);
        QVERIFY(tq::test::waitUntil([&] { return store->chat().messages().size() == 2; }));
        // One rectangle plus the added box.
        QCOMPARE(store->page()->layers.size(), 2);
        QVERIFY(shown->composer()->hasFocus());
        QTest::keyClicks(shown->composer(), QStringLiteral("ab"));
        // The first Ctrl+Z goes to the composer's own typing, so the document keeps both layers.
        QTest::keyClick(shown->composer(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(store->page()->layers.size(), 2);
        // Whether Qt's text undo takes back one character or both depends on how it groups typing,
        // so only "fewer than two" is required.
        QVERIFY(shown->composer()->toPlainText().size() < 2);
        // Drains the composer's own undo history; only once it is empty does Ctrl+Z reach the
        // document.
        while (shown->composer()->document()->isUndoAvailable())
            QTest::keyClick(shown->composer(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(store->page()->layers.size(), 2);
        // With nothing left to undo in the composer, Ctrl+Z undoes the chat's edit and removes the
        // box.
        QTest::keyClick(shown->composer(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(store->page()->layers.size(), 1);
        // Ctrl+Shift+Z redoes the chat's edit, bringing the box back.
        QTest::keyClick(shown->composer(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(store->page()->layers.size(), 2);
        window.setCentralWidget(nullptr);
        delete shown;
    }

    void manyLayersAskFirst_data()
    {
        QTest::addColumn<bool>("doIt");
        QTest::newRow("Do it") << true;
        QTest::newRow("Skip") << false;
    }
    void manyLayersAskFirst()
    {
        QFETCH(bool, doIt);
        // With thirty layers, a fill aimed at every layer of a type is held for confirmation
        // instead of applied.
        makePanel(30);
        server->route("POST", completions, completion(QStringLiteral(
            R"({"say":"Making them red.","commands":[{"op":"setFill","type":"path","color":"#ff0000"}]})")));
        const int steps = store->undoManager().count();
        ask(QStringLiteral("make everything red"));
        QVERIFY(tq::test::waitUntil([&] { return store->chat().messages().size() == 2; }));
        QVERIFY(store->chat().messages()[1].awaitingConfirmation);
        // Nothing has been applied yet, so the undo count is unchanged while the row waits.
        QCOMPARE(store->undoManager().count(), steps);
        MessageRow* shown = row(1);
        QVERIFY(shown && shown->findChild<QWidget*>(QStringLiteral("confirmBox")));
        // The buttons are found by object name, "doIt" or "skip".
        QTest::mouseClick(shown->findChild<QPushButton*>(doIt ? "doIt" : "skip"), Qt::LeftButton);
        // Read right after the click: the answer, and the edit when confirmed, take effect
        // synchronously.
        const ChatMessage answered = store->chat().messages()[1];
        QVERIFY(!answered.awaitingConfirmation);
        if (doIt) {
            QCOMPARE(store->undoManager().count(), steps + 1);
            QVERIFY(!answered.applied.isEmpty());
            // A confirmed run reports its real changes, not the "Skipped" marker that a declined
            // one gets.
            QVERIFY(answered.applied != QStringList{QStringLiteral("Skipped")});
        } else {
            QCOMPARE(store->undoManager().count(), steps);
            QCOMPARE(answered.applied, QStringList{QStringLiteral("Skipped")});
        }
        // The confirmation box goes away only once the row is rebuilt, so it is polled for.
        QVERIFY(tq::test::waitUntil([&] { return row(1) && !row(1)->findChild<QWidget*>(QStringLiteral("confirmBox")); }));
    }

    // Return presses the focused button of a row that asks first, Space too, and the
    // keypad's Enter (which comes marked as a keypad key) as Return does; Return on the
    // reply's text, where no button has the focus, presses "Do it". The keyboard stays
    // in the row that answered.
    void keysPressTheFocusedButton_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<bool>("done");
        // Focus on the reply's text, where no button is focused, makes Return confirm.
        QTest::newRow("Return on the reply's text") << "messageText" << int(Qt::Key_Return) << false << true;
        QTest::newRow("Return on Do it") << "doIt" << int(Qt::Key_Return) << false << true;
        QTest::newRow("Enter on Do it") << "doIt" << int(Qt::Key_Enter) << false << true;
        // The keypad's Enter arrives with KeypadModifier set and still acts as Return.
        QTest::newRow("keypad Enter on Do it") << "doIt" << int(Qt::Key_Enter) << true << true;
        QTest::newRow("Return on Skip") << "skip" << int(Qt::Key_Return) << false << false;
        QTest::newRow("Enter on Skip") << "skip" << int(Qt::Key_Enter) << false << false;
        QTest::newRow("keypad Enter on Skip") << "skip" << int(Qt::Key_Enter) << true << false;
        // Space presses whichever button has the focus, here "Skip".
        QTest::newRow("Space on Skip") << "skip" << int(Qt::Key_Space) << false << false;
        QTest::newRow("Space on Do it") << "doIt" << int(Qt::Key_Space) << false << true;
    }
    void keysPressTheFocusedButton()
    {
        QFETCH(QString, focused);
        QFETCH(int, key);
        QFETCH(bool, keypad);
        QFETCH(bool, done);
        makePanel(30);
        server->route("POST", completions, completion(QStringLiteral(
            R"({"say":"Making them red.","commands":[{"op":"setFill","type":"path","color":"#ff0000"}]})")));
        const int steps = store->undoManager().count();
        ask(QStringLiteral("make everything red"));
        QVERIFY(tq::test::waitUntil([&] { return store->chat().messages().size() == 2; }));
        MessageRow* shown = row(1);
        QVERIFY(shown && shown->findChild<QWidget*>(QStringLiteral("confirmBox")));
        // The row is focused the way Tab would focus it, and the key is sent there with or without
        // the keypad flag.
        QVERIFY(pressWithFocusOn(shown, focused, Qt::Key(key), keypad ? Qt::KeypadModifier : Qt::NoModifier));
        const ChatMessage answered = store->chat().messages()[1];
        QVERIFY(!answered.awaitingConfirmation);
        // A confirmed run adds one undo step; a skipped one adds none and records "Skipped".
        QCOMPARE(store->undoManager().count(), done ? steps + 1 : steps);
        QCOMPARE(answered.applied == QStringList{QStringLiteral("Skipped")}, !done);
        // The text case is left out: there the key confirms from the text, so the focus after it
        // is not checked.
        if (focused != QLatin1String("messageText"))
            QVERIFY(focusInRow(1));
    }

    // The same in an offer: "No thanks" takes Return and Space when it has the focus;
    // Return elsewhere in the row takes the offer.
    void keysInAnOffer_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<bool>("taken");
        QTest::newRow("Return on the text") << "messageText" << int(Qt::Key_Return) << false << true;
        QTest::newRow("Return on the offer") << "offerButton" << int(Qt::Key_Return) << false << true;
        QTest::newRow("keypad Enter on the offer") << "offerButton" << int(Qt::Key_Enter) << true << true;
        QTest::newRow("Return on No thanks") << "declineOffer" << int(Qt::Key_Return) << false << false;
        QTest::newRow("keypad Enter on No thanks") << "declineOffer" << int(Qt::Key_Enter) << true << false;
        QTest::newRow("Space on No thanks") << "declineOffer" << int(Qt::Key_Space) << false << false;
    }
    void keysInAnOffer()
    {
        QFETCH(QString, focused);
        QFETCH(int, key);
        QFETCH(bool, keypad);
        QFETCH(bool, taken);
        makePanel(1);
        // Counts how often the offer's action runs; the lambda captures it by reference, and the
        // message lives only within this test.
        int runs = 0;
        ChatMessage offered(ChatRole::assistant, QStringLiteral("Removed it locally."));
        // The offer is built from a label, an empty second string and the action to run.
        offered.offer = Offer{QStringLiteral("Try with the model"), QString(), [&runs] { ++runs; }};
        // The message is placed straight into the chat, with no request, so it is row 0.
        store->chat().setMessages({offered});
        MessageRow* shown = row(0);
        QVERIFY(shown && shown->findChild<QWidget*>(QStringLiteral("offerBox")));
        QVERIFY(pressWithFocusOn(shown, focused, Qt::Key(key), keypad ? Qt::KeypadModifier : Qt::NoModifier));
        // Taking the offer runs its action once; declining never runs it.
        QCOMPARE(runs, taken ? 1 : 0);
        // Declining clears the message's offer, while taking it leaves the offer on the message.
        QCOMPARE(store->chat().messages()[0].offer.has_value(), taken);
        if (!taken)
            QVERIFY(focusInRow(0));
    }

    // A fold's lines fade in when it opens and out before it closes, over 0.15 s on
    // an ease-out curve.
    void foldsFadeInAndOut()
    {
        makePanel(1);
        ChatMessage done(ChatRole::assistant, QStringLiteral("Done."));
        // Two applied lines, so the closed header reads "2 changes".
        done.applied = {QStringLiteral("Filled “A”"), QStringLiteral("Filled “B”")};
        store->chat().setMessages({done});
        QVERIFY(row(0));
        QCOMPARE(header(row(0), "appliedFold"), QStringLiteral("2 changes"));
        QTest::mouseClick(row(0)->findChild<QWidget*>(QStringLiteral("appliedFold"))->findChild<QToolButton*>(QStringLiteral("foldHeader")),
                          Qt::LeftButton);
        QVERIFY(tq::test::waitUntil([&] { return header(row(0), "appliedFold") == QStringLiteral("Changes"); }));
        QWidget* lines = row(0)->findChild<QWidget*>(QStringLiteral("foldLines"));
        QVERIFY(lines);
        // The fade is an animation named "foldFade", owned by the lines widget.
        auto* fade = lines->findChild<QPropertyAnimation*>(QStringLiteral("foldFade"));
        QVERIFY(fade);
        // 150 ms with OutCubic is the 0.15 s ease-out described above.
        QCOMPARE(fade->duration(), 150);
        QCOMPARE(fade->easingCurve().type(), QEasingCurve::OutCubic);
        QCOMPARE(fade->endValue().toDouble(), 1.0);
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(lines->graphicsEffect());
        // Checked right after opening, so the opacity is still below 1, partway through the fade.
        QVERIFY(effect && effect->opacity() < 1);
        // Faded in, the lines draw plainly.
        QVERIFY(tq::test::waitUntil([&] { return lines->graphicsEffect() == nullptr; }));

        // Fetched again from a fresh row(0), since the row may have been rebuilt when the fold
        // opened.
        auto* foldHeader = row(0)->findChild<QWidget*>(QStringLiteral("appliedFold"))->findChild<QToolButton*>(QStringLiteral("foldHeader"));
        QTest::mouseClick(foldHeader, Qt::LeftButton);
        // Still open while its lines fade out; the header takes no second click meanwhile.
        QCOMPARE(header(row(0), "appliedFold"), QStringLiteral("Changes"));
        // The header is disabled for the length of the fade-out, so a second click cannot start
        // another animation.
        QVERIFY(!foldHeader->isEnabled());
        // A fresh fold animation runs toward 0 for the close.
        auto* out = lines->findChild<QPropertyAnimation*>(QStringLiteral("foldFade"));
        QVERIFY(out);
        QCOMPARE(out->endValue().toDouble(), 0.0);
        QVERIFY(tq::test::waitUntil([&] { return header(row(0), "appliedFold") == QStringLiteral("2 changes"); }));
        // Once closed, the lines widget is removed from the row, not just hidden.
        QVERIFY(!row(0)->findChild<QWidget*>(QStringLiteral("foldLines")));
    }

    // A reply of megabytes shows its start at once; the whole is a click away.
    void aHugeReplyShowsItsStart_data()
    {
        // Roles are stored as int because the data table column holds plain values; they are cast
        // back to ChatRole in the test.
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("lines");
        QTest::newRow("reply, one long paragraph") << int(ChatRole::assistant) << false;
        QTest::newRow("reply, many lines") << int(ChatRole::assistant) << true;
        QTest::newRow("error") << int(ChatRole::error) << false;
        // A user's own request is cut the same way as a reply or an error.
        QTest::newRow("request") << int(ChatRole::user) << true;
    }
    void aHugeReplyShowsItsStart()
    {
        QFETCH(int, role);
        QFETCH(bool, lines);
        makePanel(1);
        QString huge;
        huge.reserve(3'000'000);
        // Appends "word0", "word1", and so on with a space or line break until 3,000,000
        // characters are reached, so the text ends slightly past that length.
        for (int i = 0; huge.size() < 3'000'000; ++i)
            huge += QStringLiteral("word%1").arg(i) + (lines ? QLatin1Char('\n') : QLatin1Char(' '));
        // A short request comes first, so the huge message is row 1, below another row.
        store->chat().setMessages({ChatMessage(ChatRole::user, QStringLiteral("hi")), ChatMessage(ChatRole(role), huge)});
        MessageRow* shown = row(1);
        QVERIFY(shown);
        // However long the message, the row stays under 4000 pixels tall because only its start is
        // laid out.
        QVERIFY(shown->height() < 4000);
        // The row is in view and drawn: its start is on screen.
        const QRect place = panel->transcript()->visualRect(panel->transcript()->model()->index(1, 0));
        QVERIFY(place.intersects(panel->transcript()->viewport()->rect()));
        // The row's place in the list is the row's own height: no blank gap below it.
        QCOMPARE(place.height(), shown->height());
        // The layout's height for the row's width fits in the row, so nothing laid out is cut off
        // at the bottom.
        QVERIFY(shown->layout()->totalHeightForWidth(shown->width()) <= shown->height());
        auto* note = shown->findChild<QLabel*>(QStringLiteral("longTextNote"));
        QVERIFY(note);
        // The note shows the full length formatted for the current locale, so it is compared with
        // QLocale's own formatting of huge.size(), not a fixed string.
        QVERIFY2(note->text().startsWith(QStringLiteral("Showing ")) && note->text().contains(QLocale().toString(huge.size())),
                 qPrintable(note->text()));
        // The part shown is capped both by characters and by line breaks, and it is always a
        // prefix of the text.
        QVERIFY(MessageRow::shownPart(huge).size() <= MessageRow::shownCharacters);
        QVERIFY(MessageRow::shownPart(huge).count(QLatin1Char('\n')) < MessageRow::shownLines);
        QVERIFY(huge.startsWith(MessageRow::shownPart(huge)));

        // The copy button puts the whole text on the clipboard, not just the part shown.
        QTest::mouseClick(shown->findChild<QToolButton*>(QStringLiteral("copyWholeText")), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), huge);
        QTest::mouseClick(shown->findChild<QToolButton*>(QStringLiteral("showWholeText")), Qt::LeftButton);
        QWidget* whole = nullptr;
        QVERIFY(tq::test::waitUntil([&] {
            // The whole text opens in its own top-level window, found by its object name among the
            // visible top-level widgets.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String("wholeTextWindow") && top->isVisible())
                    whole = top;
            return whole != nullptr;
        }));
        QCOMPARE(whole->findChild<QPlainTextEdit*>(QStringLiteral("wholeText"))->toPlainText(), huge);
        // Closed here so the window does not outlast the test.
        whole->close();
    }

    void shownPartKeepsShortTextsWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("shown");
        QTest::newRow("short") << "Done." << 5;
        // Exactly 4000 characters is kept whole; 4001 is cut to 4000, so 4000 is the character
        // limit.
        QTest::newRow("exactly the limit") << QString(4000, QLatin1Char('a')) << 4000;
        QTest::newRow("one over") << QString(4001, QLatin1Char('a')) << 4000;
        // 99 line breaks plus "end" is 100 lines, 102 characters, and is kept whole.
        QTest::newRow("100 lines") << QString(99, QLatin1Char('\n')) + QStringLiteral("end") << 102;
        // 100 line breaks plus "end" is 101 lines, so the text is cut; what is kept is the first
        // 99 characters, all line breaks, keeping the count of breaks under the line limit.
        QTest::newRow("101 lines") << QString(100, QLatin1Char('\n')) + QStringLiteral("end") << 99;
        // 3999 letters plus one character stored as two UTF-16 code units makes 4001 units;
        // cutting at 4000 would split the pair, so the cut falls back to 3999.
        QTest::newRow("a pair across the cut") << QString(3999, QLatin1Char('a')) + QString::fromUtf8("\U0001F600") << 3999;
    }
    void shownPartKeepsShortTextsWhole()
    {
        QFETCH(QString, text);
        QFETCH(int, shown);
        QCOMPARE(MessageRow::shownPart(text).size(), shown);
        QVERIFY(text.startsWith(MessageRow::shownPart(text)));
    }

    void selectedPictureTravelsWithTheRequest()
    {
        // A 40 by 20 solid PNG, keyed by PictureKey::of; the same key ties the image layer to its
        // bytes in adopt.
        const QByteArray png = tq::test::solidPng(40, 20, Qt::red);
        const QString key = PictureKey::of(png);
        Layer picture(LayerKind::makeImage(key), QStringLiteral("photo"));
        picture.name = QStringLiteral("Photo");
        picture.frame = QRectF(0, 0, 40, 20);
        Document document;
        document.pages.append(Page(QStringLiteral("Page 1")));
        document.pages[0].layers.append(picture);
        store = std::make_unique<DocumentStore>();
        store->adopt(document, {{key, png}});
        // The picture is selected by its layer id "photo", while the request names it by its
        // display name "Photo".
        store->setSelection({QStringLiteral("photo")});
        panel = std::make_unique<ChatPanel>(*store);
        panel->show();
        server->route("POST", completions, completion(QStringLiteral(R"({"say":"A red picture.","commands":[]})")));
        ask(QStringLiteral("what is this?"));
        QVERIFY(tq::test::waitUntil([&] { return store->chat().messages().size() == 2; }));
        const QJsonObject user = server->requestsTo(completions).value(0).json().value(QStringLiteral("messages")).toArray().last().toObject();
        // With a picture selected, the user message's content becomes an array of two parts
        // instead of a plain string: the text, then the image.
        const QJsonArray parts = user.value(QStringLiteral("content")).toArray();
        QCOMPARE(parts.size(), 2);
        // The text part names the selected layer within curly quotes.
        QVERIFY(parts[0].toObject().value(QStringLiteral("text")).toString().contains(QStringLiteral("\u201CPhoto\u201D")));
        const QString address = parts[1].toObject().value(QStringLiteral("image_url")).toObject().value(QStringLiteral("url")).toString();
        QVERIFY(address.startsWith(QStringLiteral("data:image/png;base64,")));
        QImage sent;
        // mid(22) skips the 22 characters of "data:image/png;base64," before decoding the base64
        // payload.
        QVERIFY(sent.loadFromData(QByteArray::fromBase64(address.mid(22).toLatin1()), "PNG"));
        QCOMPARE(sent.size(), QSize(40, 20));
    }

    void outOfCreditsOffersCredits()
    {
        makePanel(1);
        // A 402 status with an error message stands for running out of credits.
        server->route("POST", completions, FakeHttpServer::Response::json({{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), QStringLiteral("No credits left.")}}}}, 402));
        ask(QStringLiteral("anything"));
        QVERIFY(tq::test::waitUntil([&] { return store->chat().messages().size() == 2; }));
        MessageRow* shown = row(1);
        QVERIFY(shown);
        // The service's own error message is shown as the error row's text.
        QCOMPARE(shown->findChild<WrappedText*>(QStringLiteral("errorLineText"))->text(), QStringLiteral("No credits left."));
        auto* buy = shown->findChild<QPushButton*>(QStringLiteral("offerButton"));
        QVERIFY(buy);
        QCOMPARE(buy->text(), QStringLiteral("Buy credits"));
        // Declining removes the offer from the message.
        QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("declineOffer")), Qt::LeftButton);
        QVERIFY(!store->chat().messages()[1].offer);
    }

    // A chat that cannot reach the model for want of a sign-in or a key says so with the
    // way to mend it: the error carries "Open Settings…", which opens Settings.
    void missingSignInOffersSettings_data()
    {
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("no token") << true;
        QTest::newRow("token refused") << false;
    }
    void missingSignInOffersSettings()
    {
        QFETCH(bool, signedOut);
        makePanel(1);
        // Clearing the stored token makes the request fail before anything is sent.
        if (signedOut)
            Credentials::set(Credentials::Slot::tavelquillToken, std::nullopt);
        else
            server->route("POST", completions, FakeHttpServer::Response::json({}, 401));
        int opened = 0;
        // The Settings opener is a static hook; it is reset at the end so no later test calls this
        // lambda, which refers to a local of this test.
        ChatOffers::setSettingsOpener([&] { ++opened; });
        ask(QStringLiteral("make it red"));
        QVERIFY(tq::test::waitUntil([&] { return store->chat().messages().size() == 2; }));
        const ChatMessage failed = store->chat().messages()[1];
        QCOMPARE(failed.role, ChatRole::error);
        // Both cases, no token and a refused token, lead to the same error text.
        QCOMPARE(failed.text, QStringLiteral("Sign in to Tavelquill in Settings, or switch to another option."));
        QVERIFY(failed.offer);
        MessageRow* shown = row(1);
        QVERIFY(shown);
        auto* open = shown->findChild<QPushButton*>(QStringLiteral("offerButton"));
        QVERIFY(open);
        QCOMPARE(open->text(), QStringLiteral("Open Settings…"));
        QTest::mouseClick(open, Qt::LeftButton);
        QCOMPARE(opened, 1);
        ChatOffers::setSettingsOpener({});
    }

    // Other failures (the service down, an unreadable reply) have nothing for Settings
    // to mend and carry no offer.
    void otherFailuresOfferNothing()
    {
        makePanel(1);
        // A 500 response with a plain-text body, which is neither a sign-in problem nor readable
        // JSON.
        server->route("POST", completions, FakeHttpServer::Response::text("oops", 500));
        ask(QStringLiteral("make it red"));
        QVERIFY(tq::test::waitUntil([&] { return store->chat().messages().size() == 2; }));
        QCOMPARE(store->chat().messages()[1].role, ChatRole::error);
        QVERIFY(!store->chat().messages()[1].offer);
    }

    void composerRules()
    {
        makePanel(1);
        // A hanging response never answers, so the chat stays busy for the rest of the test.
        FakeHttpServer::Response slow;
        slow.hang = true;
        server->route("POST", completions, slow);
        // Whitespace only counts as empty: the send button is disabled and Return sends nothing.
        panel->composer()->insertPlainText(QStringLiteral("  \t "));
        QVERIFY(!panel->sendButton()->isEnabled());
        QTest::keyClick(panel->composer(), Qt::Key_Return);
        QVERIFY(store->chat().messages().isEmpty());
        // Cleared before typing, since the whitespace would otherwise be prepended to the request.
        panel->composer()->clear();
        ask(QStringLiteral("first"));
        QVERIFY(store->chat().busy());
        // While busy, new text can be typed but not sent: Return leaves it in the composer and
        // adds no message.
        QTest::keyClicks(panel->composer(), QStringLiteral("second"));
        QVERIFY(!panel->sendButton()->isEnabled());
        QTest::keyClick(panel->composer(), Qt::Key_Return);
        QCOMPARE(panel->composer()->toPlainText(), QStringLiteral("second"));
        // Only the first request is in the transcript; its reply never comes.
        QCOMPARE(store->chat().messages().size(), 1);
    }

    // While the model is asked, a spinner beside the send button says so (the transcript
    // shows nothing until the reply); it goes when the reply, or a failure, arrives.
    void aSpinnerShowsWhileTheModelIsAsked()
    {
        makePanel(1);
        // Holding makes the server keep requests until released, so the busy state can be observed
        // before the reply.
        server->setHolding(true);
        server->route("POST", completions, FakeHttpServer::Response::json({{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), QStringLiteral("Down.")}}}}, 500));
        auto* busy = panel->findChild<QWidget*>(QStringLiteral("chatBusy"));
        QVERIFY(busy);
        QVERIFY(!busy->isVisible());
        ask(QStringLiteral("first"));
        // The spinner shows as soon as the request is sent, and the send button is disabled
        // alongside it.
        QVERIFY(busy->isVisible());
        QVERIFY(!panel->sendButton()->isEnabled());
        QVERIFY(tq::test::waitUntil([&] { return server->heldCount() == 1; }));
        // Releases the first held request, which then gets the routed 500 reply.
        QVERIFY(server->release(0));
        QVERIFY(tq::test::waitUntil([&] { return store->chat().messages().size() == 2; }));
        // The error row shows the message taken from the reply's "error" object.
        QCOMPARE(store->chat().messages()[1].text, QStringLiteral("Down."));
        QVERIFY(!busy->isVisible());
    }

    void composerGrowsToFiveLines()
    {
        makePanel(0);
        // The composer's height with one line is the baseline for the growth.
        const int one = panel->composer()->height();
        QTest::keyClicks(panel->composer(), QStringLiteral("a"));
        // "a" followed by five Shift+Return and "b" gives six lines.
        for (int line = 0; line < 5; ++line) {
            QTest::keyClick(panel->composer(), Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClicks(panel->composer(), QStringLiteral("b"));
        }
        const int lineHeight = panel->composer()->fontMetrics().lineSpacing();
        // Six lines would add five line heights, but growth stops at five lines, so the height
        // rises by exactly four.
        QCOMPARE(panel->composer()->height() - one, 4 * lineHeight);
    }

    void openerFollowsTheFirstLayer()
    {
        makePanel(0);
        // With seed 8, the empty page's opener reads the sentence checked below; fixing the seed
        // keeps the text checkable.
        panel->setOpenerSeed(8);
        auto* opener = panel->findChild<QLabel*>(QStringLiteral("chatOpener"));
        QCOMPARE(opener->text(), QStringLiteral("Describe it, or just start drawing."));
        QVERIFY(opener->isVisible());
        // Adding the first layer changes the opener's text without any new chat message.
        store->addLayer(storefixtures::rect(QStringLiteral("first")), QStringLiteral("Rectangle"));
        QCOMPARE(opener->text(), QStringLiteral("Point me at something."));
    }

    void stopRunsOnce()
    {
        makePanel(1);
        int stops = 0;
        // An activity with a stop handler; stops counts how often the handler runs.
        const QUuid activity = store->chat().beginActivity(QStringLiteral("Vectorize"), [&] { ++stops; });
        store->chat().note(activity, QStringLiteral("Looking at the picture"));
        MessageRow* shown = row(0);
        QVERIFY(shown);
        // While the activity runs, its notes fold reads "Working notes", and the row has a spinner
        // and a stop button.
        QCOMPARE(header(shown, "stepsFold"), QStringLiteral("Working notes"));
        QVERIFY(shown->findChild<QWidget*>(QStringLiteral("runningSpinner")));
        auto* stop = shown->findChild<QToolButton*>(QStringLiteral("stop"));
        QVERIFY(stop);
        QTest::mouseClick(stop, Qt::LeftButton);
        // The second click finds no handler left, so the handler runs only once.
        QTest::mouseClick(stop, Qt::LeftButton);
        QCOMPARE(stops, 1);
        // Stopping clears the chat's stop handler.
        QVERIFY(!store->chat().stopHandler());
        // Once ended, the row loses the stop button and the header counts its notes, with no
        // plural rule: "1 working notes".
        store->chat().endActivity(activity, QStringLiteral("Stopped."), {}, QStringLiteral("changes"), false);
        QVERIFY(tq::test::waitUntil([&] { return row(0) && header(row(0), "stepsFold") == QStringLiteral("1 working notes"); }));
        QVERIFY(!row(0)->findChild<QToolButton*>(QStringLiteral("stop")));
        // After the activity ends, the row shows the avatar in place of the running spinner.
        QVERIFY(row(0)->findChild<Avatar*>());
    }

    void avatarFallsBackToSparkles_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        // With no theme stored the avatar shows "gradient"; a known name is used as is; an unknown
        // name falls back to "sparkles".
        QTest::newRow("unset") << QVariant() << "gradient";
        QTest::newRow("white") << QVariant(QStringLiteral("white")) << "white";
        QTest::newRow("unknown") << QVariant(QStringLiteral("chrome")) << "sparkles";
    }
    void avatarFallsBackToSparkles()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        // The invalid QVariant of the "unset" row is not written, so that row reads the default as
        // it stands.
        if (stored.isValid())
            Defaults::standard().set(QStringLiteral("appIconTheme"), stored);
        Avatar avatar;
        QCOMPARE(avatar.shown(), shown);
    }

    void transcriptSurvivesReopening()
    {
        const QString path = tq::test::temporaryHome() + QStringLiteral("/kept.lq");
        {
            makePanel(1);
            server->route("POST", completions, completion(QStringLiteral(R"({"say":"Nothing to do here.","commands":[]})")));
            // The document's URL is set before the request so keep() saves the conversation for
            // that path.
            store->setUrl(QUrl::fromLocalFile(path));
            ask(QStringLiteral("hello"));
            QVERIFY(tq::test::waitUntil([&] { return store->chat().messages().size() == 2; }));
            store->chat().keep();
            // cleanup drops the first panel and store, so the second store has to read the
            // conversation from the archive.
            cleanup();
        }
        store = std::make_unique<DocumentStore>();
        store->adopt(rectangles(1), {});
        // A new store given the same URL loads the saved conversation.
        store->setUrl(QUrl::fromLocalFile(path));
        panel = std::make_unique<ChatPanel>(*store);
        panel->show();
        QCOMPARE(store->chat().messages().size(), 2);
        QCOMPARE(store->chat().messages()[1].text, QStringLiteral("Nothing to do here."));
        // The reply had no commands, and its nothingHappened flag survives the save and load.
        QVERIFY(store->chat().messages()[1].nothingHappened);
        QVERIFY(row(1) && row(1)->findChild<QWidget*>(QStringLiteral("nothingHappened")));
    }

    // A conversation opened with its document shows its start; a message added later
    // brings the end into view.
    void transcriptOpenedWithItsDocumentStartsAtTheTop_data()
    {
        QTest::addColumn<bool>("panelFirst");
        QTest::newRow("panel made after the document opened") << false;
        QTest::newRow("panel there when the document opens") << true;
    }
    void transcriptOpenedWithItsDocumentStartsAtTheTop()
    {
        QFETCH(bool, panelFirst);
        const QUrl url = QUrl::fromLocalFile(tq::test::temporaryHome() + QStringLiteral("/long talk.lq"));
        QList<ChatMessage> many;
        for (int i = 0; i < 40; ++i)
            many.append(ChatMessage(i % 2 ? ChatRole::assistant : ChatRole::user, QStringLiteral("Line %1").arg(i)));
        // Saved under the URL before any store exists, so the conversation is loaded, not typed.
        ChatArchive::save(many, url);
        store = std::make_unique<DocumentStore>();
        store->adopt(rectangles(1), {});
        // One row sets the URL before the panel exists and the other after it is shown, so both
        // ways of opening are covered.
        if (!panelFirst)
            store->setUrl(url);
        panel = std::make_unique<ChatPanel>(*store);
        panel->resize(320, 600);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        if (panelFirst)
            store->setUrl(url);
        QCOMPARE(store->chat().messages().size(), 40);
        QScrollBar* bar = panel->transcript()->verticalScrollBar();
        // Waits until the transcript can scroll and its first row exists.
        QVERIFY(tq::test::waitUntil([&] { return bar->maximum() > 0 && row(0) != nullptr; }));
        // Rows settle their heights during the next event pass; scrolling is checked only after
        // that.
        QCoreApplication::processEvents(); // the rows settle
        QCOMPARE(bar->value(), 0);
        // The first row's top is not above the viewport, so the conversation shows its start.
        QVERIFY(panel->transcript()->visualRect(panel->transcript()->model()->index(0, 0)).top() >= 0);

        // An added error message scrolls to the end, unlike the loaded messages.
        store->chat().problem(QStringLiteral("Something new"));
        QVERIFY(tq::test::waitUntil([&] { return bar->value() > 0 && bar->value() == bar->maximum(); }));
    }

    void newMessagesAndNotesScrollToTheEnd()
    {
        QScrollBar* bar = panelWithLongTranscript();
        // Setting the messages scrolls to the end.
        QVERIFY(tq::test::waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
        // Scrolling back to the top before each change shows that the change itself scrolled to
        // the end.
        bar->setValue(0);
        const QUuid activity = store->chat().beginActivity(QStringLiteral("Vectorize"));
        QVERIFY(tq::test::waitUntil([&] { return bar->value() > 0 && bar->value() == bar->maximum(); }));
        bar->setValue(0);
        store->chat().note(activity, QStringLiteral("Tracing"));
        QVERIFY(tq::test::waitUntil([&] { return bar->value() > 0 && bar->value() == bar->maximum(); }));
        // A change that adds neither a message nor a note leaves the view where it is.
        QCoreApplication::processEvents(); // the scroll's second pass, after the rows settle
        bar->setValue(0);
        // A progress update changes an existing note without adding a message or a note, so it
        // does not scroll.
        store->chat().noteProgress(activity, QStringLiteral("Tracing 50%"), QStringLiteral("Tracing"));
        // 50 ms gives any scroll that would happen time to run before the position is checked.
        QTest::qWait(50);
        QCOMPARE(bar->value(), 0);
    }

    // An activity's row grows when it ends with a result of several lines; a view at
    // the end stays at the end, so the last lines are not left below the edge.
    void aGrowingLastRowKeepsTheEndInView()
    {
        QScrollBar* bar = panelWithLongTranscript();
        const QUuid activity = store->chat().beginActivity(QStringLiteral("Extend"));
        QVERIFY(tq::test::waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
        QCoreApplication::processEvents(); // the scroll's second pass, after the rows settle
        // The end's maximum before the activity's row grows.
        const int before = bar->maximum();
        // The ending text runs over several lines at this width, so the last row grows.
        store->chat().endActivity(activity,
                                  QStringLiteral("That box is already inside the picture — drag one that hangs off an "
                                                 "edge. That box is already inside the picture — drag one that hangs off "
                                                 "an edge."),
                                  {}, QStringLiteral("changes"), false);
        // First the row grows, which raises the maximum; then the view follows to the new end.
        QVERIFY(tq::test::waitUntil([&] { return bar->maximum() > before; }));
        QVERIFY(tq::test::waitUntil([&] { return bar->value() == bar->maximum(); }));
    }

    // A word longer than the panel is wide (a hash, a file name of underscores) breaks
    // inside the word: the whole text stays within the row, nothing is cut off, and
    // what follows the text sits right below it.
    void longWordsWrapInsideTheRow_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("textName");
        // Each role's text lives in a widget of its own name; for a request it is the bubble.
        QTest::newRow("assistant") << int(ChatRole::assistant) << "messageText";
        QTest::newRow("user") << int(ChatRole::user) << "userBubble";
        QTest::newRow("error") << int(ChatRole::error) << "errorLineText";
    }
    void longWordsWrapInsideTheRow()
    {
        QFETCH(int, role);
        QFETCH(QString, textName);
        makePanel(0);
        // 160 'x' characters is wider than the 320-pixel panel, so the word has to break inside
        // itself.
        const QString word = QString(160, QLatin1Char('x'));
        ChatMessage message(ChatRole(role), QStringLiteral("Saved it as %1 as you asked. ").arg(word).repeated(6));
        // Set so an assistant row also shows the "nothingHappened" widget below its text, whose
        // gap is measured.
        message.nothingHappened = true;
        store->chat().setMessages({message});
        MessageRow* shown = row(0);
        QVERIFY(shown);
        // Lets the row's layout finish before sizes are read.
        QCoreApplication::processEvents();
        auto* text = shown->findChild<QWidget*>(textName);
        QVERIFY(text);
        // The text's rectangle in the row's coordinates, compared with the row's own width.
        const QRect inRow(text->mapTo(shown, QPoint()), text->size());
        QVERIFY2(inRow.right() < shown->width(), qPrintable(QStringLiteral("%1 > %2").arg(inRow.right()).arg(shown->width())));
        QVERIFY(shown->width() <= panel->transcript()->viewport()->width());
        QVERIFY2(text->height() >= text->heightForWidth(text->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(text->height()).arg(text->heightForWidth(text->width()))));
        // Shown whole, the text covers at least its length in lines of the widget's width.
        const int lines = text->fontMetrics().horizontalAdvance(message.text) / text->width();
        QVERIFY2(text->height() >= lines * text->fontMetrics().lineSpacing(),
                 qPrintable(QStringLiteral("%1 < %2 lines").arg(text->height()).arg(lines)));
        if (ChatRole(role) == ChatRole::assistant) {
            auto* after = shown->findChild<QWidget*>(QStringLiteral("nothingHappened"));
            QVERIFY(after);
            // The widget after the text starts 0 to 12 pixels below it, so there is neither an
            // overlap nor a wide gap.
            const int gap = after->mapTo(shown, QPoint()).y() - inRow.bottom();
            QVERIFY2(gap >= 0 && gap <= 12, qPrintable(QString::number(gap)));
        }
    }

    // A short request's bubble is as wide as its words and keeps them on one line.
    void shortBubblesKeepToOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << "ok";
        QTest::newRow("sentence") << "make the selected shape red";
        QTest::newRow("mixed") << "Wi-Fi icon, 12px, #ff00aa — bold & italic?";
    }
    void shortBubblesKeepToOneLine()
    {
        QFETCH(QString, text);
        makePanel(0);
        // At 640 pixels every sample text fits on one line inside the bubble's limit.
        panel->resize(640, 600);
        store->chat().setMessages({ChatMessage(ChatRole::user, text)});
        MessageRow* shown = row(0);
        QVERIFY(shown);
        QCoreApplication::processEvents();
        auto* words = shown->findChild<WrappedText*>(QStringLiteral("userText"));
        QVERIFY(words);
        QCOMPARE(words->text(), text);
        // Less than two line spacings tall means the words stayed on one line.
        QVERIFY2(words->height() < 2 * words->fontMetrics().lineSpacing(), qPrintable(QString::number(words->height())));
        // The bubble is narrower than 85% of the row, as wide as its words and not as the row.
        QVERIFY(shown->findChild<QWidget*>(QStringLiteral("userBubble"))->width() < shown->width() * 85 / 100);
    }

    void longTranscriptMakesWidgetsOnlyInView()
    {
        makePanel(0);
        QList<ChatMessage> many;
        for (int i = 0; i < 500; ++i)
            many.append(ChatMessage(i % 2 ? ChatRole::assistant : ChatRole::user, QStringLiteral("Message %1").arg(i)));
        store->chat().setMessages(many);
        // Row 499 is the last; its widget appears because the new messages scroll to the end.
        QVERIFY(row(499));
        // Only direct children of the viewport are counted, since each row is placed there as its
        // own widget.
        const int made = int(panel->transcript()->viewport()->findChildren<MessageRow*>(Qt::FindDirectChildrenOnly).size());
        // Fewer than 60 of the 500 rows have widgets, so widgets are made only for rows in or near
        // view.
        QVERIFY2(made > 0 && made < 60, qPrintable(QString::number(made)));
    }
};

// Expands to the test's main function; the moc file below supplies the Qt meta-object code for
// this class.
TQ_TEST_MAIN(TestChatPanel)
#include "tst_chatpanel.moc"
