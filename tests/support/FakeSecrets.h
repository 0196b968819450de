#pragma once

#include "models/Credentials.h"

#include <QHash>

#include <atomic>

namespace tq::test {

// A secret store held in memory, for tests of the credential store and its users.
// `refuseWrites` makes it refuse every new item (a locked or absent keyring);
// `garbleWrites` stores something other than what was given.
class MemorySecretStore : public Credentials::Store {
public:
    QHash<QString, QByteArray> items; // "service|account" → data
    bool refuseWrites = false;
    bool garbleWrites = false;
    std::atomic<int> reads = 0;

    static QString key(const QString& service, const QString& account) { return service + QLatin1Char('|') + account; }

    std::optional<QByteArray> read(const QString& service, const QString& account) override
    {
        ++reads;
        const auto found = items.constFind(key(service, account));
        return found == items.constEnd() ? std::nullopt : std::optional<QByteArray>(*found);
    }
    bool write(const QString& service, const QString& account, const QByteArray& data) override
    {
        if (refuseWrites)
            return false;
        items.insert(key(service, account), garbleWrites ? data + "?" : data);
        return true;
    }
    void remove(const QString& service, const QString& account) override { items.remove(key(service, account)); }

    // Installs a fresh store as the credential store's, as at a new launch.
    static std::shared_ptr<MemorySecretStore> install()
    {
        auto store = std::make_shared<MemorySecretStore>();
        Credentials::setStore(store);
        Credentials::resetLaunchState();
        return store;
    }
};

} // namespace tq::test
