#include "agents/MCPServer.h"
#include "tests/agents/ActiveStore.h"
#include "tests/agents/AgentFixtures.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QUndoStack>

// The running server driven by the official protocol client (npm @modelcontextprotocol/sdk
// on Node), installed into the build tree by scripts/install-mcp-sdk.
class TestMCPInterop : public QObject {
    Q_OBJECT
private:
    MCPServer server;
    ActiveStore active;
    QString node;
    QString sdk;

    bool haveClient() const
    {
        return QFileInfo::exists(sdk + QStringLiteral("/node_modules/@modelcontextprotocol/sdk/package.json"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            QSKIP("Node is not installed (scripts/install-deps installs it); the protocol client cannot run.");
        sdk = QFileInfo(tq::test::executablePath()).absolutePath() + QStringLiteral("/mcp-sdk");
        if (!haveClient()) {
            QProcess install;
            install.setProcessChannelMode(QProcess::MergedChannels);
            install.start(QStringLiteral("bash"), {tq::test::sourcePath(QStringLiteral("scripts/install-mcp-sdk")), sdk});
            install.waitForFinished(300000);
            if (!haveClient())
                QSKIP(qPrintable(QStringLiteral("The npm package @modelcontextprotocol/sdk could not be installed: ") +
                                 QString::fromUtf8(install.readAll()).trimmed()));
        }
        active.open();
        active.store().adopt(storefixtures::pages(2), {});
        QVERIFY(agentfixtures::startOnFreePort(server));
    }
    void cleanupTestCase() { active.close(); }

    void officialClientTalksToTheServer()
    {
        QProcess client;
        client.start(node, {tq::test::sourcePath(QStringLiteral("tests/agents/mcp_interop.mjs")),
                            QStringLiteral("http://127.0.0.1:%1").arg(server.port()), sdk});
        // The server answers on this thread, so wait by turning the event loop.
        QVERIFY(tq::test::waitUntil([&] { return client.state() == QProcess::NotRunning; }, 60000));
        const QByteArray errors = client.readAllStandardError();
        QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0, errors.constData());
        const QJsonObject out = QJsonDocument::fromJson(client.readAllStandardOutput()).object();

        QCOMPARE(out.value(QLatin1String("server")).toObject(),
                 jsonObject(R"({"name":"tavelquill","version":"0.1"})"));
        QCOMPARE(out.value(QLatin1String("tools")).toArray(),
                 QJsonArray({"describe_document", "find_layers", "run_commands", "schema", "list_pages", "select_page",
                             "export_svg", "place_image"}));
        QCOMPARE(out.value(QLatin1String("schemaBytes")).toInt(), 10226);
        QVERIFY2(!out.value(QLatin1String("run")).toString().startsWith(QLatin1String("No valid commands")),
                 qPrintable(out.value(QLatin1String("run")).toString()));
        QCOMPARE(out.value(QLatin1String("find")).toString(), QStringLiteral("path \u201CRenamed P0-a\u201D"));
        const QString svg = out.value(QLatin1String("svg")).toString();
        QVERIFY(svg.contains(QLatin1String("<svg")));
        QVERIFY(svg.contains(QLatin1String("Renamed P0-a")));
        // The edit reached the document as one undo step.
        QCOMPARE(active.store().undoManager().count(), 1);
    }
};

TQ_TEST_MAIN(TestMCPInterop)
#include "tst_mcpinterop.moc"
