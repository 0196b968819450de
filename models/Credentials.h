#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;

// The two secrets the model services need: the user's OpenRouter key and the access
// token of our service. Each lives in one item of the user's secret store (service
// "com.tavelquill.Tavelquill", account = the slot's name). When the store refuses a
// secret it is kept in memory for this launch only. The first read of a slot in a
// launch that finds nothing also looks for an item left by one of the product's
// earlier names and moves it in.
//
// Static only. `get` and `set` may run on any thread except the main one: a store call
// can wait as long as the user takes (a locked keyring asks for its password, a new one
// for a password to create it). The main thread uses `fetch` and `keep`, which run them
// on the credential store's own worker and answer when they end; meanwhile it can show
// that the keyring waits for the user (`waitingForKeyring`). The in-memory tables are
// guarded by one lock, never held across a store call. Secrets never reach a log, the
// settings or a file of ours.
class Credentials {
public:
    Credentials() = delete;

    enum class Slot { openRouterKey, tavelquillToken };

    static constexpr const char* service = "com.tavelquill.Tavelquill";

    struct LegacyService {
        const char* service;
        const char* token; // the account of the service token
    };
    static constexpr std::array<LegacyService, 2> legacyServices{{
        {"com.quimberlaine.Quimberlaine", "quimberlaine.token"},
        {"com.mirrowfell.Mirrowfell", "mirrowfell.token"},
    }};

    // Where items live: the freedesktop Secret Service in the application, a table in
    // tests. Calls block until the store answers.
    class Store {
    public:
        virtual ~Store() = default;
        // The item's data, or nothing (no item, any error).
        virtual std::optional<QByteArray> read(const QString& service, const QString& account) = 0;
        // True when the store accepted the item.
        virtual bool write(const QString& service, const QString& account, const QByteArray& data) = 0;
        // Done when the store holds no such item afterwards (also when it held none, or
        // there is no store at all); else a failure whose message is the cause, in words
        // that can follow "Couldn't sign out: ".
        virtual Status remove(const QString& service, const QString& account) = 0;
    };

    // The slot's account name ("openrouter.key", "tavelquill.token").
    static QString account(Slot slot);

    // The secret, or nothing. Never an empty text; every store error reads as nothing.
    static std::optional<QString> get(Slot slot);
    // Stores a secret; nothing or an empty text removes it as `forget` does and gives
    // whether that was carried out. A secret gives true when the store holds it and
    // reads it back unchanged, false when it is kept for this launch only.
    static bool set(Slot slot, const std::optional<QString>& secret);
    // Sign-out: drops the launch's own copy of the secret and removes the store's item.
    // Fails, with the cause, when the store did not remove it (it did not answer, or
    // refused); the slot then reads as before.
    static Status forget(Slot slot);

    // Never waits, so the main thread may ask: false only when the last read or write
    // of the slot in this launch found it empty; true when it found a secret or the
    // slot was not looked at yet. A caller that goes on on a true learns the truth
    // from `fetch` or from its model request, which reads the secret itself.
    static bool mayHave(Slot slot);

    // `get` and `set` off the calling thread: they run one at a time, in the order
    // asked, on the credential store's worker, and `done` gets the answer on
    // `context`'s thread, unless `context` is gone by then (the work still ends).
    static void fetch(Slot slot, QObject* context, std::function<void(std::optional<QString>)> done);
    static void keep(Slot slot, std::optional<QString> secret, QObject* context, std::function<void(bool)> done = {});
    // `forget` the same way.
    static void signOut(Slot slot, QObject* context, std::function<void(Status)> done);

    // Moves an OpenRouter key that an older version left in our settings
    // ("ai.openRouterKey") into the key slot. A key already stored wins; the plain
    // text leaves the settings once the slot holds a key in the store. The store is
    // asked on its worker; the settings change on the calling thread when it answers.
    static void migrateLegacyDefaults();
    // Lets the legacy migration hand plain-text keys from earlier settings to us.
    static void installLegacyMigration();

    // The store in use: the Secret Service (over the session bus).
    static std::shared_ptr<Store> store();
    static void setStore(std::shared_ptr<Store> store);
    // How long the Secret Service may take to answer one call (10 s; tests shorten it).
    // A prompt it shows is waited for as long as the user takes, while the service lives
    // and answers; a call it never answers, or that its going away leaves hanging, is
    // abandoned, and the next call reaches the service over a new connection.
    static std::chrono::milliseconds storeWait();
    static void setStoreWait(std::chrono::milliseconds wait);

    // A store call waits for the user to answer the keyring (to unlock it, or to make
    // one). Never waits; any thread.
    static bool waitingForKeyring();
    // Stores say when they start and stop waiting for the user (calls may nest).
    static void noteWaiting(bool waiting);
    // The secret of the slot lives in memory for this launch only: the store refused it.
    // Never waits; any thread.
    static bool keptForLaunchOnly(Slot slot);
    // Calls `changed` on the main thread whenever waitingForKeyring or keptForLaunchOnly
    // may have changed, for as long as `context` (an object of the main thread) lives.
    static void watch(QObject* context, std::function<void()> changed);
    // Blocks until the worker has done everything asked of it so far (tests).
    static void drain();
    // Forgets the in-memory secrets and which slots were searched, as a new launch
    // would (tests).
    static void resetLaunchState();

private:
    static std::optional<QString> lookUp(Slot slot);
};
