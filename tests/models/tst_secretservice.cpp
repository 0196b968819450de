#include "tests/support/PrivateBus.h"
#include "tests/support/TestSupport.h"

#include "models/Credentials.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QTimer>
#include <QProcess>
#include <QStandardPaths>

// The credential store against a real Secret Service: a private session bus
// (dbus-run-session) with gnome-keyring-daemon unlocked by a test password. The
// program starts itself again inside that bus; the user's own bus is never used.
class TestSecretService : public QObject {
    Q_OBJECT
private:
    QProcess keyring;

private Q_SLOTS:
    void initTestCase()
    {
        if (!tq::test::insidePrivateBus())
            QSKIP("dbus-run-session is not installed (package dbus-bin); the Secret Service test cannot run");
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (daemon.isEmpty())
            QSKIP("gnome-keyring-daemon is not installed (package gnome-keyring); the Secret Service test cannot run");
        keyring.setProgram(daemon);
        keyring.setArguments({QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--foreground")});
        keyring.start();
        QVERIFY(keyring.waitForStarted());
        keyring.write("tavelquill-test-password");
        keyring.closeWriteChannel();
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        QVERIFY2(bus, "the private session bus is not reachable");
        QVERIFY(tq::test::waitUntil([bus] { return bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); }, 10000));
        Credentials::setStore(nullptr); // the application's own store
    }

    void cleanupTestCase()
    {
        if (keyring.state() != QProcess::NotRunning) {
            keyring.terminate();
            keyring.waitForFinished(3000);
        }
    }

    void storesReadsBackAndDeletes()
    {
        Credentials::resetLaunchState();
        QVERIFY(Credentials::set(Credentials::Slot::tavelquillToken, QStringLiteral("tok-ünïcode-42")));
        // A new launch reads it from the service, not from memory.
        Credentials::resetLaunchState();
        QCOMPARE(Credentials::get(Credentials::Slot::tavelquillToken), std::optional(QStringLiteral("tok-ünïcode-42")));
        const std::optional<QByteArray> item = Credentials::store()->read(QStringLiteral("com.tavelquill.Tavelquill"),
                                                                            QStringLiteral("tavelquill.token"));
        QCOMPARE(item, std::optional(QStringLiteral("tok-ünïcode-42").toUtf8()));

        QVERIFY(Credentials::set(Credentials::Slot::tavelquillToken, std::nullopt));
        QCOMPARE(Credentials::store()->read(QStringLiteral("com.tavelquill.Tavelquill"), QStringLiteral("tavelquill.token")),
                 std::nullopt);
        QCOMPARE(Credentials::get(Credentials::Slot::tavelquillToken), std::nullopt);
    }

    // The main thread's way in, unlocked: the answers come back while the event loop
    // keeps turning.
    void fetchAndKeepAnswerOnTheMainThread()
    {
        Credentials::resetLaunchState();
        QObject context;
        std::optional<bool> kept;
        Credentials::keep(Credentials::Slot::openRouterKey, QStringLiteral("sk-or-real"), &context, [&](bool stored) { kept = stored; });
        QTRY_VERIFY_WITH_TIMEOUT(kept.has_value(), 15000);
        QVERIFY(*kept);
        std::optional<std::optional<QString>> fetched;
        Credentials::resetLaunchState();
        Credentials::fetch(Credentials::Slot::openRouterKey, &context, [&](std::optional<QString> secret) { fetched = secret; });
        QTRY_VERIFY_WITH_TIMEOUT(fetched.has_value(), 15000);
        QCOMPARE(*fetched, std::optional(QStringLiteral("sk-or-real")));
    }

    // A locked keyring that cannot show its password prompt here: the caller is
    // answered (nothing stored, the secret kept for the launch) and the main thread
    // runs all the while.
    void lockedKeyringLeavesTheMainThreadFree()
    {
        QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                               QStringLiteral("org.freedesktop.Secret.Service"));
        const QDBusMessage locked = service.call(QStringLiteral("Lock"),
                                                 QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))}));
        QVERIFY2(locked.type() == QDBusMessage::ReplyMessage, qPrintable(locked.errorMessage()));
        Credentials::setStoreWait(std::chrono::seconds(3));
        Credentials::resetLaunchState();
        QObject context;
        int ticks = 0;
        QTimer ticking;
        QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
        ticking.start(20);
        QElapsedTimer clock;
        clock.start();
        std::optional<bool> kept;
        Credentials::keep(Credentials::Slot::tavelquillToken, QStringLiteral("tok-locked"), &context, [&](bool stored) { kept = stored; });
        std::optional<std::optional<QString>> fetched;
        Credentials::fetch(Credentials::Slot::tavelquillToken, &context, [&](std::optional<QString> secret) { fetched = secret; });
        QTRY_VERIFY_WITH_TIMEOUT(fetched.has_value(), 30000);
        qInfo() << "locked keyring answered after" << clock.elapsed() << "ms;" << ticks << "timer ticks meanwhile";
        QVERIFY(kept.has_value());
        QVERIFY(!*kept);
        // Kept for this launch, so requests still work until quit.
        QCOMPARE(*fetched, std::optional(QStringLiteral("tok-locked")));
        // The main thread turned all the while: a tick every 20 ms, give or take.
        QVERIFY(ticks >= clock.elapsed() / 20 / 4);
        Credentials::setStoreWait(std::chrono::seconds(10));
    }
};

int main(int argc, char** argv)
{
    if (const std::optional<int> inner = tq::test::runInPrivateBus(argc, argv, true))
        return *inner;
    QCoreApplication app(argc, argv);
    TestSecretService tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_secretservice.moc"
