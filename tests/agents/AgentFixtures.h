#pragma once

#include "agents/MCPServer.h"
#include "tests/support/TestSupport.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Helpers of the agent-server tests: a raw HTTP client and port finding.
namespace agentfixtures {

// Connects a plain socket to 127.0.0.1:port; the socket, or -1. Only async-signal-safe calls.
inline int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int done = -1;
    do
        done = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (done != 0 && errno == EINTR);
    if (done != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes all of `size` bytes; false when the other end is gone. Only async-signal-safe calls.
inline bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t wrote = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        size -= wrote;
    }
    return true;
}

// A client on a plain socket that reads only when asked and closes only when it goes: an
// idle or stuck client as the server sees one.
struct RawClient {
    int fd = -1;
    QByteArray received;
    bool closed = false; // the server has stopped sending (or reset the connection)

    explicit RawClient(quint16 port) : fd(connectLoopback(port)) {}
    ~RawClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool send(const QByteArray& bytes) { return writeAll(fd, bytes.constData(), bytes.size()); }
    // Takes in what the server has sent so far, without waiting.
    void read()
    {
        char chunk[4096];
        while (fd >= 0 && !closed) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got > 0) {
                received.append(chunk, qsizetype(got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            closed = true;
        }
    }
    // Turns the event loop until the server has stopped sending; false when it has not in
    // time.
    bool waitClosed(int timeoutMs = 5000)
    {
        return tq::test::waitUntil([&] {
            read();
            return closed;
        }, timeoutMs);
    }
};

// Writes the pieces to 127.0.0.1:port one after another, each delivered before the
// next is written, and returns every byte the server sent until it closed (empty
// after `timeoutMs` without a close).
inline QByteArray exchange(quint16 port, const QByteArrayList& pieces, int timeoutMs = 5000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000))
        return {};
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        socket.write(pieces[i]);
        socket.flush();
        // Let the server read this piece on its own before the next one goes.
        if (i + 1 < pieces.size())
            QTest::qWait(30);
    }
    const bool closed = tq::test::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                                            timeoutMs);
    received += socket.readAll();
    return closed ? received : QByteArray();
}

// A POST of a JSON body with its Content-Length and a Host naming the server.
inline QByteArray post(quint16 port, const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
           extraHeaders + "\r\n" + body;
}

// A response split into its head (up to and with the blank line) and its body.
struct Response {
    QByteArray head;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

inline Response split(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return {bytes, {}};
    return {bytes.left(end + 4), bytes.mid(end + 4)};
}

// The head every answer of the protocol carries, for a body of `bytes` bytes.
inline QByteArray okHead(qsizetype bytes)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(bytes) +
           "\r\nConnection: close\r\n\r\n";
}

// A request's reply's JSON-RPC result.
inline QJsonObject resultOf(const QByteArray& response)
{
    return split(response).json().value(QLatin1String("result")).toObject();
}

// The one text of a tools/call result.
inline QString textOf(const QByteArray& response)
{
    return resultOf(response).value(QLatin1String("content")).toArray().at(0).toObject().value(QLatin1String("text")).toString();
}

// `count` (at most 16) consecutive loopback ports, each held by a listener of this test;
// empty when no such run was found. Closing a holder frees its port.
//
// Tests free a held port for a server to take, so no other program may take it meanwhile.
// Runs are found below 32768, where Linux by default hands out no ports to connections and
// port-0 listeners, and each test program starts looking at a slot of its own (by process
// id), so test programs running at once look at different ports and do not briefly take
// a port that another has just freed.
inline std::vector<std::unique_ptr<QTcpServer>> holdPorts(int count)
{
    constexpr int firstPort = 20000;
    constexpr int slotPorts = 16;
    constexpr int slots = 750; // ports 20000 to 31999
    Q_ASSERT(count <= slotPorts);
    const qint64 firstSlot = QCoreApplication::applicationPid() % slots;
    for (int step = 0; step < slots; ++step) {
        const quint16 base = quint16(firstPort + (firstSlot + step) % slots * slotPorts);
        std::vector<std::unique_ptr<QTcpServer>> held;
        for (int i = 0; i < count; ++i) {
            auto holder = std::make_unique<QTcpServer>();
            if (!holder->listen(QHostAddress::LocalHost, quint16(base + i)))
                break;
            held.push_back(std::move(holder));
        }
        if (int(held.size()) == count)
            return held;
    }
    return {};
}

// Writes an executable file (a stand-in tool), making its folder; false when it could not.
inline bool writeExecutable(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return false;
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Starts the server on a free port and waits until it listens.
inline bool startOnFreePort(MCPServer& server)
{
    server.start(0, 0);
    return tq::test::waitUntil([&] { return server.running(); });
}

} // namespace agentfixtures
