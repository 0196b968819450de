#include "models/Credentials.h"

#include "core/Logging.h"
#include "models/LegacyMigration.h"
#include "platform/Background.h"
#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QMetaObject>
#include <QPointer>
#include <QStringDecoder>

#include <algorithm>

std::shared_ptr<Credentials::Store> makeSecretServiceStore();

namespace {

// Secrets the store refused, and the slots already searched for earlier items.
struct LaunchState {
    QMutex lock;
    QHash<QString, QString> sessionOnly;
    QSet<QString> probedLegacy;
    // What the last read or write of each slot found: whether it held a secret.
    QHash<QString, bool> seen;
    std::shared_ptr<Credentials::Store> store;
    // Store calls waiting for the user now.
    int waiting = 0;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> watchers;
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

// The worker every store call of the main thread runs on: one thread, so calls end in
// the order they were asked (a sign-out asked after a sign-in is the last word). A call
// still waiting for a keyring at quit holds the quit up for at most its bound
// (Workers::Pool::credentials).
QThreadPool& worker() { return Workers::pool(Workers::Pool::credentials); }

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
    launch().seen.clear();
}

namespace {

void noteSeen(const QString& name, bool held)
{
    QMutexLocker locker(&launch().lock);
    launch().seen.insert(name, held);
}

// On the main thread: each watcher still alive is told. Watchers are deleted on that
// thread, so none goes between the look at its pointer and the call.
void callWatchers()
{
    QList<std::pair<QPointer<QObject>, std::function<void()>>> watchers;
    {
        QMutexLocker locker(&launch().lock);
        launch().watchers.removeIf([](const auto& watcher) { return watcher.first.isNull(); });
        watchers = launch().watchers;
    }
    for (const auto& [context, changed] : std::as_const(watchers)) {
        if (context)
            changed();
    }
}

// Tells the watchers from any thread (the worker's, with the lock held): the call is
// posted to the application object, which outlives every watcher, never to a watcher the
// main thread may be deleting meanwhile.
void tellWatchers()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &callWatchers, Qt::QueuedConnection);
}

} // namespace

bool Credentials::waitingForKeyring()
{
    QMutexLocker locker(&launch().lock);
    return launch().waiting > 0;
}

void Credentials::noteWaiting(bool waiting)
{
    QMutexLocker locker(&launch().lock);
    launch().waiting = std::max(0, launch().waiting + (waiting ? 1 : -1));
    tellWatchers();
}

bool Credentials::keptForLaunchOnly(Slot slot)
{
    QMutexLocker locker(&launch().lock);
    return launch().sessionOnly.contains(account(slot));
}

void Credentials::watch(QObject* context, std::function<void()> changed)
{
    QMutexLocker locker(&launch().lock);
    launch().watchers.append({QPointer<QObject>(context), std::move(changed)});
}

bool Credentials::mayHave(Slot slot)
{
    QMutexLocker locker(&launch().lock);
    return launch().seen.value(account(slot), true);
}

std::optional<QString> Credentials::get(Slot slot)
{
    std::optional<QString> found = lookUp(slot);
    noteSeen(account(slot), found.has_value());
    return found;
}

std::optional<QString> Credentials::lookUp(Slot slot)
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

namespace {

void dropLaunchCopy(const QString& name)
{
    QMutexLocker locker(&launch().lock);
    if (launch().sessionOnly.remove(name))
        tellWatchers();
}

} // namespace

Status Credentials::forget(Slot slot)
{
    const QString name = account(slot);
    dropLaunchCopy(name);
    Status removed = store()->remove(QString::fromLatin1(service), name);
    if (removed)
        noteSeen(name, false);
    return removed;
}

bool Credentials::set(Slot slot, const std::optional<QString>& secret)
{
    if (!secret || secret->isEmpty())
        return bool(forget(slot));
    const QString name = account(slot);
    dropLaunchCopy(name);
    const std::shared_ptr<Store> items = store();
    const QString itemService = QString::fromLatin1(service);
    noteSeen(name, true);
    // A new item replaces the old one, whatever comes of the removal.
    items->remove(itemService, name);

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
    tellWatchers();
    return false;
}

void Credentials::fetch(Slot slot, QObject* context, std::function<void(std::optional<QString>)> done)
{
    Background::run(&worker(), context, [slot] { return get(slot); }, std::move(done));
}

void Credentials::keep(Slot slot, std::optional<QString> secret, QObject* context, std::function<void(bool)> done)
{
    Background::run(&worker(), context, [slot, secret = std::move(secret)] { return set(slot, secret); },
                    [done = std::move(done)](bool stored) {
                        if (done)
                            done(stored);
                    });
}

void Credentials::signOut(Slot slot, QObject* context, std::function<void(Status)> done)
{
    Background::run(&worker(), context, [slot] { return forget(slot); }, std::move(done));
}

void Credentials::drain() { worker().waitForDone(); }

namespace {

// Stores a plain-text key unless the slot has one; true when the store holds a key
// afterwards. On the worker.
bool adoptPlainKey(const QString& key)
{
    if (Credentials::get(Credentials::Slot::openRouterKey))
        return true;
    return Credentials::set(Credentials::Slot::openRouterKey, key);
}

} // namespace

void Credentials::migrateLegacyDefaults()
{
    const QString key = QString::fromLatin1(LegacyMigration::PlainKeySetting);
    const std::optional<QString> plain = Defaults::standard().stringValue(key);
    if (!plain || plain->isEmpty())
        return;
    Background::run(&worker(), &Defaults::standard(), [plain = *plain] { return adoptPlainKey(plain); },
                    [key, plain = *plain](bool stored) {
                        // A key the store refused stays in the settings, to move at a later
                        // launch; one changed meanwhile is not ours to remove.
                        Defaults& defaults = Defaults::standard();
                        if (stored && defaults.stringValue(key) == plain) {
                            defaults.remove(key);
                            defaults.sync();
                        }
                    });
}

void Credentials::installLegacyMigration()
{
    LegacyMigration::setSecretStore([](const QString& key, std::function<void(bool)> stored) {
        Background::run(&worker(), &Defaults::standard(), [key] { return adoptPlainKey(key); }, std::move(stored));
    });
}
