/*
 * Drives the model settings pane through real clicks and key presses. A fake HTTP server stands in
 * for both services, a fake browser for the sign-in page, and memory or gated secret stores for
 * the keyring. init clears the defaults, installs a fresh memory store and server, and points both
 * service URLs at that server through the environment, so every test starts signed out and sets
 * any token or backend before building the pane. The pane reads credentials off the main thread,
 * so each test waits for rowsReady before touching the rows and waits again for labels that follow
 * a network reply. The gated store lets a test hold the keyring's answer back and see what the
 * pane shows meanwhile.
 */
#include "tests/support/FakeBrowser.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeSecrets.h"
#include "tests/support/TestSupport.h"

#include "models/ModelSettings.h"
#include "models/OAuthFlow.h"
#include "platform/Defaults.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolButton>
#include <QUrlQuery>

using tq::test::FakeBrowser;
using tq::test::FakeHttpServer;

// The Model pane driven by clicks, against a fake service and a fake browser.
class TestModelSettings : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<FakeHttpServer> service;
    // Kept so a test can make the store refuse removals or writes after the pane has already read
    // from it.
    std::shared_ptr<tq::test::MemorySecretStore> secrets;
    std::unique_ptr<FakeBrowser> browser;

    // The credential store answers off the main thread; the rows follow its answer.
    static bool ready(ModelSettings& pane) { return tq::test::waitUntil([&] { return pane.rowsReady(); }); }
    // Looks the row up by object name on every call and returns nullptr while no child has that
    // name, as in waitingForTheKeyringIsShown before the keyring answers.
    static QWidget* row(ModelSettings& pane, const char* name) { return pane.findChild<QWidget*>(QLatin1String(name)); }
    // Tolerates a null row so a waitUntil predicate can ask for a button in a row not built yet
    // and simply get false.
    static QPushButton* button(QWidget* within, const char* name) { return within ? within->findChild<QPushButton*>(QLatin1String(name)) : nullptr; }
    // A row can hold several labels of one name; only one visible within the window counts. An
    // empty string means none is shown, which tests use to assert that a line is hidden.
    static QString shownText(QWidget* within, const char* name)
    {
        for (QLabel* label : within->findChildren<QLabel*>(QLatin1String(name)))
            if (label->isVisibleTo(within->window()))
                return label->text();
        return {};
    }

    // A later call takes over the route; otherFailureHidesBalanceWithoutExpiring relies on this to
    // make its second lookup fail.
    void balanceReply(const QByteArray& body, int status = 200)
    {
        service->route("GET", QStringLiteral("/api/v1/me"), FakeHttpServer::Response::text(body, status, "application/json"));
    }

    // A keyring that waits for its password (closed until the test opens it), holding a
    // token the service knows.
    std::shared_ptr<tq::test::GatedSecretStore> lockedKeyringWithToken(bool prompts)
    {
        auto gated = tq::test::GatedSecretStore::install();
        // prompts decides whether the waiting store also counts as asking the user, which switches
        // the pane from its checking line to its keyring line.
        gated->prompts = prompts;
        // The token sits under the app's service name and the token's slot name, so the pane finds
        // a sign-in once the gate opens.
        gated->items.insert(tq::test::MemorySecretStore::key(QStringLiteral("com.tavelquill.Tavelquill"), QStringLiteral("tavelquill.token")), "tok");
        balanceReply(R"({"email":"a@b.c","credits":2})");
        return gated;
    }

private Q_SLOTS:
    void init()
    {
        // Both URLs point at the one fake server, so the token exchange, the authorize page,
        // balance lookups and the credits page all land on routes the tests set.
        tq::test::clearDefaults();
        secrets = tq::test::MemorySecretStore::install();
        service = std::make_unique<FakeHttpServer>();
        qputenv("TAVELQUILL_SERVICE_URL", service->address().toUtf8());
        qputenv("TAVELQUILL_OPENROUTER_URL", service->address().toUtf8());
        // While follow stays on, the fake browser hands the sign-in redirect straight to
        // handleCallback; tests that turn follow off deliver the callback themselves.
        browser = std::make_unique<FakeBrowser>([](const QUrl& url) { return OAuthFlow::handleCallback(url); });
    }
    void cleanup() { browser.reset(); }

    // With nothing stored, only the sign-in button shows, the advanced block and its toggle stay
    // hidden and unchecked, and no lookup is sent because there is no token.
    void freshInstall()
    {
        ModelSettings pane;
        pane.show();
        QVERIFY(ready(pane));
        QPushButton* signIn = button(row(pane, "serviceRow"), "signIn");
        QVERIFY(signIn && signIn->isVisible());
        QCOMPARE(signIn->text(), QStringLiteral("Sign in to Tavelquill…"));
        QVERIFY(!pane.showAdvanced());
        QVERIFY(!pane.findChild<QCheckBox*>(QStringLiteral("useOpenRouter"))->isVisible());
        QVERIFY(!pane.findChild<QCheckBox*>(QStringLiteral("useOpenRouter"))->isChecked());
        QVERIFY(service->requests().isEmpty());
    }

    void signInShowsWaitingThenBalance()
    {
        // follow is off so the test controls when the callback arrives and can see the waiting
        // state in between.
        browser->follow = false;
        balanceReply(R"({"email":"ada@example.com","credits":0.4})");
        service->route("POST", QStringLiteral("/api/v1/oauth/token"), FakeHttpServer::Response::json({{QStringLiteral("access_token"), QStringLiteral("tq-new")}}));
        ModelSettings pane;
        pane.show();
        QVERIFY(ready(pane));
        // OpenRouter's block is showing too, so its waiting line can be seen.
        Defaults::standard().set(QStringLiteral("ai.backend"), QStringLiteral("openRouter"));
        QTest::mouseClick(pane.findChild<QToolButton*>(QStringLiteral("advancedToggle")), Qt::LeftButton);
        QTest::mouseClick(button(row(pane, "serviceRow"), "signIn"), Qt::LeftButton);
        // Right after the click, before any callback, both rows show their waiting line and the
        // second row's sign-in button is hidden.
        QVERIFY(pane.connecting());
        QVERIFY(row(pane, "serviceRow")->findChild<QWidget*>(QStringLiteral("waitingLine"))->isVisible());
        QVERIFY(row(pane, "openRouterRow")->findChild<QWidget*>(QStringLiteral("waitingLine"))->isVisible());
        QVERIFY(!button(row(pane, "openRouterRow"), "signIn")->isVisible());

        // The callback reuses the state from the URL the browser was asked to open, as a real
        // redirect would.
        const QUrlQuery asked(browser->opened.value(0));
        QVERIFY(OAuthFlow::handleCallback(QUrl(QStringLiteral("tavelquill://oauth/tavelquill.token?code=c&state=") + asked.queryItemValue(QStringLiteral("state")))));
        QVERIFY(tq::test::waitUntil([&] { return !pane.connecting(); }));
        // One completed sign-in leaves the credentials revision at 1.
        QCOMPARE(pane.credentialsRevision(), 1);
        QVERIFY(tq::test::waitUntil([&] { return shownText(row(pane, "serviceRow"), "accountLabel") == QStringLiteral("Signed in to Tavelquill"); }));
        // The reply's 0.4 reads as 40 credits.
        QVERIFY(tq::test::waitUntil([&] { return shownText(row(pane, "serviceRow"), "balanceLine") == QStringLiteral("ada@example.com · 40 credits left"); }));
        QVERIFY(button(row(pane, "serviceRow"), "buyCredits")->isVisible());
        QVERIFY(button(row(pane, "serviceRow"), "refreshBalance")->isEnabled());
        // The buy button is not built in the second row at all, so button returns null there.
        QVERIFY(!button(row(pane, "openRouterRow"), "buyCredits"));
        // The sign-in sets off exactly one balance lookup.
        QCOMPARE(service->requestsTo(QStringLiteral("/api/v1/me")).size(), 1);
    }

    // At the settings window's width the waiting line reads on one line beside Cancel.
    void waitingLineKeepsToOneLine()
    {
        browser->follow = false;
        ModelSettings pane;
        pane.resize(460, 400);
        pane.show();
        QVERIFY(ready(pane));
        QTest::mouseClick(button(row(pane, "serviceRow"), "signIn"), Qt::LeftButton);
        QWidget* waiting = row(pane, "serviceRow")->findChild<QWidget*>(QStringLiteral("waitingLine"));
        QVERIFY(waiting && waiting->isVisible());
        auto* text = waiting->findChild<QLabel*>(QStringLiteral("waitingText"));
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("Waiting for the browser…"));
        // At 460 pixels wide, the label must be at least as wide as its text's advance, so the
        // text is neither elided nor wrapped; the failure message prints both widths.
        QVERIFY2(text->width() >= text->fontMetrics().horizontalAdvance(text->text()),
                 qPrintable(QStringLiteral("%1 < %2").arg(text->width()).arg(text->fontMetrics().horizontalAdvance(text->text()))));
    }

    // A connected row whose Disconnect button is taller than its one status line keeps
    // the check mark level with its label: the line is not stretched to the button's
    // height with the mark at its top and the text in its middle.
    void connectedMarkSitsBesideItsLabel()
    {
        Credentials::set(Credentials::Slot::openRouterKey, QStringLiteral("sk-or"));
        Defaults::standard().set(QStringLiteral("ai.backend"), QStringLiteral("openRouter"));
        ModelSettings pane;
        pane.resize(460, 400);
        pane.show();
        QVERIFY(ready(pane));
        // Label geometry is read below, so the test first waits for the window to be exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QWidget* connected = row(pane, "openRouterRow")->findChild<QWidget*>(QStringLiteral("connectedMark"));
        QVERIFY(connected && connected->isVisible());
        auto* label = connected->findChild<QLabel*>(QStringLiteral("accountLabel"));
        QCOMPARE(label->text(), QStringLiteral("Connected to OpenRouter"));
        // heightForWidth plus one pixel of slack is the tallest the label may be, so a label
        // stretched to the button's height fails. Every label in the mark must then share
        // accountLabel's top.
        QVERIFY2(label->height() <= label->heightForWidth(label->width()) + 1,
                 qPrintable(QStringLiteral("%1 > %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
        for (QLabel* part : connected->findChildren<QLabel*>())
            QCOMPARE(part->y(), label->y());
    }

    void cancelReturnsWithoutProblem()
    {
        browser->follow = false;
        ModelSettings pane;
        pane.show();
        QVERIFY(ready(pane));
        QTest::mouseClick(button(row(pane, "serviceRow"), "signIn"), Qt::LeftButton);
        QTest::mouseClick(button(row(pane, "serviceRow"), "cancelSignIn"), Qt::LeftButton);
        QVERIFY(!pane.connecting());
        // Cancel ends the wait without recording a problem and brings the sign-in button back.
        QVERIFY(!pane.problem());
        QVERIFY(button(row(pane, "serviceRow"), "signIn")->isVisible());
        QVERIFY(!pane.findChild<QLabel*>(QStringLiteral("problemLine"))->isVisible());
    }

    // With no browser to open the sign-in page in, the click is not left without an
    // answer: the problem line says why, and the sign-in button is back.
    void noBrowserSaysSo()
    {
        // refuse makes opening the URL fail, so the click fails at once with nothing to wait for.
        browser->refuse = true;
        ModelSettings pane;
        pane.resize(460, 400);
        pane.show();
        QVERIFY(ready(pane));
        QTest::mouseClick(button(row(pane, "serviceRow"), "signIn"), Qt::LeftButton);
        QVERIFY(!pane.connecting());
        QCOMPARE(pane.problem(), std::optional(QStringLiteral("Couldn't open a web browser to sign in. Set a default browser and try again.")));
        auto* line = pane.findChild<QLabel*>(QStringLiteral("problemLine"));
        QVERIFY(line->isVisible());
        QVERIFY(button(row(pane, "serviceRow"), "signIn")->isVisible());
        // The line wraps within the pane rather than running past its edge.
        QCoreApplication::processEvents();
        // After layout has run, the check maps the line's right edge into the viewport and
        // requires it to lie within the viewport's width.
        auto* scroll = pane.findChild<QScrollArea*>();
        QVERIFY(scroll);
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY(line->mapTo(scroll->viewport(), QPoint(line->width(), 0)).x() <= scroll->viewport()->width());
    }

    void noCodeShowsTheProblem()
    {
        // The authorize page sends the browser back with an error instead of a code; with follow
        // on, that callback arrives without the test's help.
        service->route("GET", QStringLiteral("/oauth/authorize"), FakeBrowser::authorizePage(QStringLiteral("error=denied")));
        ModelSettings pane;
        pane.show();
        QVERIFY(ready(pane));
        QTest::mouseClick(button(row(pane, "serviceRow"), "signIn"), Qt::LeftButton);
        QVERIFY(tq::test::waitUntil([&] { return !pane.connecting(); }));
        QCOMPARE(pane.problem(), std::optional(QStringLiteral("The sign-in didn't come back with a code.")));
        QVERIFY(pane.findChild<QLabel*>(QStringLiteral("problemLine"))->isVisible());
        // The problem line may carry a lead-in before the message, so only its ending is compared.
        QVERIFY(pane.findChild<QLabel*>(QStringLiteral("problemLine"))->text().endsWith(QStringLiteral("The sign-in didn't come back with a code.")));
    }

    void expiredThenDisconnect()
    {
        Credentials::set(Credentials::Slot::tavelquillToken, QStringLiteral("old"));
        Credentials::set(Credentials::Slot::openRouterKey, QStringLiteral("sk-or"));
        Defaults::standard().set(QStringLiteral("ai.backend"), QStringLiteral("openRouter"));
        // A stored token the service answers with 401 marks the sign-in as expired rather than
        // absent.
        balanceReply("{}", 401);
        ModelSettings pane;
        pane.show();
        QVERIFY(ready(pane));
        // The advanced block opens on its own because the other backend is selected.
        QVERIFY(pane.showAdvanced());
        QVERIFY(tq::test::waitUntil([&] { return pane.expired(); }));
        QCOMPARE(shownText(row(pane, "serviceRow"), "accountLabel"), QStringLiteral("Sign-in expired"));
        QCOMPARE(shownText(row(pane, "serviceRow"), "balanceLine"),
                 QStringLiteral("The service didn't accept this sign-in. Disconnect and sign in again."));
        QCOMPARE(shownText(row(pane, "openRouterRow"), "accountLabel"), QStringLiteral("Connected to OpenRouter"));

        QTest::mouseClick(button(row(pane, "serviceRow"), "disconnect"), Qt::LeftButton);
        // The sign-in button appears only once the removal has gone through, so the test waits for
        // it before reading the store. Only the service token is gone; the other backend's key
        // stays.
        QVERIFY(tq::test::waitUntil([&] { return button(row(pane, "serviceRow"), "signIn") != nullptr; }));
        QCOMPARE(Credentials::get(Credentials::Slot::tavelquillToken), std::nullopt);
        QVERIFY(button(row(pane, "serviceRow"), "signIn")->isVisible());
        QCOMPARE(Credentials::get(Credentials::Slot::openRouterKey), std::optional(QStringLiteral("sk-or")));
    }

    // A sign-out the keyring did not carry out is no sign-out: the row stays signed in,
    // its Disconnect can be pressed again, and the problem line gives the cause.
    void disconnectTheKeyringRefusesStaysSignedIn()
    {
        Credentials::set(Credentials::Slot::tavelquillToken, QStringLiteral("tok"));
        balanceReply(R"({"email":"a@b.c","credits":1})");
        ModelSettings pane;
        pane.show();
        QVERIFY(ready(pane));
        // Removals are refused only from here, after the pane has read the token, and this text is
        // what the problem line quotes as the cause.
        secrets->refuseRemovals = QStringLiteral("the keyring didn't answer");
        const int revision = pane.credentialsRevision();
        QTest::mouseClick(button(row(pane, "serviceRow"), "disconnect"), Qt::LeftButton);
        QVERIFY(tq::test::waitUntil([&] { return pane.problem().has_value(); }));
        QCOMPARE(*pane.problem(), QStringLiteral("Couldn't sign out: the keyring didn't answer. It is still signed in."));
        QVERIFY(pane.findChild<QLabel*>(QStringLiteral("problemLine"))->isVisible());
        // A refused removal leaves the revision, the label, an enabled Disconnect and the stored
        // token all as they were.
        QCOMPARE(pane.credentialsRevision(), revision);
        QCOMPARE(shownText(row(pane, "serviceRow"), "accountLabel"), QStringLiteral("Signed in to Tavelquill"));
        QVERIFY(button(row(pane, "serviceRow"), "disconnect")->isEnabled());
        QVERIFY(Credentials::mayHave(Credentials::Slot::tavelquillToken));

        // With removals allowed again, the same button completes the sign-out.
        secrets->refuseRemovals.clear();
        QTest::mouseClick(button(row(pane, "serviceRow"), "disconnect"), Qt::LeftButton);
        QVERIFY(tq::test::waitUntil([&] { return button(row(pane, "serviceRow"), "signIn") != nullptr; }));
        QCOMPARE(Credentials::get(Credentials::Slot::tavelquillToken), std::nullopt);
        // What the failed sign-out said no longer holds.
        QCOMPARE(pane.problem(), std::nullopt);
    }

    void otherFailureHidesBalanceWithoutExpiring()
    {
        Credentials::set(Credentials::Slot::tavelquillToken, QStringLiteral("tok"));
        balanceReply(R"({"email":"a@b.c","credits":1})");
        ModelSettings pane;
        pane.show();
        QVERIFY(ready(pane));
        QVERIFY(tq::test::waitUntil([&] { return pane.balance().has_value(); }));
        // The refresh now gets a 500. It drops the balance and empties its line but does not mark
        // the sign-in expired.
        balanceReply("oops", 500);
        QTest::mouseClick(button(row(pane, "serviceRow"), "refreshBalance"), Qt::LeftButton);
        // The one refresh click makes the balance revision 1; until its reply arrives, the pane
        // reports checking and Refresh is disabled.
        QCOMPARE(pane.balanceRevision(), 1);
        QVERIFY(pane.checkingBalance());
        QVERIFY(!button(row(pane, "serviceRow"), "refreshBalance")->isEnabled());
        QVERIFY(tq::test::waitUntil([&] { return !pane.checkingBalance(); }));
        QVERIFY(!pane.balance());
        QVERIFY(!pane.expired());
        QCOMPARE(shownText(row(pane, "serviceRow"), "balanceLine"), QString());
    }

    void buyCreditsOpensTheCreditsPage()
    {
        browser->follow = false;
        Credentials::set(Credentials::Slot::tavelquillToken, QStringLiteral("tok"));
        balanceReply(R"({"email":"a@b.c","credits":1})");
        ModelSettings pane;
        pane.show();
        QVERIFY(ready(pane));
        QTest::mouseClick(button(row(pane, "serviceRow"), "buyCredits"), Qt::LeftButton);
        // With follow off, the page is only recorded. Exactly one URL is opened: the service
        // address with /credits appended.
        QCOMPARE(browser->opened, QList<QUrl>{QUrl(service->address() + QStringLiteral("/credits"))});
    }

    // A keyring waiting for its password keeps the pane usable: it says it is checking,
    // its own widgets take input, and the rows come when the keyring answers.
    void checkingWhileTheKeyringWaits()
    {
        // With prompts false, the store blocks without asking the user, so the pane shows its
        // checking line rather than the keyring line.
        auto gated = lockedKeyringWithToken(false);
        const auto release = qScopeGuard([gated] { gated->openGate(); }); // never leave the worker waiting
        ModelSettings pane;
        pane.resize(460, 400);
        pane.show();
        auto* checking = pane.findChild<QLabel*>(QStringLiteral("checkingLine"));
        QVERIFY(checking && checking->isVisible());
        QCOMPARE(checking->text(), QStringLiteral("Checking your sign-in…"));
        QVERIFY(!pane.rowsReady());
        // Clicking the advanced toggle while the keyring blocks shows that the pane still takes
        // input.
        QTest::mouseClick(pane.findChild<QToolButton*>(QStringLiteral("advancedToggle")), Qt::LeftButton);
        QVERIFY(pane.showAdvanced());
        // The gate opens only after the store has been called once, so the test covers a read that
        // was really waiting.
        QTRY_VERIFY(gated->calls.load() >= 1);
        gated->openGate();
        QVERIFY(ready(pane));
        QVERIFY(!checking->isVisible());
        // The reply's 2 credits read as 200 credits left.
        QVERIFY(tq::test::waitUntil([&] { return shownText(row(pane, "serviceRow"), "balanceLine") == QStringLiteral("a@b.c · 200 credits left"); }));
    }

    // While the keyring asks the user for its password the pane says it waits for the
    // keyring, not that a sign-in is missing: the token is stored, just locked away.
    // Once unlocked, the rows show the sign-in.
    void waitingForTheKeyringIsShown()
    {
        // prompts true makes the waiting store count as asking for a password, which brings up the
        // keyring line in place of the checking line.
        auto gated = lockedKeyringWithToken(true);
        const auto release = qScopeGuard([gated] { gated->openGate(); }); // never leave the worker waiting
        ModelSettings pane;
        pane.resize(460, 400);
        pane.show();
        QWidget* waiting = pane.findChild<QWidget*>(QStringLiteral("keyringLine"));
        QVERIFY(waiting);
        QVERIFY(tq::test::waitUntil([&] { return waiting->isVisible(); }));
        QCOMPARE(shownText(&pane, "keyringText"), QStringLiteral("Waiting for the keyring: unlock it in the window it opened to go on."));
        QVERIFY(!pane.findChild<QLabel*>(QStringLiteral("checkingLine"))->isVisible());
        QVERIFY(!pane.rowsReady());
        // No service row exists at all until the keyring answers.
        QVERIFY(!row(pane, "serviceRow"));
        gated->openGate();
        QVERIFY(ready(pane));
        QVERIFY(tq::test::waitUntil([&] { return !waiting->isVisible(); }));
        QCOMPARE(shownText(row(pane, "serviceRow"), "accountLabel"), QStringLiteral("Signed in to Tavelquill"));
        // Shown again while the keyring asks once more: the rows read before may no
        // longer hold, and wait hidden for its answer.
        gated->closeGate();
        // Hiding and showing the pane makes it read the keyring again. With the gate closed that
        // read waits, so the existing row stays hidden until the gate opens.
        pane.hide();
        pane.show();
        QVERIFY(tq::test::waitUntil([&] { return waiting->isVisible(); }));
        QVERIFY(!row(pane, "serviceRow")->isVisible());
        gated->openGate();
        QVERIFY(tq::test::waitUntil([&] { return !waiting->isVisible() && row(pane, "serviceRow")->isVisible(); }));
        QCOMPARE(shownText(row(pane, "serviceRow"), "accountLabel"), QStringLiteral("Signed in to Tavelquill"));
    }

    // A sign-in back from the browser whose secret waits for the keyring says that it
    // waits for the keyring, not for the browser.
    void signInWaitingForTheKeyringSaysSo()
    {
        browser->follow = false;
        service->route("POST", QStringLiteral("/api/v1/oauth/token"), FakeHttpServer::Response::json({{QStringLiteral("access_token"), QStringLiteral("tq-new")}}));
        auto gated = tq::test::GatedSecretStore::install();
        const auto release = qScopeGuard([gated] { gated->openGate(); }); // never leave the worker waiting
        ModelSettings pane;
        pane.resize(460, 400);
        pane.show();
        // The gate opens only for the pane's first read. It is then closed with prompts on, so the
        // keyring call after the token exchange is the one that waits.
        gated->openGate();
        QVERIFY(ready(pane));
        gated->closeGate();
        gated->prompts = true;
        QTest::mouseClick(button(row(pane, "serviceRow"), "signIn"), Qt::LeftButton);
        // Until the callback arrives, the row is waiting on the browser.
        QCOMPARE(shownText(row(pane, "serviceRow"), "waitingText"), QStringLiteral("Waiting for the browser…"));
        const QUrlQuery asked(browser->opened.value(0));
        QVERIFY(OAuthFlow::handleCallback(QUrl(QStringLiteral("tavelquill://oauth/tavelquill.token?code=c&state=") + asked.queryItemValue(QStringLiteral("state")))));
        QVERIFY(tq::test::waitUntil([&] { return shownText(row(pane, "serviceRow"), "waitingText") == QStringLiteral("Waiting for the keyring…"); }));
        QVERIFY(pane.findChild<QWidget*>(QStringLiteral("keyringLine"))->isVisible());
        gated->openGate();
        QVERIFY(tq::test::waitUntil([&] { return shownText(row(pane, "serviceRow"), "accountLabel") == QStringLiteral("Signed in to Tavelquill"); }));
    }

    // A sign-in the keyring did not keep lasts until quit, and the pane says so; a
    // later one it keeps says nothing of the kind.
    void signInKeptForTheLaunchOnlySaysSo()
    {
        browser->follow = false;
        service->route("POST", QStringLiteral("/api/v1/oauth/token"), FakeHttpServer::Response::json({{QStringLiteral("access_token"), QStringLiteral("tq-new")}}));
        balanceReply(R"({"email":"a@b.c","credits":2})");
        // Writes are refused, so the new token cannot be stored and the pane logs the critical
        // line. ignoreMessage keeps that line quiet and fails the test if it is never logged.
        secrets->refuseWrites = true;
        QTest::ignoreMessage(QtCriticalMsg, "secret store refused tavelquill.token; keeping it for this launch only");
        ModelSettings pane;
        pane.resize(460, 400);
        pane.show();
        QVERIFY(ready(pane));
        // Each sign-in answers the newest opened URL, so its state belongs to that sign-in, and
        // waits for the signed-in label before returning.
        const auto signIn = [&] {
            QTest::mouseClick(button(row(pane, "serviceRow"), "signIn"), Qt::LeftButton);
            const QUrlQuery asked(browser->opened.value(browser->opened.size() - 1));
            QVERIFY(OAuthFlow::handleCallback(QUrl(QStringLiteral("tavelquill://oauth/tavelquill.token?code=c&state=") + asked.queryItemValue(QStringLiteral("state")))));
            QVERIFY(tq::test::waitUntil([&] { return shownText(row(pane, "serviceRow"), "accountLabel") == QStringLiteral("Signed in to Tavelquill"); }));
        };
        signIn();
        QVERIFY(tq::test::waitUntil([&] {
            return shownText(row(pane, "serviceRow"), "launchOnlyNote") == QStringLiteral("The keyring didn't keep this sign-in, so it lasts until Tavelquill quits.");
        }));
        QTest::mouseClick(button(row(pane, "serviceRow"), "disconnect"), Qt::LeftButton);
        QVERIFY(tq::test::waitUntil([&] { return button(row(pane, "serviceRow"), "signIn") != nullptr; }));
        // With writes allowed, the second sign-in is stored and shows no launch-only note.
        secrets->refuseWrites = false;
        signIn();
        QVERIFY(shownText(row(pane, "serviceRow"), "launchOnlyNote").isEmpty());
    }

    // While a lookup runs, Refresh is disabled and looks it: its text is drawn in
    // another colour than the link colour it has otherwise.
    void refreshLooksDisabledWhileALookupRuns()
    {
        Credentials::set(Credentials::Slot::tavelquillToken, QStringLiteral("tok"));
        balanceReply(R"({"email":"a@b.c","credits":1})");
        ModelSettings pane;
        pane.resize(460, 400);
        pane.show();
        QVERIFY(ready(pane));
        QVERIFY(tq::test::waitUntil([&] { return !pane.checkingBalance(); }));
        QPushButton* refresh = button(row(pane, "serviceRow"), "refreshBalance");
        QVERIFY(refresh->isEnabled());
        // The enabled drawing is kept to compare its colours with the disabled one.
        const QImage enabled = refresh->grab().toImage();
        // A reply that never comes keeps the lookup running.
        FakeHttpServer::Response never;
        never.hang = true;
        service->route("GET", QStringLiteral("/api/v1/me"), never);
        QTest::mouseClick(refresh, Qt::LeftButton);
        QVERIFY(pane.checkingBalance());
        QVERIFY(!refresh->isEnabled());
        const QImage disabled = refresh->grab().toImage();
        const QColor link = refresh->palette().color(QPalette::Link);
        // Counts pixels whose summed channel distance from the palette's link colour is below 40.
        // A pixel of (10, 20, 200) against a link of (0, 0, 210) differs by 10 + 20 + 10 = 40 and
        // is not counted. The enabled drawing must give more than five such pixels, the disabled
        // drawing none.
        const auto linkPixels = [&link](const QImage& image) {
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    count += std::abs(pixel.red() - link.red()) + std::abs(pixel.green() - link.green())
                                 + std::abs(pixel.blue() - link.blue()) < 40 ? 1 : 0;
                }
            return count;
        };
        QVERIFY(linkPixels(enabled) > 5);
        QCOMPARE(linkPixels(disabled), 0);
    }

    // The Model field shows what was stored elsewhere while the pane is open; the
    // user's own typing is not disturbed.
    void modelFieldFollowsTheSetting()
    {
        Defaults::standard().set(QStringLiteral("ai.backend"), QStringLiteral("openRouter"));
        ModelSettings pane;
        pane.show();
        QVERIFY(ready(pane));
        auto* model = pane.findChild<QLineEdit*>(QStringLiteral("openRouterModel"));
        // With nothing stored under ai.openRouterModel, the field shows the default model name.
        QCOMPARE(model->text(), QStringLiteral("anthropic/claude-sonnet-4.5"));
        Defaults::standard().set(QStringLiteral("ai.openRouterModel"), QStringLiteral("openai/gpt-5"));
        // A value stored elsewhere shows in the field at once, without turning the event loop.
        QCOMPARE(model->text(), QStringLiteral("openai/gpt-5"));
        model->setFocus();
        // Typing x at position 6 changes the text, which is written back to the defaults. The echo
        // of that write must leave the cursor after the new character, at 7.
        model->setCursorPosition(6);
        QTest::keyClicks(model, QStringLiteral("x"));
        QCOMPARE(model->text(), QStringLiteral("openaix/gpt-5"));
        QCOMPARE(model->cursorPosition(), 7);
        QCOMPARE(Defaults::standard().stringValue(QStringLiteral("ai.openRouterModel")), std::optional(QStringLiteral("openaix/gpt-5")));
        Defaults::standard().remove(QStringLiteral("ai.openRouterModel"));
        // Removing the setting brings the default name back.
        QCOMPARE(model->text(), QStringLiteral("anthropic/claude-sonnet-4.5"));
    }

    void toggleAndModelField()
    {
        // An unknown backend value leaves the toggle unchecked and the advanced block closed.
        Defaults::standard().set(QStringLiteral("ai.backend"), QStringLiteral("somethingElse"));
        ModelSettings pane;
        pane.show();
        QVERIFY(ready(pane));
        QVERIFY(!pane.showAdvanced());
        QTest::mouseClick(pane.findChild<QToolButton*>(QStringLiteral("advancedToggle")), Qt::LeftButton);
        auto* toggle = pane.findChild<QCheckBox*>(QStringLiteral("useOpenRouter"));
        QVERIFY(toggle->isVisible() && !toggle->isChecked());
        // Checking the toggle stores openRouter as the backend and shows the model field.
        toggle->click();
        QCOMPARE(Defaults::standard().stringValue(QStringLiteral("ai.backend")), std::optional(QStringLiteral("openRouter")));
        auto* model = pane.findChild<QLineEdit*>(QStringLiteral("openRouterModel"));
        QVERIFY(model->isVisible());
        QCOMPARE(model->text(), QStringLiteral("anthropic/claude-sonnet-4.5"));
        model->selectAll();
        QTest::keyClick(model, Qt::Key_Backspace);
        // Clearing the field stores an empty string rather than removing the setting.
        QCOMPARE(Defaults::standard().stringValue(QStringLiteral("ai.openRouterModel")), std::optional(QString()));
        // Unchecking writes tavelquill, not the earlier unknown value, and hides the model field
        // while the advanced block stays open.
        toggle->click();
        QCOMPARE(Defaults::standard().stringValue(QStringLiteral("ai.backend")), std::optional(QStringLiteral("tavelquill")));
        QVERIFY(!model->isVisible());
        QVERIFY(pane.showAdvanced());
    }
};

TQ_TEST_MAIN(TestModelSettings)
#include "tst_modelsettings.moc"
