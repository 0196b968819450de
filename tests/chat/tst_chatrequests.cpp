/*
 * Exercises how a chat session sends a request to a model, applies the reply's commands or holds
 * them for confirmation, and records history and errors. FakeDocument returns fixed answers and
 * counts runs. FakeModel queues each request with its context and callback, so a test delivers
 * answers by hand, oldest first. Conversation bundles a session, a document and a shared model;
 * its ask() sends a request and answers it in the same call. The closing tests destroy the session
 * before answering, to check that a reply still reaches the saved transcript but never reaches the
 * document.
 */
#include "chat/ChatRequest.h"
#include "tests/support/TestSupport.h"

#include "chat/ChatArchive.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QSignalSpy>

namespace {

// A document that counts what the chat asks of it.
class FakeDocument : public ChatDocument {
public:
    // countAffected returns this value. The default of 1 lets commands run at once, and
    // waitingReply raises it so the session holds the commands for confirmation.
    int affected = 1;
    // The report has two lines and a trailing blank line. The tests expect `applied` to list
    // exactly the two "Filled" lines, so empty lines must not become entries.
    QString report = QStringLiteral("Filled “A”\n\nFilled “B”\n");
    // Counts calls to run(), so a test can tell whether commands reached the document.
    int runs = 0;
    // Empty by default; chatPicture() hands it out unchanged, so only a test that sets it sends a
    // picture.
    std::optional<Picture> picture;

    QString describeDocument() override { return QStringLiteral("Page 1 of 1: 2 layers"); }
    std::optional<Picture> chatPicture() override { return picture; }
    int countAffected(const QList<DocumentCommand>&) override { return affected; }
    QString describeAffected(const QList<DocumentCommand>& commands) override
    {
        return QStringLiteral("Change %1 layers with %2 commands?").arg(affected).arg(commands.size());
    }
    QString run(const QList<DocumentCommand>&) override
    {
        ++runs;
        return report;
    }
};

// A model whose answers the test gives by hand.
class FakeModel : public ChatModel {
public:
    QList<Request> requests;
    // Each callback is paired with a QPointer to its context, so answer() can tell whether that
    // object was destroyed after converse().
    QList<std::pair<QPointer<QObject>, Done>> waiting;

    void converse(Request request, QObject* context, Done done) override
    {
        requests.append(std::move(request));
        waiting.append({QPointer<QObject>(context), std::move(done)});
    }

    void answer(Result<Reply, Failure> result)
    {
        // Answers go to the oldest waiting request first. A request must be waiting, because
        // takeFirst() on an empty list is not allowed.
        auto [context, done] = waiting.takeFirst();
        // If the context has been destroyed, the callback is dropped without being called and is
        // released when this pair goes out of scope.
        if (context)
            done(std::move(result));
    }
};

// Builds a reply with the given text, `commands` default-constructed commands, and `raw` text. The
// history tests show that `raw`, not `say`, is recorded as the assistant's history content.
ChatModel::Reply reply(const QString& say, int commands, const QString& raw = QStringLiteral("{}"))
{
    ChatModel::Reply made;
    made.turn.say = say;
    for (int i = 0; i < commands; ++i)
        made.turn.commands.append(DocumentCommand());
    made.raw = raw;
    return made;
}

// A window's conversation with its document and model.
struct Conversation {
    ChatSession chat;
    FakeDocument document;
    std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();

    // The session is no longer busy by the time ask() returns, unless the reply is waiting for the
    // user.
    void ask(const QString& request, Result<ChatModel::Reply, ChatModel::Failure> answer)
    {
        chat.send(request, document, model);
        model->answer(std::move(answer));
    }
    // A reply whose commands touch so many layers that it waits for the user.
    ChatMessage waitingReply(int commands)
    {
        // Makes countAffected report 100 layers, which the tests expect to make the session hold
        // the commands. The returned copy is the message that is waiting.
        document.affected = 100;
        ask(QStringLiteral("delete everything"), reply(QStringLiteral("Deleting."), commands));
        return chat.messages().last();
    }
};

} // namespace

class TestChatRequests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sendAppendsTheRequestAndAsks()
    {
        ChatSession chat;
        FakeDocument document;
        document.picture = ChatDocument::Picture{QImage(4, 4, QImage::Format_ARGB32), Layer(), QStringLiteral("Photo"),
                                                 QStringLiteral("#ff0000")};
        auto model = std::make_shared<FakeModel>();
        // The spy must exist before send() so that it catches the single busyChanged from starting
        // the request.
        QSignalSpy busy(&chat, &ChatSession::busyChanged);
        chat.send(QStringLiteral("make it blue"), document, model);
        QCOMPARE(chat.messages().size(), 1);
        QCOMPARE(chat.messages().first().role, ChatRole::user);
        QCOMPARE(chat.messages().first().text, QStringLiteral("make it blue"));
        QVERIFY(chat.busy());
        QCOMPARE(busy.count(), 1);
        QCOMPARE(model->requests.size(), 1);
        const ChatModel::Request& request = model->requests.first();
        QCOMPARE(request.request, QStringLiteral("make it blue"));
        QCOMPARE(request.document, QStringLiteral("Page 1 of 1: 2 layers"));
        QVERIFY(request.history.isEmpty());
        QVERIFY(request.picture);
        QCOMPARE(request.picture->name, QStringLiteral("Photo"));
        QCOMPARE(request.picture->wandHex, std::optional<QString>(QStringLiteral("#ff0000")));
    }

    // A send while a request is out adds no message and reaches no model; once the answer arrives,
    // the next send goes through.
    void aSecondRequestWhileOneRunsIsRefused()
    {
        Conversation c;
        c.chat.send(QStringLiteral("first"), c.document, c.model);
        c.chat.send(QStringLiteral("second"), c.document, c.model);
        QCOMPARE(c.chat.messages().size(), 1);
        QCOMPARE(c.model->requests.size(), 1);
        c.model->answer(reply(QStringLiteral("Done."), 1));
        QVERIFY(!c.chat.busy());
        c.chat.send(QStringLiteral("third"), c.document, c.model);
        QCOMPARE(c.model->requests.size(), 2);
        QCOMPARE(c.chat.messages().last().text, QStringLiteral("third"));
    }

    void commandsThatNeedNoConfirmationAreApplied()
    {
        Conversation c;
        ChatModel::Reply answer = reply(QStringLiteral("Filled both."), 2);
        answer.turn.problems = {QStringLiteral("No star found.")};
        // The problems on the reply should pass through unchanged to the assistant message.
        c.ask(QStringLiteral("fill them"), answer);
        QCOMPARE(c.document.runs, 1);
        const ChatMessage& message = c.chat.messages().last();
        QCOMPARE(message.role, ChatRole::assistant);
        QCOMPARE(message.text, QStringLiteral("Filled both."));
        QCOMPARE(message.applied, (QStringList{QStringLiteral("Filled “A”"), QStringLiteral("Filled “B”")}));
        QCOMPARE(message.problems, QStringList{QStringLiteral("No star found.")});
        QVERIFY(!message.awaitingConfirmation);
        QVERIFY(message.pending.isEmpty());
        QVERIFY(!message.nothingHappened);
        QVERIFY(!c.chat.busy());
    }

    void commandsThatNeedConfirmationWaitForDoIt()
    {
        Conversation c;
        // Three commands over 100 affected layers make the prompt read "Change 100 layers with 3
        // commands?" and leave run() uncalled.
        const ChatMessage waiting = c.waitingReply(3);
        QCOMPARE(c.document.runs, 0);
        QVERIFY(waiting.awaitingConfirmation);
        QCOMPARE(waiting.pending.size(), 3);
        QCOMPARE(waiting.confirmPrompt, QStringLiteral("Change 100 layers with 3 commands?"));
        QVERIFY(waiting.applied.isEmpty());

        // Confirming runs the held commands once. The resulting message keeps the same id and
        // prompt, and its two applied entries come from the report's two lines.
        c.chat.confirm(waiting, c.document);
        QCOMPARE(c.document.runs, 1);
        const ChatMessage& done = c.chat.messages().last();
        QCOMPARE(done.id, waiting.id);
        QVERIFY(!done.awaitingConfirmation);
        QVERIFY(done.pending.isEmpty());
        QCOMPARE(done.applied.size(), 2);
        QCOMPARE(done.confirmPrompt, waiting.confirmPrompt);
    }

    // Handing confirm() a message that already has no pending commands and is not awaiting
    // confirmation stores it as given, without touching the document; this is how a skip is shown.
    void skipStoresTheMessageAsGiven()
    {
        Conversation c;
        ChatMessage skipped = c.waitingReply(1);
        // Clearing `pending` and `awaitingConfirmation` is what separates a skip from a
        // confirmation.
        skipped.pending.clear();
        skipped.awaitingConfirmation = false;
        skipped.applied = {QStringLiteral("Skipped")};
        c.chat.confirm(skipped, c.document);
        QCOMPARE(c.document.runs, 0);
        QCOMPARE(c.chat.messages().last().applied, QStringList{QStringLiteral("Skipped")});
        QVERIFY(!c.chat.messages().last().awaitingConfirmation);
    }

    // Once the list is cleared, the stale message has nothing to update. The test expects no run
    // and no messagesChanged.
    void confirmingAClearedMessageDoesNothing()
    {
        Conversation c;
        const ChatMessage waiting = c.waitingReply(1);
        c.chat.setMessages({});
        // The spy is created after setMessages so that it counts only what confirm() emits.
        QSignalSpy changes(&c.chat, &ChatSession::messagesChanged);
        c.chat.confirm(waiting, c.document);
        QCOMPARE(c.document.runs, 0);
        QCOMPARE(changes.count(), 0);
        QVERIFY(c.chat.messages().isEmpty());
    }

    void replyWithoutCommands_data()
    {
        QTest::addColumn<QString>("say");
        QTest::addColumn<QString>("text");
        QTest::newRow("model's text") << "Hello! What shall we draw?" << "Hello! What shall we draw?";
        // An empty reply with no commands falls back to this fixed text, and nothingHappened is
        // set.
        QTest::newRow("nothing at all") << "" << "I couldn't turn that into an edit.";
    }

    void replyWithoutCommands()
    {
        QFETCH(QString, say);
        QFETCH(QString, text);
        Conversation c;
        c.ask(QStringLiteral("hi"), reply(say, 0));
        QCOMPARE(c.chat.messages().last().text, text);
        QVERIFY(c.chat.messages().last().nothingHappened);
        QCOMPARE(c.document.runs, 0);
    }

    void failureBecomesAnErrorMessage_data()
    {
        QTest::addColumn<bool>("outOfCredits");
        QTest::newRow("plain failure") << false;
        QTest::newRow("out of credits") << true;
    }

    // The Failure's second field decides whether the error message carries a "Buy credits" offer.
    // Either way the failed turn adds nothing to the history.
    void failureBecomesAnErrorMessage()
    {
        QFETCH(bool, outOfCredits);
        Conversation c;
        c.ask(QStringLiteral("draw"), ChatModel::Failure{QStringLiteral("You're out of credits."), outOfCredits});
        QCOMPARE(c.chat.messages().size(), 2);
        QCOMPARE(c.chat.messages().first().text, QStringLiteral("draw"));
        const ChatMessage& error = c.chat.messages().last();
        QCOMPARE(error.role, ChatRole::error);
        QCOMPARE(error.text, QStringLiteral("You're out of credits."));
        QCOMPARE(error.offer.has_value(), outOfCredits);
        if (outOfCredits)
            QCOMPARE(error.offer->label, QStringLiteral("Buy credits"));
        QVERIFY(!c.chat.busy());
        QVERIFY(c.chat.history().isEmpty());
    }

    // Each turn adds a user entry and an assistant entry holding the raw reply, and the history
    // keeps 8 entries, so five turns drop turn 1: it starts at "request 2" and ends at "raw 5".
    void historyKeepsTheLastFourTurns()
    {
        Conversation c;
        for (int turn = 1; turn <= 5; ++turn)
            c.ask(QStringLiteral("request %1").arg(turn), reply(QString(), 0, QStringLiteral("raw %1").arg(turn)));
        QCOMPARE(c.chat.history().size(), 8);
        QCOMPARE(c.chat.history().first(), (ChatSession::HistoryEntry{QStringLiteral("user"), QStringLiteral("request 2")}));
        QCOMPARE(c.chat.history().last(), (ChatSession::HistoryEntry{QStringLiteral("assistant"), QStringLiteral("raw 5")}));

        // Clearing the messages leaves the history alone, so "request 6" is sent with 8 entries.
        // Because it fails, the history still ends at "raw 5".
        c.chat.setMessages({});
        c.ask(QStringLiteral("request 6"), ChatModel::Failure{QStringLiteral("Couldn't reach the model."), false});
        QCOMPARE(c.model->requests.last().history.size(), 8);
        QCOMPARE(c.chat.history().size(), 8);
        QCOMPARE(c.chat.history().last().content, QStringLiteral("raw 5"));
    }

    // A reply waiting for confirmation adds its user and assistant entries at once, before any
    // confirm().
    void aWaitingReplyEntersTheHistoryAtOnce()
    {
        Conversation c;
        c.waitingReply(1);
        QCOMPARE(c.chat.history().size(), 2);
        QCOMPARE(c.chat.history().first().content, QStringLiteral("delete everything"));
    }

    // A window closed while its request runs: the request goes on, its reply joins the
    // saved transcript, and its commands never reach the document.
    void aClosedWindowsRequestStillLandsInItsTranscript_data()
    {
        QTest::addColumn<int>("commands");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("text");
        QTest::newRow("reply with commands") << 2 << false << int(ChatRole::assistant) << "Made it blue.";
        QTest::newRow("reply without commands") << 0 << false << int(ChatRole::assistant) << "Made it blue.";
        QTest::newRow("failure") << 0 << true << int(ChatRole::error) << "The service is down.";
    }
    void aClosedWindowsRequestStillLandsInItsTranscript()
    {
        QFETCH(int, commands);
        QFETCH(bool, fails);
        QFETCH(int, role);
        QFETCH(QString, text);
        QTemporaryDir folder;
        // Points the archive at the temporary folder. It must be reset at the end so that later
        // tests use the normal directory.
        ChatArchive::setDirectoryOverride(folder.filePath(QStringLiteral("conversations")));
        const QUrl url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("Drawing.lq")));
        FakeDocument document;
        auto model = std::make_shared<FakeModel>();
        const std::weak_ptr<FakeModel> watch = model;
        {
            ChatSession chat;
            chat.setDocumentURL(url);
            chat.send(QStringLiteral("make it blue"), document, model);
            // The session is destroyed at the end of this block while its request is still out.
            QVERIFY(chat.busy());
        }
        // The window is gone; the request is still out.
        QCOMPARE(ChatArchive::load(url).size(), 1);
        QCOMPARE(model->waiting.size(), 1);
        // The context handed to the model outlives the session, so the answer is still delivered.
        QVERIFY(model->waiting.first().first);
        if (fails)
            model->answer(ChatModel::Failure{text, false, false});
        else
            model->answer(reply(text, commands));
        // Drops the test's own reference, so only references held for the request remain. The wait
        // below checks that those are released too.
        model.reset();
        const QList<ChatMessage> saved = ChatArchive::load(url);
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved.first().text, QStringLiteral("make it blue"));
        QCOMPARE(int(saved.last().role), role);
        QCOMPARE(saved.last().text, text);
        QCOMPARE(document.runs, 0);
        // Commands from a closed window never run, so nothingHappened is set. The test expects
        // problems exactly when the reply carried commands.
        if (!fails) {
            QVERIFY(saved.last().nothingHappened);
            QCOMPARE(saved.last().problems.isEmpty(), commands == 0);
        }
        // The model goes once it has answered.
        QVERIFY(tq::test::waitUntil([&] { return watch.expired(); }));
        ChatArchive::setDirectoryOverride(std::nullopt);
    }

    // A closed untitled window's request ends quietly: there is nowhere to keep it.
    void aClosedUntitledWindowsRequestEndsQuietly()
    {
        FakeDocument document;
        auto model = std::make_shared<FakeModel>();
        {
            ChatSession chat;
            chat.send(QStringLiteral("hi"), document, model);
        }
        model->answer(reply(QStringLiteral("Hello."), 1));
        QCOMPARE(document.runs, 0);
    }

    // The session holds the model only while a request is out. The release may come later, hence
    // waitUntil.
    void theModelIsReleasedAfterItAnswers()
    {
        ChatSession chat;
        FakeDocument document;
        auto model = std::make_shared<FakeModel>();
        const std::weak_ptr<FakeModel> watch = model;
        chat.send(QStringLiteral("hi"), document, std::move(model));
        QVERIFY(!watch.expired());
        watch.lock()->answer(reply(QStringLiteral("Hello."), 0));
        QVERIFY(tq::test::waitUntil([&] { return watch.expired(); }));
    }
};

TQ_TEST_CORE_MAIN(TestChatRequests)
#include "tst_chatrequests.moc"
