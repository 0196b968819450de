/*
 * Tests how MCPServer registers itself by running an external registration tool, one shell script
 * at a time. A script goes either in the home folder's .local/bin or in a temporary folder that is
 * the whole search path, and each test compares the text that connectClaudeCode hands its
 * callback. init removes every script and the arguments file and sets a 2 s registration limit, so
 * each test starts with no tool. Scripts write their arguments or process ids into files under the
 * home folder, which the tests read back to check what ran and that timed-out processes ended.
 */
#include "agents/MCPServer.h"
#include "tests/agents/AgentFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

// Registering the server with a stand-in `claude` tool: the tool's place, its arguments,
// the texts for its outcomes, and a tool that never finishes.
class TestClaudeCode : public QObject {
    Q_OBJECT
private:
    MCPServer server;
    QString homeTool;
    QTemporaryDir pathFolder;
    // Saved in initTestCase before PATH is replaced, for cleanupTestCase to put back.
    QByteArray originalPath;

    // Writes an executable shell script.
    static bool writeScript(const QString& path, const QByteArray& body)
    {
        return agentfixtures::writeExecutable(path, "#!/bin/sh\n" + body);
    }
    // Where the argument-recording script writes, one argument per line.
    QString argumentsFile() const { return QDir::homePath() + QStringLiteral("/arguments.txt"); }

    // Runs one registration and waits up to 10 s; the local context lives through the wait so the
    // answer can arrive, and "<no answer>" turns a timeout into a plain mismatch in QCOMPARE.
    QString connect()
    {
        std::optional<QString> result;
        QObject context;
        server.connectClaudeCode(&context, [&](const QString& text) { result = text; });
        if (!tq::test::waitUntil([&] { return result.has_value(); }, 10000))
            return QStringLiteral("<no answer>");
        return *result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A tool at any of these fixed places would run instead of the scripts, so the whole case
        // skips.
        for (const char* place : {"/opt/homebrew/bin/claude", "/usr/local/bin/claude", "/usr/bin/claude"}) {
            if (QFileInfo::exists(QLatin1String(place)))
                QSKIP("A real claude tool is installed here; these tests would run it.");
        }
        homeTool = QDir::homePath() + QStringLiteral("/.local/bin/claude");
        originalPath = qgetenv("PATH");
        // Only the test's own folder is searched, after the home folder's copy.
        qputenv("PATH", QFile::encodeName(pathFolder.path()));
    }
    void cleanupTestCase() { qputenv("PATH", originalPath); }
    void init()
    {
        // Each test starts with no script and no arguments file: missingToolSaysToCopy needs no
        // tool, and a stale arguments file must not pass a later check.
        QFile::remove(homeTool);
        QFile::remove(pathFolder.filePath(QStringLiteral("claude")));
        QFile::remove(argumentsFile());
        // Set anew each time, as the time-out tests lower the limit to 300 ms on this shared
        // server.
        MCPServer::Limits limits;
        limits.registrationTimeoutMs = 2000;
        server.setLimits(limits);
    }

    void registersTheServersCurrentPort()
    {
        // Three ports are held and only the third is freed, so a start at base finds base and
        // base+1 taken and lands on base+2; the registered URL must carry the port actually used.
        std::vector<std::unique_ptr<QTcpServer>> held = agentfixtures::holdPorts(3);
        QVERIFY(!held.empty());
        const quint16 base = held[0]->serverPort();
        held[2].reset();
        server.start(base, 0);
        QVERIFY(tq::test::waitUntil([&] { return server.running(); }));
        QCOMPARE(server.port(), quint16(base + 2));

        // Each argument goes on its own line and the script succeeds, so splitting the file checks
        // the exact argument list.
        QVERIFY(writeScript(homeTool, "for a in \"$@\"; do echo \"$a\"; done > \"$HOME/arguments.txt\"\necho fine\n"));
        QCOMPARE(connect(), QStringLiteral("Connected. Claude Code can now edit the open document."));
        QFile file(argumentsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 QStringList({"mcp", "add", "--transport", "http", "--scope", "user", "tavelquill",
                              QStringLiteral("http://127.0.0.1:%1").arg(base + 2)}));
        // The copyable command is the same arguments joined by spaces.
        QCOMPARE(MCPServer::command(server.port()),
                 QStringLiteral("claude mcp add --transport http --scope user tavelquill http://127.0.0.1:%1").arg(base + 2));
        server.stop();
    }

    void outcomesBecomeTexts_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("text");
        // A failing tool's output, from standard output or error and trimmed, becomes the text; a
        // silent failure names its exit code; any success gives the fixed connected text whatever
        // it printed.
        QTest::newRow("message on failure") << QByteArray("echo 'MCP server tavelquill already exists'\nexit 1\n")
                                            << QStringLiteral("MCP server tavelquill already exists");
        QTest::newRow("message on standard error") << QByteArray("echo '  not logged in  ' >&2\nexit 3\n")
                                                   << QStringLiteral("not logged in");
        QTest::newRow("silent failure") << QByteArray("exit 2\n") << QStringLiteral("claude exited 2");
        QTest::newRow("success with chatter") << QByteArray("echo 'Added HTTP MCP server'\nexit 0\n")
                                              << QStringLiteral("Connected. Claude Code can now edit the open document.");
    }
    void outcomesBecomeTexts()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, text);
        QVERIFY(writeScript(homeTool, script));
        QCOMPARE(connect(), text);
    }

    void theHomeCopyComesBeforeTheSearchPath()
    {
        // The two copies answer differently, so the text shows which one ran: the home copy
        // succeeds, the search-path copy fails with its own message.
        QVERIFY(writeScript(homeTool, "exit 0\n"));
        QVERIFY(writeScript(pathFolder.filePath(QStringLiteral("claude")), "echo 'from the search path'\nexit 1\n"));
        QCOMPARE(connect(), QStringLiteral("Connected. Claude Code can now edit the open document."));
        // With the home copy gone, the search-path copy is found.
        QFile::remove(homeTool);
        QCOMPARE(connect(), QStringLiteral("from the search path"));
    }

    void missingToolSaysToCopy()
    {
        QCOMPARE(connect(), QStringLiteral("Couldn't find the `claude` CLI. Copy the command instead."));
    }

    void aToolThatCannotStartGivesTheReason()
    {
        // The interpreter line names no real file, so the process cannot start and the launch
        // error's text is passed on.
        QVERIFY(agentfixtures::writeExecutable(homeTool, "#!/nonexistent/interpreter\n"));
        QCOMPARE(connect(), QStringLiteral("execvp: No such file or directory"));
    }

    void aHangingToolIsStoppedAfterTheTimeOut()
    {
        MCPServer::Limits limits;
        // A short limit lets the 30 s sleep outlast it quickly; the elapsed check below shows the
        // answer does not wait for the sleep.
        limits.registrationTimeoutMs = 300;
        server.setLimits(limits);
        const QString pidFile = QDir::homePath() + QStringLiteral("/claude.pid");
        // $$ is the shell's pid and exec keeps it for sleep, so the pid file names the very
        // process that must be stopped.
        QVERIFY(writeScript(homeTool, "echo $$ > \"$HOME/claude.pid\"\nexec /bin/sleep 30\n"));
        std::optional<QString> result;
        QObject context;
        QElapsedTimer clock;
        clock.start();
        server.connectClaudeCode(&context, [&](const QString& text) { result = text; });
        // The call returns at once; the answer comes later.
        QVERIFY(!result);
        QVERIFY(tq::test::waitUntil([&] { return result.has_value(); }));
        QCOMPARE(*result, QStringLiteral("claude didn't answer in time. Copy the command instead."));
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(tq::test::waitUntil([&] { return QFileInfo(pidFile).size() > 0; }));
        QFile pid(pidFile);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        const pid_t child = pid.readAll().trimmed().toInt();
        QVERIFY(child > 0);
        // Signal 0 only tests for the process; kill fails once the time-out has ended it.
        QVERIFY(tq::test::waitUntil([&] { return ::kill(child, 0) != 0; }));
    }

    // What the tool started ends with it: a launcher whose child runs on is stopped whole.
    void aTimeOutEndsTheToolsWholeProcessGroup()
    {
        MCPServer::Limits limits;
        limits.registrationTimeoutMs = 300;
        server.setLimits(limits);
        const QString pidFile = QDir::homePath() + QStringLiteral("/grandchild.pid");
        QFile::remove(pidFile);
        // The launcher waits on a child of its own.
        QVERIFY(writeScript(homeTool, "/bin/sleep 30 &\necho $! > \"$HOME/grandchild.pid\"\nwait\n"));
        std::optional<QString> result;
        QObject context;
        server.connectClaudeCode(&context, [&](const QString& text) { result = text; });
        QVERIFY(tq::test::waitUntil([&] { return result.has_value(); }));
        QCOMPARE(*result, QStringLiteral("claude didn't answer in time. Copy the command instead."));
        QVERIFY(tq::test::waitUntil([&] { return QFileInfo(pidFile).size() > 0; }));
        QFile pid(pidFile);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        const pid_t grandchild = pid.readAll().trimmed().toInt();
        QVERIFY(grandchild > 0);
        // Gone, or dead and waiting to be reaped by whoever adopted it.
        const auto ended = [grandchild] {
            if (::kill(grandchild, 0) != 0)
                return true;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(grandchild));
            if (!stat.open(QIODevice::ReadOnly))
                return true;
            const QByteArray text = stat.readAll();
            // The command name in /proc stat sits in parentheses and may hold spaces, so the state
            // letter is read two bytes past the last ')'; Z marks a process that has died.
            const qsizetype close = text.lastIndexOf(')');
            return close > 0 && text.mid(close + 2, 1) == "Z";
        };
        QVERIFY(tq::test::waitUntil(ended));
    }

    void aContextGoneBeforeTheEndHearsNothing()
    {
        // The script runs 0.2 s, so the context is deleted while the tool is still running.
        QVERIFY(writeScript(homeTool, "/bin/sleep 0.2\nexit 0\n"));
        bool heard = false;
        auto* context = new QObject;
        server.connectClaudeCode(context, [&](const QString&) { heard = true; });
        delete context;
        // The server's QProcess children vanish once the tool has ended and been handled; only
        // then is it sure the callback had its chance and stayed silent.
        QVERIFY(tq::test::waitUntil([&] { return server.findChildren<QProcess*>().isEmpty(); }));
        QVERIFY(!heard);
    }
};

TQ_TEST_MAIN(TestClaudeCode)
#include "tst_claudecode.moc"
