#include "tests/support/TestSupport.h"

#include "models/Credentials.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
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
        if (qEnvironmentVariableIsEmpty("TQ_TEST_PRIVATE_BUS"))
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
};

int main(int argc, char** argv)
{
    const QByteArray privateBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool inside = !qEnvironmentVariableIsEmpty("TQ_TEST_PRIVATE_BUS");
    tq::test::isolateEnvironment();
    if (!inside) {
        // Once more inside a bus of our own; without dbus-run-session the test skips.
        const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        if (!runner.isEmpty()) {
            qputenv("TQ_TEST_PRIVATE_BUS", "1");
            QStringList arguments{QStringLiteral("--"), QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath()};
            for (int i = 1; i < argc; ++i)
                arguments.append(QString::fromLocal8Bit(argv[i]));
            QProcess inner;
            inner.setProcessChannelMode(QProcess::ForwardedChannels);
            inner.start(runner, arguments);
            inner.waitForFinished(120000);
            return inner.exitStatus() == QProcess::NormalExit ? inner.exitCode() : 1;
        }
    } else {
        qputenv("DBUS_SESSION_BUS_ADDRESS", privateBus);
    }
    QCoreApplication app(argc, argv);
    TestSecretService tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_secretservice.moc"
