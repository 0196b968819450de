/*
 * Exercises the agent server's HTTP listener over real loopback sockets: request framing, size and
 * time limits, origin, host and peer-user checks, JSON-RPC answers and how the connection limits
 * decide who is served. A shared MCPServer, started once in initTestCase with a 300 ms request
 * time, serves most tests through ask and exchange. Tests that change limits or need a tool that
 * does not answer at once build their own MCPServer or HoldingServer. A HoldingServer's held list
 * keeps each pending tool callback until the test calls it. One test that changes the shared
 * server's limits restores them at its end, because later tests rely on the 300 ms request time.
 */
#include "agents/MCPConnection.h"
#include "agents/MCPServer.h"
#include "tests/agents/AgentFixtures.h"
#include "tests/agents/OtherUser.h"
#include "tests/agents/ServerFixtures.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QTimer>

#include <sys/socket.h>

using namespace agentfixtures;

// The agent server's listener, request reading and JSON-RPC answers, byte for byte over
// raw sockets.
class TestMCPTransport : public QObject {
    Q_OBJECT
private:
    // Shared by every test and started once in initTestCase. Tests that need other limits use
    // their own server instead, except idleClientsGiveWayToANewcomer.
    MCPServer server;
    // Read from the server after it starts; 0 until then.
    quint16 port = 0;

    // Sends one POST of body to the shared server and returns the whole raw reply, head and body,
    // read until the server closes.
    QByteArray ask(const QByteArray& body) { return exchange(port, {post(port, body)}); }

    // Starts `holding` with one tool place, which a request of `first` then holds at its
    // tool; the port, 0 when that did not work.
    static quint16 takeTheOnlyPlace(HoldingServer& holding, Client& first, MCPServer::Limits limits)
    {
        // limits is taken by value, so only the tool place count is forced to 1 and the caller's
        // other fields are kept.
        limits.maxHandling = 1;
        holding.setLimits(limits);
        if (!startOnFreePort(holding) || !first.connectTo(holding.port()))
            return 0;
        first.send(post(holding.port(), R"({"id":1,"method":"tools/call","params":{"name":"schema"}})"));
        // Returns 0 unless the schema call is seen parked in held, so the caller's check fails
        // rather than running on a server whose place is still free.
        return tq::test::waitUntil([&] { return holding.held.size() == 1; }) ? holding.port() : 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        MCPServer::Limits limits;
        // Short enough that the timeout tests finish quickly. slowClientIsTimedOut and the
        // trickling rows depend on this value.
        limits.requestTimeoutMs = 300;
        server.setLimits(limits);
        QVERIFY(startOnFreePort(server));
        port = server.port();
        QVERIFY(port != 0);
        // A clean start leaves no error behind.
        QCOMPARE(server.lastError(), std::nullopt);
    }

    void initializeAnswersWithTheExactHead()
    {
        const Response response = split(ask(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"x":1}})"));
        // The Content-Length in the head must equal the body's byte count.
        QCOMPARE(response.head, okHead(response.body.size()));
        // Comparing parsed objects ignores member order, so compactness is checked separately
        // below.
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
        // The method is an em dash: one QChar, but three bytes in UTF-8.
        const QByteArray bytes = ask(QStringLiteral(R"({"id":1,"method":"—"})").toUtf8());
        const Response response = split(bytes);
        QCOMPARE(response.body,
                 QStringLiteral(R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"unknown method —","type":"text"}]}})")
                     .toUtf8());
        // The body is 89 characters but 91 bytes, because the dash counts as three. Counting
        // characters would give a wrong length.
        QCOMPARE(response.head, okHead(91));
    }

    void errorBodies_data()
    {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QByteArray>("body");
        // Every row below is answered with status 200 and a short JSON error body, as okHead
        // shows.
        const QByteArray head = "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n";
        // Without the blank line that ends a head, the request is "bad request" rather than
        // "expected JSON".
        QTest::newRow("no blank line") << QByteArrayList{"hello there\r\n"} << QByteArray(R"({"error":"bad request"})");
        QTest::newRow("not JSON") << QByteArrayList{head + "Content-Length: 8\r\n\r\nnot json"}
                                  << QByteArray(R"({"error":"expected JSON"})");
        // A head with no body is treated like a body that is not JSON.
        QTest::newRow("head alone") << QByteArrayList{head + "\r\n"} << QByteArray(R"({"error":"expected JSON"})");
        const QByteArray array = R"([{"id":1,"method":"initialize"}])";
        // A JSON array, even one holding a valid request, is refused, so only an object is
        // accepted.
        QTest::newRow("JSON array") << QByteArrayList{head + "Content-Length: 32\r\n\r\n" + array}
                                    << QByteArray(R"({"error":"expected JSON"})");
        QTest::newRow("JSON string") << QByteArrayList{head + "Content-Length: 4\r\n\r\n\"x\"\n"}
                                     << QByteArray(R"({"error":"expected JSON"})");
        // A Content-Length with anything but digits makes the whole request bad.
        QTest::newRow("length not a number") << QByteArrayList{head + "Content-Length: 1x\r\n\r\n{}"}
                                             << QByteArray(R"({"error":"bad request"})");
    }
    void errorBodies()
    {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QByteArray, body);
        // exchange writes the pieces in order, then reads until the server closes.
        const QByteArray bytes = exchange(port, pieces);
        QCOMPARE(bytes, okHead(body.size()) + body);
    }

    void idIsEchoed_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("id");
        // The id column is the "id" member exactly as it must appear in the reply body.
        QTest::newRow("number") << QByteArray(R"({"id":7,"method":"ping"})") << QByteArray(R"("id":7)");
        QTest::newRow("string") << QByteArray(R"({"id":"x","method":"ping"})") << QByteArray(R"("id":"x")");
        QTest::newRow("null") << QByteArray(R"({"id":null,"method":"ping"})") << QByteArray(R"("id":null)");
        // An absent id comes back as null.
        QTest::newRow("absent") << QByteArray(R"({"method":"ping"})") << QByteArray(R"("id":null)");
        // Numbers come back with the digits they came with, whether a double holds them or not.
        QTest::newRow("2^53 + 1") << QByteArray(R"({"id":9007199254740993,"method":"ping"})")
                                  << QByteArray(R"("id":9007199254740993)");
        QTest::newRow("past 2^64") << QByteArray(R"({"method":"ping", "id" : 123456789012345678901234567890})")
                                   << QByteArray(R"("id":123456789012345678901234567890)");
        QTest::newRow("negative") << QByteArray(R"({"id":-9223372036854775809,"method":"ping"})")
                                  << QByteArray(R"("id":-9223372036854775809)");
        QTest::newRow("written as a fraction") << QByteArray(R"({"id":7.0,"method":"ping"})") << QByteArray(R"("id":7.0)");
        QTest::newRow("exponent") << QByteArray(R"({"id":1E+2,"method":"ping"})") << QByteArray(R"("id":1E+2)");
        // With id given twice, the last one is echoed.
        QTest::newRow("given twice: the last") << QByteArray(R"({"id":1,"method":"ping","id":18446744073709551617})")
                                               << QByteArray(R"("id":18446744073709551617)");
        QTest::newRow("escaped name") << QByteArray(R"({"method":"ping","\u0069d":90071992547409931})")
                                      << QByteArray(R"("id":90071992547409931)");
        // The nested id of 5 and a string holding braces and an escaped quote must not be mistaken
        // for the top-level id.
        QTest::newRow("after a nested id") << QByteArray("{\"params\":{\"id\":5,\"s\":\"}\\\"{\"},\"id\":36028797018963969,\"method\":\"ping\"}")
                                           << QByteArray(R"("id":36028797018963969)");
        // A string id stays a string, quotes included.
        QTest::newRow("string of digits") << QByteArray(R"({"id":"9007199254740993","method":"ping"})")
                                          << QByteArray(R"("id":"9007199254740993")");
        // Past what a double holds, either way: still a number, and still echoed.
        QTest::newRow("1e400") << QByteArray(R"({"id":1e400,"method":"ping"})") << QByteArray(R"("id":1e400)");
        QTest::newRow("-1e400") << QByteArray(R"({"method":"ping","id":-1e400})") << QByteArray(R"("id":-1e400)");
        QTest::newRow("1e-400") << QByteArray(R"({"id":1e-400,"method":"ping"})") << QByteArray(R"("id":1e-400)");
        // A 1 followed by 309 sevens is about 1.78e309, above the largest double (about 1.8e308),
        // yet it is still echoed as a number.
        const QByteArray digits = '1' + QByteArray(309, '7');
        QTest::newRow("310 digits") << QByteArray(R"({"id":)" + digits + R"(,"method":"ping"})")
                                    << QByteArray(R"("id":)" + digits);
    }
    void idIsEchoed()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, id);
        const Response response = split(ask(request));
        // The id leads the reply, and the other members follow in name order.
        QCOMPARE(response.body, "{" + id + R"(,"jsonrpc":"2.0","result":{"content":[{"text":"unknown method ping","type":"text"}]}})");
    }

    // A number past what a double holds anywhere but the id cannot reach the tool as sent:
    // the request is answered with a JSON-RPC parse error. What is no JSON at all still
    // gets the plain answer.
    void numbersPastADoubleElsewhere_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("body");
        // The code is -32700 and the id is null, even when the request had a usable id.
        const QByteArray parseError = R"({"id":null,"error":{"code":-32700,"message":"Parse error: a number is out of range"},)"
                                      R"("jsonrpc":"2.0"})";
        QTest::newRow("in the arguments")
            << QByteArray(R"({"id":1,"method":"tools/call","params":{"name":"place_image","arguments":{"width":1e400}}})")
            << parseError;
        // 2e-324 is below the smallest positive double, so it underflows and is refused just as
        // overflow is.
        QTest::newRow("too small") << QByteArray(R"({"id":1,"method":"ping","params":{"x":[2e-324]}})") << parseError;
        // Only the top-level id may be out of range; an "id" inside params is an ordinary number.
        QTest::newRow("an id inside params") << QByteArray(R"({"id":1,"method":"ping","params":{"id":1e999}})")
                                             << parseError;
        // A huge id is allowed on its own, but any other out-of-range number still fails the whole
        // request.
        QTest::newRow("besides a large id") << QByteArray(R"({"id":1e400,"method":"ping","x":-1e400})") << parseError;
        // With a trailing comma the body is not JSON at all, and that answer wins over the range
        // check.
        QTest::newRow("broken besides") << QByteArray(R"({"id":1e400,"method":"ping",})")
                                        << QByteArray(R"({"error":"expected JSON"})");
        QTest::newRow("malformed number") << QByteArray(R"({"id":1e,"method":"ping"})")
                                          << QByteArray(R"({"error":"expected JSON"})");
        // Out-of-range text inside strings is not a number and is served normally.
        QTest::newRow("in a string") << QByteArray(R"({"id":"1e400","method":"ping","x":"2e-324"})")
                                     << QByteArray(R"({"id":"1e400","jsonrpc":"2.0","result":{"content":[{"text":)"
                                                   R"("unknown method ping","type":"text"}]}})");
    }
    void numbersPastADoubleElsewhere()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, body);
        // Every row here is answered with status 200, the parse errors included.
        QCOMPARE(ask(request), okHead(body.size()) + body);
    }

    void initializedNotificationGetsAnEmptyReply()
    {
        const QByteArray bytes = ask(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        // A notification without an id gets a 200 with an empty body, and the connection is still
        // closed.
        QCOMPARE(bytes, QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 0\r\n"
                                   "Connection: close\r\n\r\n"));
    }

    void unknownMethodsAreOrdinaryResults_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("text");
        // Unknown methods are answered as ordinary result text, not JSON-RPC errors.
        QTest::newRow("ping") << QByteArray(R"({"id":1,"method":"ping"})") << QStringLiteral("unknown method ping");
        // A missing or non-string method leaves an empty name after "unknown method ".
        QTest::newRow("missing") << QByteArray(R"({"id":1})") << QStringLiteral("unknown method ");
        QTest::newRow("not a string") << QByteArray(R"({"id":1,"method":5})") << QStringLiteral("unknown method ");
        // Method names are case-sensitive.
        QTest::newRow("case") << QByteArray(R"({"id":1,"method":"Initialize"})") << QStringLiteral("unknown method Initialize");
    }
    void unknownMethodsAreOrdinaryResults()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, text);
        const QByteArray bytes = ask(request);
        QCOMPARE(textOf(bytes), text);
        // The body has no error member, only a result.
        QVERIFY(!split(bytes).json().contains(QLatin1String("error")));
    }

    void toolsListHasTheEightTools()
    {
        const QJsonArray tools = resultOf(ask(R"({"id":2,"method":"tools/list"})")).value(QLatin1String("tools")).toArray();
        QStringList names;
        for (const QJsonValue& tool : tools)
            names.append(tool.toObject().value(QLatin1String("name")).toString());
        // The order is fixed: tools/list must list the tools in exactly this sequence.
        QCOMPARE(names, QStringList({"describe_document", "find_layers", "run_commands", "schema", "list_pages",
                                     "select_page", "export_svg", "place_image"}));
    }

    void methodAndPathPlayNoPart()
    {
        const QByteArray body = R"({"id":3,"method":"ping"})";
        // The Host header names the shared server's own port, so the host check passes and only
        // the GET and the path differ from a normal request.
        const QByteArray request = "GET /any/path HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                                   "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        QCOMPARE(textOf(exchange(port, {request})), QStringLiteral("unknown method ping"));
    }

    void bodySplitOverThreeWrites()
    {
        const QByteArray request = post(port, R"({"jsonrpc":"2.0","id":4,"method":"initialize"})");
        const qsizetype headEnd = request.indexOf("\r\n\r\n") + 4;
        // The first piece stops 10 bytes before the head ends, the second spans the blank line,
        // and the third starts 10 bytes into the body.
        const QByteArrayList pieces{request.left(headEnd - 10), request.mid(headEnd - 10, 20), request.mid(headEnd + 10)};
        const QJsonObject result = resultOf(exchange(port, pieces));
        // The reassembled request is answered like one sent whole.
        QCOMPARE(result.value(QLatin1String("protocolVersion")).toString(), QStringLiteral("2024-11-05"));
    }

    void oversizedRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("2 MiB announced") << QByteArray("POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                                                      "Content-Length: 2097152\r\n\r\n{");
        // One byte past 1 MiB, with no head at all, is refused as too large rather than as a bad
        // request.
        QTest::newRow("1 MiB and a byte without a head") << QByteArray((1 << 20) + 1, 'a');
    }
    void oversizedRequestsAreRefused()
    {
        QFETCH(QByteArray, request);
        const QByteArray body = R"({"error":"request too large"})";
        const QByteArray bytes = exchange(port, {request});
        // This refusal is the only answer here with status 413, not 200.
        QCOMPARE(bytes, "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nContent-Length: " +
                            QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }

    void largestRequestIsServed()
    {
        // Exactly 1 MiB of head and body together.
        const QByteArray start = "{\"id\":5,\"method\":\"ping\",\"pad\":\"";
        const QByteArray head = "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: ";
        // 7 is the number of digits in the Content-Length value (the body is over a million
        // bytes), and 4 is the blank line that ends the head.
        const qsizetype bodySize = (1 << 20) - head.size() - 7 - 4;
        // The opening text, the 'x' padding and the closing quote and brace (2 bytes) fill the
        // body exactly.
        const QByteArray body = start + QByteArray(bodySize - start.size() - 2, 'x') + "\"}";
        const QByteArray request = head + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        // Head and body together are exactly 1 MiB, the largest size that is still served.
        QCOMPARE(request.size(), 1 << 20);
        QCOMPARE(textOf(exchange(port, {request})), QStringLiteral("unknown method ping"));
    }

    void slowClientIsTimedOut()
    {
        QElapsedTimer clock;
        clock.start();
        // The head announces 100 bytes, but only 8 are sent, so the request never completes.
        const QByteArray bytes =
            exchange(port, {"POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"id\":1,"});
        QCOMPARE(bytes, fixedAnswer(408, "Request Timeout", R"({"error":"timed out"})"));
        // At least 250 ms passed, which allows a margin below the 300 ms request time.
        QVERIFY(clock.elapsed() >= 250);
    }

    // The request time runs from the connection: a byte now and then does not extend it.
    void tricklingClientIsTimedOut_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("answer");
        // A head that never ends times out with a 200 "bad request", whereas a started body gets
        // the 408 below.
        QTest::newRow("head") << QByteArray("POST / HTTP/1.1\r\nHost: localhost\r\nX-Pad: ")
                              << fixedAnswer(200, "OK", R"({"error":"bad request"})");
        QTest::newRow("body") << QByteArray("POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: 900\r\n\r\n{")
                              << fixedAnswer(408, "Request Timeout", R"({"error":"timed out"})");
    }
    void tricklingClientIsTimedOut()
    {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, answer);
        Client client;
        QVERIFY(client.connectTo(port));
        client.send(start);
        // A byte every 50 ms would keep going for 20 s; the 300 ms request time ends it.
        int sent = 0;
        QTimer trickle;
        QObject::connect(&trickle, &QTimer::timeout, [&] {
            // Writes only while the server keeps the socket open.
            if (client.socket.state() == QAbstractSocket::ConnectedState && sent < 400) {
                client.socket.write("x");
                ++sent;
            }
        });
        trickle.start(50);
        QCOMPARE(client.untilClosed(10000), answer);
        // Fewer than 400 bytes sent shows the server closed the connection long before the trickle
        // ended.
        QVERIFY2(sent < 400, "the server waited for the whole trickle");
    }

    // A client that stops sending before its request is whole is told so; one that sends
    // a whole request and stops sending still gets its answer, however late it comes.
    void halfClosedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray head = "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n";
        // A request cut short by the client's half-close is answered with status 400, not 408.
        const QByteArray incomplete = fixedAnswer(400, "Bad Request", R"({"error":"bad request"})");
        QTest::newRow("short body") << head + "Content-Length: 50\r\n\r\n{\"id\":1," << incomplete;
        QTest::newRow("head cut short") << head + "Content-Le" << incomplete;
        // A client that sends nothing and half-closes is closed without any reply.
        QTest::newRow("nothing") << QByteArray() << QByteArray();
        const QByteArray body = R"({"id":2,"method":"ping"})";
        const QByteArray result = R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"unknown method ping","type":"text"}]}})";
        QTest::newRow("whole") << head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body
                               << okHead(result.size()) + result;
    }
    void halfClosedRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        Client client;
        QVERIFY(client.connectTo(port));
        client.send(request);
        // Shuts the client's writing side only, so it can still read the answer.
        client.halfClose();
        // Answered at once, well before the request time would end it.
        QCOMPARE(client.untilClosed(), answer);
        // The server, not the client, closes the connection after answering.
        QCOMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
    }

    void halfClosedClientGetsALateAnswer()
    {
        HoldingServer holding;
        QVERIFY(startOnFreePort(holding));
        Client client;
        QVERIFY(client.connectTo(holding.port()));
        client.send(post(holding.port(), R"({"id":3,"method":"tools/call","params":{"name":"schema"}})"));
        // Half-closed before the tool answers, so the server must keep the connection until the
        // answer is ready.
        client.halfClose();
        QVERIFY(tq::test::waitUntil([&] { return holding.held.size() == 1; }));
        // Calling the parked callback writes "late" as the tool's answer.
        holding.held.first()(QStringLiteral("late"));
        const QByteArray bytes = client.untilClosed();
        QCOMPARE(textOf(bytes), QStringLiteral("late"));
    }

    void foreignOriginsAndHostsAreForbidden_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("served");
        const QByteArray own = QByteArray::number(port);
        // A loopback host in the origin is allowed on any scheme or port.
        QTest::newRow("loopback origin") << QByteArray("Origin: http://localhost:3000\r\n") << true;
        QTest::newRow("loopback origin by address") << QByteArray("Origin: https://127.0.0.1\r\n") << true;
        QTest::newRow("foreign origin") << QByteArray("Origin: https://example.com\r\n") << false;
        // A null origin, and a name that only starts with localhost, are both refused.
        QTest::newRow("null origin") << QByteArray("Origin: null\r\n") << false;
        QTest::newRow("lookalike origin") << QByteArray("Origin: http://localhost.example.com\r\n") << false;
        QTest::newRow("foreign host") << QByteArray("Host: attacker.example:" + own + "\r\n") << false;
        // A Host naming the loopback address with another port is refused, as is a foreign host
        // name.
        QTest::newRow("other port") << QByteArray("Host: 127.0.0.1:1\r\n") << false;
        QTest::newRow("localhost host") << QByteArray("Host: localhost:" + own + "\r\n") << true;
    }
    void foreignOriginsAndHostsAreForbidden()
    {
        QFETCH(QByteArray, headers);
        QFETCH(bool, served);
        const QByteArray body = R"({"id":6,"method":"ping"})";
        QByteArray request = "POST / HTTP/1.1\r\n" + headers + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                             "\r\n\r\n" + body;
        // Rows that set no Host get a correct one added, so only their Origin decides the outcome.
        if (!headers.startsWith("Host"))
            request.replace("POST / HTTP/1.1\r\n", QByteArray("POST / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n"));
        const QByteArray bytes = exchange(port, {request});
        if (served) {
            QCOMPARE(textOf(bytes), QStringLiteral("unknown method ping"));
            return;
        }
        const QByteArray refusal = R"({"error":"forbidden"})";
        // A refusal is a 403 with a fixed body.
        QCOMPARE(bytes, "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: " +
                            QByteArray::number(refusal.size()) + "\r\nConnection: close\r\n\r\n" + refusal);
    }

    // Past the limit, clients that have had their chance give way to a new one: the one
    // that has been arriving longest is answered, and the newcomer is served.
    void idleClientsGiveWayToANewcomer()
    {
        MCPServer::Limits limits = server.limits();
        limits.maxConnections = 2;
        // A grace of 0 makes both partial requests old enough to give way at once, and the 20 s
        // request time keeps them from timing out first.
        limits.graceMs = 0;
        limits.requestTimeoutMs = 20000;
        server.setLimits(limits);
        Client first, second;
        QVERIFY(first.connectTo(port));
        first.send("POST / HTTP/1.1\r\nHost: localhost\r\n");
        QVERIFY(second.connectTo(port));
        second.send("POST / HTTP/1.1\r\n");
        // The third client is served although both places are taken.
        const QByteArray third = exchange(port, {post(port, R"({"id":1,"method":"ping"})")});
        QCOMPARE(textOf(third), QStringLiteral("unknown method ping"));
        // The first client, which connected earliest, is the one answered "bad request" with
        // status 200 and closed.
        QCOMPARE(first.untilClosed(), fixedAnswer(200, "OK", R"({"error":"bad request"})"));
        // The second still has its place: it finishes its request and is served.
        second.send("Host: localhost\r\nContent-Type: application/json\r\nContent-Length: 24\r\n\r\n{\"id\":4,\"method\":\"ping\"}");
        QCOMPARE(textOf(second.untilClosed()), QStringLiteral("unknown method ping"));
        // Every other limit returns to its default here, and the request time to the 300 ms the
        // later tests expect.
        server.setLimits(MCPServer::Limits{.requestTimeoutMs = 300});
    }

    // Many clients at once, each sending its head and then its body: none is dropped for
    // the others, however many more there are than places, while they are young.
    void youngRequestsAreNeverDropped_data()
    {
        QTest::addColumn<int>("maxConnections");
        QTest::addColumn<int>("clients");
        // The first row uses the default connection limit with 40 clients.
        QTest::newRow("40 agents, as configured") << MCPServer::Limits().maxConnections << 40;
        QTest::newRow("twice the limit") << 8 << 16;
    }
    void youngRequestsAreNeverDropped()
    {
        QFETCH(int, maxConnections);
        QFETCH(int, clients);
        MCPServer fresh;
        MCPServer::Limits limits;
        limits.maxConnections = maxConnections;
        // Whatever the machine's pace, every request here counts as young.
        limits.graceMs = 600000;
        fresh.setLimits(limits);
        QVERIFY(startOnFreePort(fresh));
        const quint16 at = fresh.port();
        std::vector<std::unique_ptr<Client>> agents;
        QList<QByteArray> bodies;
        for (int i = 0; i < clients; ++i) {
            const QByteArray body = "{\"id\":" + QByteArray::number(i) + ",\"method\":\"ping\"}";
            const QByteArray request = post(at, body);
            agents.push_back(std::make_unique<Client>());
            QVERIFY(agents.back()->connectTo(at));
            // Only the head is sent now, so every connection is open and unfinished at once.
            agents.back()->send(request.left(request.size() - body.size()));
            bodies.append(body);
        }
        // All are open together, 16 against a limit of 8 in the second row, before any body is
        // sent.
        QVERIFY(tq::test::waitUntil([&] { return fresh.openConnections() == clients; }));
        for (int i = 0; i < clients; ++i)
            agents[i]->send(bodies[i]);
        for (int i = 0; i < clients; ++i) {
            const QByteArray answer = agents[i]->untilClosed();
            // Each client gets the answer to its own id, so no reply went to the wrong connection.
            QCOMPARE(split(answer).json().value(QLatin1String("id")).toInt(), i);
            QCOMPARE(textOf(answer), QStringLiteral("unknown method ping"));
        }
    }

    // With every connection young and twice the limit taken, a newcomer is told "busy" at
    // once; the others are served all the same.
    void pastTwiceTheLimitANewcomerIsBusy()
    {
        MCPServer fresh;
        // Four partial requests fill twice the limit of 2 while all of them are still young.
        fresh.setLimits(MCPServer::Limits{.maxConnections = 2, .graceMs = 600000});
        QVERIFY(startOnFreePort(fresh));
        const quint16 at = fresh.port();
        std::vector<std::unique_ptr<Client>> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<Client>());
            QVERIFY(held.back()->connectTo(at));
            held.back()->send("POST / HTTP/1.1\r\n");
        }
        QVERIFY(tq::test::waitUntil([&] { return fresh.openConnections() == 4; }));
        Client newcomer;
        QVERIFY(newcomer.connectTo(at));
        // The newcomer is answered 503 "busy" before it sends anything.
        QCOMPARE(newcomer.untilClosed(), fixedAnswer(503, "Service Unavailable", R"({"error":"busy"})"));
        for (const std::unique_ptr<Client>& client : held) {
            // Content-Length 24 is the exact byte count of the ping body that follows.
            client->send("Host: localhost\r\nContent-Type: application/json\r\nContent-Length: 24\r\n\r\n{\"id\":4,\"method\":\"ping\"}");
            QCOMPARE(textOf(client->untilClosed()), QStringLiteral("unknown method ping"));
        }
    }

    // Any number of idle connections of the user leave a good client served at once:
    // the oldest idle ones are closed to make room, never the newcomer.
    void idleConnectionsNeverLockAClientOut()
    {
        MCPServer fresh;
        MCPServer::Limits limits;
        // A grace of 0 makes idle connections eligible to be closed at once.
        limits.graceMs = 0;
        fresh.setLimits(limits);
        QVERIFY(startOnFreePort(fresh));
        const quint16 at = fresh.port();
        std::vector<std::unique_ptr<RawClient>> idle;
        // The limit plus 40 RawClients connect and send nothing.
        for (int i = 0; i < limits.maxConnections + 40; ++i) {
            idle.push_back(std::make_unique<RawClient>(at));
            QVERIFY(idle.back()->fd >= 0);
        }
        QVERIFY(tq::test::waitUntil([&] { return fresh.openConnections() >= limits.maxConnections; }));
        // The good client must be served within 2 s despite all the idle ones.
        QCOMPARE(textOf(exchange(at, {post(at, R"({"id":1,"method":"ping"})")}, 2000)),
                 QStringLiteral("unknown method ping"));
        // Room was made by closing idle connections, so the count is back within the limit.
        QVERIFY(fresh.openConnections() <= limits.maxConnections);
        // The oldest idle ones were answered and closed, not left to linger; the latest
        // are still open.
        QVERIFY(idle.front()->waitClosed());
        // The oldest idle connection was answered "bad request" with status 200 before being
        // closed.
        QCOMPARE(idle.front()->received, fixedAnswer(200, "OK", R"({"error":"bad request"})"));
        // read picks up any close, and the newest idle connection is still open.
        idle.back()->read();
        QVERIFY(!idle.back()->closed);
    }

    // An answered client that does not close is the first to make room; a young request
    // keeps its place.
    void answeredConnectionsGiveWayFirst()
    {
        MCPServer fresh;
        // A linger of 10 minutes keeps an answered connection open while its client does not close
        // it; the limit is 2.
        fresh.setLimits(MCPServer::Limits{.lingerMs = 600000, .maxConnections = 2, .graceMs = 600000});
        QVERIFY(startOnFreePort(fresh));
        const quint16 at = fresh.port();
        RawClient answered(at);
        QVERIFY(answered.send(post(at, R"({"id":1,"method":"ping"})")));
        // read is polled inside the wait because RawClient does not read on its own.
        QVERIFY(tq::test::waitUntil([&] {
            answered.read();
            return textOf(answered.received) == QLatin1String("unknown method ping");
        }));
        Client young;
        QVERIFY(young.connectTo(at));
        young.send("POST / HTTP/1.1\r\n");
        // The answered one lingers for its client to close.
        QVERIFY(tq::test::waitUntil([&] { return fresh.openConnections() == 2; }));
        // The third connection, a newcomer, is served by closing the answered one rather than the
        // young one.
        QCOMPARE(textOf(exchange(at, {post(at, R"({"id":2,"method":"ping"})")})), QStringLiteral("unknown method ping"));
        // The newcomer has closed; of the others only the young one is left.
        QVERIFY(tq::test::waitUntil([&] { return fresh.openConnections() == 1; }));
        young.send("Host: localhost\r\nContent-Type: application/json\r\nContent-Length: 24\r\n\r\n{\"id\":3,\"method\":\"ping\"}");
        QCOMPARE(textOf(young.untilClosed()), QStringLiteral("unknown method ping"));
    }

    // When a request has been slow: never in its grace time; after it, when quiet for as
    // long or arriving slower than the minimum rate.
    void whenARequestHasBeenSlow_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<qint64>("quiet");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<bool>("slow");
        // The Patience here is a 1000 ms grace and 1024 bytes per 1000 ms. Younger than the grace
        // is never slow, and an age of exactly 1000 already counts as past it.
        QTest::newRow("young and silent") << qint64(999) << qint64(999) << qint64(0) << false;
        QTest::newRow("silent past the grace") << qint64(1000) << qint64(1000) << qint64(0) << true;
        // 1500 ms of quiet is at least the grace, so the request is slow whatever it has received.
        QTest::newRow("head, then quiet") << qint64(3000) << qint64(1500) << qint64(200000) << true;
        QTest::newRow("arriving at a fair rate") << qint64(3000) << qint64(10) << qint64(200000) << false;
        // 2048 bytes in 2000 ms is exactly 1024 per 1000 ms, which is not slow; one byte fewer
        // (2047) is.
        QTest::newRow("just at the rate") << qint64(2000) << qint64(10) << qint64(2048) << false;
        QTest::newRow("trickling") << qint64(2000) << qint64(10) << qint64(2047) << true;
    }
    void whenARequestHasBeenSlow()
    {
        QFETCH(qint64, age);
        QFETCH(qint64, quiet);
        QFETCH(qint64, received);
        QFETCH(bool, slow);
        QCOMPARE(MCPConnection::hasBeenSlow(age, quiet, received, MCPConnection::Patience{1000, 1024}), slow);
    }

    // With every tool place taken, a whole request waits for one and is served once it
    // is free.
    void aWholeRequestWaitsForAPlace()
    {
        HoldingServer holding;
        Client first;
        // The only place is now held by first's parked schema call.
        const quint16 at = takeTheOnlyPlace(holding, first, {});
        QVERIFY(at != 0);
        Client second;
        QVERIFY(second.connectTo(at));
        // About 100 KB of padding makes this a large, whole request that must still wait.
        const QByteArray body = "{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"schema\"},\"pad\":\"" +
                                QByteArray(100000, 'x') + "\"}";
        second.send(post(at, body));
        Client third;
        QVERIFY(third.connectTo(at));
        third.send(post(at, R"({"id":3,"method":"ping"})"));
        // Nothing comes back while they wait.
        QVERIFY(!tq::test::waitUntil([&] { return !second.received.isEmpty() || !third.received.isEmpty(); }, 300));
        // The second tool has not started, because the single place is still held.
        QCOMPARE(holding.held.size(), 1);
        holding.held.first()(QStringLiteral("done"));
        QCOMPARE(textOf(first.untilClosed()), QStringLiteral("done"));
        // Each in turn: the second's tool holds the place until it answers.
        QVERIFY(tq::test::waitUntil([&] { return holding.held.size() == 2; }));
        holding.held.last()(QStringLiteral("second"));
        QCOMPARE(textOf(second.untilClosed()), QStringLiteral("second"));
        // The ping is answered only after the second's tool has freed the place.
        QCOMPARE(textOf(third.untilClosed()), QStringLiteral("unknown method ping"));
    }

    // A request that waits past its request time is answered "busy".
    void aRequestWaitingPastItsTimeIsBusy()
    {
        HoldingServer holding;
        Client first;
        // The request time is set to 300 ms, so a request waiting for the taken place gives up
        // quickly.
        const quint16 at = takeTheOnlyPlace(holding, first, MCPServer::Limits{.requestTimeoutMs = 300});
        QVERIFY(at != 0);
        // A ping that waits past 300 ms for the taken place is answered 503.
        QCOMPARE(exchange(at, {post(at, R"({"id":2,"method":"ping"})")}),
                 fixedAnswer(503, "Service Unavailable", R"({"error":"busy"})"));
        // The place is free again once the tool has answered.
        holding.held.first()(QStringLiteral("done"));
        QCOMPARE(textOf(first.untilClosed()), QStringLiteral("done"));
        // With the place free again, a new request is served normally.
        QCOMPARE(textOf(exchange(at, {post(at, R"({"id":3,"method":"ping"})")})), QStringLiteral("unknown method ping"));
    }

    // Processes of other users are refused before a byte of their request is read.
    void otherUsersAreRefusedUnread()
    {
        HoldingServer refusing;
        QList<qintptr> asked;
        // The check records the descriptor it was asked about and refuses every peer.
        refusing.setPeerCheck([&](qintptr fd) {
            asked.append(fd);
            return false;
        });
        QVERIFY(startOnFreePort(refusing));
        const QByteArray forbidden = fixedAnswer(403, "Forbidden", R"({"error":"forbidden"})");
        // Without sending anything, the client is answered.
        Client silent;
        QVERIFY(silent.connectTo(refusing.port()));
        // The client is refused without sending anything.
        QCOMPARE(silent.untilClosed(), forbidden);
        // With a request (and a body still coming), the answer is the same, and no tool ran.
        const QByteArray request = post(refusing.port(), R"({"id":1,"method":"tools/call","params":{"name":"schema"}})");
        // The request is sent in two writes, and the answer is the same 403.
        QCOMPARE(exchange(refusing.port(), {request.left(20), request.mid(20)}), forbidden);
        // The check runs once per connection: two connections, two calls.
        QCOMPARE(asked.size(), 2);
        QVERIFY(refusing.held.isEmpty());
    }

    // Refused connections are answered and closed at once, and hold none of the places
    // of the user's own clients, however many of them there are.
    void refusedConnectionsTakeNoPlace()
    {
        MCPServer fresh;
        // Captured by reference, so clearing it later lets the same server accept this user.
        bool foreign = true;
        fresh.setPeerCheck([&](qintptr) { return !foreign; });
        fresh.setLimits(MCPServer::Limits{.lingerMs = 600000, .maxConnections = 2, .graceMs = 600000});
        QVERIFY(startOnFreePort(fresh));
        const quint16 at = fresh.port();
        std::vector<std::unique_ptr<RawClient>> refused;
        // 20 refused clients, ten times the limit of 2, each send a full request.
        for (int i = 0; i < 20; ++i) {
            refused.push_back(std::make_unique<RawClient>(at));
            QVERIFY(refused.back()->send(post(at, R"({"id":1,"method":"ping"})")));
        }
        for (const std::unique_ptr<RawClient>& client : refused) {
            QVERIFY(client->waitClosed());
            QCOMPARE(client->received, fixedAnswer(403, "Forbidden", R"({"error":"forbidden"})"));
        }
        // None of the refused connections is counted as open.
        QCOMPARE(fresh.openConnections(), 0);
        foreign = false;
        // The user's own client is then served at once.
        QCOMPARE(textOf(exchange(at, {post(at, R"({"id":2,"method":"ping"})")})), QStringLiteral("unknown method ping"));
    }

    // An owner that cannot be found, or the kernel's "no user", is never this user.
    void anUnknownOwnerIsRefused_data()
    {
        QTest::addColumn<std::optional<uint>>("owner");
        QTest::addColumn<bool>("served");
        QTest::newRow("not found") << std::optional<uint>() << false;
        // uint(-1) as the owner is refused like a lookup that failed.
        QTest::newRow("no user (-1)") << std::optional<uint>(uint(-1)) << false;
        QTest::newRow("another user") << std::optional<uint>(uint(::getuid()) + 1) << false;
        QTest::newRow("this user") << std::optional<uint>(uint(::getuid())) << true;
    }
    void anUnknownOwnerIsRefused()
    {
        QFETCH(std::optional<uint>, owner);
        QFETCH(bool, served);
        HoldingServer checked;
        QList<qintptr> looked;
        checked.setPeerCheck([&](qintptr fd) {
            // The lookup is replaced by one that returns the row's owner, so every outcome can be
            // tested without another user.
            return MCPServer::isSameUser(fd, [&](qintptr asked) {
                looked.append(asked);
                return owner;
            });
        });
        QVERIFY(startOnFreePort(checked));
        Client client;
        QVERIFY(client.connectTo(checked.port()));
        client.send(post(checked.port(), R"({"id":1,"method":"tools/call","params":{"name":"schema"}})"));
        if (served) {
            QVERIFY(tq::test::waitUntil([&] { return checked.held.size() == 1; }));
            checked.held.first()(QStringLiteral("served"));
            QCOMPARE(textOf(client.untilClosed()), QStringLiteral("served"));
        } else {
            QCOMPARE(client.untilClosed(), fixedAnswer(403, "Forbidden", R"({"error":"forbidden"})"));
            QVERIFY(checked.held.isEmpty());
        }
        // The owner is looked up exactly once for the one connection.
        QCOMPARE(looked.size(), 1);
    }

    // A process of another user (uid 65534) is refused by the real check, and no tool runs.
    void anotherUserIsRefused()
    {
        TQ_SKIP_UNLESS_OTHER_USER();
        HoldingServer real;
        QVERIFY(startOnFreePort(real));
        const quint16 at = real.port();
        const QByteArray request = post(at, R"({"id":1,"method":"tools/call","params":{"name":"schema"}})");
        otheruser::Child child;
        // Runs as the other user: it connects, writes the request and copies the reply to out. It
        // returns 1 if either step fails, so the exit code below shows whether the request went
        // out.
        QVERIFY(child.start([&](int, int out) {
            const int fd = connectLoopback(at);
            if (fd < 0 || !writeAll(fd, request.constData(), request.size()))
                return 1;
            otheruser::copyUntilClosed(fd, out);
            return 0;
        }));
        // Exit code 0 means the child connected and wrote the whole request.
        QCOMPARE(child.wait(), std::optional<int>(0));
        QCOMPARE(child.output(), fixedAnswer(403, "Forbidden", R"({"error":"forbidden"})"));
        // No tool call was parked, so the refused request never reached a tool.
        QVERIFY(real.held.isEmpty());
        // This user's own request is served as ever.
        Client own;
        QVERIFY(own.connectTo(at));
        own.send(request);
        QVERIFY(tq::test::waitUntil([&] { return real.held.size() == 1; }));
        real.held.first()(QStringLiteral("served"));
        QCOMPARE(textOf(own.untilClosed()), QStringLiteral("served"));
    }

    // Another user opening connection after connection, and holding the latest 300,
    // leaves every request of this user answered.
    void aFloodFromAnotherUserLeavesTheOwnerServed()
    {
        TQ_SKIP_UNLESS_OTHER_USER();
        MCPServer real;
        QVERIFY(startOnFreePort(real));
        const quint16 at = real.port();
        otheruser::Child flood;
        QVERIFY(flood.startFlood(at));
        std::vector<std::unique_ptr<Client>> own;
        // 16 requests of this user are sent while the flood runs.
        for (int i = 0; i < 16; ++i) {
            own.push_back(std::make_unique<Client>());
            QVERIFY(own.back()->connectTo(at));
            own.back()->send(post(at, "{\"id\":" + QByteArray::number(i) + ",\"method\":\"ping\"}"));
        }
        for (int i = 0; i < 16; ++i) {
            // Each reply carries its own id and is allowed up to 30 s.
            const QByteArray answer = own[i]->untilClosed(30000);
            QCOMPARE(split(answer).json().value(QLatin1String("id")).toInt(), i);
            QCOMPARE(textOf(answer), QStringLiteral("unknown method ping"));
        }
        // Once the user's requests are answered, no connection stays counted as open, so the
        // flood's connections hold no place.
        QVERIFY(tq::test::waitUntil([&] { return real.openConnections() == 0; }));
        flood.finish();
        QCOMPARE(flood.wait(), std::optional<int>(0));
    }

    // The real check: this test's own connections belong to its user, so they are served.
    void theSameUserIsServed()
    {
        HoldingServer checked;
        QList<bool> verdicts;
        // Each verdict of the real check is recorded and then returned.
        checked.setPeerCheck([&](qintptr fd) {
            verdicts.append(MCPServer::isSameUser(fd));
            return verdicts.last();
        });
        QVERIFY(startOnFreePort(checked));
        Client client;
        QVERIFY(client.connectTo(checked.port()));
        client.send(post(checked.port(), R"({"id":1,"method":"tools/call","params":{"name":"schema"}})"));
        QVERIFY(tq::test::waitUntil([&] { return checked.held.size() == 1; }));
        // One connection, one check, and it found the same user.
        QCOMPARE(verdicts, QList<bool>{true});
        checked.held.first()(QStringLiteral("served"));
        QCOMPARE(textOf(client.untilClosed()), QStringLiteral("served"));
    }

    void takenPortsMoveTheServerUp()
    {
        std::vector<std::unique_ptr<QTcpServer>> held = holdPorts(3);
        QVERIFY(!held.empty());
        const quint16 base = held[0]->serverPort();
        // Freeing the third port leaves base + 2 as the first free one.
        held[2].reset(); // base and base + 1 stay taken
        MCPServer other;
        other.start(base, 0);
        // start returns before binding: the port reads as base and the server is not yet running.
        QCOMPARE(other.port(), base);
        QVERIFY(!other.running());
        QVERIFY(tq::test::waitUntil([&] { return other.running(); }));
        // It moves up past the two taken ports and listens on base + 2.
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
        // The outcome arrives later, so the test waits for the error.
        QVERIFY(tq::test::waitUntil([&] { return other.lastError().has_value(); }));
        // The error text is the socket error for an address already in use.
        QCOMPARE(other.lastError(), QStringLiteral("The bound address is already in use"));
        // Nine ports, base through base + 8, were tried, and the last one tried is left as the
        // port.
        QCOMPARE(other.port(), quint16(base + 8));
        QVERIFY(!other.running());
        // A port freed later is found by the next start, which begins at the base again.
        held[0].reset();
        // A new start begins at base again, not where the last one stopped.
        other.start(base, 0);
        QVERIFY(tq::test::waitUntil([&] { return other.running(); }));
        QCOMPARE(other.port(), base);
        QCOMPARE(other.lastError(), std::nullopt);
    }

    void portPastTheRangeIsBad()
    {
        MCPServer other;
        other.start(65535, 1);
        // This error is set before start returns; no wait is needed.
        QCOMPARE(other.lastError(), QStringLiteral("bad port"));
        QVERIFY(!other.running());
        // No listener object is left behind.
        QCOMPARE(other.listener(), nullptr);
    }

    void stopClosesTheListener()
    {
        MCPServer other;
        QVERIFY(startOnFreePort(other));
        const quint16 used = other.port();
        // stop is synchronous: right after it the server is not running and has no listener.
        other.stop();
        QVERIFY(!other.running());
        QCOMPARE(other.listener(), nullptr);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, used);
        // Nothing accepts on the freed port any more, so the connection attempt fails within 2 s.
        QVERIFY(!socket.waitForConnected(2000));
    }
};

TQ_TEST_MAIN(TestMCPTransport)
#include "tst_mcptransport.moc"
