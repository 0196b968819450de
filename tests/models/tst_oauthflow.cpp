/*
 * Tests the PKCE sign-in flow against a fake HTTP provider and a fake browser whose callback feeds
 * each address it is sent back to into OAuthFlow::handleCallback. init gives every test a fresh
 * in-memory secret store, fake server and browser, and points the OpenRouter base address at the
 * same server through an environment variable. The tests cover verifier and challenge derivation,
 * provider address building, the authorize query layout, code extraction, the exact token exchange
 * request, failure kinds and their texts, and the rejection of forged callbacks by state, host and
 * slot. A sign-in's result arrives through the callback given to connect: an empty optional means
 * success, otherwise a Failure.
 */
#include "tests/support/FakeBrowser.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeSecrets.h"
#include "tests/support/TestSupport.h"

#include "models/OAuthFlow.h"

#include <QUrlQuery>

using tq::test::FakeBrowser;
using tq::test::FakeHttpServer;
using Kind = OAuthFlow::Failure::Kind;

// Sign-in with PKCE against a fake provider on 127.0.0.1 and a fake browser.
class TestOAuthFlow : public QObject {
    Q_OBJECT
private:
    // Fake provider serving both the authorize page and the token or key endpoints, on a local
    // address.
    std::unique_ptr<FakeHttpServer> provider;
    std::shared_ptr<tq::test::MemorySecretStore> secrets;
    // Records the addresses it was asked to open in opened; follow and refuse change whether it
    // goes on to the callback or fails to start.
    std::unique_ptr<FakeBrowser> browser;

    // Provider whose authorize and exchange addresses point at the fake server.
    OAuthFlow::Provider service() const { return OAuthFlow::Provider::tavelquill(provider->address()); }

    // Signs in and waits for the outcome: nothing on success.
    std::optional<std::optional<OAuthFlow::Failure>> signIn(OAuthFlow& flow, const OAuthFlow::Provider& with)
    {
        // Outer optional stays empty until the callback fires; the inner one is empty on success
        // and holds the Failure otherwise.
        std::optional<std::optional<OAuthFlow::Failure>> outcome;
        flow.connect(with, [&](std::optional<OAuthFlow::Failure> failure) { outcome = failure; });
        // The event loop turns until the callback has fired; if waitUntil gives up first, the
        // outer optional comes back empty, which the callers check.
        tq::test::waitUntil([&] { return outcome.has_value(); });
        return outcome;
    }

    // Answers the token endpoint with this body and status, always labelled application/json, so
    // non-JSON bodies can be tested too.
    void tokenReply(const QByteArray& body, int status = 200)
    {
        provider->route("POST", QStringLiteral("/api/v1/oauth/token"), FakeHttpServer::Response::text(body, status, "application/json"));
    }

private Q_SLOTS:
    void init()
    {
        // A new store each test, so a token stored by one test is not seen by the next.
        secrets = tq::test::MemorySecretStore::install();
        provider = std::make_unique<FakeHttpServer>();
        // Set before any test calls Provider::openRouter, which takes its base address from this
        // variable (see providers).
        qputenv("TAVELQUILL_OPENROUTER_URL", provider->address().toUtf8());
        browser = std::make_unique<FakeBrowser>([](const QUrl& url) { return OAuthFlow::handleCallback(url); });
        // cancelAndTimeOut lowers the limit to 100 ms, so each test sets it back to a long one
        // before it runs.
        OAuthFlow::setWaitLimit(std::chrono::minutes(10));
    }
    // Only the browser is dropped here; the server and store are replaced by the next init.
    void cleanup() { browser.reset(); }

    void verifierAndChallenge()
    {
        const QString verifier = OAuthFlow::randomVerifier();
        QCOMPARE(verifier.size(), 43);
        // The verifier uses the URL-safe alphabet with no padding, and two calls give different
        // values.
        QVERIFY(!verifier.contains(QLatin1Char('+')) && !verifier.contains(QLatin1Char('/')) && !verifier.contains(QLatin1Char('=')));
        QVERIFY(OAuthFlow::randomVerifier() != verifier);
        // The challenge is deterministic for a given verifier; the expected value also uses the
        // URL-safe alphabet with no padding.
        QCOMPARE(OAuthFlow::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    }

    void providers_data()
    {
        QTest::addColumn<QString>("base");
        QTest::newRow("plain") << "https://tq.example";
        // With or without one trailing slash, the same addresses must come out.
        QTest::newRow("one slash") << "https://tq.example/";
    }
    void providers()
    {
        QFETCH(QString, base);
        const OAuthFlow::Provider made = OAuthFlow::Provider::tavelquill(base);
        QCOMPARE(made.authorize, QUrl(QStringLiteral("https://tq.example/oauth/authorize")));
        QCOMPARE(made.exchange, QUrl(QStringLiteral("https://tq.example/api/v1/oauth/token")));
        QCOMPARE(made.tokenKey, QStringLiteral("access_token"));
        // Only one trailing slash is dropped: a double slash leaves one behind in the path.
        QCOMPARE(OAuthFlow::Provider::tavelquill(QStringLiteral("https://tq.example//")).authorize,
                 QUrl(QStringLiteral("https://tq.example//oauth/authorize")));
        const OAuthFlow::Provider router = OAuthFlow::Provider::openRouter();
        // The base here is the fake server's address from the variable set in init.
        QCOMPARE(router.authorize, QUrl(provider->address() + QStringLiteral("/auth")));
        QCOMPARE(router.exchange, QUrl(provider->address() + QStringLiteral("/api/v1/auth/keys")));
        QCOMPARE(router.tokenKey, QStringLiteral("key"));
        QCOMPARE(router.slot, Credentials::Slot::openRouterKey);
    }

    void authorizeAddressKeepsItsItemsFirst()
    {
        OAuthFlow::Provider with = service();
        with.authorize = QUrl(QStringLiteral("https://tq.example/oauth/authorize?app=desktop&lang=en"));
        // Existing query items stay first; after them come both callback items, which carry the
        // state inside the callback address, then challenge, method, response type and state.
        const QUrl address = OAuthFlow::authorizeAddress(with, QStringLiteral("CHALLENGE"), QStringLiteral("STATE"));
        // Fully decoded, so the nested callback address can be compared without escaping.
        const QList<QPair<QString, QString>> items = QUrlQuery(address).queryItems(QUrl::FullyDecoded);
        const QList<QPair<QString, QString>> expected{
            {QStringLiteral("app"), QStringLiteral("desktop")},
            {QStringLiteral("lang"), QStringLiteral("en")},
            {QStringLiteral("callback_url"), QStringLiteral("tavelquill://oauth/tavelquill.token?state=STATE")},
            {QStringLiteral("redirect_uri"), QStringLiteral("tavelquill://oauth/tavelquill.token?state=STATE")},
            {QStringLiteral("code_challenge"), QStringLiteral("CHALLENGE")},
            {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
            {QStringLiteral("response_type"), QStringLiteral("code")},
            {QStringLiteral("state"), QStringLiteral("STATE")}};
        QCOMPARE(items, expected);
    }

    void codes_data()
    {
        QTest::addColumn<QString>("returned");
        // A QVariant so an invalid value can stand for "no code found".
        QTest::addColumn<QVariant>("code");
        QTest::newRow("one") << "tavelquill://oauth/x?code=abc" << QVariant(QStringLiteral("abc"));
        // A code item with an empty value still counts as found, unlike a missing item.
        QTest::newRow("empty value") << "tavelquill://oauth/x?code=" << QVariant(QString(""));
        // With two code items, the first one is used.
        QTest::newRow("two, first wins") << "tavelquill://oauth/x?code=first&code=second" << QVariant(QStringLiteral("first"));
        QTest::newRow("none") << "tavelquill://oauth/x?error=denied" << QVariant();
        QTest::newRow("no query") << "tavelquill://oauth/x" << QVariant();
    }
    void codes()
    {
        QFETCH(QString, returned);
        QFETCH(QVariant, code);
        const std::optional<QString> found = OAuthFlow::code(QUrl(returned));
        QCOMPARE(found.has_value(), code.isValid());
        if (found)
            QCOMPARE(*found, code.toString());
    }

    void signInStoresTheSecret()
    {
        // The authorize page hands code=the-code back through the browser.
        provider->route("GET", QStringLiteral("/oauth/authorize"), FakeBrowser::authorizePage(QStringLiteral("code=the-code")));
        tokenReply(R"({"access_token":"tq-secret"})");
        OAuthFlow flow;
        const auto outcome = signIn(flow, service());
        QVERIFY(outcome.has_value());
        QVERIFY(!outcome->has_value());
        QCOMPARE(Credentials::get(Credentials::Slot::tavelquillToken), std::optional(QStringLiteral("tq-secret")));

        // value(0) gives a default Request if no exchange was made, so the comparisons below fail
        // rather than crash.
        const FakeHttpServer::Request exchange = provider->requestsTo(QStringLiteral("/api/v1/oauth/token")).value(0);
        const QUrlQuery asked(browser->opened.value(0));
        const QString verifier = exchange.json().value(QStringLiteral("code_verifier")).toString();
        QCOMPARE(verifier.size(), 43);
        // Ties the two halves together: the verifier sent at exchange time must hash to the
        // challenge the browser was sent with.
        QCOMPARE(OAuthFlow::challenge(verifier), asked.queryItemValue(QStringLiteral("code_challenge")));
        const QJsonObject expected{{QStringLiteral("code"), QStringLiteral("the-code")},
                                   {QStringLiteral("code_verifier"), verifier},
                                   {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                                   {QStringLiteral("grant_type"), QStringLiteral("authorization_code")}};
        // Exact equality, so any extra field in the exchange body fails the test.
        QCOMPARE(exchange.json(), expected);
        QCOMPARE(exchange.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!exchange.hasHeader("Authorization"));
    }

    void openRouterKey()
    {
        provider->route("GET", QStringLiteral("/auth"), FakeBrowser::authorizePage(QStringLiteral("code=or-code"), false));
        provider->route("POST", QStringLiteral("/api/v1/auth/keys"), FakeHttpServer::Response::json({{QStringLiteral("key"), QStringLiteral("sk-or-new")}}));
        OAuthFlow flow;
        const auto outcome = signIn(flow, OAuthFlow::Provider::openRouter());
        QVERIFY(outcome && !outcome->has_value());
        // The key lands in the OpenRouter slot, read from the "key" field rather than
        // "access_token".
        QCOMPARE(Credentials::get(Credentials::Slot::openRouterKey), std::optional(QStringLiteral("sk-or-new")));
    }

    void emptyCodeGoesToTheExchange()
    {
        provider->route("GET", QStringLiteral("/oauth/authorize"), FakeBrowser::authorizePage(QStringLiteral("code=")));
        tokenReply(R"({"access_token":"from-empty"})");
        OAuthFlow flow;
        QVERIFY(!signIn(flow, service())->has_value());
        // An empty code is sent on to the exchange as an empty string instead of counting as no
        // code.
        QCOMPARE(provider->requestsTo(QStringLiteral("/api/v1/oauth/token")).value(0).json().value(QStringLiteral("code")).toString(), QString());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // No code in the callback fails with noCode before any exchange is made.
        QTest::newRow("no code") << "error=access_denied" << 200 << QByteArray() << int(Kind::noCode)
                                 << "The sign-in didn't come back with a code.";
        // A non-2xx status gives its number and the body, joined by an em dash.
        QTest::newRow("400") << "code=c" << 400 << QByteArray(R"({"error":"invalid_grant"})") << int(Kind::exchange)
                             << QString::fromUtf8("Couldn't finish signing in: HTTP 400 \u2014 {\"error\":\"invalid_grant\"}");
        // A 200 answer with an empty token, or a body that is not JSON, fails with the body alone.
        QTest::newRow("empty token") << "code=c" << 200 << QByteArray(R"({"access_token":""})") << int(Kind::exchange)
                                     << R"(Couldn't finish signing in: {"access_token":""})";
        QTest::newRow("not JSON") << "code=c" << 200 << QByteArray("<html>") << int(Kind::exchange) << "Couldn't finish signing in: <html>";
    }
    void failures()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, text);
        provider->route("GET", QStringLiteral("/oauth/authorize"), FakeBrowser::authorizePage(query));
        tokenReply(body, status);
        OAuthFlow flow;
        const auto outcome = signIn(flow, service());
        QVERIFY(outcome && outcome->has_value());
        QCOMPARE(int((*outcome)->kind), kind);
        QCOMPARE((*outcome)->description(), text);
        // A failed sign-in leaves the token slot empty.
        QCOMPARE(Credentials::get(Credentials::Slot::tavelquillToken), std::nullopt);
    }

    void callbacksWithoutAWaitingSignInAreIgnored()
    {
        // With no sign-in waiting, the callback is refused and nothing is sent to the provider.
        QVERIFY(!OAuthFlow::handleCallback(QUrl(QStringLiteral("tavelquill://oauth/tavelquill.token?code=forged"))));
        QVERIFY(provider->requests().isEmpty());
    }

    // Addresses a web page could open by itself while a sign-in waits: none of them may
    // finish the sign-in, send a code or end it.
    void forgedCallbacksNeitherFinishNorAbort_data()
    {
        QTest::addColumn<QString>("forged");
        QTest::newRow("wrong state") << "tavelquill://oauth/tavelquill.token?code=evil&state=wrong";
        QTest::newRow("no state") << "tavelquill://oauth/tavelquill.token?code=evil";
        QTest::newRow("no state, no code") << "tavelquill://oauth/tavelquill.token";
        QTest::newRow("error without state") << "tavelquill://oauth/tavelquill.token?error=access_denied";
        QTest::newRow("empty state") << "tavelquill://oauth/tavelquill.token?code=evil&state=";
        // A correct state followed by a second, different one must still be refused.
        QTest::newRow("right state, then a wrong one") << "tavelquill://oauth/tavelquill.token?state=STATE&code=evil&state=wrong";
        QTest::newRow("other slot") << "tavelquill://oauth/openrouter.key?code=evil&state=STATE";
        QTest::newRow("other host") << "tavelquill://elsewhere/tavelquill.token?code=evil&state=STATE";
    }
    void forgedCallbacksNeitherFinishNorAbort()
    {
        QFETCH(QString, forged);
        provider->route("GET", QStringLiteral("/oauth/authorize"), FakeBrowser::authorizePage(QStringLiteral("code=real")));
        tokenReply(R"({"access_token":"real-token"})");
        // The browser only records the address, so the test can send callbacks by hand.
        browser->follow = false;
        OAuthFlow flow;
        std::optional<std::optional<OAuthFlow::Failure>> outcome;
        flow.connect(service(), [&](std::optional<OAuthFlow::Failure> failure) { outcome = failure; });
        // connect has already opened the browser when it returns, so the state can be read from
        // the recorded address.
        QVERIFY(flow.waiting());
        const QString state = QUrlQuery(browser->opened.value(0)).queryItemValue(QStringLiteral("state"));
        QVERIFY(!state.isEmpty());
        // STATE in the row is replaced with the real state, so the host, slot and duplicate rows
        // differ from a real callback only in that one part.
        QVERIFY(!OAuthFlow::handleCallback(QUrl(QString(forged).replace(QStringLiteral("STATE"), state))));
        // Lets any queued work from the forged callback run before checking that nothing happened.
        QCoreApplication::processEvents();
        QVERIFY(flow.waiting());
        QVERIFY(!outcome);
        QVERIFY(provider->requestsTo(QStringLiteral("/api/v1/oauth/token")).isEmpty());

        // The real one, with the state that was sent, finishes it; a repeat finds nothing waiting.
        const QUrl real(QStringLiteral("tavelquill://oauth/tavelquill.token?code=real&state=") + state);
        QVERIFY(OAuthFlow::handleCallback(real));
        QVERIFY(tq::test::waitUntil([&] { return outcome.has_value(); }));
        QVERIFY(!outcome->has_value());
        // Once finished, the flow no longer accepts the same callback, and the exchange count
        // stays at one.
        QVERIFY(!OAuthFlow::handleCallback(real));
        QCOMPARE(provider->requestsTo(QStringLiteral("/api/v1/oauth/token")).size(), 1);
        QCOMPARE(Credentials::get(Credentials::Slot::tavelquillToken), std::optional(QStringLiteral("real-token")));
    }

    void cancelAndTimeOut()
    {
        browser->follow = false;
        OAuthFlow flow;
        std::optional<std::optional<OAuthFlow::Failure>> outcome;
        flow.connect(service(), [&](std::optional<OAuthFlow::Failure> failure) { outcome = failure; });
        flow.cancel();
        // Checked without turning the event loop: cancel reports its outcome at once.
        QVERIFY(outcome && outcome->has_value());
        QCOMPARE((*outcome)->kind, Kind::cancelled);
        QVERIFY(!flow.waiting());

        outcome.reset();
        OAuthFlow::setWaitLimit(std::chrono::milliseconds(100));
        // The same flow object can be started again after a cancel.
        flow.connect(service(), [&](std::optional<OAuthFlow::Failure> failure) { outcome = failure; });
        QVERIFY(tq::test::waitUntil([&] { return outcome.has_value(); }));
        QCOMPARE((*outcome)->kind, Kind::timedOut);
        QVERIFY(!flow.waiting());
    }

    void browserThatCannotStartCancels()
    {
        // A browser that fails to open ends the sign-in as cancelled rather than leaving it
        // waiting.
        browser->refuse = true;
        OAuthFlow flow;
        const auto outcome = signIn(flow, service());
        QVERIFY(outcome && outcome->has_value());
        QCOMPARE((*outcome)->kind, Kind::cancelled);
    }
};

TQ_TEST_MAIN(TestOAuthFlow)
#include "tst_oauthflow.moc"
