/*
 * Exercises the connector's three calls to our service (vectorize, remove and the account lookup)
 * against a fake HTTP server, along with the text it builds for a credit amount. Each helper in
 * the anonymous namespace starts one call with fixed input, pumps events until the callback has
 * filled an optional, and returns that optional, so a test reads the outcome in straight-line
 * code. init gives every test a fresh server that is already signed in. Each test then adds only
 * the routes it needs and inspects both the parsed result and the requests the server recorded.
 */
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeSecrets.h"
#include "tests/support/TestSupport.h"
#include "tests/support/SignedInService.h"

#include "models/ModelConnector.h"
#include "platform/Defaults.h"

#include <QJsonDocument>

using tq::test::FakeHttpServer;
using Kind = ModelConnector::Failure::Kind;

namespace {

using Vectorizing = std::optional<Result<ModelConnector::Vectorized, ModelConnector::Failure>>;
using Removing = std::optional<Result<ModelConnector::Repainted, ModelConnector::Failure>>;
using Looking = std::optional<Result<ModelConnector::Balance, ModelConnector::BalanceFailure>>;

// Sends fixed picture bytes with a fixed style; vectorizeRequest compares the request body against
// exactly these, so changing them here means changing the expected JSON there. The result reaches
// answer through the reference capture while waitUntil pumps events.
Vectorizing vectorizeOnce(QObject* context)
{
    Vectorizing answer;
    ModelConnector::vectorize(QByteArray("PNGDATA"), QStringLiteral("lineart_bold"), context, [&](auto result) { answer = std::move(result); });
    tq::test::waitUntil([&] { return answer.has_value(); });
    return answer;
}

// The rect's numbers are the ones removeRequest expects as x, y, w and h in the body; mode
// defaults to remove, so only removeRequest has to pass one.
Removing removeOnce(QObject* context, const QString& mode = QStringLiteral("remove"))
{
    Removing answer;
    ModelConnector::remove(QByteArray("PNG!"), QRectF(0.25, 0.5, 0.125, 0.375), mode, context,
                           [&](auto result) { answer = std::move(result); });
    tq::test::waitUntil([&] { return answer.has_value(); });
    return answer;
}

// Same pattern for the account lookup, whose failure type differs: it offers notSignedIn() and
// description() rather than a Kind.
Looking balanceOnce(QObject* context)
{
    Looking answer;
    ModelConnector::accountBalance(context, [&](auto result) { answer = std::move(result); });
    tq::test::waitUntil([&] { return answer.has_value(); });
    return answer;
}

} // namespace

// Our service's picture and account endpoints, their failures and the credit text.
class TestModelService : public QObject {
    Q_OBJECT
private:
    // Recreated in init for each test, so routes and recorded requests never carry from one test
    // to the next; balanceTransportErrorHasNoPrefix resets it to take the server away.
    std::unique_ptr<FakeHttpServer> server;

private Q_SLOTS:
    void init()
    {
        server = tq::test::signedInService();
    }

    // The rows show the conversion: the amount is scaled by 100 and rounded, so 0.125 gives 12.5
    // and then 13, and 0.0149 gives 1.49 and then 1. Exactly one takes the singular "credit",
    // while zero keeps the plural.
    void credits_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.4") << 0.4 << "40 credits";
        QTest::newRow("0.01") << 0.01 << "1 credit";
        QTest::newRow("0.0149") << 0.0149 << "1 credit";
        QTest::newRow("0.125") << 0.125 << "13 credits";
        QTest::newRow("0") << 0.0 << "0 credits";
        QTest::newRow("1") << 1.0 << "100 credits";
    }
    void credits()
    {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(ModelConnector::credits(amount), text);
    }

    // Checks both sides of a vectorize call. The reply's svg and credits_remaining become the
    // result. The request carries the signed-in bearer token, a JSON content type and no X-Title
    // header, and its body holds only the image and the style.
    void vectorizeRequest()
    {
        server->route("POST", QStringLiteral("/api/v1/vectorize"),
                      FakeHttpServer::Response::json({{QStringLiteral("svg"), QStringLiteral("<svg/>")}, {QStringLiteral("credits_remaining"), 12.5}}));
        const auto answer = vectorizeOnce(this);
        QVERIFY(answer && answer->ok());
        QCOMPARE(answer->value().svg, QStringLiteral("<svg/>"));
        QCOMPARE(answer->value().remaining, std::optional(12.5));
        // QList::value(0) yields a default Request when nothing was recorded, so a missing request
        // shows up as failed comparisons rather than a crash.
        const FakeHttpServer::Request request = server->requests().value(0);
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tq-token"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!request.hasHeader("X-Title"));
        // The image field is the encoded form of the helper's fixed bytes.
        QCOMPARE(request.json(), (QJsonObject{{QStringLiteral("image"), QStringLiteral("UE5HREFUQQ==")},
                                              {QStringLiteral("style"), QStringLiteral("lineart_bold")}}));
    }

    void removeRequest_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("remove") << "remove";
        QTest::newRow("extend") << "extend";
    }
    // Runs once per mode to show the mode string is copied into the body unchanged.
    void removeRequest()
    {
        QFETCH(QString, mode);
        server->route("POST", QStringLiteral("/api/v1/remove"),
                      FakeHttpServer::Response::json({{QStringLiteral("image"), QStringLiteral("bmV3UE5H")}, {QStringLiteral("credits_remaining"), QJsonValue()}}));
        const auto answer = removeOnce(this, mode);
        QVERIFY(answer && answer->ok());
        QCOMPARE(answer->value().png, QByteArray("newPNG"));
        QCOMPARE(answer->value().remaining, std::nullopt);
        // The rect is sent as the same fractions it was given, nested under rect with keys x, y, w
        // and h.
        const QJsonObject expected{{QStringLiteral("image"), QStringLiteral("UE5HIQ==")},
                                   {QStringLiteral("rect"), QJsonObject{{QStringLiteral("x"), 0.25}, {QStringLiteral("y"), 0.5},
                                                                        {QStringLiteral("w"), 0.125}, {QStringLiteral("h"), 0.375}}},
                                   {QStringLiteral("mode"), mode}};
        QCOMPARE(server->requests().value(0).json(), expected);
    }

    // A picture of megabytes comes back whole (it is read off the main thread).
    void largePictureReply()
    {
        // 3 << 20 is 3 MiB. Each byte is derived from its index, so a reply cut short, shifted or
        // padded would not compare equal, which a buffer of one repeated byte could hide.
        QByteArray picture(3 << 20, '\0');
        for (qsizetype i = 0; i < picture.size(); ++i)
            picture[i] = char((i * 7919) >> 3);
        server->route("POST", QStringLiteral("/api/v1/remove"),
                      FakeHttpServer::Response::json({{QStringLiteral("image"), QString::fromLatin1(picture.toBase64())},
                                                      {QStringLiteral("credits_remaining"), 12}}));
        const auto answer = removeOnce(this);
        QVERIFY(answer && answer->ok());
        QVERIFY(answer->value().png == picture);
        // An integer credits_remaining of 12 still comes back as the double 12.0.
        QCOMPARE(answer->value().remaining, std::optional(12.0));
    }

    // Every row replies with status 200 but no usable result, and text is what description() then
    // gives. The HTML body has no svg field. The remove rows lack a decodable image, either
    // because the field is missing or because its text is not valid base64.
    void missingResults_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("vectorize HTML") << "/api/v1/vectorize" << QByteArray("<html>hi</html>")
                                        << "The model's reply couldn't be read: no SVG in the reply";
        QTest::newRow("remove not base64") << "/api/v1/remove" << QByteArray(R"({"image":"***not base64***"})")
                                           << "The model's reply couldn't be read: no image in the reply";
        QTest::newRow("remove missing") << "/api/v1/remove" << QByteArray("{}")
                                        << "The model's reply couldn't be read: no image in the reply";
        // Large replies are read on the thread pool; their faults read the same.
        QTest::newRow("remove not base64, large") << "/api/v1/remove"
                                                  << QByteArray(R"({"image":")") + QByteArray(1 << 20, '*') + "\"}"
                                                  << "The model's reply couldn't be read: no image in the reply";
    }
    void missingResults()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        server->route("POST", path, FakeHttpServer::Response::text(body, 200));
        std::optional<QString> failure;
        // The path picks which call to make, because the two calls return different result types
        // and cannot share one answer variable.
        if (path.endsWith(QLatin1String("vectorize"))) {
            const auto answer = vectorizeOnce(this);
            QVERIFY(answer && !answer->ok());
            failure = answer->error().description();
        } else {
            const auto answer = removeOnce(this);
            QVERIFY(answer && !answer->ok());
            failure = answer->error().description();
        }
        QCOMPARE(*failure, text);
    }

    // The status decides the Kind, and a JSON error.message, when present, replaces the default
    // text. 401 and 403 mean notSignedIn whatever the body, 402 means outOfCredits, and 413 is
    // refused. 502 is refused only with a message and is otherwise badResponse. Other statuses, as
    // 500 and 418 show, give badResponse with the message or "HTTP <status>" after the read
    // prefix.
    void statusFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("401") << 401 << QByteArray("{}") << int(Kind::notSignedIn)
                             << "Sign in to Tavelquill in Settings, or switch to another option.";
        QTest::newRow("403") << 403 << QByteArray() << int(Kind::notSignedIn)
                             << "Sign in to Tavelquill in Settings, or switch to another option.";
        QTest::newRow("402 with message") << 402 << QByteArray(R"({"error":{"message":"Buy more."}})") << int(Kind::outOfCredits) << "Buy more.";
        QTest::newRow("402 without") << 402 << QByteArray() << int(Kind::outOfCredits) << "You're out of credits.";
        // The message must still be found when a 1 MiB pad field follows it in the body.
        QTest::newRow("402, large") << 402 << QByteArray(R"({"error":{"message":"Buy more."},"pad":")") + QByteArray(1 << 20, 'x') + "\"}"
                                    << int(Kind::outOfCredits) << "Buy more.";
        QTest::newRow("413 without body") << 413 << QByteArray() << int(Kind::refused) << "That picture is too big to send.";
        QTest::newRow("413 with message") << 413 << QByteArray(R"({"error":{"message":"Max 10 MB."}})") << int(Kind::refused) << "Max 10 MB.";
        QTest::newRow("502 with message") << 502 << QByteArray(R"({"error":{"message":"Upstream is down."}})") << int(Kind::refused)
                                          << "Upstream is down.";
        QTest::newRow("502 without") << 502 << QByteArray("<html/>") << int(Kind::badResponse)
                                     << "The model's reply couldn't be read: HTTP 502";
        QTest::newRow("500 with message") << 500 << QByteArray(R"({"error":{"message":"Crashed."}})") << int(Kind::badResponse)
                                          << "The model's reply couldn't be read: Crashed.";
        QTest::newRow("418 without") << 418 << QByteArray() << int(Kind::badResponse) << "The model's reply couldn't be read: HTTP 418";
    }
    void statusFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, text);
        // Every row is sent as application/json, even the empty and HTML bodies, so the outcome
        // depends on the body's content and not on its declared type.
        server->route("POST", QStringLiteral("/api/v1/vectorize"), FakeHttpServer::Response::text(body, status, "application/json"));
        const auto answer = vectorizeOnce(this);
        QVERIFY(answer && !answer->ok());
        QCOMPARE(int(answer->error().kind), kind);
        QCOMPARE(answer->error().description(), text);
    }

    // Another backend is selected and its key is present, yet with no service token all three
    // calls fail as not signed in before any request goes out; the empty request list at the end
    // proves nothing was sent.
    void noTokenSendsNothing()
    {
        Credentials::set(Credentials::Slot::tavelquillToken, std::nullopt);
        Credentials::set(Credentials::Slot::openRouterKey, QStringLiteral("sk-present"));
        Defaults::standard().set(QStringLiteral("ai.backend"), QStringLiteral("openRouter"));
        const auto vectorized = vectorizeOnce(this);
        QCOMPARE(vectorized->error().kind, Kind::notSignedIn);
        const auto removed = removeOnce(this);
        QCOMPARE(removed->error().kind, Kind::notSignedIn);
        const auto balance = balanceOnce(this);
        QVERIFY(balance->error().notSignedIn());
        QVERIFY(server->requests().isEmpty());
    }

    // The lookup maps email and credits into the result and also stores the labs flag in the
    // defaults under account.labs. The request is a GET with the bearer token and no body.
    void balance()
    {
        server->route("GET", QStringLiteral("/api/v1/me"),
                      FakeHttpServer::Response::json({{QStringLiteral("email"), QStringLiteral("ada@example.com")},
                                                       {QStringLiteral("credits"), 0.4}, {QStringLiteral("labs"), true}}));
        const auto answer = balanceOnce(this);
        QVERIFY(answer && answer->ok());
        QCOMPARE(answer->value().email, QStringLiteral("ada@example.com"));
        QCOMPARE(answer->value().credits, 0.4);
        QCOMPARE(Defaults::standard().boolValue(QStringLiteral("account.labs")), std::optional(true));
        const FakeHttpServer::Request request = server->requests().value(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tq-token"));
        QVERIFY(request.body.isEmpty());
    }

    // Only a JSON true stores true; a missing field, text such as "yes" and false all store false.
    void labsFlag_data()
    {
        QTest::addColumn<QJsonValue>("labs");
        QTest::addColumn<bool>("stored");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("text") << QJsonValue(QStringLiteral("yes")) << false;
        QTest::newRow("false") << QJsonValue(false) << false;
        QTest::newRow("true") << QJsonValue(true) << true;
    }
    void labsFlag()
    {
        QFETCH(QJsonValue, labs);
        QFETCH(bool, stored);
        // Starting from the opposite of the expected value shows that the lookup wrote the flag
        // rather than leaving it as it was.
        Defaults::standard().set(QStringLiteral("account.labs"), !stored);
        QJsonObject reply{{QStringLiteral("email"), QStringLiteral("a@b.c")}, {QStringLiteral("credits"), 1}};
        if (!labs.isUndefined())
            reply.insert(QStringLiteral("labs"), labs);
        server->route("GET", QStringLiteral("/api/v1/me"), FakeHttpServer::Response::json(reply));
        QVERIFY(balanceOnce(this)->ok());
        QCOMPARE(Defaults::standard().boolValue(QStringLiteral("account.labs")), std::optional(stored));
    }

    // 401 and 403 count as not signed in. Other failures put the read prefix before the raw body
    // cut to its first 200 bytes, not before the message inside it; the 300-byte message makes the
    // 500 row's body longer than that limit. A 200 reply whose credits is text also fails, and its
    // short body appears whole.
    void balanceFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("notSignedIn");
        QTest::addColumn<QString>("text");
        const QByteArray longError = "{\"error\":{\"message\":\"" + QByteArray(300, 'e') + "\"}}";
        QTest::newRow("401") << 401 << QByteArray() << true << "Sign in to Tavelquill in Settings, or switch to another option.";
        QTest::newRow("403") << 403 << QByteArray("{}") << true << "Sign in to Tavelquill in Settings, or switch to another option.";
        QTest::newRow("500 JSON error") << 500 << longError << false
                                        << "The model's reply couldn't be read: " + QString::fromUtf8(longError.left(200));
        QTest::newRow("credits as text") << 200 << QByteArray(R"({"email":"a@b.c","credits":"5"})") << false
                                         << R"(The model's reply couldn't be read: {"email":"a@b.c","credits":"5"})";
    }
    void balanceFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, notSignedIn);
        QFETCH(QString, text);
        // Set to true before each row so the last check can see that the failure left it alone.
        Defaults::standard().set(QStringLiteral("account.labs"), true);
        server->route("GET", QStringLiteral("/api/v1/me"), FakeHttpServer::Response::text(body, status, "application/json"));
        const auto answer = balanceOnce(this);
        QVERIFY(answer && !answer->ok());
        QCOMPARE(answer->error().notSignedIn(), notSignedIn);
        QCOMPARE(answer->error().description(), text);
        // A failed lookup keeps the stored flag.
        QCOMPARE(Defaults::standard().boolValue(QStringLiteral("account.labs")), std::optional(true));
    }

    // The server is destroyed and the service URL is pointed at its old address, so the lookup
    // fails below HTTP. The error then has no failure value, and its description is the
    // transport's own text without a "Couldn't reach" lead.
    void balanceTransportErrorHasNoPrefix()
    {
        const QString address = server->address();
        server.reset();
        qputenv("TAVELQUILL_SERVICE_URL", address.toUtf8());
        const auto answer = balanceOnce(this);
        QVERIFY(answer && !answer->ok());
        QVERIFY(!answer->error().failure);
        QVERIFY(!answer->error().description().isEmpty());
        QVERIFY(!answer->error().description().startsWith(QStringLiteral("Couldn't reach")));
    }
};

TQ_TEST_MAIN(TestModelService)
#include "tst_modelservice.moc"
