/*
 * Checks how Application::documentsAmong sorts the addresses a launch receives: local file
 * addresses come back as documents in their given order, a sign-in callback goes to the OAuthFlow
 * waiting for it, and any other address yields nothing but one log line. A message handler
 * installed around each test gathers every log line with its category into one static list, so a
 * test can count the lines and check that only the scheme, not the rest of the address, is
 * written. The second test sets up a fake token endpoint, a fake browser and a MemorySecretStore
 * so that a real flow can finish and store its token.
 */
#include "tests/support/FakeBrowser.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeSecrets.h"
#include "tests/support/TestSupport.h"

#include "app/Application.h"
#include "models/OAuthFlow.h"

#include <QLoggingCategory>
#include <QUrlQuery>

using tq::test::FakeBrowser;
using tq::test::FakeHttpServer;

namespace {

// Function-local static so the capture-less handler can reach it; it lives for the whole run, and
// init() clears it before each test.
QStringList& logged()
{
    static QStringList lines;
    return lines;
}

// The category goes in front of the message (an empty string when the context has none), and the
// message type is ignored, so every level lands in the same list.
void keepLog(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    logged().append(QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(' ') + message);
}

} // namespace

// What a launch or a second launch hands over: files become documents, sign-in
// callbacks go to the sign-in waiting for them, every other address is dropped with a
// log line (never an empty window that cannot read "").
class TestLaunchAddresses : public QObject {
    Q_OBJECT
private:
    // The handler that was in place before init(), kept so cleanup() can put it back; without
    // that, later tests would keep writing into logged().
    QtMessageHandler previous = nullptr;

private Q_SLOTS:
    // Enables info messages of the application's category, so its info lines reach the handler.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("com.tavelquill.Tavelquill.app.info=true")); }

    void init()
    {
        logged().clear();
        // Installed per test, after the clear, so each test sees only its own lines.
        previous = qInstallMessageHandler(keepLog);
    }
    void cleanup() { qInstallMessageHandler(previous); }

    void sorted_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("document");
        QTest::addColumn<QString>("log");
        // The only row that comes back as a document, and the only one that must log nothing.
        QTest::newRow("file") << "file:///home/someone/Drawing.lq" << true << QString();
        QTest::newRow("our scheme, no host") << "tavelquill://" << false << "neither a file nor a sign-in callback: \"tavelquill\"";
        QTest::newRow("our scheme, other host") << "tavelquill://open?file=/etc/passwd" << false
                                                << "neither a file nor a sign-in callback: \"tavelquill\"";
        QTest::newRow("our scheme, settings") << "tavelquill://settings/model" << false
                                              << "neither a file nor a sign-in callback: \"tavelquill\"";
        QTest::newRow("web address") << "https://example.com/a.lq" << false << "neither a file nor a sign-in callback: \"https\"";
        // A well-formed callback with no flow waiting is still dropped, with its own log line
        // rather than the scheme line.
        QTest::newRow("callback, nothing waiting") << "tavelquill://oauth/tavelquill.token?code=x&state=y" << false
                                                   << "a sign-in callback arrived with no sign-in waiting for it";
    }
    void sorted()
    {
        QFETCH(QString, address);
        QFETCH(bool, document);
        QFETCH(QString, log);
        const QUrl url(address);
        // One address per row, so the expected result is either that address alone or an empty
        // list.
        const QList<QUrl> documents = Application::documentsAmong({url});
        QCOMPARE(documents, document ? QList<QUrl>{url} : QList<QUrl>{});
        if (log.isEmpty()) {
            QVERIFY(logged().isEmpty());
            return;
        }
        // Exactly one line per dropped address.
        QCOMPARE(logged().size(), 1);
        QVERIFY2(logged().first().contains(log), qPrintable(logged().first()));
        // The rest of the address never reaches the log.
        QVERIFY(!logged().first().contains(QLatin1String("passwd")));
        QVERIFY(!logged().first().contains(QLatin1String("code=")));
    }

    // Files among other addresses keep their order; the callback reaches the sign-in
    // that waits for it.
    void mixedWithAWaitingSignIn()
    {
        auto secrets = tq::test::MemorySecretStore::install();
        FakeHttpServer provider;
        provider.route("POST", QStringLiteral("/api/v1/oauth/token"),
                       FakeHttpServer::Response::text(R"({"access_token":"launched"})", 200, "application/json"));
        // The fake browser is given a callback returning false and told not to follow, so nothing
        // answers the sign-in; the test builds the callback by hand from the state in the first
        // address the flow asked the browser to open.
        FakeBrowser browser([](const QUrl&) { return false; });
        browser.follow = false;
        OAuthFlow flow;
        // Outer optional empty until the flow reports, inner empty on success, so "not yet" and
        // "succeeded" can be told apart.
        std::optional<std::optional<OAuthFlow::Failure>> outcome;
        flow.connect(OAuthFlow::Provider::tavelquill(provider.address()),
                     [&](std::optional<OAuthFlow::Failure> failure) { outcome = failure; });
        const QString state = QUrlQuery(browser.opened.value(0)).queryItemValue(QStringLiteral("state"));
        const QUrl first = QUrl::fromLocalFile(QStringLiteral("/home/someone/one.lq"));
        const QUrl second = QUrl::fromLocalFile(QStringLiteral("/home/someone/two.svg"));
        const QList<QUrl> documents = Application::documentsAmong(
            {first, QUrl(QStringLiteral("tavelquill://new")),
             QUrl(QStringLiteral("tavelquill://oauth/tavelquill.token?code=c&state=") + state), second});
        QCOMPARE(documents, (QList<QUrl>{first, second}));
        QVERIFY(tq::test::waitUntil([&] { return outcome.has_value(); }));
        // An empty failure means the exchange with the fake provider succeeded, and the token it
        // returned is then found in the secret store.
        QVERIFY(!outcome->has_value());
        QCOMPARE(Credentials::get(Credentials::Slot::tavelquillToken), std::optional(QStringLiteral("launched")));
    }
};

TQ_TEST_MAIN(TestLaunchAddresses)
#include "tst_launchaddresses.moc"
