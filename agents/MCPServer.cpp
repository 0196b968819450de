#include "agents/MCPServer.h"

#include "agents/MCPConnection.h"
#include "agents/MCPHttp.h"
#include "agents/PeerUid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTimer>

#include <unistd.h>

namespace {

// A listener that hands each accepted socket over as its descriptor, so a connection can
// read and write each direction on its own (a QTcpSocket closes both once the client
// stops sending).
class Listener : public QTcpServer {
public:
    using QTcpServer::QTcpServer;
    std::function<void(qintptr)> taken;

protected:
    void incomingConnection(qintptr fd) override
    {
        if (taken)
            taken(fd);
        else
            ::close(int(fd));
    }
};

// The JSON text of a value, compact.
QByteArray jsonText(const QJsonValue& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

MCPServer& MCPServer::shared()
{
    static MCPServer* server = new MCPServer;
    return *server;
}

MCPServer::MCPServer(QObject* parent) : QObject(parent) {}

MCPServer::~MCPServer()
{
    // Connections go while the server's bookkeeping still stands.
    for (const QPointer<MCPConnection>& open : std::as_const(m_open))
        delete open.data();
}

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
    auto* listener = new Listener(this);
    listener->taken = [this, listener](qintptr fd) { accept(listener, fd); };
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

bool MCPServer::isSameUser(qintptr fd)
{
    const std::optional<uint> owner = PeerUid::ofPeer(fd);
    return owner && *owner == uint(::getuid());
}

int MCPServer::heldPlaces() const { return int(m_holders.size()); }

void MCPServer::accept(QTcpServer* listener, qintptr fd)
{
    m_open.removeIf([](const QPointer<MCPConnection>& open) { return open.isNull(); });
    const int places = std::max(1, m_limits.maxConnections);
    // Past every bound (answers still going out included) the socket is closed unread.
    if (m_open.size() >= 4 * places) {
        ::close(int(fd));
        return;
    }
    const MCPConnection::Settings settings{m_limits.requestBytes, m_limits.requestTimeoutMs, m_limits.lingerMs,
                                           listener->serverPort()};
    auto* connection = new MCPConnection(
        fd, settings,
        [this](const QByteArray& body, std::function<void(const QByteArray&)> reply) { handle(body, std::move(reply)); },
        [this](MCPConnection& asking) { return admit(asking); }, this);
    m_open.append(connection);
    const MCPConnection* key = connection;
    connect(connection, &MCPConnection::stageChanged, this, [this, connection, key] {
        if (connection->stage() == MCPConnection::Stage::closing)
            m_holders.remove(key);
    });
    connect(connection, &QObject::destroyed, this, [this, key] { m_holders.remove(key); });

    // Another user's process is not served, not even read from.
    if (!m_peerCheck || !m_peerCheck(fd))
        return connection->refuse(MCPHttp::forbidden());

    if (heldPlaces() >= places) {
        // The request that has been arriving longest gives its place to the newcomer, so
        // slow clients cannot keep everyone else out.
        // What has already come is read first: a request that is whole by now keeps its place.
        const QList<QPointer<MCPConnection>> inOrder = m_open;
        for (const QPointer<MCPConnection>& older : inOrder) {
            if (!older || !m_holders.contains(older.data()) || older->stage() != MCPConnection::Stage::reading)
                continue;
            older->readPending();
            if (older && older->stage() == MCPConnection::Stage::reading) {
                older->timeOut();
                break;
            }
        }
    }
    if (heldPlaces() < places) {
        m_holders.insert(key);
        return;
    }
    // Every place is with a tool: the newcomer waits for its head and is then answered
    // "busy", unless a place has come free by then.
    qsizetype waiting = 0;
    for (const QPointer<MCPConnection>& open : std::as_const(m_open)) {
        if (open && !m_holders.contains(open.data()) && open->stage() == MCPConnection::Stage::reading)
            ++waiting;
    }
    if (waiting > places)
        connection->refuse(MCPHttp::busy());
}

bool MCPServer::admit(MCPConnection& connection)
{
    if (m_holders.contains(&connection))
        return true;
    if (heldPlaces() >= std::max(1, m_limits.maxConnections))
        return false;
    m_holders.insert(&connection);
    return true;
}

void MCPServer::handle(const QByteArray& body, std::function<void(const QByteArray&)> reply)
{
    // Invalid UTF-8 is read with replacement characters, as text.
    QJsonParseError error;
    const QByteArray text = QString::fromUtf8(body).toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return reply(MCPHttp::expectedJson());
    const QJsonObject request = document.object();
    // The id goes back exactly as it came: a number as its own digits, which a double
    // may not hold (ids past 2^53).
    QByteArray id = "null";
    if (request.contains(QLatin1String("id"))) {
        const QJsonValue value = request.value(QLatin1String("id"));
        const std::optional<QByteArray> raw = value.isDouble() ? MCPHttp::memberText(text, QStringLiteral("id")) : std::nullopt;
        id = raw ? *raw : jsonText(value);
    }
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
