#include "models/Credentials.h"

#include "core/Logging.h"
#include "models/LegacyMigration.h"
#include "platform/Defaults.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStringDecoder>

std::shared_ptr<Credentials::Store> makeSecretServiceStore();

namespace {

// Secrets the store refused, and the slots already searched for earlier items.
struct LaunchState {
    QMutex lock;
    QHash<QString, QString> sessionOnly;
    QSet<QString> probedLegacy;
    std::shared_ptr<Credentials::Store> store;
};

LaunchState& launch()
{
    static LaunchState state;
    return state;
}

std::optional<QString> readText(Credentials::Store& store, const QString& service, const QString& account)
{
    const std::optional<QByteArray> data = store.read(service, account);
    if (!data || data->isEmpty())
        return std::nullopt;
    // Bytes that are not UTF-8 read as nothing.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(*data);
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;
    return text;
}

QString legacyAccount(Credentials::Slot slot, const Credentials::LegacyService& legacy)
{
    return slot == Credentials::Slot::openRouterKey ? Credentials::account(slot) : QString::fromLatin1(legacy.token);
}

// Looks for the slot's secret among the earlier products' items; moves it in when found.
std::optional<QString> adoptLegacy(Credentials::Slot slot, Credentials::Store& store)
{
    for (const Credentials::LegacyService& legacy : Credentials::legacyServices) {
        const std::optional<QString> found = readText(store, QString::fromLatin1(legacy.service), legacyAccount(slot, legacy));
        if (!found)
            continue;
        if (Credentials::set(slot, *found)) {
            for (const Credentials::LegacyService& each : Credentials::legacyServices)
                store.remove(QString::fromLatin1(each.service), legacyAccount(slot, each));
        }
        return found;
    }
    return std::nullopt;
}

} // namespace

QString Credentials::account(Slot slot)
{
    return slot == Slot::openRouterKey ? QStringLiteral("openrouter.key") : QStringLiteral("tavelquill.token");
}

std::shared_ptr<Credentials::Store> Credentials::store()
{
    QMutexLocker locker(&launch().lock);
    if (!launch().store)
        launch().store = makeSecretServiceStore();
    return launch().store;
}

void Credentials::setStore(std::shared_ptr<Store> store)
{
    QMutexLocker locker(&launch().lock);
    launch().store = std::move(store);
}

void Credentials::resetLaunchState()
{
    QMutexLocker locker(&launch().lock);
    launch().sessionOnly.clear();
    launch().probedLegacy.clear();
}

std::optional<QString> Credentials::get(Slot slot)
{
    const QString name = account(slot);
    {
        QMutexLocker locker(&launch().lock);
        if (const auto kept = launch().sessionOnly.constFind(name); kept != launch().sessionOnly.constEnd())
            return *kept;
    }
    const std::shared_ptr<Store> items = store();
    if (std::optional<QString> found = readText(*items, QString::fromLatin1(service), name))
        return found;
    {
        QMutexLocker locker(&launch().lock);
        if (launch().probedLegacy.contains(name))
            return std::nullopt;
        // Marked before searching, so each slot is searched once per launch whatever comes of it.
        launch().probedLegacy.insert(name);
    }
    return adoptLegacy(slot, *items);
}

bool Credentials::set(Slot slot, const std::optional<QString>& secret)
{
    const QString name = account(slot);
    {
        QMutexLocker locker(&launch().lock);
        launch().sessionOnly.remove(name);
    }
    const std::shared_ptr<Store> items = store();
    const QString itemService = QString::fromLatin1(service);
    items->remove(itemService, name);
    if (!secret || secret->isEmpty())
        return true;

    if (items->write(itemService, name, secret->toUtf8())) {
        if (readText(*items, itemService, name) == *secret)
            return true;
        qCCritical(lcCredentials, "read-back for %s failed; keeping it for this launch only", qPrintable(name));
        items->remove(itemService, name);
    } else {
        qCCritical(lcCredentials, "secret store refused %s; keeping it for this launch only", qPrintable(name));
    }
    QMutexLocker locker(&launch().lock);
    launch().sessionOnly.insert(name, *secret);
    return false;
}

void Credentials::migrateLegacyDefaults()
{
    Defaults& defaults = Defaults::standard();
    const QString key = QString::fromLatin1(LegacyMigration::PlainKeySetting);
    const std::optional<QString> plain = defaults.stringValue(key);
    if (!plain || plain->isEmpty())
        return;
    bool stored = true;
    if (!get(Slot::openRouterKey))
        stored = set(Slot::openRouterKey, *plain);
    // A key the store refused stays in the settings, to move at a later launch.
    if (stored) {
        defaults.remove(key);
        defaults.sync();
    }
}

void Credentials::installLegacyMigration()
{
    LegacyMigration::setSecretStore([](const QString& key) {
        if (get(Slot::openRouterKey))
            return true;
        return set(Slot::openRouterKey, key);
    });
}
