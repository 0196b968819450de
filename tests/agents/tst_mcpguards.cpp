#include "agents/MCPServer.h"
#include "agents/PeerUid.h"
#include "tests/agents/AgentFixtures.h"
#include "tests/agents/ServerFixtures.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>

#include <unistd.h>

using namespace agentfixtures;

// What the agent server refuses before a tool runs: connections whose client has
// already gone, POST bodies that a page in a browser could send unasked, and how long a
// whole request may wait for a place.
class TestMCPGuards : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A client that sends a whole request and closes before the server takes its
    // connection leaves an end that no process holds: whoever it was, its request is
    // refused, by socket diagnostics and by the procfs tables alike. (As root, the
    // kernel reports such an end as uid 0, the owner's, so another user's request would
    // otherwise run.) A client that waits for its answer is served as ever.
    void aRequestWhoseClientHasGoneIsRefused_data()
    {
        QTest::addColumn<bool>("tables");
        QTest::newRow("socket diagnostics") << false;
        QTest::newRow("procfs tables") << true;
    }
    void aRequestWhoseClientHasGoneIsRefused()
    {
        QFETCH(bool, tables);
        HoldingServer server;
        QList<bool> verdicts;
        server.setPeerCheck([&](qintptr fd) {
            const bool same = tables ? MCPServer::isSameUser(fd, PeerUid::fromTables) : MCPServer::isSameUser(fd);
            verdicts.append(same);
            return same;
        });
        QVERIFY(startOnFreePort(server));
        const quint16 at = server.port();
        const QByteArray request = post(at, R"({"id":1,"method":"tools/call","params":{"name":"schema"}})");
        // The event loop does not turn meanwhile: the server has taken neither connection
        // when the first client has gone.
        {
            RawClient gone(at);
            QVERIFY(gone.fd >= 0);
            QVERIFY(gone.send(request));
        }
        RawClient waiting(at);
        QVERIFY(waiting.fd >= 0);
        QVERIFY(waiting.send(request));
        QVERIFY(tq::test::waitUntil([&] { return server.held.size() == 1; }));
        QCOMPARE(verdicts, QList<bool>({false, true}));
        server.held.first()(QStringLiteral("served"));
        QVERIFY(waiting.waitClosed());
        QCOMPARE(textOf(waiting.received), QStringLiteral("served"));
        QCOMPARE(server.held.size(), 1);
    }

    // A POST must say its body is JSON: a page can send text/plain, a form's types or a
    // body without a type to any address unasked, but must ask before it sends
    // application/json, which this server never grants. Other methods are read as ever.
    void postBodiesMustBeNamedJson_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArrayList>("types");
        QTest::addColumn<bool>("served");
        QTest::newRow("text/plain") << QByteArray("POST") << QByteArrayList{"text/plain"} << false;
        QTest::newRow("text/plain with a charset") << QByteArray("POST") << QByteArrayList{"text/plain;charset=UTF-8"}
                                                   << false;
        QTest::newRow("no type") << QByteArray("POST") << QByteArrayList{} << false;
        QTest::newRow("a form") << QByteArray("POST") << QByteArrayList{"application/x-www-form-urlencoded"} << false;
        QTest::newRow("a form with files") << QByteArray("POST") << QByteArrayList{"multipart/form-data; boundary=x"}
                                           << false;
        QTest::newRow("JSON, then text") << QByteArray("POST") << QByteArrayList{"application/json", "text/plain"}
                                         << false;
        QTest::newRow("JSON in its name only") << QByteArray("POST") << QByteArrayList{"application/json-seq"} << false;
        QTest::newRow("JSON") << QByteArray("POST") << QByteArrayList{"application/json"} << true;
        QTest::newRow("JSON with a charset") << QByteArray("POST") << QByteArrayList{"application/json; charset=utf-8"}
                                             << true;
        QTest::newRow("JSON in capitals") << QByteArray("POST") << QByteArrayList{"Application/JSON"} << true;
        QTest::newRow("GET without a type") << QByteArray("GET") << QByteArrayList{} << true;
    }
    void postBodiesMustBeNamedJson()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArrayList, types);
        QFETCH(bool, served);
        HoldingServer server;
        QVERIFY(startOnFreePort(server));
        const quint16 at = server.port();
        const QByteArray body = R"({"id":1,"method":"tools/call","params":{"name":"schema"}})";
        QByteArray request = method + " / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(at) + "\r\n";
        for (const QByteArray& type : std::as_const(types))
            request += "Content-Type: " + type + "\r\n";
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        RawClient client(at);
        QVERIFY(client.send(request));
        if (served) {
            QVERIFY(tq::test::waitUntil([&] { return server.held.size() == 1; }));
            server.held.first()(QStringLiteral("served"));
            QVERIFY(client.waitClosed());
            QCOMPARE(textOf(client.received), QStringLiteral("served"));
        } else {
            QVERIFY(client.waitClosed());
            QCOMPARE(client.received, fixedAnswer(415, "Unsupported Media Type",
                                                  R"({"error":"Content-Type must be application/json"})"));
            QVERIFY(server.held.isEmpty());
        }
    }

    // A request that took most of its request time to arrive still waits that long for a
    // place once it is whole, before it is answered "busy".
    void waitingCountsFromTheWholeRequest()
    {
        constexpr int requestMs = 1500;
        HoldingServer server;
        server.setLimits(MCPServer::Limits{.requestTimeoutMs = requestMs, .maxHandling = 1});
        QVERIFY(startOnFreePort(server));
        const quint16 at = server.port();
        Client first;
        QVERIFY(first.connectTo(at));
        first.send(post(at, R"({"id":1,"method":"tools/call","params":{"name":"schema"}})"));
        QVERIFY(tq::test::waitUntil([&] { return server.held.size() == 1; }));

        QElapsedTimer clock;
        clock.start();
        Client second;
        QVERIFY(second.connectTo(at));
        const QByteArray request = post(at, R"({"id":2,"method":"tools/call","params":{"name":"schema"}})");
        second.send(request.left(request.size() - 5));
        QTest::qWait(requestMs * 2 / 3);
        second.send(request.right(5));
        const qint64 wholeAt = clock.elapsed();
        // Past the request time from the connection, well short of it from the whole request.
        QTest::qWait(int(requestMs - wholeAt + requestMs / 3));
        QVERIFY2(second.received.isEmpty(), second.received.constData());
        server.held.first()(QStringLiteral("first"));
        QCOMPARE(textOf(first.untilClosed()), QStringLiteral("first"));
        QVERIFY(tq::test::waitUntil([&] { return server.held.size() == 2; }));
        server.held.last()(QStringLiteral("second"));
        QCOMPARE(textOf(second.untilClosed()), QStringLiteral("second"));
    }
};

TQ_TEST_MAIN(TestMCPGuards)
#include "tst_mcpguards.moc"
