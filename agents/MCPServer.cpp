#include "agents/MCPServer.h"

#include "agents/MCPConnection.h"
#include "agents/MCPHttp.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

MCPServer& MCPServer::shared()
{
    static MCPServer* server = new MCPServer;
    return *server;
}

MCPServer::MCPServer(QObject* parent) : QObject(parent) {}

MCPServer::~MCPServer() = default;

QTcpServer* MCPServer::listener() const { return m_listener; }

void MCPServer::start(quint16 port, int attempt)
{
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
    }
    m_listener = nullptr;
    m_running = false;
    const int p = int(port) + attempt;
    m_port = quint16(p);
    if (p < 0 || p > 65535) {
        setLastError(QStringLiteral("bad port"));
        return;
    }
    auto* listener = new QTcpServer(this);
    connect(listener, &QTcpServer::newConnection, this, &MCPServer::accept);
    m_listener = listener;
    Q_EMIT stateChanged();
    // The listener comes up on the next turn, so callers never wait for it.
    QTimer::singleShot(0, listener, [this, listener, port, attempt] { listen(listener, port, attempt); });
}

void MCPServer::listen(QTcpServer* listener, quint16 base, int attempt)
{
    if (listener != m_listener)
        return;
    if (listener->listen(QHostAddress::LocalHost, m_port)) {
        m_port = listener->serverPort();
        m_running = true;
        setLastError(std::nullopt);
        return;
    }
    m_running = false;
    if (attempt >= LastAttempt) {
        // The listener that failed stays until the next start or stop.
        setLastError(listener->errorString());
        return;
    }
    start(base, attempt + 1);
}

void MCPServer::stop()
{
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
    }
    m_listener = nullptr;
    m_running = false;
    Q_EMIT stateChanged();
}

void MCPServer::setLastError(const std::optional<QString>& text)
{
    m_lastError = text;
    Q_EMIT stateChanged();
}

void MCPServer::accept()
{
    auto* listener = qobject_cast<QTcpServer*>(sender());
    if (!listener)
        return;
    while (QTcpSocket* socket = listener->nextPendingConnection()) {
        if (m_connections >= m_limits.maxConnections) {
            socket->write(MCPHttp::busy());
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        const MCPConnection::Settings settings{m_limits.requestBytes, m_limits.idleTimeoutMs, listener->serverPort()};
        auto* connection = new MCPConnection(socket, settings,
            [this](const QByteArray& body, std::function<void(const QByteArray&)> reply) {
                handle(body, std::move(reply));
            },
            this);
        ++m_connections;
        connect(connection, &QObject::destroyed, this, [this] { --m_connections; });
    }
}

void MCPServer::handle(const QByteArray& body, std::function<void(const QByteArray&)> reply)
{
    // Invalid UTF-8 is read with replacement characters, as text.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QString::fromUtf8(body).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return reply(MCPHttp::expectedJson());
    const QJsonObject request = document.object();
    const QJsonValue id = request.contains(QLatin1String("id")) ? request.value(QLatin1String("id")) : QJsonValue();
    const QJsonValue methodValue = request.value(QLatin1String("method"));
    const QString method = methodValue.isString() ? methodValue.toString() : QString();
    const QJsonObject params = request.value(QLatin1String("params")).toObject();

    if (method == QLatin1String("initialize")) {
        const QJsonObject result{
            {QStringLiteral("protocolVersion"), QStringLiteral("2024-11-05")},
            {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject()}}},
            {QStringLiteral("serverInfo"),
             QJsonObject{{QStringLiteral("name"), QStringLiteral("tavelquill")}, {QStringLiteral("version"), QStringLiteral("0.1")}}},
        };
        return reply(MCPHttp::rpc(id, result));
    }
    if (method == QLatin1String("tools/list"))
        return reply(MCPHttp::rpc(id, QJsonObject{{QStringLiteral("tools"), tools()}}));
    if (method == QLatin1String("notifications/initialized"))
        return reply(MCPHttp::ok(QByteArray()));
    if (method == QLatin1String("tools/call")) {
        const QJsonValue name = params.value(QLatin1String("name"));
        call(name.isString() ? name.toString() : QString(), params.value(QLatin1String("arguments")).toObject(),
             [id, reply = std::move(reply)](const QString& text) { reply(MCPHttp::rpc(id, MCPHttp::textResult(text))); });
        return;
    }
    reply(MCPHttp::rpc(id, MCPHttp::textResult(QStringLiteral("unknown method ") + method)));
}
