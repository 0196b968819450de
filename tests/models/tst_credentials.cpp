/*
 * Tests the credential store's two secret slots against in-memory fake stores. Each test starts
 * from `init`, which sets a ten-second store wait, clears the settings and installs a fresh
 * `MemorySecretStore`. The tests then flip that store's `refuseWrites`, `refuseRemovals` and
 * `garbleWrites` flags to drive the failure paths of the blocking `set`, `get` and `forget` calls.
 * Items left under the two earlier product identifiers exercise the one-time search and move. The
 * asynchronous `keep`, `fetch`, `signOut` and `watch` calls run against a `GatedSecretStore`,
 * which holds the worker until `openGate`, so the tests can observe the main thread while the
 * worker waits. `settle` is how tests wait for worker answers before they check results.
 */
#include "tests/support/FakeSecrets.h"
#include "tests/support/TestSupport.h"

#include "models/Credentials.h"
#include "models/LegacyMigration.h"
#include "platform/Defaults.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTimer>


#include <thread>

using tq::test::GatedSecretStore;
using tq::test::MemorySecretStore;
using Slot = Credentials::Slot;

namespace {

// Waits for the credential worker, then delivers its answers.
void settle()
{
    // Draining first means the worker has finished and posted its answers before the event loop
    // runs; in the other order an answer posted after `processEvents` would not be delivered
    // before the test checks it.
    Credentials::drain();
    QCoreApplication::processEvents();
}

} // namespace

// The two secret slots over a store held in memory: storing, the launch-only
// fallback, sign-out and the one-time move of earlier products' items.
class TestCredentials : public QObject {
    Q_OBJECT
private:
    std::shared_ptr<MemorySecretStore> store;
    // Service name under which current items are kept; items are looked up by this name plus the
    // slot's account.
    const QString ours = QStringLiteral("com.tavelquill.Tavelquill");
    // Earlier products' service names, searched for old items that are moved under `ours`.
    const QString first = QStringLiteral("com.quimberlaine.Quimberlaine");
    const QString second = QStringLiteral("com.mirrowfell.Mirrowfell");

private Q_SLOTS:
    // `refusalIsLoggedWithoutTheSecret` clears these rules to see its message and sets them back
    // afterwards, so the other tests stay quiet.
    void initTestCase()
    {
        // Refusals and stores that answer too late log by design; one test below checks a
        // refusal line, the rest do not.
        QLoggingCategory::setFilterRules(QStringLiteral("com.tavelquill.Tavelquill.credentials.critical=false\n"
                                                       "com.tavelquill.Tavelquill.credentials.warning=false"));
    }

    void init()
    {
        // Set for every test so each one starts with the same wait, whatever a previous test
        // chose.
        Credentials::setStoreWait(std::chrono::seconds(10));
        // Cleared so the settings-migration tests see only the keys they write themselves.
        tq::test::clearDefaults();
        store = MemorySecretStore::install();
    }

    void accountNames()
    {
        // These account names are the item keys that the later tests build with
        // `MemorySecretStore::key`.
        QCOMPARE(Credentials::account(Slot::openRouterKey), QStringLiteral("openrouter.key"));
        QCOMPARE(Credentials::account(Slot::tavelquillToken), QStringLiteral("tavelquill.token"));
    }

    void storesAndReadsBack()
    {
        // A successful write lands in the store under `ours` and the slot's account, and is read
        // back from there; the untouched slot reads as nothing.
        QVERIFY(Credentials::set(Slot::tavelquillToken, QStringLiteral("tok-123")));
        QCOMPARE(store->items.value(MemorySecretStore::key(ours, QStringLiteral("tavelquill.token"))), QByteArray("tok-123"));
        QCOMPARE(Credentials::get(Slot::tavelquillToken), std::optional(QStringLiteral("tok-123")));
        QCOMPARE(Credentials::get(Slot::openRouterKey), std::nullopt);
        // Nothing of it reaches the settings.
        QVERIFY(Defaults::standard().keys().isEmpty());
    }

    void emptyOrNothingSignsOut_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("empty text") << true;
        QTest::newRow("nothing") << false;
    }
    void emptyOrNothingSignsOut()
    {
        QFETCH(bool, empty);
        store->refuseWrites = true;
        // The refused write leaves a launch-only copy of the key, so the sign-out below must also
        // clear memory, not only the store.
        QVERIFY(!Credentials::set(Slot::openRouterKey, QStringLiteral("sk-memory")));
        store->refuseWrites = false;
        QVERIFY(Credentials::set(Slot::tavelquillToken, QStringLiteral("tok")));
        QVERIFY(Credentials::get(Slot::tavelquillToken)); // searched once already
        // Both forms, an empty string and `nullopt`, count as signing out and succeed; afterwards
        // neither slot reads anything and the store holds no items.
        QVERIFY(Credentials::set(Slot::openRouterKey, empty ? std::optional(QString()) : std::nullopt));
        QVERIFY(Credentials::set(Slot::tavelquillToken, empty ? std::optional(QString()) : std::nullopt));
        QCOMPARE(Credentials::get(Slot::openRouterKey), std::nullopt);
        QCOMPARE(Credentials::get(Slot::tavelquillToken), std::nullopt);
        QVERIFY(store->items.isEmpty());
    }

    // A sign-out the store did not carry out fails with its cause, and the slot reads
    // as before: the secret is still there. Only the launch's own copy is gone.
    void signOutTheStoreRefusesFails_data()
    {
        QTest::addColumn<bool>("launchCopy");
        QTest::newRow("in the store") << false;
        QTest::newRow("in the store and for the launch") << true;
    }
    void signOutTheStoreRefusesFails()
    {
        QFETCH(bool, launchCopy);
        QVERIFY(Credentials::set(Slot::tavelquillToken, QStringLiteral("tok-stored")));
        if (launchCopy) {
            store->refuseWrites = true;
            // This refused write leaves `tok-launch` as the launch copy.
            QVERIFY(!Credentials::set(Slot::tavelquillToken, QStringLiteral("tok-launch")));
            store->refuseWrites = false;
            // The store again holds `tok-stored` while the launch copy holds `tok-launch`, so a
            // later read shows which one survives.
            store->items.insert(MemorySecretStore::key(ours, QStringLiteral("tavelquill.token")), "tok-stored");
            QVERIFY(Credentials::keptForLaunchOnly(Slot::tavelquillToken));
        }
        // The text set here is the cause that `forget` must report as its error message.
        store->refuseRemovals = QStringLiteral("the keyring didn't answer");
        const Status removed = Credentials::forget(Slot::tavelquillToken);
        QVERIFY(!removed);
        QCOMPARE(removed.error().message, QStringLiteral("the keyring didn't answer"));
        // Signing out through `set` takes the same removal path and fails the same way.
        QVERIFY(!Credentials::set(Slot::tavelquillToken, std::nullopt));
        // The launch copy is dropped even though removal failed: in the launch-copy row, `get`
        // returning `tok-stored` rather than `tok-launch` proves it.
        QVERIFY(!Credentials::keptForLaunchOnly(Slot::tavelquillToken));
        QVERIFY(Credentials::mayHave(Slot::tavelquillToken));
        QCOMPARE(Credentials::get(Slot::tavelquillToken), std::optional(QStringLiteral("tok-stored")));

        std::optional<Status> answered;
        QObject context;
        // The asynchronous sign-out answers through the event loop, so the test waits for the
        // callback instead of reading a return value.
        Credentials::signOut(Slot::tavelquillToken, &context, [&answered](Status done) { answered = done; });
        QVERIFY(tq::test::waitUntil([&] { return answered.has_value(); }));
        QCOMPARE(answered->ok(), false);

        store->refuseRemovals.clear();
        // With removals allowed again, the same slot can be forgotten, and `mayHave` turns false.
        QVERIFY(Credentials::forget(Slot::tavelquillToken));
        QVERIFY(!Credentials::mayHave(Slot::tavelquillToken));
        QCOMPARE(Credentials::get(Slot::tavelquillToken), std::nullopt);
    }

    void refusingStoreKeepsSecretsForTheLaunch()
    {
        store->refuseWrites = true;
        // With writes refused, nothing reaches the store, yet `get` still returns the secret from
        // the in-memory launch copy.
        QVERIFY(!Credentials::set(Slot::openRouterKey, QStringLiteral("sk-session")));
        QVERIFY(store->items.isEmpty());
        QCOMPARE(Credentials::get(Slot::openRouterKey), std::optional(QStringLiteral("sk-session")));
        // A new launch has forgotten it.
        Credentials::resetLaunchState();
        QCOMPARE(Credentials::get(Slot::openRouterKey), std::nullopt);
    }

    void refusalIsLoggedWithoutTheSecret()
    {
        // Enables the category so the critical line is emitted; `ignoreMessage` then requires that
        // exact text, which names the account and not the secret.
        QLoggingCategory::setFilterRules(QString());
        store->refuseWrites = true;
        QTest::ignoreMessage(QtCriticalMsg, "secret store refused openrouter.key; keeping it for this launch only");
        QVERIFY(!Credentials::set(Slot::openRouterKey, QStringLiteral("sk-never-logged")));
        QLoggingCategory::setFilterRules(QStringLiteral("com.tavelquill.Tavelquill.credentials.critical=false\n"
                                                       "com.tavelquill.Tavelquill.credentials.warning=false"));
    }

    void readBackMustMatch()
    {
        // The fake stores something other than what was written; the read-back check must catch
        // it, fail the write and keep the real value for the launch.
        store->garbleWrites = true;
        QVERIFY(!Credentials::set(Slot::tavelquillToken, QStringLiteral("tok-real")));
        QCOMPARE(Credentials::get(Slot::tavelquillToken), std::optional(QStringLiteral("tok-real")));
        // The item that read back wrong does not stay behind.
        QVERIFY(!store->items.contains(MemorySecretStore::key(ours, QStringLiteral("tavelquill.token"))));
    }

    void memoryCopyWinsOverTheStore()
    {
        // With writes refused, the key lives only in memory; the store item inserted afterwards
        // under the same account must not override it.
        store->refuseWrites = true;
        Credentials::set(Slot::openRouterKey, QStringLiteral("sk-memory"));
        store->items.insert(MemorySecretStore::key(ours, QStringLiteral("openrouter.key")), "sk-stored");
        QCOMPARE(Credentials::get(Slot::openRouterKey), std::optional(QStringLiteral("sk-memory")));
    }

    void unreadableItemsReadAsNothing_data()
    {
        QTest::addColumn<QByteArray>("data");
        // An empty item and bytes that are not valid UTF-8 both read as no secret.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\x80", 3);
    }
    void unreadableItemsReadAsNothing()
    {
        QFETCH(QByteArray, data);
        store->items.insert(MemorySecretStore::key(ours, QStringLiteral("tavelquill.token")), data);
        QCOMPARE(Credentials::get(Slot::tavelquillToken), std::nullopt);
    }

    void earlierItemsAreSearchedPerSlot_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("inSecond");
        // The key keeps the same account name in both earlier products, while the token uses an
        // account specific to each product.
        QTest::newRow("key, first product") << int(Slot::openRouterKey) << "openrouter.key" << false;
        QTest::newRow("key, second product") << int(Slot::openRouterKey) << "openrouter.key" << true;
        QTest::newRow("token, first product") << int(Slot::tavelquillToken) << "quimberlaine.token" << false;
        QTest::newRow("token, second product") << int(Slot::tavelquillToken) << "mirrowfell.token" << true;
    }
    // A found earlier item is copied under `ours` and the slot's own account, and its old item is
    // deleted; the unrelated item in the first product is left alone.
    void earlierItemsAreSearchedPerSlot()
    {
        QFETCH(int, slot);
        QFETCH(QString, account);
        QFETCH(bool, inSecond);
        const QString holder = inSecond ? second : first;
        store->items.insert(MemorySecretStore::key(holder, account), "old-secret");
        // The first product's item under the other slot's account is not taken.
        store->items.insert(MemorySecretStore::key(first, QStringLiteral("unrelated")), "x");
        QCOMPARE(Credentials::get(Slot(slot)), std::optional(QStringLiteral("old-secret")));
        QCOMPARE(store->items.value(MemorySecretStore::key(ours, Credentials::account(Slot(slot)))), QByteArray("old-secret"));
        QVERIFY(!store->items.contains(MemorySecretStore::key(holder, account)));
        QVERIFY(store->items.contains(MemorySecretStore::key(first, QStringLiteral("unrelated"))));
    }

    void foundInSecondDeletesBoth()
    {
        // Found in the second product: the delete runs for both products' items.
        store->items.insert(MemorySecretStore::key(second, QStringLiteral("openrouter.key")), "from-second");
        // Finding the item in the second product still removes the first product's item for that
        // account, so neither earlier copy remains.
        QCOMPARE(Credentials::get(Slot::openRouterKey), std::optional(QStringLiteral("from-second")));
        QVERIFY(!store->items.contains(MemorySecretStore::key(second, QStringLiteral("openrouter.key"))));
        QVERIFY(!store->items.contains(MemorySecretStore::key(first, QStringLiteral("openrouter.key"))));
    }

    void earlierSearchRunsOncePerLaunch()
    {
        // This first read runs the slot's one search for the launch; an item added afterwards is
        // not seen until `resetLaunchState`.
        QCOMPARE(Credentials::get(Slot::openRouterKey), std::nullopt);
        store->items.insert(MemorySecretStore::key(first, QStringLiteral("openrouter.key")), "late");
        QCOMPARE(Credentials::get(Slot::openRouterKey), std::nullopt);
        // The other slot has not been searched yet.
        store->items.insert(MemorySecretStore::key(first, QStringLiteral("quimberlaine.token")), "tok-old");
        // Each slot has its own search, so the token slot still finds its item in this launch.
        QCOMPARE(Credentials::get(Slot::tavelquillToken), std::optional(QStringLiteral("tok-old")));
        // The next launch finds the late item.
        Credentials::resetLaunchState();
        QCOMPARE(Credentials::get(Slot::openRouterKey), std::optional(QStringLiteral("late")));
    }

    void earlierItemStaysWhenTheStoreRefuses()
    {
        store->items.insert(MemorySecretStore::key(first, QStringLiteral("openrouter.key")), "kept-old");
        store->refuseWrites = true;
        // The old secret is returned even though the write under `ours` is refused, and the
        // earlier item stays so a later launch can still move it.
        QCOMPARE(Credentials::get(Slot::openRouterKey), std::optional(QStringLiteral("kept-old")));
        QVERIFY(store->items.contains(MemorySecretStore::key(first, QStringLiteral("openrouter.key"))));
    }

    void signOutThenEarlierItemMovesIn()
    {
        // Signing out before the slot's first read does not count as its search: the next `get`
        // still looks in the earlier products and takes the second product's item.
        QVERIFY(Credentials::set(Slot::openRouterKey, QString()));
        store->items.insert(MemorySecretStore::key(second, QStringLiteral("openrouter.key")), "older");
        QCOMPARE(Credentials::get(Slot::openRouterKey), std::optional(QStringLiteral("older")));
    }

    void plainKeyInOurSettingsMoves_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("settingRemains");
        // Rows: a plain key moves into the store and leaves the settings; an existing stored key
        // wins but the setting is still removed; an empty setting stays and nothing is stored.
        QTest::newRow("moves in") << "sk-plain" << QString() << "sk-plain" << false;
        QTest::newRow("stored key wins") << "sk-plain" << "sk-stored" << "sk-stored" << false;
        QTest::newRow("empty text stays") << "" << QString() << QString() << true;
    }
    void plainKeyInOurSettingsMoves()
    {
        QFETCH(QString, plain);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QFETCH(bool, settingRemains);
        Defaults::standard().set(QStringLiteral("ai.openRouterKey"), plain);
        if (!stored.isEmpty())
            store->items.insert(MemorySecretStore::key(ours, QStringLiteral("openrouter.key")), stored.toUtf8());
        Credentials::migrateLegacyDefaults();
        // The migration runs on the credential worker, so its results are visible only after
        // `settle`.
        settle();
        QCOMPARE(Defaults::standard().contains(QStringLiteral("ai.openRouterKey")), settingRemains);
        QCOMPARE(Credentials::get(Slot::openRouterKey).value_or(QString()), expected);
    }

    void plainKeyStaysWhileTheStoreRefuses()
    {
        store->refuseWrites = true;
        Defaults::standard().set(QStringLiteral("ai.openRouterKey"), QStringLiteral("sk-plain"));
        Credentials::migrateLegacyDefaults();
        settle();
        QCOMPARE(Credentials::get(Slot::openRouterKey), std::optional(QStringLiteral("sk-plain")));
        // While the store refuses, the key is kept for the launch and the plain setting is kept
        // too, so it is not lost.
        QCOMPARE(Defaults::standard().stringValue(QStringLiteral("ai.openRouterKey")), std::optional(QStringLiteral("sk-plain")));
    }

    void earlierSettingsKeyGoesStraightToTheStore()
    {
        // Writes the key into the first product's own settings file, which
        // `LegacyMigration::migrate` reads.
        Defaults earlier(first);
        earlier.set(QStringLiteral("ai.openRouterKey"), QStringLiteral("sk-from-earlier"));
        earlier.sync();
        Credentials::installLegacyMigration();
        LegacyMigration::migrate();
        settle();
        // The key goes straight into the store under `ours`; neither our settings nor, after a
        // fresh read, the earlier file keep it.
        QCOMPARE(store->items.value(MemorySecretStore::key(ours, QStringLiteral("openrouter.key"))), QByteArray("sk-from-earlier"));
        QVERIFY(!Defaults::standard().contains(QStringLiteral("ai.openRouterKey")));
        Defaults reread(first);
        QVERIFY(!reread.contains(QStringLiteral("ai.openRouterKey")));
        // Clears the hook set by `installLegacyMigration` and deletes the file, so later tests
        // start without either.
        LegacyMigration::setSecretStore({});
        QFile::remove(earlier.filePath());
    }

    // The main thread's way in: the store is asked elsewhere, the caller goes on (its
    // timers fire, its events run) and hears the answer when the store gives it; calls
    // end in the order asked.
    void fetchAndKeepLeaveTheCallerFree()
    {
        auto gated = std::make_shared<GatedSecretStore>();
        const auto release = qScopeGuard([gated] { gated->openGate(); }); // never leave the worker waiting
        Credentials::setStore(gated);
        // A fresh launch state means nothing cached by earlier tests can answer without going
        // through the gated store.
        Credentials::resetLaunchState();
        QObject context;
        std::optional<bool> kept;
        std::optional<std::optional<QString>> fetched;
        // `keep` is asked before `fetch`; the `fetch` callback asserts that `keep` has already
        // answered.
        Credentials::keep(Slot::tavelquillToken, QStringLiteral("tok-later"), &context, [&](bool stored) { kept = stored; });
        Credentials::fetch(Slot::tavelquillToken, &context, [&](std::optional<QString> secret) {
            QVERIFY(kept.has_value()); // the write asked first ends first
            fetched = secret;
        });
        int ticks = 0;
        QTimer ticking;
        QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
        ticking.start(5);
        // At least three ticks prove the main thread's timers ran while the worker was blocked
        // inside the store, and `calls` proves the worker had reached it.
        QTRY_VERIFY(ticks >= 3 && gated->calls.load() >= 1);
        // Neither call may answer before the gate opens.
        QVERIFY(!kept && !fetched);
        gated->openGate();
        QTRY_VERIFY(fetched.has_value());
        QCOMPARE(kept, std::optional(true));
        // The read, queued after the write, sees the value the write stored.
        QCOMPARE(*fetched, std::optional(QStringLiteral("tok-later")));
    }

    // An answer for a context that is gone is dropped; the work itself still ends.
    void answersNeverReachAGoneContext()
    {
        auto gated = std::make_shared<GatedSecretStore>();
        const auto release = qScopeGuard([gated] { gated->openGate(); }); // never leave the worker waiting
        Credentials::setStore(gated);
        Credentials::resetLaunchState();
        bool answered = false;
        {
            QObject context;
            Credentials::keep(Slot::openRouterKey, QStringLiteral("sk-gone"), &context, [&](bool) { answered = true; });
            // The context is destroyed here, after the worker entered the store but before it can
            // answer.
            QTRY_VERIFY(gated->calls.load() >= 1);
        }
        gated->openGate();
        settle();
        QVERIFY(!answered);
        // The callback never ran, but the write still reached the store.
        QCOMPARE(gated->items.value(MemorySecretStore::key(ours, QStringLiteral("openrouter.key"))), QByteArray("sk-gone"));
    }

    // Calls that wait for the user to answer the keyring say so while they wait, and
    // the watchers hear it on the main thread, when it starts and when it ends.
    void waitingForTheKeyringIsTold()
    {
        auto gated = std::make_shared<GatedSecretStore>();
        // With `prompts` set, a blocked call counts as waiting for the user, which is what
        // `waitingForKeyring` reports.
        gated->prompts = true;
        const auto release = qScopeGuard([gated] { gated->openGate(); }); // never leave the worker waiting
        Credentials::setStore(gated);
        Credentials::resetLaunchState();
        QObject watcher;
        QList<bool> told;
        // Records `waitingForKeyring` at each notification, so `told` shows the sequence: a true
        // while blocked, then false as the last entry.
        Credentials::watch(&watcher, [&told] { told.append(Credentials::waitingForKeyring()); });
        QVERIFY(!Credentials::waitingForKeyring());
        QObject context;
        std::optional<std::optional<QString>> fetched;
        Credentials::fetch(Slot::tavelquillToken, &context, [&](std::optional<QString> secret) { fetched = secret; });
        QTRY_VERIFY(Credentials::waitingForKeyring());
        QTRY_VERIFY(told.contains(true));
        gated->openGate();
        QTRY_VERIFY(fetched.has_value());
        QTRY_VERIFY(!told.isEmpty() && !told.last());
        QVERIFY(!Credentials::waitingForKeyring());
    }

    // The worker never posts to a watcher (the main thread may be deleting it meanwhile):
    // it posts to the application object, and the watcher is looked at and told on the
    // main thread, unless it went first.
    void watchersAreToldThroughTheApplication()
    {
        Credentials::resetLaunchState();
        auto kept = std::make_unique<QObject>();
        auto gone = std::make_unique<QObject>();
        int keptTold = 0;
        int goneTold = 0;
        Credentials::watch(kept.get(), [&] { ++keptTold; });
        Credentials::watch(gone.get(), [&] { ++goneTold; });
        // Two changes from a thread other than the main thread: waiting starts, then ends.
        std::thread worker([] {
            Credentials::noteWaiting(true);
            Credentials::noteWaiting(false);
        });
        worker.join();
        // Nothing waits in the watchers' own queues.
        QCoreApplication::sendPostedEvents(kept.get(), QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(gone.get(), QEvent::MetaCall);
        QCOMPARE(keptTold, 0);
        // `gone` is deleted before the application's queue runs; its callback must then be skipped
        // while `kept` hears both changes.
        gone.reset();
        QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
        QCOMPARE(keptTold, 2);
        QCOMPARE(goneTold, 0);
    }

    // A secret the store refused is kept for this launch only, and the store says so
    // until a later write of the slot goes through.
    void keptForTheLaunchOnlyIsTold()
    {
        store->refuseWrites = true;
        // The launch-only mark is kept per slot: only the refused key carries it, and a later
        // successful write of that slot clears it.
        QVERIFY(!Credentials::set(Slot::openRouterKey, QStringLiteral("sk-refused")));
        QVERIFY(Credentials::keptForLaunchOnly(Slot::openRouterKey));
        QVERIFY(!Credentials::keptForLaunchOnly(Slot::tavelquillToken));
        store->refuseWrites = false;
        QVERIFY(Credentials::set(Slot::openRouterKey, QStringLiteral("sk-kept")));
        QVERIFY(!Credentials::keptForLaunchOnly(Slot::openRouterKey));
    }

    void getAndSetFromSeveralThreads()
    {
        // The in-memory tables are shared by the main thread and request threads (one slot each).
        store->refuseWrites = true;
        std::vector<std::thread> threads;
        std::atomic<int> mismatches = 0;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([t, &mismatches] {
                for (int i = 0; i < 200; ++i) {
                    // Thread 0 works on the token with "s0", thread 1 on the key with "s1"; any
                    // read that does not return the thread's own value counts as a mismatch.
                    const Slot slot = (t % 2) ? Slot::openRouterKey : Slot::tavelquillToken;
                    Credentials::set(slot, QStringLiteral("s%1").arg(t % 2));
                    if (Credentials::get(slot) != QStringLiteral("s%1").arg(t % 2))
                        ++mismatches;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        QCOMPARE(mismatches.load(), 0);
    }
};

TQ_TEST_CORE_MAIN(TestCredentials)
#include "tst_credentials.moc"
