// The credential store's items in the freedesktop Secret Service, over D-Bus.
#include "models/Credentials.h"

#include "core/Logging.h"
#include "models/SecretServiceWire.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace {

using secretservice::Attributes;
using secretservice::Secret;

const QString serviceName = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString collectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString itemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString sessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString defaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");
const QString noPath = QStringLiteral("/");

std::atomic<qint64>& waitMs()
{
    static std::atomic<qint64> wait{10000};
    return wait;
}

void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<Secret>();
        qDBusRegisterMetaType<Attributes>();
        return true;
    }();
    Q_UNUSED(registered);
}

// Items are those an earlier version wrote through its keychain library, so both read
// them: the same schema name and attributes, the secret as plain text (base64 when the
// item says so).
Attributes attributesOf(const QString& service, const QString& account)
{
    return {{QStringLiteral("user"), account}, {QStringLiteral("server"), service}};
}

// How a call ended: with an answer, with a refusal of the service (no such item, the
// user dismissed the prompt), or with no usable answer at all (the service is gone,
// hung, or never answered), after which the connection is dropped.
enum class Ended { answered, refused, lost };

// Tells the main thread, through the credential store, that a prompt waits for the user
// for as long as it lives.
class AskingTheUser {
public:
    AskingTheUser() { Credentials::noteWaiting(true); }
    ~AskingTheUser() { Credentials::noteWaiting(false); }
    AskingTheUser(const AskingTheUser&) = delete;
    AskingTheUser& operator=(const AskingTheUser&) = delete;
};

// Receives a prompt's Completed signal.
class PromptAnswer : public QObject {
    Q_OBJECT
public:
    explicit PromptAnswer(std::function<void(bool, const QVariant&)> answered) : m_answered(std::move(answered)) {}
public Q_SLOTS:
    void completed(bool dismissed, const QDBusVariant& result) { m_answered(dismissed, result.variant()); }

private:
    std::function<void(bool, const QVariant&)> m_answered;
};

// One operation on the service, on the calling thread (a worker: calls block). Plain
// session: the secret crosses the user's own session bus, which every program of the
// user may ask the service on anyway.
class Call {
public:
    explicit Call(QDBusConnection connection) : m_bus(std::move(connection)) {}
    ~Call()
    {
        if (!m_session.path().isEmpty() && m_ended != Ended::lost)
            call(m_session.path(), sessionInterface, QStringLiteral("Close"), {});
    }

    Ended ended() const { return m_ended; }
    // The call and error that lost the service, when a call went unanswered.
    QString lostOn() const { return m_lostOn; }
    // There is no keyring at all (no session bus, nobody serving the name): it holds
    // nothing of ours.
    bool absent() const { return m_absent; }
    // Why the call did not go through, in words that can follow "Couldn't sign out: ".
    QString cause() const
    {
        if (m_ended == Ended::lost)
            return QStringLiteral("the keyring didn't answer");
        return m_dismissed ? QStringLiteral("the keyring wasn't unlocked") : QStringLiteral("the keyring refused it");
    }
    // The call and error the service refused, if it did.
    QString refusedOn() const { return m_refusedOn; }

    bool openSession()
    {
        const QDBusMessage reply = call(servicePath, serviceInterface, QStringLiteral("OpenSession"),
                                        {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        if (reply.arguments().size() != 2)
            return fail();
        m_session = qdbus_cast<QDBusObjectPath>(reply.arguments().at(1));
        return !m_session.path().isEmpty() || fail();
    }

    // The items with the attributes, unlocked (asking the user when some are locked).
    QList<QDBusObjectPath> unlockedItems(const Attributes& attributes)
    {
        const QDBusMessage reply = call(servicePath, serviceInterface, QStringLiteral("SearchItems"),
                                        {QVariant::fromValue(attributes)});
        if (reply.arguments().size() != 2) {
            fail();
            return {};
        }
        QList<QDBusObjectPath> unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
        const QList<QDBusObjectPath> locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
        if (!locked.isEmpty()) {
            if (const std::optional<QVariant> opened = unlock(locked))
                unlocked += qdbus_cast<QList<QDBusObjectPath>>(*opened);
        }
        return unlocked;
    }

    // The objects unlocked, asking the user when the service wants to; none when that failed.
    std::optional<QVariant> unlock(const QList<QDBusObjectPath>& objects)
    {
        const QDBusMessage reply = call(servicePath, serviceInterface, QStringLiteral("Unlock"), {QVariant::fromValue(objects)});
        if (reply.arguments().size() != 2) {
            fail();
            return std::nullopt;
        }
        return prompted(reply.arguments().at(1), reply.arguments().at(0));
    }

    std::optional<QByteArray> secretOf(const QDBusObjectPath& item)
    {
        const QDBusMessage reply = call(item.path(), itemInterface, QStringLiteral("GetSecret"),
                                        {QVariant::fromValue(m_session)});
        if (reply.arguments().size() != 1) {
            fail();
            return std::nullopt;
        }
        const Secret secret = qdbus_cast<Secret>(reply.arguments().at(0));
        const QVariant type = property(item.path(), itemInterface, QStringLiteral("Attributes"));
        const Attributes attributes = qdbus_cast<Attributes>(type);
        if (attributes.value(QStringLiteral("type")) == QLatin1String("base64"))
            return QByteArray::fromBase64(secret.value);
        return secret.value;
    }

    // The default collection, made (asking the user) when there is none, and unlocked.
    std::optional<QDBusObjectPath> writableCollection()
    {
        QDBusObjectPath collection(defaultCollection);
        QVariant locked = property(collection.path(), collectionInterface, QStringLiteral("Locked"));
        if (m_ended == Ended::lost)
            return std::nullopt;
        if (!locked.isValid()) {
            m_ended = Ended::answered;
            const QVariantMap label{{QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("Login")}};
            const QDBusMessage reply = call(servicePath, serviceInterface, QStringLiteral("CreateCollection"),
                                            {label, QStringLiteral("default")});
            if (reply.arguments().size() != 2) {
                fail();
                return std::nullopt;
            }
            const std::optional<QVariant> made = prompted(reply.arguments().at(1), reply.arguments().at(0));
            if (!made)
                return std::nullopt;
            collection = qdbus_cast<QDBusObjectPath>(*made);
            locked = property(collection.path(), collectionInterface, QStringLiteral("Locked"));
        }
        if (locked.toBool() && !unlock({collection}))
            return std::nullopt;
        return collection;
    }

    bool create(const QDBusObjectPath& collection, const QString& label, const Attributes& attributes,
                const QByteArray& value)
    {
        const QVariantMap properties{
            {QStringLiteral("org.freedesktop.Secret.Item.Label"), label},
            {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)},
        };
        const Secret secret{m_session, {}, value, QStringLiteral("text/plain")};
        const QDBusMessage reply = call(collection.path(), collectionInterface, QStringLiteral("CreateItem"),
                                        {properties, QVariant::fromValue(secret), true});
        if (reply.arguments().size() != 2)
            return fail();
        const std::optional<QVariant> item = prompted(reply.arguments().at(1), reply.arguments().at(0));
        return item && qdbus_cast<QDBusObjectPath>(*item).path() != noPath;
    }

    bool remove(const QDBusObjectPath& item)
    {
        const QDBusMessage reply = call(item.path(), itemInterface, QStringLiteral("Delete"), {});
        if (reply.arguments().size() != 1)
            return fail();
        return prompted(reply.arguments().at(0), QVariant()).has_value();
    }

private:
    bool fail()
    {
        if (m_ended == Ended::answered)
            m_ended = Ended::refused;
        return false;
    }

    // A blocking call that waits `storeWait` at most. A service that is gone, hung or
    // silent loses the call; an error it answers refuses it.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments)
    {
        if (m_ended == Ended::lost)
            return {};
        // No session bus at all: there is no keyring to ask.
        if (!m_bus.isConnected()) {
            m_ended = Ended::lost;
            m_absent = true;
            return {};
        }
        QDBusMessage message = QDBusMessage::createMethodCall(serviceName, path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = m_bus.call(message, QDBus::Block, int(waitMs().load()));
        if (reply.type() == QDBusMessage::ReplyMessage)
            return reply;
        const QString error = reply.errorName();
        if (reply.type() != QDBusMessage::ErrorMessage || error == QLatin1String("org.freedesktop.DBus.Error.NoReply")
            || error == QLatin1String("org.freedesktop.DBus.Error.Timeout")
            || error == QLatin1String("org.freedesktop.DBus.Error.TimedOut")
            || error == QLatin1String("org.freedesktop.DBus.Error.Disconnected")
            || error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            || error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            m_lostOn = method + QStringLiteral(": ") + (error.isEmpty() ? QStringLiteral("no reply") : error);
            m_ended = Ended::lost;
            m_absent = error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
                || error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
        } else {
            if (m_refusedOn.isEmpty())
                m_refusedOn = method + QStringLiteral(": ") + error;
            fail();
        }
        return {};
    }

    QVariant property(const QString& path, const QString& interface, const QString& name)
    {
        const QDBusMessage reply = call(path, propertiesInterface, QStringLiteral("Get"), {interface, name});
        return reply.arguments().isEmpty() ? QVariant() : qdbus_cast<QDBusVariant>(reply.arguments().at(0)).variant();
    }

    // The result of a call that may need the user: `direct` when the service needs no
    // prompt ("/"), else what the prompt completes with. None when the user dismissed it
    // or the service went away meanwhile.
    std::optional<QVariant> prompted(const QVariant& promptPath, const QVariant& direct)
    {
        const QString prompt = qdbus_cast<QDBusObjectPath>(promptPath).path();
        if (prompt.isEmpty() || prompt == noPath)
            return direct;
        return runPrompt(prompt);
    }

    // Shows the service's prompt and waits for its answer for as long as the user takes,
    // while the service lives and answers: a service that goes away or stops answering
    // its own bus ends the wait at once, and the call is lost.
    std::optional<QVariant> runPrompt(const QString& prompt)
    {
        const QString owner = m_bus.interface() ? m_bus.interface()->serviceOwner(serviceName).value() : QString();
        if (owner.isEmpty()) {
            m_ended = Ended::lost;
            return std::nullopt;
        }
        QEventLoop loop;
        struct Outcome {
            bool completed = false;
            bool dismissed = true;
            QVariant result;
        } outcome;
        PromptAnswer answer([&](bool dismissed, const QVariant& result) {
            outcome = {true, dismissed, result};
            loop.quit();
        });
        m_bus.connect(owner, prompt, promptInterface, QStringLiteral("Completed"), &answer,
                      SLOT(completed(bool,QDBusVariant)));
        QDBusServiceWatcher watcher(serviceName, m_bus, QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged, &loop, [&loop](const QString&, const QString&, const QString&) {
            loop.quit();
        });
        // A service that is there but no longer answers (stopped, wedged) ends the wait too.
        QTimer alive;
        alive.setInterval(2000);
        QObject::connect(&alive, &QTimer::timeout, &loop, [&, owner] {
            QDBusMessage ping = QDBusMessage::createMethodCall(owner, QStringLiteral("/"),
                                                               QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
            // A service that takes this long to answer a ping is wedged, however short
            // the calls' own wait.
            const int pingWaitMs = int(std::max<qint64>(waitMs().load(), 10000));
            auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(ping, pingWaitMs), &loop);
            QObject::connect(pending, &QDBusPendingCallWatcher::finished, &loop, [&loop](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                if (done->isError())
                    loop.quit();
            });
        });
        const AskingTheUser asking;
        QDBusMessage start = QDBusMessage::createMethodCall(owner, prompt, promptInterface, QStringLiteral("Prompt"));
        start.setArguments({QString()});
        const QDBusMessage started = m_bus.call(start, QDBus::Block, int(waitMs().load()));
        if (started.type() != QDBusMessage::ReplyMessage) {
            // Gone (or wedged) between taking the request and showing the prompt.
            qCWarning(lcCredentials, "the secret service went away while it asked the user");
            m_ended = Ended::lost;
            return std::nullopt;
        }
        alive.start();
        if (!outcome.completed)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        m_bus.disconnect(owner, prompt, promptInterface, QStringLiteral("Completed"), &answer,
                         SLOT(completed(bool,QDBusVariant)));
        if (!outcome.completed) {
            qCWarning(lcCredentials, "the secret service went away while it asked the user");
            m_ended = Ended::lost;
            return std::nullopt;
        }
        if (outcome.dismissed) {
            m_dismissed = true;
            fail();
            return std::nullopt;
        }
        return outcome.result;
    }

private:
    QDBusConnection m_bus;
    QDBusObjectPath m_session;
    Ended m_ended = Ended::answered;
    QString m_lostOn;
    QString m_refusedOn;
    bool m_absent = false;
    bool m_dismissed = false;
};

// The store over the Secret Service. Calls run one at a time on the caller's thread. A
// call whose service went away, hung or never answered is abandoned, and the connection
// it used with it: the next call opens a new one to the service as it is then (a
// restarted keyring, or none).
class SecretServiceStore : public Credentials::Store {
public:
    SecretServiceStore() { registerTypes(); }
    ~SecretServiceStore() override { drop(); }

    std::optional<QByteArray> read(const QString& service, const QString& account) override
    {
        QMutexLocker locker(&m_lock);
        Call call(connection());
        std::optional<QByteArray> found;
        if (call.openSession()) {
            const QList<QDBusObjectPath> items = call.unlockedItems(attributesOf(service, account));
            for (const QDBusObjectPath& item : items) {
                found = call.secretOf(item);
                if (found)
                    break;
            }
        }
        settle(call);
        return found;
    }

    bool write(const QString& service, const QString& account, const QByteArray& data) override
    {
        QMutexLocker locker(&m_lock);
        Call call(connection());
        bool stored = false;
        if (call.openSession()) {
            if (const std::optional<QDBusObjectPath> collection = call.writableCollection()) {
                Attributes attributes = attributesOf(service, account);
                attributes.insert(QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"));
                attributes.insert(QStringLiteral("type"), QStringLiteral("plaintext"));
                stored = call.create(*collection, service + QStringLiteral(": ") + account, attributes, data);
            }
        }
        settle(call);
        return stored;
    }

    Status remove(const QString& service, const QString& account) override
    {
        QMutexLocker locker(&m_lock);
        Call call(connection());
        if (call.openSession()) {
            for (const QDBusObjectPath& item : call.unlockedItems(attributesOf(service, account)))
                call.remove(item);
        }
        settle(call);
        if (call.ended() == Ended::answered || call.absent())
            return Done{};
        // A lost service is logged by settle.
        if (call.ended() == Ended::refused)
            qCWarning(lcCredentials, "the secret service kept %s: %s", qPrintable(account),
                      qPrintable(call.refusedOn().isEmpty() ? call.cause() : call.refusedOn()));
        return Failure{call.cause()};
    }

private:
    QDBusConnection connection()
    {
        if (m_name.isEmpty()) {
            static std::atomic<int> made{0};
            m_name = QStringLiteral("tavelquill-secrets-%1").arg(++made);
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_name);
        }
        return QDBusConnection(m_name);
    }

    // A call that lost its service drops the connection it came over. A service that
    // stays away is logged once, until one answers again.
    void settle(const Call& call)
    {
        if (call.ended() != Ended::lost) {
            m_away = false;
            return;
        }
        if (!m_away && !call.lostOn().isEmpty())
            qCWarning(lcCredentials, "the secret service gave no answer to %s", qPrintable(call.lostOn()));
        m_away = m_away || !call.lostOn().isEmpty();
        drop();
    }

    void drop()
    {
        if (m_name.isEmpty())
            return;
        QDBusConnection::disconnectFromBus(m_name);
        m_name.clear();
    }

    QMutex m_lock;
    QString m_name;
    bool m_away = false;
};

} // namespace

std::chrono::milliseconds Credentials::storeWait() { return std::chrono::milliseconds(waitMs().load()); }

void Credentials::setStoreWait(std::chrono::milliseconds wait) { waitMs() = wait.count(); }

std::shared_ptr<Credentials::Store> makeSecretServiceStore() { return std::make_shared<SecretServiceStore>(); }

#include "CredentialsSecretService.moc"
