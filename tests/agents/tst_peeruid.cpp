#include "agents/MCPServer.h"
#include "agents/PeerUid.h"
#include "agents/PortHolder.h"
#include "tests/agents/OtherUser.h"
#include "tests/support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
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
        // A client that sent its request and closed: the kernel keeps its end until the
        // connection ends, in FIN_WAIT2 with no inode and uid 0, or still with its late
        // owner's uid while what it sent goes out.
        const QByteArray finWait2 = "0100007F:9C40 0100007F:79C5 05 00000000:00000000 03:00000A2B 00000000     0        0 0 3";
        QTest::newRow("closed, in FIN_WAIT2") << table({finWait2}) << "127.0.0.1" << 40000 << "127.0.0.1" << 31173 << -1;
        const QByteArray orphan = "0100007F:9C40 0100007F:79C5 04 00000000:00000000 01:00000014 00000000  1000        0 0 1";
        QTest::newRow("closed, its uid kept") << table({orphan}) << "127.0.0.1" << 40000 << "127.0.0.1" << 31173 << -1;
        const QByteArray closed = "0100007F:9C40 0100007F:79C5 07 00000000:00000000 00:00000000 00000000  1000        0 4242 1";
        QTest::newRow("CLOSE") << table({closed}) << "127.0.0.1" << 40000 << "127.0.0.1" << 31173 << -1;
        // A client that has stopped sending but still waits for its answer is still its own.
        const QByteArray halfClosed = "0100007F:9C40 0100007F:79C5 05 00000000:00000000 00:00000000 00000000  1000        0 4242 1";
        QTest::newRow("half-closed, still open") << table({halfClosed}) << "127.0.0.1" << 40000 << "127.0.0.1" << 31173
                                                 << 1000;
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

    // A client that connects, sends and closes before its connection is accepted leaves
    // an end that no process holds: whoever it was, it is nobody's (as root, the kernel
    // reports such an end as uid 0, this user).
    void aClientThatClosedFirstHasNoOwner()
    {
        const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listening >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(listening, 8), 0);
        socklen_t length = sizeof address;
        QCOMPARE(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const int client = agentfixtures::connectLoopback(ntohs(address.sin_port));
        QVERIFY(client >= 0);
        QVERIFY(agentfixtures::writeAll(client, "POST / HTTP/1.1\r\n\r\n{}", 22));
        ::close(client);
        const int accepted = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listening);
        QVERIFY(accepted >= 0);
        // What it sent is there to read, and its end is still known to the kernel.
        char bytes[64];
        QCOMPARE(::recv(accepted, bytes, sizeof bytes, 0), ssize_t(22));
        QCOMPARE(PeerUid::ofPeer(accepted), std::nullopt);
        QCOMPARE(PeerUid::fromTables(accepted), std::nullopt);
        QVERIFY(!MCPServer::isSameUser(accepted));
        ::close(accepted);
    }

    // The listeners of a port that take connections to 127.0.0.1, from a table.
    void findsTheListenersOfAPort_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QList<uint>>("owners");
        // Port 31173 (79C5).
        const QByteArray loopback = "0100007F:79C5 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 4000 1";
        const QByteArray any = "00000000:79C5 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1002        0 4001 1";
        const QByteArray v6any = "00000000000000000000000000000000:79C5 00000000000000000000000000000000:0000 0A "
                                 "00000000:00000000 00:00000000 00000000  1003        0 4002 1";
        const QByteArray mapped = "0000000000000000FFFF00000100007F:79C5 00000000000000000000000000000000:0000 0A "
                                  "00000000:00000000 00:00000000 00000000  1004        0 4003 1";
        const QByteArray otherAddress = "0200007F:79C5 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1005        0 4004 1";
        const QByteArray v6loopback = "00000000000000000000000001000000:79C5 00000000000000000000000000000000:0000 0A "
                                      "00000000:00000000 00:00000000 00000000  1006        0 4005 1";
        const QByteArray otherPort = "0100007F:79C6 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1007        0 4006 1";
        const QByteArray connected = "0100007F:79C5 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1008        0 4007 1";
        QTest::newRow("127.0.0.1") << table({loopback}) << QList<uint>{1001};
        QTest::newRow("every IPv4 address") << table({any}) << QList<uint>{1002};
        QTest::newRow("every IPv6 address") << table({v6any}) << QList<uint>{1003};
        QTest::newRow("127.0.0.1 mapped") << table({mapped}) << QList<uint>{1004};
        QTest::newRow("127.0.0.2") << table({otherAddress}) << QList<uint>{};
        QTest::newRow("::1") << table({v6loopback}) << QList<uint>{};
        QTest::newRow("another port") << table({otherPort}) << QList<uint>{};
        QTest::newRow("a connection, not a listener") << table({connected}) << QList<uint>{};
        QTest::newRow("two") << table({otherPort, loopback, connected, v6any}) << QList<uint>{1001, 1003};
    }
    void findsTheListenersOfAPort()
    {
        QFETCH(QByteArray, table);
        QFETCH(QList<uint>, owners);
        QCOMPARE(PortHolder::findListeners(table, 31173), owners);
    }

    // A real listener of this process, and of another user, asked of the kernel.
    void theListenersOfAPortAreTheirUsers()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        const quint16 port = listener.serverPort();
        const QList<uint> us{uint(::getuid())};
        QCOMPARE(PortHolder::listeners(port), us);
        const std::optional<QByteArray> table = PeerUid::readTable("/proc/net/tcp");
        QVERIFY(table);
        QCOMPARE(PortHolder::findListeners(*table, port), us);
        listener.close();
        QCOMPARE(PortHolder::listeners(port), QList<uint>());

        TQ_SKIP_UNLESS_OTHER_USER();
        otheruser::Child child;
        // The child listens on a port of the system's choice, writes it and waits.
        QVERIFY(child.start([](int in, int out) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_ANY);
            socklen_t length = sizeof address;
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
                || ::listen(fd, 1) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                return 1;
            if (::write(out, &address.sin_port, sizeof address.sin_port) != sizeof address.sin_port)
                return 1;
            char byte = 0;
            while (::read(in, &byte, 1) > 0) {
            }
            return 0;
        }));
        QVERIFY(tq::test::waitUntil([&] { return child.output().size() >= 2; }));
        quint16 theirs = 0;
        std::memcpy(&theirs, child.output().constData(), 2);
        QCOMPARE(PortHolder::listeners(ntohs(theirs)), QList<uint>{otheruser::Nobody});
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
