#include "tests/support/PrivateBus.h"
#include "tests/support/TestSupport.h"

#include "models/Credentials.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>

// The credential store against a keyring that asks the user for its password: a fake
// Secret Service (tests/models/FakeSecretService.cpp) on a private session bus that
// starts no services by itself, whose prompt the test answers, and which the test may
// kill as a keyring daemon may die. The program starts itself again inside that bus.

namespace {

using Slot = Credentials::Slot;

const QString ours = QStringLiteral("com.tavelquill.Tavelquill");

// The fake keyring, run and answered by the test.
class Keyring {
public:
    ~Keyring() { stop(); }

    bool start(const QStringList& options)
    {
        m_said.clear();
        m_process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/tq_fake_secrets"));
        m_process.setArguments(options);
        m_process.start();
        return waitFor("ready");
    }

    // Waits until a line starting with `prefix` came; false when it did not within 60 s
    // or the keyring ended first.
    bool waitFor(const QByteArray& prefix)
    {
        return tq::test::waitUntil([&] { return said().contains(QByteArray("\n").append(prefix)) || said().startsWith(prefix); },
                                   60000);
    }

    QByteArray said()
    {
        m_said += m_process.readAllStandardOutput();
        return m_said;
    }

    void answer(const QByteArray& line)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(5000);
    }

    // Gone at once, as a daemon killed while it shows its prompt.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10000);
    }

    // Stopped, not gone: it owns its name but answers nothing, as a keyring daemon that
    // wedges. `resume` lets it go on.
    void wedge() { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(m_process.processId()), SIGCONT); }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            kill();
    }

private:
    QProcess m_process;
    QByteArray m_said;
};

QStringList withToken(const QString& token)
{
    return {QStringLiteral("--item"), ours, QStringLiteral("tavelquill.token"), token};
}

} // namespace

class TestKeyring : public QObject {
    Q_OBJECT
private:
    Keyring keyring;
    QObject context;

    std::optional<std::optional<QString>> fetched;
    std::optional<bool> kept;

    void fetch(Slot slot)
    {
        fetched.reset();
        Credentials::fetch(slot, &context, [this](std::optional<QString> secret) { fetched = secret; });
    }
    void keep(Slot slot, const std::optional<QString>& secret)
    {
        kept.reset();
        Credentials::keep(slot, secret, &context, [this](bool stored) { kept = stored; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!tq::test::insidePrivateBus())
            QSKIP("dbus-run-session is not installed (package dbus-bin); the keyring test cannot run");
        Credentials::setStore(nullptr); // the application's own store
    }

    void init() { Credentials::resetLaunchState(); }

    // With the prompt up, waits longer than any call may take: that wait is not what
    // ends a prompt. (Calls keep their full wait: on a loaded machine the keyring can
    // take a while to answer them.)
    static void outlastTheCallsWait() { QTest::qWait(int(Credentials::storeWait().count()) + 2000); }

    void cleanup()
    {
        keyring.stop();
        Credentials::drain();
        QVERIFY(!Credentials::waitingForKeyring());
        Credentials::setStoreWait(std::chrono::seconds(10));
    }

    // A read of a locked keyring waits for as long as the user takes to unlock it (far
    // longer than a call may take), says meanwhile that it waits for the keyring, and
    // then reads the token.
    void aReadWaitsForTheUserToUnlock()
    {
        QVERIFY(keyring.start(QStringList{QStringLiteral("--locked")} + withToken(QStringLiteral("tok-1"))));
        int changes = 0;
        QObject watcher;
        Credentials::watch(&watcher, [&changes] { ++changes; });
        fetch(Slot::tavelquillToken);
        QVERIFY(keyring.waitFor("prompt"));
        QVERIFY(tq::test::waitUntil([] { return Credentials::waitingForKeyring(); }));
        QVERIFY(tq::test::waitUntil([&changes] { return changes > 0; }));
        outlastTheCallsWait();
        QVERIFY(!fetched.has_value());
        QVERIFY(Credentials::waitingForKeyring());
        keyring.answer("unlock");
        QVERIFY(tq::test::waitUntil([&] { return fetched.has_value(); }, 60000));
        QCOMPARE(*fetched, std::optional(QStringLiteral("tok-1")));
        QVERIFY(!Credentials::waitingForKeyring());
    }

    // A sign-in whose write waited for the user to unlock the keyring is kept, in the
    // keyring: it is not removed again, and nothing is left for this launch only.
    void aWriteTheUserUnlockedForIsKept()
    {
        QVERIFY(keyring.start({QStringLiteral("--locked")}));
        keep(Slot::tavelquillToken, QStringLiteral("tok-signed-in"));
        QVERIFY(keyring.waitFor("prompt"));
        outlastTheCallsWait();
        QVERIFY(!kept.has_value());
        keyring.answer("unlock");
        QVERIFY(tq::test::waitUntil([&] { return kept.has_value(); }, 60000));
        QCOMPARE(kept, std::optional(true));
        QVERIFY(keyring.said().contains("stored tavelquill.token tok-signed-in"));
        QVERIFY(!keyring.said().contains("deleted"));
        QVERIFY(!Credentials::keptForLaunchOnly(Slot::tavelquillToken));
        // Read back from the keyring, as at the next launch.
        Credentials::resetLaunchState();
        fetch(Slot::tavelquillToken);
        QVERIFY(tq::test::waitUntil([&] { return fetched.has_value(); }, 60000));
        QCOMPARE(*fetched, std::optional(QStringLiteral("tok-signed-in")));
    }

    // A newer action asked for while a write waits for the user has the last word: a
    // sign-out after the sign-in leaves the keyring without the token.
    void aWriteOvertakenBySignOutIsUndone()
    {
        QVERIFY(keyring.start({QStringLiteral("--locked")}));
        keep(Slot::tavelquillToken, QStringLiteral("tok-old"));
        QVERIFY(keyring.waitFor("prompt"));
        std::optional<bool> signedOut;
        Credentials::keep(Slot::tavelquillToken, std::nullopt, &context, [&signedOut](bool done) { signedOut = done; });
        keyring.answer("unlock");
        QVERIFY(tq::test::waitUntil([&] { return signedOut.has_value(); }, 60000));
        QCOMPARE(kept, std::optional(true));
        QVERIFY(keyring.said().contains("deleted tavelquill.token"));
        fetch(Slot::tavelquillToken);
        QVERIFY(tq::test::waitUntil([&] { return fetched.has_value(); }, 60000));
        QCOMPARE(*fetched, std::nullopt);
    }

    // The user turns the prompt down: the secret is kept for this launch only, and the
    // store says so.
    void aDismissedPromptKeepsTheSecretForTheLaunch()
    {
        QVERIFY(keyring.start({QStringLiteral("--locked")}));
        QTest::ignoreMessage(QtCriticalMsg, "secret store refused openrouter.key; keeping it for this launch only");
        keep(Slot::openRouterKey, QStringLiteral("sk-launch"));
        QVERIFY(keyring.waitFor("prompt"));
        keyring.answer("dismiss");
        QVERIFY(tq::test::waitUntil([&] { return kept.has_value(); }, 60000));
        QCOMPARE(kept, std::optional(false));
        QVERIFY(Credentials::keptForLaunchOnly(Slot::openRouterKey));
        fetch(Slot::openRouterKey);
        QVERIFY(tq::test::waitUntil([&] { return fetched.has_value(); }, 60000));
        QCOMPARE(*fetched, std::optional(QStringLiteral("sk-launch")));
    }

    // The keyring dies while its prompt is up: the call is abandoned at once (the store
    // does not wait for an answer that never comes), and the next calls reach the
    // keyring as it is then, a new one, over a new connection.
    void aKeyringThatDiesIsLeftBehind()
    {
        QVERIFY(keyring.start(QStringList{QStringLiteral("--locked")} + withToken(QStringLiteral("tok-gone"))));
        // Once when it goes, once when the next call finds nobody.
        QTest::ignoreMessage(QtWarningMsg, "the secret service went away while it asked the user");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^the secret service gave no answer to OpenSession")));
        fetch(Slot::tavelquillToken);
        QVERIFY(keyring.waitFor("prompt"));
        QVERIFY(tq::test::waitUntil([] { return Credentials::waitingForKeyring(); }));
        keyring.kill();
        QVERIFY(tq::test::waitUntil([&] { return fetched.has_value(); }, 60000));
        QCOMPARE(*fetched, std::nullopt);
        QVERIFY(!Credentials::waitingForKeyring());

        QVERIFY(keyring.start(withToken(QStringLiteral("tok-new-keyring"))));
        fetch(Slot::tavelquillToken);
        QVERIFY(tq::test::waitUntil([&] { return fetched.has_value(); }, 60000));
        QCOMPARE(*fetched, std::optional(QStringLiteral("tok-new-keyring")));
        keep(Slot::openRouterKey, QStringLiteral("sk-after"));
        QVERIFY(tq::test::waitUntil([&] { return kept.has_value(); }, 60000));
        QCOMPARE(kept, std::optional(true));
        QVERIFY(!Credentials::keptForLaunchOnly(Slot::openRouterKey));
    }

    // The keyring wedges while its prompt is up: it keeps its name but answers nothing,
    // not even a ping. The call is abandoned once a ping goes unanswered (it would never
    // end otherwise), and the store no longer says it waits for the user.
    void aKeyringThatWedgesIsLeftBehind()
    {
        QVERIFY(keyring.start(QStringList{QStringLiteral("--locked")} + withToken(QStringLiteral("tok-stuck"))));
        Credentials::setStoreWait(std::chrono::seconds(1));
        // Once when the call is abandoned, once when the search for earlier items that
        // follows finds no answer either.
        QTest::ignoreMessage(QtWarningMsg, "the secret service went away while it asked the user");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^the secret service gave no answer to OpenSession")));
        fetch(Slot::tavelquillToken);
        QVERIFY(keyring.waitFor("prompt"));
        QVERIFY(tq::test::waitUntil([] { return Credentials::waitingForKeyring(); }));
        keyring.wedge();
        QVERIFY(tq::test::waitUntil([&] { return fetched.has_value(); }, 60000));
        QCOMPARE(*fetched, std::nullopt);
        QVERIFY(!Credentials::waitingForKeyring());
        keyring.kill();
    }

    // Disconnect while the keyring answers nothing: the sign-out fails and says why, and
    // the token is still there once the keyring answers again.
    void aSignOutTheKeyringDidNotAnswerFails()
    {
        QVERIFY(keyring.start(withToken(QStringLiteral("tok-kept"))));
        fetch(Slot::tavelquillToken);
        QVERIFY(tq::test::waitUntil([&] { return fetched.has_value(); }, 60000));
        QCOMPARE(*fetched, std::optional(QStringLiteral("tok-kept")));
        Credentials::setStoreWait(std::chrono::seconds(1));
        keyring.wedge();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^the secret service gave no answer to OpenSession")));
        std::optional<Status> signedOut;
        Credentials::signOut(Slot::tavelquillToken, &context, [&signedOut](Status done) { signedOut = done; });
        QVERIFY(tq::test::waitUntil([&] { return signedOut.has_value(); }, 60000));
        QVERIFY(!signedOut->ok());
        QCOMPARE(signedOut->error().message, QStringLiteral("the keyring didn't answer"));
        QVERIFY(!keyring.said().contains("deleted"));
        keyring.resume();
        Credentials::setStoreWait(std::chrono::seconds(10));
        fetch(Slot::tavelquillToken);
        QVERIFY(tq::test::waitUntil([&] { return fetched.has_value(); }, 60000));
        QCOMPARE(*fetched, std::optional(QStringLiteral("tok-kept")));
    }

    // With no keyring at all, a sign-in is kept for this launch, and the store says so.
    void noKeyringKeepsForTheLaunch()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^the secret service gave no answer to OpenSession")));
        QTest::ignoreMessage(QtCriticalMsg, "secret store refused tavelquill.token; keeping it for this launch only");
        keep(Slot::tavelquillToken, QStringLiteral("tok-nowhere"));
        QVERIFY(tq::test::waitUntil([&] { return kept.has_value(); }, 60000));
        QCOMPARE(kept, std::optional(false));
        QVERIFY(Credentials::keptForLaunchOnly(Slot::tavelquillToken));
    }
};

int main(int argc, char** argv)
{
    if (const std::optional<int> inner = tq::test::runInPrivateBus(argc, argv, false))
        return *inner;
    QCoreApplication app(argc, argv);
    TestKeyring tc;
    return tq::test::run(&tc, argc, argv);
}

#include "tst_keyring.moc"
