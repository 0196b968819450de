#include "agents/MCPServer.h"
#include "agents/MCPSettings.h"
#include "app/ApplicationServices.h"
#include "app/SettingsWindow.h"
#include "platform/Defaults.h"
#include "tests/agents/AgentFixtures.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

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
