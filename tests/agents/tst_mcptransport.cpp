#include "agents/MCPServer.h"
#include "tests/agents/AgentFixtures.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>

using namespace agentfixtures;

// The agent server's listener, request reading and JSON-RPC answers, byte for byte over
// raw sockets.
class TestMCPTransport : public QObject {
    Q_OBJECT
private:
    MCPServer server;
    quint16 port = 0;

    QByteArray ask(const QByteArray& body) { return exchange(port, {post(port, body)}); }

private Q_SLOTS:
    void initTestCase()
    {
        MCPServer::Limits limits;
        limits.idleTimeoutMs = 300;
        server.setLimits(limits);
        QVERIFY(startOnFreePort(server));
        port = server.port();
        QVERIFY(port != 0);
        QCOMPARE(server.lastError(), std::nullopt);
    }

    void initializeAnswersWithTheExactHead()
    {
        const Response response = split(ask(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"x":1}})"));
        QCOMPARE(response.head, okHead(response.body.size()));
        const QJsonObject expected =
            QJsonDocument::fromJson("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"protocolVersion\":\"2024-11-05\","
                                    "\"capabilities\":{\"tools\":{}},"
                                    "\"serverInfo\":{\"name\":\"tavelquill\",\"version\":\"0.1\"}}}")
                .object();
        QCOMPARE(response.json(), expected);
        // Compact JSON: no blanks or line breaks between members.
        QVERIFY(!response.body.contains(' ') && !response.body.contains('\n'));
    }

    void contentLengthCountsUtf8Bytes()
    {
        const QByteArray bytes = ask(QStringLiteral(R"({"id":1,"method":"—"})").toUtf8());
        const Response response = split(bytes);
        QCOMPARE(response.body,
                 QStringLiteral(R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"unknown method —","type":"text"}]}})")
                     .toUtf8());
        QCOMPARE(response.head, okHead(91));
    }

    void errorBodies_data()
    {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QByteArray>("body");
        const QByteArray head = "POST / HTTP/1.1\r\nHost: localhost\r\n";
        QTest::newRow("no blank line") << QByteArrayList{"hello there\r\n"} << QByteArray(R"({"error":"bad request"})");
        QTest::newRow("not JSON") << QByteArrayList{head + "Content-Length: 8\r\n\r\nnot json"}
                                  << QByteArray(R"({"error":"expected JSON"})");
        QTest::newRow("head alone") << QByteArrayList{head + "\r\n"} << QByteArray(R"({"error":"expected JSON"})");
        const QByteArray array = R"([{"id":1,"method":"initialize"}])";
        QTest::newRow("JSON array") << QByteArrayList{head + "Content-Length: 32\r\n\r\n" + array}
                                    << QByteArray(R"({"error":"expected JSON"})");
        QTest::newRow("JSON string") << QByteArrayList{head + "Content-Length: 4\r\n\r\n\"x\"\n"}
                                     << QByteArray(R"({"error":"expected JSON"})");
        QTest::newRow("length not a number") << QByteArrayList{head + "Content-Length: 1x\r\n\r\n{}"}
                                             << QByteArray(R"({"error":"bad request"})");
    }
    void errorBodies()
    {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QByteArray, body);
        const QByteArray bytes = exchange(port, pieces);
        QCOMPARE(bytes, okHead(body.size()) + body);
    }

    void idIsEchoed_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("number") << QByteArray(R"({"id":7,"method":"ping"})") << QByteArray(R"("id":7)");
        QTest::newRow("string") << QByteArray(R"({"id":"x","method":"ping"})") << QByteArray(R"("id":"x")");
        QTest::newRow("null") << QByteArray(R"({"id":null,"method":"ping"})") << QByteArray(R"("id":null)");
        QTest::newRow("absent") << QByteArray(R"({"method":"ping"})") << QByteArray(R"("id":null)");
    }
    void idIsEchoed()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, id);
        const Response response = split(ask(request));
        QCOMPARE(response.body, "{" + id + R"(,"jsonrpc":"2.0","result":{"content":[{"text":"unknown method ping","type":"text"}]}})");
    }

    void initializedNotificationGetsAnEmptyReply()
    {
        const QByteArray bytes = ask(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        QCOMPARE(bytes, QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 0\r\n"
                                   "Connection: close\r\n\r\n"));
    }

    void unknownMethodsAreOrdinaryResults_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("text");
        QTest::newRow("ping") << QByteArray(R"({"id":1,"method":"ping"})") << QStringLiteral("unknown method ping");
        QTest::newRow("missing") << QByteArray(R"({"id":1})") << QStringLiteral("unknown method ");
        QTest::newRow("not a string") << QByteArray(R"({"id":1,"method":5})") << QStringLiteral("unknown method ");
        QTest::newRow("case") << QByteArray(R"({"id":1,"method":"Initialize"})") << QStringLiteral("unknown method Initialize");
    }
    void unknownMethodsAreOrdinaryResults()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, text);
        const QByteArray bytes = ask(request);
        QCOMPARE(textOf(bytes), text);
        QVERIFY(!split(bytes).json().contains(QLatin1String("error")));
    }

    void toolsListHasTheEightTools()
    {
        const QJsonArray tools = resultOf(ask(R"({"id":2,"method":"tools/list"})")).value(QLatin1String("tools")).toArray();
        QStringList names;
        for (const QJsonValue& tool : tools)
            names.append(tool.toObject().value(QLatin1String("name")).toString());
        QCOMPARE(names, QStringList({"describe_document", "find_layers", "run_commands", "schema", "list_pages",
                                     "select_page", "export_svg", "place_image"}));
    }

    void methodAndPathPlayNoPart()
    {
        const QByteArray body = R"({"id":3,"method":"ping"})";
        const QByteArray request = "GET /any/path HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                                   "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        QCOMPARE(textOf(exchange(port, {request})), QStringLiteral("unknown method ping"));
    }

    void bodySplitOverThreeWrites()
    {
        const QByteArray request = post(port, R"({"jsonrpc":"2.0","id":4,"method":"initialize"})");
        const qsizetype headEnd = request.indexOf("\r\n\r\n") + 4;
        const QByteArrayList pieces{request.left(headEnd - 10), request.mid(headEnd - 10, 20), request.mid(headEnd + 10)};
        const QJsonObject result = resultOf(exchange(port, pieces));
        QCOMPARE(result.value(QLatin1String("protocolVersion")).toString(), QStringLiteral("2024-11-05"));
    }

    void oversizedRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("2 MiB announced") << QByteArray("POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2097152\r\n\r\n{");
        QTest::newRow("1 MiB and a byte without a head") << QByteArray((1 << 20) + 1, 'a');
    }
    void oversizedRequestsAreRefused()
    {
        QFETCH(QByteArray, request);
        const QByteArray body = R"({"error":"request too large"})";
        const QByteArray bytes = exchange(port, {request});
        QCOMPARE(bytes, "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nContent-Length: " +
                            QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }

    void largestRequestIsServed()
    {
        // Exactly 1 MiB of head and body together.
        const QByteArray start = "{\"id\":5,\"method\":\"ping\",\"pad\":\"";
        const QByteArray head = "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: ";
        const qsizetype bodySize = (1 << 20) - head.size() - 7 - 4;
        const QByteArray body = start + QByteArray(bodySize - start.size() - 2, 'x') + "\"}";
        const QByteArray request = head + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        QCOMPARE(request.size(), 1 << 20);
        QCOMPARE(textOf(exchange(port, {request})), QStringLiteral("unknown method ping"));
    }

    void slowClientIsTimedOut()
    {
        QElapsedTimer clock;
        clock.start();
        const QByteArray bytes =
            exchange(port, {"POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\n{\"id\":1,"});
        const QByteArray body = R"({"error":"timed out"})";
        QCOMPARE(bytes, "HTTP/1.1 408 Request Timeout\r\nContent-Type: application/json\r\nContent-Length: " +
                            QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        QVERIFY(clock.elapsed() >= 250);
    }

    void foreignOriginsAndHostsAreForbidden_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("served");
        const QByteArray own = QByteArray::number(port);
        QTest::newRow("loopback origin") << QByteArray("Origin: http://localhost:3000\r\n") << true;
        QTest::newRow("loopback origin by address") << QByteArray("Origin: https://127.0.0.1\r\n") << true;
        QTest::newRow("foreign origin") << QByteArray("Origin: https://example.com\r\n") << false;
        QTest::newRow("null origin") << QByteArray("Origin: null\r\n") << false;
        QTest::newRow("lookalike origin") << QByteArray("Origin: http://localhost.example.com\r\n") << false;
        QTest::newRow("foreign host") << QByteArray("Host: attacker.example:" + own + "\r\n") << false;
        QTest::newRow("other port") << QByteArray("Host: 127.0.0.1:1\r\n") << false;
        QTest::newRow("localhost host") << QByteArray("Host: localhost:" + own + "\r\n") << true;
    }
    void foreignOriginsAndHostsAreForbidden()
    {
        QFETCH(QByteArray, headers);
        QFETCH(bool, served);
        const QByteArray body = R"({"id":6,"method":"ping"})";
        QByteArray request = "POST / HTTP/1.1\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) +
                             "\r\n\r\n" + body;
        if (!headers.startsWith("Host"))
            request.replace("POST / HTTP/1.1\r\n", QByteArray("POST / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n"));
        const QByteArray bytes = exchange(port, {request});
        if (served) {
            QCOMPARE(textOf(bytes), QStringLiteral("unknown method ping"));
            return;
        }
        const QByteArray refusal = R"({"error":"forbidden"})";
        QCOMPARE(bytes, "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: " +
                            QByteArray::number(refusal.size()) + "\r\nConnection: close\r\n\r\n" + refusal);
    }

    void connectionsBeyondTheCapAreTurnedAway()
    {
        MCPServer::Limits limits = server.limits();
        limits.maxConnections = 2;
        server.setLimits(limits);
        QTcpSocket first, second;
        first.connectToHost(QHostAddress::LocalHost, port);
        second.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(first.waitForConnected(2000) && second.waitForConnected(2000));
        const QByteArray third = exchange(port, {post(port, R"({"id":1,"method":"ping"})")});
        QVERIFY2(third.startsWith("HTTP/1.1 503 Service Unavailable\r\n"), third.constData());
        QVERIFY(third.endsWith(R"({"error":"busy"})"));
        first.abort();
        second.abort();
        limits.maxConnections = 16;
        server.setLimits(limits);
    }

    void takenPortsMoveTheServerUp()
    {
        std::vector<std::unique_ptr<QTcpServer>> held = holdPorts(3);
        QVERIFY(!held.empty());
        const quint16 base = held[0]->serverPort();
        held[2].reset(); // base and base + 1 stay taken
        MCPServer other;
        other.start(base, 0);
        QCOMPARE(other.port(), base);
        QVERIFY(!other.running());
        QVERIFY(tq::test::waitUntil([&] { return other.running(); }));
        QCOMPARE(other.port(), quint16(base + 2));
        QCOMPARE(other.lastError(), std::nullopt);
        QCOMPARE(textOf(exchange(other.port(), {post(other.port(), R"({"id":1,"method":"ping"})")})),
                 QStringLiteral("unknown method ping"));
    }

    void nineTakenPortsGiveUp()
    {
        std::vector<std::unique_ptr<QTcpServer>> held = holdPorts(9);
        QVERIFY(!held.empty());
        const quint16 base = held[0]->serverPort();
        MCPServer other;
        other.start(base, 0);
        QVERIFY(tq::test::waitUntil([&] { return other.lastError().has_value(); }));
        QCOMPARE(other.lastError(), QStringLiteral("The bound address is already in use"));
        QCOMPARE(other.port(), quint16(base + 8));
        QVERIFY(!other.running());
        // A port freed later is found by the next start, which begins at the base again.
        held[0].reset();
        other.start(base, 0);
        QVERIFY(tq::test::waitUntil([&] { return other.running(); }));
        QCOMPARE(other.port(), base);
        QCOMPARE(other.lastError(), std::nullopt);
    }

    void portPastTheRangeIsBad()
    {
        MCPServer other;
        other.start(65535, 1);
        QCOMPARE(other.lastError(), QStringLiteral("bad port"));
        QVERIFY(!other.running());
        QCOMPARE(other.listener(), nullptr);
    }

    void stopClosesTheListener()
    {
        MCPServer other;
        QVERIFY(startOnFreePort(other));
        const quint16 used = other.port();
        other.stop();
        QVERIFY(!other.running());
        QCOMPARE(other.listener(), nullptr);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, used);
        QVERIFY(!socket.waitForConnected(2000));
    }
};

TQ_TEST_MAIN(TestMCPTransport)
#include "tst_mcptransport.moc"
