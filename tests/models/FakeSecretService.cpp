// A small program of the tests that serves the freedesktop Secret Service on the session
// bus, the way a keyring daemon would, with a password prompt the test answers:
//
//   tq_fake_secrets [--locked] [--item SERVICE ACCOUNT SECRET]...
//
// The one collection ("login", also the "default" alias) starts locked with --locked.
// Unlocking it, or writing to it while locked, shows a prompt: "prompt" is printed when
// the caller asks for it, and it completes when a line "unlock" (unlocked) or "dismiss"
// arrives on standard input. It prints "ready" once it owns the name, "stored ACCOUNT
// SECRET" for every item written and "deleted ACCOUNT" for every item deleted, and runs
// until standard input closes (or it is killed, as a keyring daemon may be).

#include "models/SecretServiceWire.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

using secretservice::Attributes;
using secretservice::Secret;

// Keyring is registered once at the root with sub-paths, so every call on any path under the tree
// reaches handleMessage, which picks a branch by path, interface and member. main seeds its items
// and lock state from the arguments, registers it, and then forwards standard-input lines to
// complete. The shared state is the item map, the lock flag, one naming counter and the pending
// prompt path. Completed is signalled only after an Unlock call on a locked collection has set a
// prompt; a later unlock or dismiss line, or a Dismiss call, then finishes it.
const QString root = QStringLiteral("/org/freedesktop/secrets");
const QString collectionPath = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QString aliasPath = QStringLiteral("/org/freedesktop/secrets/aliases/default");
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");

// Standard output is fully buffered when it is not a terminal, so without the flush a reader would
// see each line only much later.
void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class Keyring : public QDBusVirtualObject {
public:
    struct Item {
        Attributes attributes;
        QByteArray secret;
    };
    // Item paths are made by appending the counter to collectionPath, so they never collide.
    QMap<QString, Item> items; // by object path
    bool locked = false;
    // One counter names sessions, prompts and items alike. With two --item arguments it reaches 2,
    // so the first OpenSession answers /session/3.
    int made = 0;
    // The prompt shown and what completing it unlocks the collection for.
    QString prompt;
    // Holds the object list the Unlock call asked for, already wrapped for the Completed signal.
    QVariant promptResult;

    // Introspection gets an empty answer; callers have to know the interfaces.
    QString introspect(const QString&) const override { return {}; }

    // Every branch sends a reply and returns true, including the final UnknownMethod error, so no
    // call is left unanswered. Properties.Get is checked first because it arrives on collection,
    // alias and item paths alike.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString path = message.path();
        const QString member = message.member();
        const QVariantList args = message.arguments();
        const auto reply = [&](const QVariantList& values) {
            connection.send(message.createReply(values));
            return true;
        };
        // The error name doubles as its message text.
        const auto error = [&](const QString& name) {
            connection.send(message.createErrorReply(name, name));
            return true;
        };
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
            const QString property = args.value(1).toString();
            if ((path == collectionPath || path == aliasPath) && property == QLatin1String("Locked"))
                return reply({QVariant::fromValue(QDBusVariant(locked))});
            if (items.contains(path) && property == QLatin1String("Attributes"))
                return reply({QVariant::fromValue(QDBusVariant(QVariant::fromValue(items.value(path).attributes)))});
            if (items.contains(path) && property == QLatin1String("Locked"))
                return reply({QVariant::fromValue(QDBusVariant(locked))});
            return error(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"));
        }
        if (path == root) {
            if (member == QLatin1String("OpenSession"))
                return reply({QVariant::fromValue(QDBusVariant(QString())),
                              QVariant::fromValue(QDBusObjectPath(root + QStringLiteral("/session/%1").arg(++made)))});
            // An item matches when each wanted attribute equals its own, so an empty query matches
            // every item. Matches count as locked or unlocked as a whole, following the
            // collection's single lock flag.
            if (member == QLatin1String("SearchItems")) {
                const Attributes wanted = qdbus_cast<Attributes>(args.value(0));
                QList<QDBusObjectPath> found;
                for (auto it = items.cbegin(); it != items.cend(); ++it) {
                    bool matches = true;
                    for (auto want = wanted.cbegin(); want != wanted.cend(); ++want)
                        matches = matches && it->attributes.value(want.key()) == want.value();
                    if (matches)
                        found.append(QDBusObjectPath(it.key()));
                }
                const QList<QDBusObjectPath> none;
                return reply({QVariant::fromValue(locked ? none : found), QVariant::fromValue(locked ? found : none)});
            }
            if (member == QLatin1String("Unlock")) {
                const QList<QDBusObjectPath> asked = qdbus_cast<QList<QDBusObjectPath>>(args.value(0));
                // Unlocked: every asked path is reported unlocked, and "/" signals that no prompt
                // is needed.
                if (!locked)
                    return reply({QVariant::fromValue(asked), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
                // A second Unlock before completion replaces the pending prompt, so only the
                // newest prompt path answers.
                prompt = root + QStringLiteral("/prompt/%1").arg(++made);
                promptResult = QVariant::fromValue(QDBusVariant(QVariant::fromValue(asked)));
                return reply({QVariant::fromValue(QList<QDBusObjectPath>()), QVariant::fromValue(QDBusObjectPath(prompt))});
            }
        }
        // Calls on a session path, such as closing it, just get an empty reply.
        if (path.startsWith(root + QStringLiteral("/session/")))
            return reply({});
        if (path == collectionPath || path == aliasPath) {
            if (member == QLatin1String("CreateItem")) {
                if (locked)
                    return error(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
                const QVariantMap properties = qdbus_cast<QVariantMap>(args.value(0));
                const Secret secret = qdbus_cast<Secret>(args.value(1));
                const Attributes attributes =
                    qdbus_cast<Attributes>(properties.value(QStringLiteral("org.freedesktop.Secret.Item.Attributes")));
                // Items with exactly the same attributes are erased first, so writing the same
                // server and user again replaces the secret instead of adding a second item.
                for (auto it = items.begin(); it != items.end();) {
                    it = it->attributes == attributes ? items.erase(it) : std::next(it);
                }
                // The new path is under the login collection even when the call came through the
                // alias path.
                const QString item = collectionPath + QStringLiteral("/%1").arg(++made);
                items.insert(item, {attributes, secret.value});
                // The user attribute is what the output reports as the account.
                say(QStringLiteral("stored %1 %2").arg(attributes.value(QStringLiteral("user")), QString::fromUtf8(secret.value)));
                return reply({QVariant::fromValue(QDBusObjectPath(item)), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
            }
        }
        if (items.contains(path)) {
            if (member == QLatin1String("GetSecret")) {
                if (locked)
                    return error(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
                // The reply echoes the caller's session path, carries the stored bytes as they are
                // and is marked text/plain.
                const Secret secret{qdbus_cast<QDBusObjectPath>(args.value(0)), {}, items.value(path).secret,
                                    QStringLiteral("text/plain")};
                return reply({QVariant::fromValue(secret)});
            }
            if (member == QLatin1String("Delete")) {
                if (locked)
                    return error(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
                say(QStringLiteral("deleted %1").arg(items.value(path).attributes.value(QStringLiteral("user"))));
                items.remove(path);
                return reply({QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
            }
        }
        // Once complete clears prompt, no message path equals it, so calls on an old prompt fall
        // through to UnknownMethod.
        if (path == prompt && message.interface() == promptInterface) {
            if (member == QLatin1String("Prompt")) {
                say(QStringLiteral("prompt"));
                return reply({});
            }
            if (member == QLatin1String("Dismiss")) {
                complete(connection, true);
                return reply({});
            }
        }
        return error(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
    }

    // Does nothing without a pending prompt, so stray input lines are harmless. Only a dismissal
    // leaves the collection locked; it sends an empty variant instead of the stored result.
    void complete(const QDBusConnection& connection, bool dismissed)
    {
        if (prompt.isEmpty())
            return;
        if (!dismissed)
            locked = false;
        QDBusMessage completed = QDBusMessage::createSignal(prompt, promptInterface, QStringLiteral("Completed"));
        completed.setArguments({dismissed, dismissed ? QVariant::fromValue(QDBusVariant(QString())) : promptResult});
        connection.send(completed);
        prompt.clear();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Registering both types lets qdbus_cast and QVariant::fromValue marshal secrets and attribute
    // maps.
    qDBusRegisterMetaType<Secret>();
    qDBusRegisterMetaType<Attributes>();
    Keyring keyring;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--locked")) {
            keyring.locked = true;
        } else if (args.at(i) == QLatin1String("--item") && i + 3 < args.size()) {
            const Attributes attributes{{QStringLiteral("user"), args.at(i + 2)}, {QStringLiteral("server"), args.at(i + 1)}};
            keyring.items.insert(collectionPath + QStringLiteral("/%1").arg(++keyring.made), {attributes, args.at(i + 3).toUtf8()});
            i += 3;
        }
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Sub-path registration routes collection, item, session and prompt paths to the one object.
    // Name registration fails if another service already owns the name.
    if (!bus.registerVirtualObject(root, &keyring, QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("org.freedesktop.secrets"))) {
        std::fprintf(stderr, "could not serve the Secret Service on the session bus\n");
        return 1;
    }
    say(QStringLiteral("ready"));
    // Fires whenever standard input has data or has reached its end.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        // read returns 0 at end of input and a negative value on error; both end the event loop.
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            app.quit();
            return;
        }
        // Each line is compared after trimming, and anything other than the two words is ignored.
        for (const QByteArray& line : QByteArray(buffer, int(got)).split('\n')) {
            if (line.trimmed() == "unlock")
                keyring.complete(bus, false);
            else if (line.trimmed() == "dismiss")
                keyring.complete(bus, true);
        }
    });
    return app.exec();
}
