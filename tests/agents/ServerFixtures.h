#pragma once

#include "agents/MCPServer.h"
#include "tests/support/TestSupport.h"

#include <QJsonObject>
#include <QList>
#include <QTcpSocket>

#include <functional>
#include <sys/socket.h>

// Servers and clients of the agent-server transport tests.
namespace agentfixtures {

// A server whose tools answer only when the test lets them: a request stays with its tool.
class HoldingServer : public MCPServer {
public:
    QList<std::function<void(const QString&)>> held;
    void call(const QString&, const QJsonObject&, std::function<void(const QString&)> done) override
    {
        held.append(std::move(done));
    }
};

// A client connection that can stop sending and still read.
struct Client {
    QTcpSocket socket;
    QByteArray received;

    bool connectTo(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(2000);
    }
    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
        }
    }
    // The client is done sending; it reads on.
    void halfClose() { ::shutdown(int(socket.socketDescriptor()), SHUT_WR); }
    // Everything the server sent until it closed; empty when it did not close in time.
    QByteArray untilClosed(int timeoutMs = 5000)
    {
        const bool closed =
            tq::test::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
        received += socket.readAll();
        return closed ? received : QByteArray();
    }
};

// A fixed answer of the server, with its status and body.
inline QByteArray fixedAnswer(int status, const char* reason, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace agentfixtures
