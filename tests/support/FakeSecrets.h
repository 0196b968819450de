#pragma once

#include "models/Credentials.h"

#include <QHash>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tq::test {

// A secret store held in memory, for tests of the credential store and its users.
// `refuseWrites` makes it refuse every new item (a locked or absent keyring);
// `garbleWrites` stores something other than what was given; `refuseRemovals` keeps
// every item and gives that cause.
class MemorySecretStore : public Credentials::Store {
public:
    QHash<QString, QByteArray> items; // "service|account" → data
    bool refuseWrites = false;
    bool garbleWrites = false;
    QString refuseRemovals;
    std::atomic<int> reads = 0;
    std::atomic<int> writes = 0; // writes that ended, accepted or not
    std::mutex itemsLock;        // calls may come from the credential threads

    static QString key(const QString& service, const QString& account) { return service + QLatin1Char('|') + account; }

    std::optional<QByteArray> read(const QString& service, const QString& account) override
    {
        ++reads;
        std::lock_guard guard(itemsLock);
        const auto found = items.constFind(key(service, account));
        return found == items.constEnd() ? std::nullopt : std::optional<QByteArray>(*found);
    }
    bool write(const QString& service, const QString& account, const QByteArray& data) override
    {
        std::lock_guard guard(itemsLock);
        ++writes;
        if (refuseWrites)
            return false;
        items.insert(key(service, account), garbleWrites ? data + "?" : data);
        return true;
    }
    Status remove(const QString& service, const QString& account) override
    {
        std::lock_guard guard(itemsLock);
        if (!refuseRemovals.isEmpty())
            return Failure{refuseRemovals};
        items.remove(key(service, account));
        return Done{};
    }
    // The item's data now, if any.
    std::optional<QByteArray> item(const QString& service, const QString& account)
    {
        std::lock_guard guard(itemsLock);
        const auto found = items.constFind(key(service, account));
        return found == items.constEnd() ? std::nullopt : std::optional<QByteArray>(*found);
    }

    // Installs a fresh store as the credential store's, as at a new launch.
    static std::shared_ptr<MemorySecretStore> install()
    {
        auto store = std::make_shared<MemorySecretStore>();
        Credentials::setStore(store);
        Credentials::resetLaunchState();
        return store;
    }
};

// A store whose every call waits until the test opens the gate: a keyring showing its
// password prompt. Calls come from the credential worker; the test opens the gate
// from the main thread. With `prompts` the calls say they wait for the user meanwhile,
// as the Secret Service store does while its prompt is up.
class GatedSecretStore : public MemorySecretStore {
public:
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> prompts = false;
    std::atomic<int> calls = 0;

    void openGate()
    {
        std::lock_guard guard(lock);
        open = true;
        opened.notify_all();
    }
    // Later calls wait again.
    void closeGate()
    {
        std::lock_guard guard(lock);
        open = false;
    }
    std::optional<QByteArray> read(const QString& service, const QString& account) override
    {
        wait();
        return MemorySecretStore::read(service, account);
    }
    bool write(const QString& service, const QString& account, const QByteArray& data) override
    {
        wait();
        return MemorySecretStore::write(service, account, data);
    }
    Status remove(const QString& service, const QString& account) override
    {
        wait();
        return MemorySecretStore::remove(service, account);
    }

    static std::shared_ptr<GatedSecretStore> install()
    {
        auto store = std::make_shared<GatedSecretStore>();
        Credentials::setStore(store);
        Credentials::resetLaunchState();
        return store;
    }

private:
    void wait()
    {
        const bool asking = prompts.load();
        if (asking)
            Credentials::noteWaiting(true);
        ++calls;
        {
            std::unique_lock guard(lock);
            opened.wait(guard, [this] { return open; });
        }
        if (asking)
            Credentials::noteWaiting(false);
    }
};

} // namespace tq::test
