#include "agents/MCPServer.h"

#include "agents/MCPConnection.h"
#include "agents/MCPHttp.h"
#include "agents/MCPJson.h"
#include "agents/PeerUid.h"

#include <QTcpServer>
#include <QTimer>

#include <unistd.h>

#include <algorithm>

namespace {

constexpr int ListenBacklog = 512;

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

} // namespace

MCPServer& MCPServer::shared()
{
    static MCPServer* server = new MCPServer;
    return *server;
}

MCPServer::MCPServer(QObject* parent) : QObject(parent) {}

MCPServer::~MCPServer()
{
    // Connections go while the server's bookkeeping still stands; none is handed a
    // freed place on the way.
    m_waiting.clear();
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
    m_basePort = port;
    const int p = int(port) + attempt;
    m_port = quint16(p);
    if (p < 0 || p > 65535) {
        setLastError(QStringLiteral("bad port"));
        return;
    }
    auto* listener = new Listener(this);
    // Connections the kernel queues while this thread is busy with something else, so
    // that a burst of clients is not turned away before it is seen.
    listener->setListenBacklogSize(ListenBacklog);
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
        checkRegisteredPort();
        return;
    }
    m_running = false;
    if (attempt >= LastAttempt) {
        // The listener that failed stays until the next start or stop.
        setLastError(listener->errorString());
        checkRegisteredPort();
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
    m_squatter.reset();
    Q_EMIT stateChanged();
}

void MCPServer::setLastError(const std::optional<QString>& text)
{
    m_lastError = text;
    Q_EMIT stateChanged();
}

bool MCPServer::isSameUser(qintptr fd, const OwnerLookup& lookup)
{
    const std::optional<uint> owner = lookup ? lookup(fd) : PeerUid::ofPeer(fd);
    constexpr uint noUser = uint(-1);
    return owner && *owner != noUser && *owner == uint(::getuid());
}

int MCPServer::openConnections() const
{
    return int(std::count_if(m_open.begin(), m_open.end(),
                             [](const QPointer<MCPConnection>& open) { return open && open->isOpen(); }));
}

void MCPServer::accept(QTcpServer* listener, qintptr fd)
{
    // Another user's process is not served, not even read from, and holds nothing here.
    if (!m_peerCheck || !m_peerCheck(fd))
        return MCPConnection::answerAtOnce(fd, MCPHttp::forbidden());

    const auto closed = [](const QPointer<MCPConnection>& open) { return !open || !open->isOpen(); };
    m_open.removeIf(closed);
    const qsizetype most = std::max(1, m_limits.maxConnections);
    while (m_open.size() >= most && makeRoom())
        m_open.removeIf(closed);
    if (m_open.size() >= 2 * most)
        return MCPConnection::answerAtOnce(fd, MCPHttp::busy());

    const MCPConnection::Settings settings{m_limits.requestBytes, m_limits.requestTimeoutMs, m_limits.lingerMs,
                                           listener->serverPort()};
    auto* connection = new MCPConnection(
        fd, settings,
        [this](const QByteArray& body, std::function<void(const QByteArray&)> reply) { handle(body, std::move(reply)); },
        [this](MCPConnection& asking) { return admit(asking); }, this);
    m_open.append(connection);
    const MCPConnection* key = connection;
    const auto leave = [this, key] {
        if (m_holders.remove(key))
            admitWaiting();
    };
    connect(connection, &MCPConnection::stageChanged, this, [connection, leave] {
        if (connection->stage() == MCPConnection::Stage::closing)
            leave();
    });
    connect(connection, &QObject::destroyed, this, leave);
}

bool MCPServer::makeRoom()
{
    const MCPConnection::Patience patience{m_limits.graceMs, m_limits.minimumRate};
    // First a connection already answered: it only waits for its client to close.
    for (const QPointer<MCPConnection>& open : std::as_const(m_open)) {
        if (open && open->stage() == MCPConnection::Stage::closing && open->mayGiveWay(patience)) {
            open->evict();
            return true;
        }
    }
    // Then the oldest request that has been slow. What has already come is read first: a
    // request that is whole by now, or has just moved on, keeps its place.
    const QList<QPointer<MCPConnection>> inOrder = m_open;
    for (const QPointer<MCPConnection>& open : inOrder) {
        if (!open || open->stage() != MCPConnection::Stage::reading)
            continue;
        open->readPending();
        if (open && open->stage() == MCPConnection::Stage::reading && open->mayGiveWay(patience)) {
            open->evict();
            return true;
        }
    }
    return false;
}

bool MCPServer::admit(MCPConnection& connection)
{
    m_waiting.removeIf([](const QPointer<MCPConnection>& waiting) {
        return !waiting || waiting->stage() != MCPConnection::Stage::waiting;
    });
    if (m_holders.size() >= std::max(1, m_limits.maxHandling) || !m_waiting.isEmpty()) {
        m_waiting.append(&connection);
        return false;
    }
    m_holders.insert(&connection);
    return true;
}

void MCPServer::admitWaiting()
{
    // A tool that answers at once frees its place while it is handed out: the loop below
    // goes on with the next one rather than starting another loop inside.
    if (m_admitting)
        return;
    m_admitting = true;
    while (!m_waiting.isEmpty() && m_holders.size() < std::max(1, m_limits.maxHandling)) {
        const QPointer<MCPConnection> next = m_waiting.takeFirst();
        if (!next || next->stage() != MCPConnection::Stage::waiting || !next->isOpen())
            continue;
        m_holders.insert(next.data());
        next->proceed();
    }
    m_admitting = false;
}

void MCPServer::handle(const QByteArray& body, std::function<void(const QByteArray&)> reply)
{
    const MCPJson::Reading reading = MCPJson::readRequest(body);
    if (!reading.request && reading.unread == MCPJson::Unread::numberOutOfRange)
        return reply(MCPHttp::rpcError("null", -32700, QStringLiteral("Parse error: a number is out of range")));
    if (!reading.request)
        return reply(MCPHttp::expectedJson());
    const QJsonObject& request = reading.request->object;
    const QByteArray& id = reading.request->id;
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
