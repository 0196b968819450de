#include "agents/MCPServer.h"
#include "tests/agents/ActiveStore.h"
#include "tests/agents/AgentFixtures.h"
#include "tests/agents/OtherUser.h"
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

    // Runs the protocol client script with `arguments` after the server's address; what
    // it printed, or none (and what it said on stderr in `errors`) when it did not end well.
    std::optional<QJsonObject> runClient(const QStringList& arguments, QByteArray& errors)
    {
        QProcess client;
        client.start(node, QStringList{tq::test::sourcePath(QStringLiteral("tests/agents/mcp_interop.mjs")),
                                       QStringLiteral("http://127.0.0.1:%1").arg(server.port()), sdk} +
                               arguments);
        // The server answers on this thread, so wait by turning the event loop.
        const bool ended = tq::test::waitUntil([&] { return client.state() == QProcess::NotRunning; }, 120000);
        errors = client.readAllStandardError();
        if (!ended || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
            return std::nullopt;
        return QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    }

    // 40 tool calls of the client at once are all answered, as they are one by one.
    void checkFortyCallsAtOnce()
    {
        QByteArray errors;
        const std::optional<QJsonObject> out = runClient({QStringLiteral("parallel"), QStringLiteral("40")}, errors);
        QVERIFY2(out, errors.constData());
        QCOMPARE(out->value(QLatin1String("failures")).toArray(), QJsonArray());
        const QJsonArray names = out->value(QLatin1String("names")).toArray();
        const QJsonArray answers = out->value(QLatin1String("answers")).toArray();
        QCOMPARE(answers.size(), 40);
        for (qsizetype i = 0; i < answers.size(); ++i) {
            const QString name = names.at(i).toString();
            const QString answer = answers.at(i).toString();
            if (name == QLatin1String("list_pages"))
                QCOMPARE(answer, QStringLiteral("0: P0 (3 layers)\n1: P1 (3 layers)"));
            else if (name == QLatin1String("export_svg"))
                QVERIFY2(answer.contains(QLatin1String("<svg")), qPrintable(answer));
            else
                QVERIFY2(!answer.isEmpty(), qPrintable(name));
        }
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
        QByteArray errors;
        const std::optional<QJsonObject> session = runClient({}, errors);
        QVERIFY2(session, errors.constData());
        const QJsonObject& out = *session;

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

    // 40 tool calls at once, the way agents working together make them: all answered.
    void fortyCallsAtOnce() { checkFortyCallsAtOnce(); }

    // The same while another user floods the server with connections.
    void fortyCallsAtOnceDuringAFloodFromAnotherUser()
    {
        TQ_SKIP_UNLESS_OTHER_USER();
        otheruser::Child flood;
        QVERIFY(flood.startFlood(server.port()));
        checkFortyCallsAtOnce();
        QVERIFY(tq::test::waitUntil([&] { return server.openConnections() == 0; }));
        flood.finish();
        QCOMPARE(flood.wait(), std::optional<int>(0));
    }
};

TQ_TEST_MAIN(TestMCPInterop)
#include "tst_mcpinterop.moc"
