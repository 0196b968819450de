#include "agents/MCPServer.h"
#include "agents/MCPSettings.h"
#include "app/AppDelegate.h"
#include "app/ApplicationServices.h"
#include "app/DocumentWindow.h"
#include "app/SettingsWindow.h"
#include "app/WindowTabbing.h"
#include "document/DocumentStore.h"
#include "platform/Defaults.h"
#include "tests/agents/AgentFixtures.h"
#include "tests/agents/OtherUser.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The Agents pane driven with real clicks: the toggle and the setting, the status row,
// Connect with a stand-in `claude` tool, and Copy command.
class TestMCPSettings : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<MCPServer> server;
    std::unique_ptr<MCPSettings> pane;
    std::vector<std::unique_ptr<QTcpServer>> held;
    quint16 base = 0;
    QTemporaryDir emptyFolder;

    template <typename T>
    T* find(const char* name) const
    {
        return pane->findChild<T*>(QLatin1String(name));
    }
    QString status() const { return find<QLabel>("mcpStatus")->text(); }
    bool connectEnabled() const { return find<QPushButton>("mcpConnect")->isEnabled(); }
    QString result() const
    {
        const QLabel* label = find<QLabel>("mcpResult");
        return label->isVisible() ? label->text() : QString();
    }
    QString shownCommand() const { return find<QLabel>("mcpCommand")->text(); }
    QString listening(quint16 port) const { return QStringLiteral("Listening on http://127.0.0.1:%1").arg(port); }
    // A user that has no name here.
    static constexpr uint Stranger = 2147480000u;
    static QString squatterText(quint16 port)
    {
        return QStringLiteral("Port %1, where Claude Code was registered, is held by another user\u2019s program "
                              "(uid %2): Claude Code\u2019s requests go to it, not to Tavelquill.")
            .arg(port)
            .arg(Stranger);
    }

    // Frees the held port at `index`, so the server can take it.
    void release(int index) { held[size_t(index)].reset(); }
    void makePane()
    {
        pane = std::make_unique<MCPSettings>(*server, base);
        pane->resize(460, 400);
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    }
    void showAgain()
    {
        pane->hide();
        pane->show();
    }
    void startServer()
    {
        server->start(base, 0);
        QVERIFY(tq::test::waitUntil([&] { return server->running() || server->lastError().has_value(); }));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Registration must find only the stand-in written into the home folder.
        for (const char* place : {"/opt/homebrew/bin/claude", "/usr/local/bin/claude", "/usr/bin/claude"}) {
            if (QFileInfo::exists(QLatin1String(place)))
                QSKIP("A real claude tool is installed here; these tests would run it.");
        }
        qputenv("PATH", QFile::encodeName(emptyFolder.path()));
    }
    void init()
    {
        tq::test::clearDefaults();
        held = agentfixtures::holdPorts(9);
        QVERIFY(!held.empty());
        base = held[0]->serverPort();
        server = std::make_unique<MCPServer>();
    }
    void cleanup()
    {
        pane.reset();
        server.reset();
        held.clear();
    }

    void freshInstallationListens()
    {
        release(0);
        startServer();
        makePane();
        QVERIFY(find<QCheckBox>("mcpEnabled")->isChecked());
        QCOMPARE(status(), listening(base));
        QVERIFY(connectEnabled());
        QVERIFY(!find<QLabel>("mcpError")->isVisible());
        QCOMPARE(shownCommand(),
                 QStringLiteral("claude mcp add --transport http --scope user tavelquill http://127.0.0.1:%1").arg(base));
    }

    void aBusyPortShowsTheNextOne()
    {
        release(1);
        startServer();
        makePane();
        QCOMPARE(status(), listening(base + 1));
        QVERIFY(shownCommand().endsWith(QStringLiteral("http://127.0.0.1:%1").arg(base + 1)));
    }

    void toggleOffStopsAtOnceAndIsRemembered()
    {
        release(0);
        startServer();
        makePane();
        QCheckBox* toggle = find<QCheckBox>("mcpEnabled");
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
        QVERIFY(!toggle->isChecked());
        QCOMPARE(status(), QStringLiteral("Off"));
        QVERIFY(!connectEnabled());
        QVERIFY(!server->running());
        QCOMPARE(server->listener(), nullptr);
        QCOMPARE(Defaults::standard().boolValue(QStringLiteral("mcp.enabled")), std::optional<bool>(false));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, base);
        QVERIFY(!socket.waitForConnected(2000));

        // On again: the server starts over at the first port, and the pane shows it as
        // soon as it listens.
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
        QCOMPARE(Defaults::standard().boolValue(QStringLiteral("mcp.enabled")), std::optional<bool>(true));
        QCOMPARE(status(), QStringLiteral("Off"));
        QVERIFY(tq::test::waitUntil([&] { return server->running(); }));
        QCOMPARE(status(), listening(base));
        QVERIFY(connectEnabled());
        showAgain();
        QCOMPARE(status(), listening(base));
    }

    // The server comes up after the pane was made, on the next free port: the pane shows
    // and copies that port without being shown again.
    void thePaneFollowsTheServer()
    {
        release(2);
        makePane();
        QCOMPARE(status(), QStringLiteral("Off"));
        server->start(base, 0);
        QVERIFY(tq::test::waitUntil([&] { return server->running(); }));
        QCOMPARE(server->port(), quint16(base + 2));
        QCOMPARE(status(), listening(base + 2));
        QVERIFY(connectEnabled());
        const QString command = QStringLiteral("claude mcp add --transport http --scope user tavelquill http://127.0.0.1:%1").arg(base + 2);
        QCOMPARE(shownCommand(), command);
        QTest::mouseClick(find<QPushButton>("mcpCopy"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), command);

        // A start that fails later shows its error as it comes.
        held[2] = std::make_unique<QTcpServer>();
        server->stop();
        QCOMPARE(status(), QStringLiteral("Off"));
        QVERIFY(held[2]->listen(QHostAddress::LocalHost, quint16(base + 2)));
        server->start(base, 0);
        QVERIFY(tq::test::waitUntil([&] { return server->lastError().has_value(); }));
        const QLabel* error = find<QLabel>("mcpError");
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), QStringLiteral("The bound address is already in use"));
        QCOMPARE(status(), QStringLiteral("Off"));
        QVERIFY(shownCommand().endsWith(QStringLiteral(":%1").arg(base + 8)));
    }

    void serverNeverStartedShowsTheUsualPort()
    {
        makePane();
        QCOMPARE(status(), QStringLiteral("Off"));
        QVERIFY(!connectEnabled());
        QCOMPARE(pane->command(), QStringLiteral("claude mcp add --transport http --scope user tavelquill http://127.0.0.1:31173"));
    }

    void aFailedStartShowsItsError()
    {
        startServer();
        QVERIFY(!server->running());
        makePane();
        QCOMPARE(status(), QStringLiteral("Off"));
        const QLabel* error = find<QLabel>("mcpError");
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), QStringLiteral("The bound address is already in use"));
    }

    void copyPutsTheCommandOnTheClipboard()
    {
        release(0);
        startServer();
        makePane();
        QTest::mouseClick(find<QPushButton>("mcpCopy"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("claude mcp add --transport http --scope user tavelquill http://127.0.0.1:%1").arg(base));
        QCOMPARE(result(), QStringLiteral("Copied."));
    }

    void connectShowsProgressThenTheOutcome()
    {
        const QString tool = QDir::homePath() + QStringLiteral("/.local/bin/claude");
        QVERIFY(agentfixtures::writeExecutable(tool, "#!/bin/sh\n/bin/sleep 0.3\necho 'Server already registered'\nexit 1\n"));
        release(0);
        startServer();
        makePane();
        QTest::mouseClick(find<QPushButton>("mcpConnect"), Qt::LeftButton);
        QCOMPARE(result(), QStringLiteral("Connecting…"));
        QVERIFY(!connectEnabled());
        QVERIFY(tq::test::waitUntil([&] { return result() != QStringLiteral("Connecting…"); }));
        QCOMPARE(result(), QStringLiteral("Server already registered"));
        QVERIFY(connectEnabled());
        QFile::remove(tool);
    }

    // A program of another user on the port Claude Code was registered with: the pane
    // says so and offers to register again at the port in use, after which it is quiet.
    void aSquattedPortIsToldOfAndRegisteredAgain()
    {
        const QString tool = QDir::homePath() + QStringLiteral("/.local/bin/claude");
        const QString argumentsFile = QDir::homePath() + QStringLiteral("/claude-arguments");
        QVERIFY(agentfixtures::writeExecutable(tool, "#!/bin/sh\necho \"$@\" > \"$HOME/claude-arguments\"\nexit 0\n"));
        server->setListenerLookup([at = base](quint16 port) { return port == at ? QList<uint>{Stranger} : QList<uint>{}; });
        server->setRegisteredPort(base);
        release(1);
        startServer();
        makePane();
        QCOMPARE(status(), listening(base + 1));
        QCOMPARE(server->squatter(), std::optional<MCPServer::Squatter>({base, Stranger}));
        QLabel* warning = find<QLabel>("mcpSquatter");
        QVERIFY(warning->isVisible());
        QCOMPARE(warning->text(), squatterText(base));
        QPushButton* again = find<QPushButton>("mcpRegisterAgain");
        QVERIFY(again->isVisible());
        QCOMPARE(again->text(), QStringLiteral("Register Again at Port %1").arg(base + 1));

        QTest::mouseClick(again, Qt::LeftButton);
        QVERIFY(tq::test::waitUntil([&] { return result() == QStringLiteral("Connected. Claude Code can now edit the open document."); }));
        QFile arguments(argumentsFile);
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        QVERIFY(arguments.readAll().trimmed().endsWith(QStringLiteral("http://127.0.0.1:%1").arg(base + 1).toUtf8()));
        QCOMPARE(MCPServer::registeredPort(), quint16(base + 1));
        QCOMPARE(server->squatter(), std::nullopt);
        QVERIFY(!warning->isVisible());
        QVERIFY(!again->isVisible());
        QFile::remove(tool);
    }

    // Only a program of another user on the registered port, while this server is not
    // there, is told of.
    void whenThereIsNothingToTell_data()
    {
        QTest::addColumn<int>("free");       // the held port released for the server
        QTest::addColumn<bool>("ours");      // the registered port's listener is this user's
        QTest::addColumn<bool>("squatter");
        QTest::newRow("another user's") << 1 << false << true;
        QTest::newRow("this user's own") << 1 << true << false;
        QTest::newRow("this server on it") << 0 << false << false;
    }
    void whenThereIsNothingToTell()
    {
        QFETCH(int, free);
        QFETCH(bool, ours);
        QFETCH(bool, squatter);
        const uint holder = ours ? uint(::getuid()) : Stranger;
        server->setListenerLookup([holder, at = base](quint16 port) { return port == at ? QList<uint>{holder} : QList<uint>{}; });
        server->setRegisteredPort(base);
        release(free);
        startServer();
        makePane();
        QCOMPARE(server->squatter().has_value(), squatter);
        QCOMPARE(find<QLabel>("mcpSquatter")->isVisible(), squatter);
        // Copying the command registers at the port in use by hand.
        QTest::mouseClick(find<QPushButton>("mcpCopy"), Qt::LeftButton);
        QCOMPARE(MCPServer::registeredPort(), server->port());
        QCOMPARE(server->squatter(), std::nullopt);
        QVERIFY(!find<QLabel>("mcpSquatter")->isVisible());
    }

    // A real program of another user (uid 65534) listening on the registered port.
    void anotherUsersListenerIsFound()
    {
        TQ_SKIP_UNLESS_OTHER_USER();
        server->setRegisteredPort(base);
        release(0);
        release(1);
        otheruser::Child child;
        const quint16 port = base;
        QVERIFY(child.start([port](int in, int out) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0)
                return 1;
            if (::write(out, "l", 1) != 1)
                return 1;
            char byte = 0;
            while (::read(in, &byte, 1) > 0) {
            }
            return 0;
        }));
        QVERIFY(tq::test::waitUntil([&] { return !child.output().isEmpty(); }));
        startServer();
        makePane();
        QCOMPARE(status(), listening(base + 1));
        QCOMPARE(server->squatter(), std::optional<MCPServer::Squatter>({base, otheruser::Nobody}));
        QVERIFY(find<QLabel>("mcpSquatter")->isVisible());
        child.finish();
        QCOMPARE(child.wait(), std::optional<int>(0));
        // Once it has gone, showing the pane looks again.
        showAgain();
        QCOMPARE(server->squatter(), std::nullopt);
        QVERIFY(!find<QLabel>("mcpSquatter")->isVisible());
    }

    // The status line of every window, and of a window opened while it stands, says so in
    // short with where to register again, until the warning is gone.
    void theStatusLineTellsOfASquattedPort()
    {
        AppDelegate delegate{QStringList()};
        ApplicationServices::make({});
        MCPServer& shared = MCPServer::shared();
        const auto restore = qScopeGuard([&] {
            shared.stop();
            shared.setListenerLookup({});
            for (WindowTabbing::Host* host : WindowTabbing::hosts())
                delete host;
            DocumentWindow::setHooks({});
        });
        shared.setListenerLookup([at = base](quint16 port) { return port == at ? QList<uint>{Stranger} : QList<uint>{}; });
        shared.setRegisteredPort(base);
        QPointer<DocumentWindow> first = DocumentWindow::open();
        QVERIFY(QTest::qWaitForWindowExposed(first->window()));
        release(1);
        shared.start(base, 0);
        QVERIFY(tq::test::waitUntil([&] { return shared.running(); }));
        const QString told = QStringLiteral("Another user\u2019s program holds port %1, where Claude Code was registered: "
                                            "register again at port %2 in Settings \u25B8 Agents.")
                                 .arg(base)
                                 .arg(base + 1);
        QVERIFY(tq::test::waitUntil([&] { return first->store().status() == told; }));
        QPointer<DocumentWindow> second = DocumentWindow::open();
        QVERIFY(tq::test::waitUntil([&] { return second && second->store().status() == told; }));
        // Registered again at the port in use: the warning leaves the status lines.
        shared.setRegisteredPort(base + 1);
        QCOMPARE(first->store().status(), QString());
        QCOMPARE(second->store().status(), QString());
    }

    void launchStartsTheSharedServer()
    {
        // The delegate's agent-server service, as the running application installs it.
        const AppDelegate::Services services = ApplicationServices::make({});
        QVERIFY(services.startAgentServer);
        services.startAgentServer(0);
        QVERIFY(tq::test::waitUntil([] { return MCPServer::shared().running(); }));
        const quint16 port = MCPServer::shared().port();
        QVERIFY(port != 0);
        QCOMPARE(agentfixtures::textOf(agentfixtures::exchange(port, {agentfixtures::post(port, R"({"id":1,"method":"x"})")})),
                 QStringLiteral("unknown method x"));
        MCPServer::shared().stop();
    }

    void theSettingsWindowsAgentsTabHoldsThePane()
    {
        ApplicationServices::make({});
        SettingsWindow* window = SettingsWindow::show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTabWidget* tabs = window->tabs();
        QCOMPARE(tabs->tabText(2), QStringLiteral("Agents"));
        auto* agents = qobject_cast<MCPSettings*>(tabs->widget(2));
        QVERIFY(agents);
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
        QCOMPARE(tabs->currentIndex(), 2);
        QVERIFY(agents->isVisible());
        QCOMPARE(agents->findChild<QLabel*>(QStringLiteral("mcpStatus"))->text(), QStringLiteral("Off"));
        QCOMPARE(agents->command(), MCPServer::command(MCPServer::shared().port()));
        window->close();
    }
};

TQ_TEST_MAIN(TestMCPSettings)
#include "tst_mcpsettings.moc"
