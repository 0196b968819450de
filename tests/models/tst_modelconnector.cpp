/*
 * Drives ModelConnector from start to finish against a FakeHttpServer running on this machine. The
 * tests check the JSON bodies and headers each back end receives, how pictures become data URLs,
 * how replies are unwrapped and decoded into a turn, and the kind and wording of each failure.
 * init points both service URLs at the fake server through environment variables, installs an
 * in-memory secret store, and clears the settings and any timeout override, so each test starts
 * signed out. Tests that need credentials call signIn and register a route. They then call ask or
 * askOnce, which spin the event loop until the callback fills in the answer.
 */
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeSecrets.h"
#include "tests/support/TestSupport.h"

#include "core/commands/ModelPrompt.h"
#include "models/ModelCall.h"
#include "models/ModelConnector.h"
#include "models/ModelHttp.h"
#include "platform/Defaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QPointer>
#include <QScopeGuard>

using tq::test::FakeHttpServer;
using Kind = ModelConnector::Failure::Kind;
using Backend = ModelConnector::Backend;

namespace {

// Both back ends post to this same path, since init points both base URLs at the one fake server.
const QString completions = QStringLiteral("/api/v1/chat/completions");
// A well-formed reply with a say text and exactly one command, used wherever decoding should
// succeed.
const QString commandReply = QStringLiteral(R"({"say":"Filled it.","commands":[{"op":"setFill","color":"#ff0000"}]})");

// Puts content in the first choice's message of a chat-completion reply. model is undefined by
// default and is then left out. Passing it lets a test send a model field of any JSON type, even a
// non-string one.
FakeHttpServer::Response completion(const QString& content, const QJsonValue& model = QJsonValue())
{
    QJsonObject reply{{QStringLiteral("choices"),
                       QJsonArray{QJsonObject{{QStringLiteral("message"), QJsonObject{{QStringLiteral("content"), content}}}}}}};
    // isUndefined separates an omitted argument from an explicit null, which would still be
    // inserted.
    if (!model.isUndefined())
        reply.insert(QStringLiteral("model"), model);
    return FakeHttpServer::Response::json(reply);
}

using Answer = Result<ModelConnector::Response, ModelConnector::Failure>;

} // namespace

// The chat client against a fake service: the bodies and headers each back end gets,
// pictures, the reply's decoding and every failure's wording.
class TestModelConnector : public QObject {
    Q_OBJECT
private:
    // Recreated in init, so each test gets a fresh request log and route table.
    std::unique_ptr<FakeHttpServer> server;
    // Holds the store that init installs for the current test.
    std::shared_ptr<tq::test::MemorySecretStore> secrets;

    // Builds a connector for one back end with a fixed OpenRouter model name, so request bodies
    // can be compared exactly. The other settings keep their defaults.
    ModelConnector connector(Backend backend) const
    {
        ModelConnector::Settings settings;
        settings.backend = backend;
        settings.openRouterModel = QStringLiteral("test/model-1");
        return ModelConnector(settings);
    }

    // Sends the messages and spins the event loop until the callback stores a result. The
    // connector is a temporary that is gone before the reply comes, so these tests also show that
    // the call carries on without it. If waitUntil gives up, the optional stays empty, which is
    // why callers check answer before using it.
    std::optional<Answer> ask(Backend backend, const QList<ModelConnector::Message>& messages,
                              ModelConnector::Purpose purpose = ModelConnector::Purpose::chat)
    {
        std::optional<Answer> answer;
        connector(backend).respond(messages, purpose, this, [&](Answer result) { answer = std::move(result); });
        tq::test::waitUntil([&] { return answer.has_value(); });
        return answer;
    }

    std::optional<Answer> askOnce(Backend backend)
    {
        // One user message with no pictures. As picturePayload shows, the third member of Message
        // holds the picture bytes.
        return ask(backend, {ModelConnector::Message{QStringLiteral("user"), QStringLiteral("hello"), {}}});
    }

    // Stores both secrets, so either back end is ready. Tests that skip this get noKey or
    // notSignedIn instead.
    void signIn()
    {
        Credentials::set(Credentials::Slot::openRouterKey, QStringLiteral("sk-or-test"));
        Credentials::set(Credentials::Slot::tavelquillToken, QStringLiteral("tq-token"));
    }

private Q_SLOTS:
    // Settings, secrets and server are reset, and the timeout override is cleared, so a shortened
    // timeout or a stored value never carries over. The OpenRouter URL gets a trailing slash and
    // the service URL doesn't; both forms still reach completions.
    void init()
    {
        tq::test::clearDefaults();
        secrets = tq::test::MemorySecretStore::install();
        server = std::make_unique<FakeHttpServer>();
        qputenv("TAVELQUILL_SERVICE_URL", server->address().toUtf8());
        qputenv("TAVELQUILL_OPENROUTER_URL", (server->address() + QStringLiteral("/")).toUtf8());
        ModelHttp::setTimeoutOverride(std::nullopt);
    }

    // Only the exact text openRouter selects that back end. A different letter case, the other
    // back end's name, a non-text value or no value at all do not.
    void settingsFromDefaults_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("openRouter");
        QTest::newRow("unset") << QVariant() << false;
        QTest::newRow("openRouter") << QVariant(QStringLiteral("openRouter")) << true;
        QTest::newRow("other case") << QVariant(QStringLiteral("openrouter")) << false;
        QTest::newRow("tavelquill") << QVariant(QStringLiteral("tavelquill")) << false;
        QTest::newRow("not text") << QVariant(true) << false;
    }
    // No stored model gives the default model name, and the service host comes from the
    // environment set in init. An empty string stored explicitly is kept as empty rather than
    // replaced by the default.
    void settingsFromDefaults()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, openRouter);
        if (stored.isValid())
            Defaults::standard().set(QStringLiteral("ai.backend"), stored);
        const ModelConnector::Settings settings = ModelConnector::Settings::current();
        QCOMPARE(settings.backend == Backend::openRouter, openRouter);
        QCOMPARE(settings.openRouterModel, QStringLiteral("anthropic/claude-sonnet-4.5"));
        QCOMPARE(settings.tavelquillHost, server->address());
        Defaults::standard().set(QStringLiteral("ai.openRouterModel"), QString());
        QCOMPARE(ModelConnector::Settings::current().openRouterModel, QString());
    }

    // OpenRouter gets the key as a bearer token, a referer equal to the service address, the title
    // header and a JSON content type. The body holds the configured model, temperature 0.1, the
    // JSON-object response format and the messages. The reply carries no model, so the answer
    // reports the configured one.
    void openRouterRequest()
    {
        signIn();
        server->route("POST", completions, completion(commandReply));
        const std::optional<Answer> answer = askOnce(Backend::openRouter);
        QVERIFY(answer && answer->ok());
        QCOMPARE(answer->value().model, std::optional(QStringLiteral("test/model-1")));
        QCOMPARE(answer->value().turn.commands.size(), 1);
        const FakeHttpServer::Request request = server->requestsTo(completions).value(0);
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer sk-or-test"));
        QCOMPARE(request.header("HTTP-Referer"), server->address().toUtf8());
        QCOMPARE(request.header("X-Title"), QByteArray("Tavelquill"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject expected{
            {QStringLiteral("model"), QStringLiteral("test/model-1")},
            {QStringLiteral("temperature"), 0.1},
            {QStringLiteral("response_format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}}},
            {QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                                {QStringLiteral("content"), QStringLiteral("hello")}}}}};
        QCOMPARE(request.json(), expected);
    }

    // Purpose travels as a body field in snake case, so traceBest becomes trace_best.
    void serviceRequest_data()
    {
        QTest::addColumn<int>("purpose");
        QTest::addColumn<QString>("sent");
        QTest::newRow("chat") << int(ModelConnector::Purpose::chat) << "chat";
        QTest::newRow("trace") << int(ModelConnector::Purpose::trace) << "trace";
        QTest::newRow("trace best") << int(ModelConnector::Purpose::traceBest) << "trace_best";
    }
    // The service gets the sign-in token instead of the key and no referer. Its body carries
    // purpose and no model. The model the reply names is passed through to the answer.
    void serviceRequest()
    {
        QFETCH(int, purpose);
        QFETCH(QString, sent);
        signIn();
        server->route("POST", completions, completion(commandReply, QStringLiteral("service/model-9")));
        const std::optional<Answer> answer = ask(Backend::tavelquill, {ModelConnector::Message{QStringLiteral("user"), QStringLiteral("hi"), {}}},
                                                 ModelConnector::Purpose(purpose));
        QVERIFY(answer && answer->ok());
        QCOMPARE(answer->value().model, std::optional(QStringLiteral("service/model-9")));
        const FakeHttpServer::Request request = server->requestsTo(completions).value(0);
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tq-token"));
        QCOMPARE(request.header("X-Title"), QByteArray("Tavelquill"));
        QVERIFY(!request.hasHeader("HTTP-Referer"));
        const QJsonObject expected{
            {QStringLiteral("temperature"), 0.1},
            {QStringLiteral("purpose"), sent},
            {QStringLiteral("response_format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}}},
            {QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                                {QStringLiteral("content"), QStringLiteral("hi")}}}}};
        QCOMPARE(request.json(), expected);
    }

    // A model field that is not a string, here 42, gives no model name rather than a failure.
    void serviceModelNameIsOptional()
    {
        signIn();
        server->route("POST", completions, completion(commandReply, 42));
        const std::optional<Answer> answer = askOnce(Backend::tavelquill);
        QVERIFY(answer && answer->ok());
        QCOMPARE(answer->value().model, std::nullopt);
    }

    // With pictures, content becomes an array: the text part first, then one image_url part per
    // picture in the given order, each a base64 PNG data URL. The type is image/png even for bytes
    // that are not a PNG, such as the second picture.
    void picturePayload()
    {
        const ModelConnector::Message message{QStringLiteral("user"), QStringLiteral("look"), {QByteArray("\x89PNG-one"), QByteArray("two")}};
        const QJsonObject expected{
            {QStringLiteral("role"), QStringLiteral("user")},
            {QStringLiteral("content"),
             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), QStringLiteral("look")}},
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                                    {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), QStringLiteral("data:image/png;base64,iVBORy1vbmU=")}}}},
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                                    {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), QStringLiteral("data:image/png;base64,dHdv")}}}}}}};
        QCOMPARE(message.payload(), expected);
    }

    void conversationMessages_data()
    {
        QTest::addColumn<bool>("withPicture");
        QTest::addColumn<bool>("withHistory");
        QTest::newRow("bare") << false << false;
        QTest::newRow("picture and history") << true << true;
    }
    // converse builds the whole list: the system prompt, any history entries in order, then one
    // user message. That message has a DOCUMENT section, the picture note if there is one, and a
    // REQUEST section. History grows the list from 2 to 4 messages. A picture turns the user
    // content into one text part and one image part. raw is the reply content unchanged.
    void conversationMessages()
    {
        QFETCH(bool, withPicture);
        QFETCH(bool, withHistory);
        signIn();
        server->route("POST", completions, completion(commandReply));
        QList<ModelConnector::HistoryEntry> history;
        if (withHistory)
            history = {{QStringLiteral("user"), QStringLiteral("before")}, {QStringLiteral("assistant"), QStringLiteral("{\"say\":\"ok\"}")}};
        std::optional<PictureBrief::Made> picture;
        if (withPicture)
            picture = PictureBrief::Made{QStringLiteral("picture note"), QByteArray("PNG")};
        std::optional<Result<ModelConnector::Conversation, ModelConnector::Failure>> answer;
        connector(Backend::tavelquill).converse(QStringLiteral("make it red"), QStringLiteral("document: Untitled"), picture, history, this,
                                                [&](auto result) { answer = std::move(result); });
        QVERIFY(tq::test::waitUntil([&] { return answer.has_value(); }));
        QVERIFY(answer->ok());
        QCOMPARE(answer->value().raw, commandReply);

        const QJsonArray messages = server->requestsTo(completions).value(0).json().value(QStringLiteral("messages")).toArray();
        QCOMPARE(messages.size(), withHistory ? 4 : 2);
        QCOMPARE(messages[0].toObject(), (QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                                      {QStringLiteral("content"), ModelPrompt::system()}}));
        if (withHistory) {
            QCOMPARE(messages[1].toObject().value(QStringLiteral("content")).toString(), QStringLiteral("before"));
            QCOMPARE(messages[2].toObject().value(QStringLiteral("role")).toString(), QStringLiteral("assistant"));
        }
        const QJsonObject user = messages.last().toObject();
        QCOMPARE(user.value(QStringLiteral("role")).toString(), QStringLiteral("user"));
        if (withPicture) {
            const QJsonArray parts = user.value(QStringLiteral("content")).toArray();
            QCOMPARE(parts.size(), 2);
            QCOMPARE(parts[0].toObject().value(QStringLiteral("text")).toString(),
                     QStringLiteral("DOCUMENT\ndocument: Untitled\n\npicture note\n\nREQUEST\nmake it red"));
            QCOMPARE(parts[1].toObject().value(QStringLiteral("image_url")).toObject().value(QStringLiteral("url")).toString(),
                     QStringLiteral("data:image/png;base64,UE5H"));
        } else {
            QCOMPARE(user.value(QStringLiteral("content")).toString(), QStringLiteral("DOCUMENT\ndocument: Untitled\n\nREQUEST\nmake it red"));
        }
    }

    // A reply wrapped in a json code fence is unwrapped before decoding. raw is compared after
    // trimming because whitespace from around the fence may remain.
    void fencedReplyIsUnwrapped()
    {
        signIn();
        const QString fenced = QStringLiteral("```json\n") + commandReply + QStringLiteral("\n```");
        server->route("POST", completions, completion(fenced));
        const std::optional<Answer> answer = askOnce(Backend::openRouter);
        QVERIFY(answer && answer->ok());
        QCOMPARE(answer->value().raw.trimmed(), commandReply);
        QCOMPARE(answer->value().turn.say, QStringLiteral("Filled it."));
    }

    // An empty command list or an empty say still decodes as success.
    void repliesWithTextOrCommandsOnly_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("say");
        QTest::addColumn<int>("commands");
        QTest::newRow("text, no commands") << R"({"say":"Nothing to change.","commands":[]})" << "Nothing to change." << 0;
        QTest::newRow("commands, no text") << R"({"say":"","commands":[{"op":"delete","name":"x"}]})" << "" << 1;
    }
    void repliesWithTextOrCommandsOnly()
    {
        QFETCH(QString, content);
        QFETCH(QString, say);
        QFETCH(int, commands);
        signIn();
        server->route("POST", completions, completion(content));
        const std::optional<Answer> answer = askOnce(Backend::tavelquill);
        QVERIFY(answer && answer->ok());
        QCOMPARE(answer->value().turn.say, say);
        QCOMPARE(answer->value().turn.commands.size(), commands);
    }

    // A reply of megabytes is taken from the network a piece at a time and read off the
    // main thread: it arrives whole, with its last word.
    void aLongReplyArrivesWhole()
    {
        signIn();
        QString say;
        // Grows the text past 6 MiB (6 shifted left by 20 bits) and ends it with a distinct last
        // word, so a cut-off reply would differ at the end.
        for (int i = 0; say.size() < (qsizetype(6) << 20); ++i)
            say += QStringLiteral("word%1 ").arg(i);
        say += QStringLiteral("end");
        const QString content = QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("say"), say}}).toJson(QJsonDocument::Compact));
        server->route("POST", completions, completion(content));
        const std::optional<Answer> answer = askOnce(Backend::tavelquill);
        QVERIFY(answer && answer->ok());
        // Sizes are compared first, so a mismatch reports two numbers instead of printing
        // megabytes of text. The equality check goes through QVERIFY for the same reason.
        QCOMPARE(answer->value().turn.say.size(), say.size());
        QVERIFY(answer->value().turn.say == say);
    }

    // Text in a plain fence that isn't JSON fails as noCommands, and the description repeats the
    // whole reply after a blank line.
    void proseGivesNoCommands()
    {
        signIn();
        const QString prose = QStringLiteral("```\nI would rather draw a cat.\n```");
        server->route("POST", completions, completion(prose));
        const std::optional<Answer> answer = askOnce(Backend::openRouter);
        QVERIFY(answer && !answer->ok());
        QCOMPARE(answer->error().kind, Kind::noCommands);
        QCOMPARE(answer->error().description(), QStringLiteral("No commands in the reply.\n\n") + prose);
    }

    // 401 and 403 map to the sign-in kind for each back end, whatever the body says. 402 uses
    // error.message when it is present and a fixed sentence otherwise; an error given as a plain
    // string counts as having no message. 500 with an HTML body reports its status number, while
    // 429's JSON message is used as given, even when empty. A 200 body that is not an object, or
    // that has no choices, is badResponse with the body appended.
    void failures_data()
    {
        QTest::addColumn<int>("backend");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const QByteArray json = "application/json";
        const QByteArray noMessage = R"({"error":"plain"})";
        const QByteArray credits = R"({"error":{"message":"Top up to keep going."}})";
        QTest::newRow("401 OpenRouter") << int(Backend::openRouter) << 401 << QByteArray("{}") << json << int(Kind::noKey)
                                        << "Connect your OpenRouter account in Settings, or switch to another option.";
        QTest::newRow("403 OpenRouter") << int(Backend::openRouter) << 403 << QByteArray() << json << int(Kind::noKey)
                                        << "Connect your OpenRouter account in Settings, or switch to another option.";
        QTest::newRow("401 service") << int(Backend::tavelquill) << 401 << QByteArray("{}") << json << int(Kind::notSignedIn)
                                     << "Sign in to Tavelquill in Settings, or switch to another option.";
        QTest::newRow("403 service") << int(Backend::tavelquill) << 403 << QByteArray() << json << int(Kind::notSignedIn)
                                     << "Sign in to Tavelquill in Settings, or switch to another option.";
        QTest::newRow("402 with message") << int(Backend::tavelquill) << 402 << credits << json << int(Kind::outOfCredits)
                                          << "Top up to keep going.";
        QTest::newRow("402 without") << int(Backend::tavelquill) << 402 << noMessage << json << int(Kind::outOfCredits)
                                     << "You're out of credits.";
        QTest::newRow("500 HTML") << int(Backend::openRouter) << 500 << QByteArray("<html><body>oops</body></html>")
                                  << QByteArray("text/html") << int(Kind::refused) << "The service returned 500.";
        QTest::newRow("429 with message") << int(Backend::openRouter) << 429 << QByteArray(R"({"error":{"message":""}})") << json
                                          << int(Kind::refused) << "";
        QTest::newRow("200 not an object") << int(Backend::tavelquill) << 200 << QByteArray("[1,2]") << json << int(Kind::badResponse)
                                           << "The model's reply couldn't be read: [1,2]";
        QTest::newRow("200 without choices") << int(Backend::tavelquill) << 200 << QByteArray(R"({"choices":[]})") << json
                                             << int(Kind::badResponse) << R"(The model's reply couldn't be read: {"choices":[]})";
    }
    void failures()
    {
        QFETCH(int, backend);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(int, kind);
        QFETCH(QString, text);
        signIn();
        server->route("POST", completions, FakeHttpServer::Response::text(body, status, type));
        const std::optional<Answer> answer = askOnce(Backend(backend));
        QVERIFY(answer && !answer->ok());
        QCOMPARE(int(answer->error().kind), kind);
        QCOMPARE(answer->error().description(), text);
    }

    // Only the first 300 bytes are kept, which splits the two-byte letter. The lone first byte
    // decodes as the replacement character U+FFFD, giving 299 x's and one replacement.
    void nonJsonReplyIsCutAt300Bytes()
    {
        signIn();
        // 299 ASCII bytes and a two-byte letter across the cut.
        const QByteArray body = QByteArray(299, 'x') + "é and more";
        server->route("POST", completions, FakeHttpServer::Response::text(body, 200));
        const std::optional<Answer> answer = askOnce(Backend::tavelquill);
        QVERIFY(answer && !answer->ok());
        QCOMPARE(answer->error().kind, Kind::badResponse);
        QCOMPARE(answer->error().message, QString(299, QLatin1Char('x')) + QChar(0xFFFD));
    }

    // claimedLength makes the fake server announce a 40 MiB body while sending only two bytes. The
    // refusal therefore comes from the announced size, and the message names a 32 MB limit.
    void oversizedReplyIsRefused()
    {
        signIn();
        FakeHttpServer::Response huge = FakeHttpServer::Response::text("{}", 200);
        huge.claimedLength = 40 * 1024 * 1024;
        server->route("POST", completions, huge);
        const std::optional<Answer> answer = askOnce(Backend::tavelquill);
        QVERIFY(answer && !answer->ok());
        QCOMPARE(answer->error().kind, Kind::badResponse);
        QVERIFY(answer->error().message.contains(QStringLiteral("32 MB")));
    }

    // The announced length of 5000 exceeds the bytes sent, so the transfer ends early. That counts
    // as unreachable, not as an unreadable reply.
    void truncatedReplyIsUnreachable()
    {
        signIn();
        // An ordinary literal: brackets left open in a raw string confuse moc, which then
        // leaves out every test function after it.
        FakeHttpServer::Response cut = FakeHttpServer::Response::text("{\"choices\":[{\"mess", 200);
        cut.claimedLength = 5000;
        server->route("POST", completions, cut);
        const std::optional<Answer> answer = askOnce(Backend::openRouter);
        QVERIFY(answer && !answer->ok());
        QCOMPARE(answer->error().kind, Kind::unreachable);
        QVERIFY(answer->error().description().startsWith(QStringLiteral("Couldn't reach the model: ")));
    }

    // With no secret stored, the call fails with the back end's sign-in kind, and no request
    // reaches the server.
    void missingSecretSendsNothing_data()
    {
        QTest::addColumn<int>("backend");
        QTest::addColumn<int>("kind");
        QTest::newRow("OpenRouter") << int(Backend::openRouter) << int(Kind::noKey);
        QTest::newRow("service") << int(Backend::tavelquill) << int(Kind::notSignedIn);
    }
    void missingSecretSendsNothing()
    {
        QFETCH(int, backend);
        QFETCH(int, kind);
        server->route("POST", completions, completion(commandReply));
        const std::optional<Answer> answer = askOnce(Backend(backend));
        QVERIFY(answer && !answer->ok());
        QCOMPARE(int(answer->error().kind), kind);
        QVERIFY(server->requests().isEmpty());
    }

    // hang keeps the fake server from answering, and a 200 ms override makes the timeout quick.
    // The override is cleared right after ask, before any check can return early.
    void timeOutIsUnreachable()
    {
        signIn();
        FakeHttpServer::Response silent;
        silent.hang = true;
        server->route("POST", completions, silent);
        ModelHttp::setTimeoutOverride(std::chrono::milliseconds(200));
        const std::optional<Answer> answer = askOnce(Backend::tavelquill);
        ModelHttp::setTimeoutOverride(std::nullopt);
        QVERIFY(answer && !answer->ok());
        QCOMPARE(answer->error().kind, Kind::unreachable);
        QCOMPARE(answer->error().description(), QStringLiteral("Couldn't reach the model: The request timed out."));
    }

    // The test first waits for the request to arrive, so cancel hits a call that is already in
    // flight. Cancelling gives unreachable, and afterwards the call object is deleted; the
    // QPointer turns null once that happens.
    void cancelIsUnreachable()
    {
        signIn();
        FakeHttpServer::Response silent;
        silent.hang = true;
        server->route("POST", completions, silent);
        std::optional<Answer> answer;
        QPointer<ModelCall> call = connector(Backend::openRouter).respond({ModelConnector::Message{QStringLiteral("user"), QStringLiteral("x"), {}}},
                                                                          ModelConnector::Purpose::chat, this,
                                                                          [&](Answer result) { answer = std::move(result); });
        QVERIFY(tq::test::waitUntil([&] { return !server->requests().isEmpty(); }));
        QVERIFY(call);
        call->cancel();
        QVERIFY(tq::test::waitUntil([&] { return answer.has_value(); }));
        QCOMPARE(answer->error().kind, Kind::unreachable);
        QVERIFY(tq::test::waitUntil([&] { return call.isNull(); }));
    }

    // The context is deleted while the request hangs, and the callback is never run. The 50 ms
    // wait gives time for a late answer to arrive, had one been sent.
    void goneContextGetsNoAnswer()
    {
        signIn();
        FakeHttpServer::Response silent;
        silent.hang = true;
        server->route("POST", completions, silent);
        bool answered = false;
        auto* context = new QObject;
        connector(Backend::tavelquill).respond({ModelConnector::Message{QStringLiteral("user"), QStringLiteral("x"), {}}},
                                               ModelConnector::Purpose::chat, context, [&](Answer) { answered = true; });
        QVERIFY(tq::test::waitUntil([&] { return !server->requests().isEmpty(); }));
        delete context;
        QTest::qWait(50);
        QVERIFY(!answered);
    }

    // https is allowed to any host, plain http only to loopback names and addresses, and any other
    // scheme to none.
    void onlyHttpsBeyondThisMachine()
    {
        QVERIFY(ModelHttp::allowedAddress(QUrl(QStringLiteral("https://example.com/api"))));
        QVERIFY(ModelHttp::allowedAddress(QUrl(QStringLiteral("http://127.0.0.1:8080/x"))));
        QVERIFY(ModelHttp::allowedAddress(QUrl(QStringLiteral("http://localhost/x"))));
        QVERIFY(ModelHttp::allowedAddress(QUrl(QStringLiteral("http://[::1]:9/x"))));
        QVERIFY(!ModelHttp::allowedAddress(QUrl(QStringLiteral("http://example.com/api"))));
        QVERIFY(!ModelHttp::allowedAddress(QUrl(QStringLiteral("ftp://127.0.0.1/x"))));

        signIn();
        // Should the client ever send to that address, the request goes through the fake
        // server as a proxy instead of leaving this machine, and is seen there.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), server->port()));
        // The guard resets the application proxy even when a check returns early, so later tests
        // connect directly.
        const auto restoreProxy = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });
        for (const Backend backend : {Backend::openRouter, Backend::tavelquill}) {
            // Both URLs point at a plain-http address off this machine. Each back end must fail as
            // unreachable, and the empty request log afterwards shows nothing went out through the
            // proxy.
            qputenv("TAVELQUILL_OPENROUTER_URL", "http://192.0.2.1/");
            qputenv("TAVELQUILL_SERVICE_URL", "http://192.0.2.1");
            const std::optional<Answer> answer = askOnce(backend);
            QVERIFY(answer && !answer->ok());
            QCOMPARE(answer->error().kind, Kind::unreachable);
        }
        QVERIFY(server->requests().isEmpty());
    }

    // The service answers with a 307 that points at a second fake server on another port. The call
    // fails and the second server never sees a request, so the redirect is not followed to a
    // different origin.
    void redirectToAnotherOriginIsRefused()
    {
        signIn();
        FakeHttpServer other;
        other.route("POST", completions, completion(commandReply));
        FakeHttpServer::Response moved = FakeHttpServer::Response::text("", 307);
        moved.headers = {{"Location", (other.address() + completions).toUtf8()}};
        server->route("POST", completions, moved);
        const std::optional<Answer> answer = askOnce(Backend::tavelquill);
        QVERIFY(answer && !answer->ok());
        QVERIFY(other.requests().isEmpty());
    }
};

// Generates main for this test class. The moc include is needed for Q_OBJECT in a .cpp file.
TQ_TEST_MAIN(TestModelConnector)
#include "tst_modelconnector.moc"
