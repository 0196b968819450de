#include "agents/MCPConnection.h"

#include "agents/MCPHttp.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

MCPConnection::MCPConnection(QTcpSocket* socket, const Settings& settings, Handler handler, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_idle(new QTimer(this))
    , m_settings(settings)
    , m_handler(std::move(handler))
{
    socket->setParent(this);
    m_idle->setSingleShot(true);
    m_idle->setInterval(settings.idleTimeoutMs);
    connect(m_idle, &QTimer::timeout, this, &MCPConnection::timeOut);
    connect(socket, &QTcpSocket::readyRead, this, &MCPConnection::read);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        m_closed = true;
        finishIfDone();
    });
    m_idle->start();
    if (socket->bytesAvailable() > 0)
        read();
}

void MCPConnection::read()
{
    const QByteArray data = m_socket->readAll();
    // One request per connection: whatever follows it is dropped.
    if (m_handling || m_answered)
        return;
    m_buffer += data;
    m_idle->start();

    if (!m_head) {
        m_head = MCPHttp::readHead(m_buffer);
        if (!m_head) {
            if (m_buffer.size() > m_settings.requestBytes)
                answer(MCPHttp::tooLarge());
            return;
        }
        // A page in a browser may reach loopback too; it names itself in Origin, and
        // a rebound host name shows in Host.
        for (const QByteArray& host : std::as_const(m_head->hosts)) {
            if (!MCPHttp::isOwnHost(host, m_settings.port))
                return answer(MCPHttp::forbidden());
        }
        for (const QByteArray& origin : std::as_const(m_head->origins)) {
            if (!MCPHttp::isLoopbackOrigin(origin))
                return answer(MCPHttp::forbidden());
        }
        if (m_head->malformedLength)
            return answer(MCPHttp::badRequest());
    }

    const qint64 arrived = m_buffer.size() - m_head->bodyStart;
    const qint64 length = m_head->contentLength.value_or(arrived);
    if (m_head->bodyStart + length > m_settings.requestBytes)
        return answer(MCPHttp::tooLarge());
    if (arrived < length)
        return;
    m_idle->stop();
    m_handling = true;
    const QPointer<MCPConnection> self(this);
    m_handler(m_buffer.mid(m_head->bodyStart, length), [self](const QByteArray& response) {
        if (self)
            self->answer(response);
    });
}

void MCPConnection::answer(const QByteArray& response)
{
    if (m_answered)
        return;
    m_answered = true;
    m_idle->stop();
    m_buffer.clear();
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->write(response);
        m_socket->disconnectFromHost();
    }
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        m_closed = true;
    finishIfDone();
}

void MCPConnection::timeOut()
{
    if (m_handling || m_answered)
        return;
    answer(m_head ? MCPHttp::timedOut() : MCPHttp::badRequest());
}

void MCPConnection::finishIfDone()
{
    // A request in the handler's hands keeps the connection until it answers.
    if (m_closed && (m_answered || !m_handling))
        deleteLater();
}
