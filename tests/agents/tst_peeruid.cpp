#include "agents/MCPServer.h"
#include "agents/PeerUid.h"
#include "tests/agents/OtherUser.h"
#include "tests/support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <unistd.h>

using PeerUid::Endpoint;

// Finding the user at the other end of a loopback connection in the kernel's socket tables.
class TestPeerUid : public QObject {
    Q_OBJECT
private:
    // A table as the kernel writes it: a line naming the columns, then one socket a line.
    static QByteArray table(const QByteArrayList& rows)
    {
        QByteArray text = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
        for (qsizetype i = 0; i < rows.size(); ++i)
            text += "   " + QByteArray::number(i) + ": " + rows[i] + '\n';
        return text;
    }
    static Endpoint at(const char* address, quint16 port) { return Endpoint{QHostAddress(QString::fromLatin1(address)), port}; }

private Q_SLOTS:
    void findsTheRowOfTheOtherEnd_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QString>("local");
        QTest::addColumn<int>("localPort");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<int>("remotePort");
        QTest::addColumn<int>("uid");
        // 127.0.0.1:40000 (9C40) talking to 127.0.0.1:31173 (79C5), owned by user 1000; the
        // server's own end the other way round, owned by 2000.
        const QByteArray client = "0100007F:9C40 0100007F:79C5 01 00000000:00000000 00:00000000 00000000  1000        0 4242 1";
        const QByteArray server = "0100007F:79C5 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  2000        0 4243 1";
        const QByteArray listening = "0100007F:79C5 00000000:0000 0A 00000000:00000000 00:00000000 00000000  2000        0 4000 1";
        QTest::newRow("IPv4") << table({listening, server, client}) << "127.0.0.1" << 40000 << "127.0.0.1" << 31173 << 1000;
        QTest::newRow("the server's own end") << table({listening, server, client}) << "127.0.0.1" << 31173
                                              << "127.0.0.1" << 40000 << 2000;
        QTest::newRow("lower-case hex") << table({client.toLower()}) << "127.0.0.1" << 40000 << "127.0.0.1" << 31173 << 1000;
        QTest::newRow("another port") << table({client}) << "127.0.0.1" << 40001 << "127.0.0.1" << 31173 << -1;
        QTest::newRow("reversed") << table({client}) << "127.0.0.1" << 31173 << "127.0.0.1" << 40000 << -1;
        QTest::newRow("no rows") << table({}) << "127.0.0.1" << 40000 << "127.0.0.1" << 31173 << -1;
        // A dual-stack socket of the client shows in tcp6 with IPv4-mapped addresses.
        const QByteArray mapped = "0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:79C5 01 "
                                  "00000000:00000000 00:00000000 00000000  1001        0 77 1";
        QTest::newRow("IPv4-mapped in tcp6") << table({mapped}) << "127.0.0.1" << 40000 << "127.0.0.1" << 31173 << 1001;
        // ::1 port 40000 to ::1 port 31173.
        const QByteArray v6 = "00000000000000000000000001000000:9C40 00000000000000000000000001000000:79C5 01 "
                              "00000000:00000000 00:00000000 00000000  1002        0 78 1";
        QTest::newRow("IPv6 loopback") << table({v6}) << "::1" << 40000 << "::1" << 31173 << 1002;
        // A closed connection waiting out its time belongs to no one.
        const QByteArray waiting = "0100007F:9C40 0100007F:79C5 06 00000000:00000000 03:00000A2B 00000000     0        0 0 3";
        QTest::newRow("time-wait") << table({waiting}) << "127.0.0.1" << 40000 << "127.0.0.1" << 31173 << -1;
        QTest::newRow("time-wait before the live one") << table({waiting, client}) << "127.0.0.1" << 40000 << "127.0.0.1"
                                                       << 31173 << 1000;
        QTest::newRow("short row") << table({"0100007F:9C40 0100007F:79C5 01"}) << "127.0.0.1" << 40000 << "127.0.0.1"
                                   << 31173 << -1;
    }
    void findsTheRowOfTheOtherEnd()
    {
        QFETCH(QByteArray, table);
        QFETCH(QString, local);
        QFETCH(int, localPort);
        QFETCH(QString, remote);
        QFETCH(int, remotePort);
        QFETCH(int, uid);
        const std::optional<uint> found = PeerUid::findOwner(table, Endpoint{QHostAddress(local), quint16(localPort)},
                                                             Endpoint{QHostAddress(remote), quint16(remotePort)});
        QCOMPARE(found, uid < 0 ? std::nullopt : std::optional<uint>(uint(uid)));
    }

    // A real loopback connection of this process: both ends belong to this user.
    void aConnectionOfThisProcessIsOurs()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        QVERIFY(client.waitForConnected(2000));
        QVERIFY(listener.waitForNewConnection(2000));
        QTcpSocket* accepted = listener.nextPendingConnection();
        QVERIFY(accepted);
        const std::optional<uint> us{uint(::getuid())};
        QCOMPARE(PeerUid::ofPeer(accepted->socketDescriptor()), us);
        QCOMPARE(PeerUid::ofPeer(client.socketDescriptor()), us);
        // The tables, where socket diagnostics are not available, say the same.
        QCOMPARE(PeerUid::fromTables(accepted->socketDescriptor()), us);
        QCOMPARE(PeerUid::fromTables(client.socketDescriptor()), us);
        // Once the client has gone, nothing owns its end any more.
        client.abort();
        QVERIFY(tq::test::waitUntil([&] { return !PeerUid::ofPeer(accepted->socketDescriptor()).has_value(); }));
    }

    // A connection from a process of another user (uid 65534) is that user's, whichever
    // way it is asked.
    void aConnectionOfAnotherUserIsTheirs()
    {
        TQ_SKIP_UNLESS_OTHER_USER();
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        const quint16 port = listener.serverPort();
        otheruser::Child child;
        // The child connects and holds the connection until the test is done with it.
        QVERIFY(child.start([port](int in, int) {
            const int fd = agentfixtures::connectLoopback(port);
            if (fd < 0)
                return 1;
            char byte = 0;
            while (::read(in, &byte, 1) > 0) {
            }
            return 0;
        }));
        QVERIFY(listener.waitForNewConnection(10000));
        QTcpSocket* accepted = listener.nextPendingConnection();
        QVERIFY(accepted);
        const std::optional<uint> theirs(otheruser::Nobody);
        QCOMPARE(PeerUid::ofPeer(accepted->socketDescriptor()), theirs);
        QCOMPARE(PeerUid::fromTables(accepted->socketDescriptor()), theirs);
        QVERIFY(!MCPServer::isSameUser(accepted->socketDescriptor()));
        child.finish();
        QCOMPARE(child.wait(), std::optional<int>(0));
    }

    void noSocketNoOwner()
    {
        QCOMPARE(PeerUid::ofPeer(-1), std::nullopt);
        QCOMPARE(PeerUid::ofPeer(STDIN_FILENO), std::nullopt);
        QCOMPARE(PeerUid::fromTables(-1), std::nullopt);
    }
};

TQ_TEST_MAIN(TestPeerUid)
#include "tst_peeruid.moc"
