/*
 * Runs a small HTTP server on a loopback port the system picks. accept wires up each new socket.
 * read buffers its bytes until a whole request, head plus Content-Length body, has arrived, and
 * records it. The request is then answered at once or, while holding, parked by its index until
 * release. answer looks up the handler by method and path, writes one response with Connection:
 * close and disconnects. m_pending holds partial input per socket, and recorded requests stay in
 * arrival order until clear.
 */
#include "tests/support/FakeHttpServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

namespace tq::test {

namespace {

// Keys look like "POST /v1/x"; route and answer both build them here, so registration and lookup
// agree.
QString routeKey(const QByteArray& method, const QString& path) { return QString::fromLatin1(method) + QLatin1Char(' ') + path; }

// Reason phrase for the status line; statuses not listed still get a word so the line keeps three
// parts.
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    default: return "Status";
    }
}

} // namespace

// A body that does not parse as a JSON object gives an empty object.
QJsonObject FakeHttpServer::Request::json() const { return QJsonDocument::fromJson(body).object(); }

FakeHttpServer::Response FakeHttpServer::Response::json(const QJsonObject& object, int status)
{
    Response response;
    response.status = status;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

FakeHttpServer::Response FakeHttpServer::Response::text(const QByteArray& body, int status, const QByteArray& type)
{
    Response response;
    response.status = status;
    response.body = body;
    response.contentType = type;
    return response;
}

FakeHttpServer::FakeHttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    // Port 0 lets the system choose a free port; port() reads the chosen one back.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &FakeHttpServer::accept);
}

FakeHttpServer::~FakeHttpServer() = default;

QString FakeHttpServer::address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

quint16 FakeHttpServer::port() const { return m_server->serverPort(); }

void FakeHttpServer::route(const QByteArray& method, const QString& path, Response response)
{
    // A fixed response is wrapped in a handler that returns a copy each time, so one route can
    // answer any number of requests.
    route(method, path, [response](const Request&) { return response; });
}

void FakeHttpServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    // A second route for the same method and path replaces the first.
    m_routes.insert(routeKey(method, path), std::move(handler));
}

QList<FakeHttpServer::Request> FakeHttpServer::requestsTo(const QString& path) const
{
    QList<Request> found;
    for (const Request& request : m_requests)
        if (request.path == path)
            found.append(request);
    return found;
}

bool FakeHttpServer::release(int index)
{
    // take removes the entry, so releasing the same index twice gives false the second time.
    QTcpSocket* socket = m_held.take(index);
    if (!socket)
        return false;
    // The request at that index is answered through whatever route is registered now, not when it
    // arrived.
    answer(socket, m_requests.at(index));
    return true;
}

void FakeHttpServer::accept()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        // A closed socket drops its partial buffer and any held entry, so a later release of it
        // gives false.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            for (auto held = m_held.begin(); held != m_held.end();)
                held = held.value() == socket ? m_held.erase(held) : std::next(held);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::read(QTcpSocket* socket)
{
    // operator[] creates an empty buffer on the first data from a socket.
    QByteArray& buffer = m_pending[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    // Until the blank line after the headers arrives, nothing is parsed and the bytes wait for the
    // next readyRead.
    if (headEnd < 0)
        return;
    // Lines are split on '\n' and then trimmed, which strips the '\r' of each CRLF.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = QUrl(QString::fromLatin1(first.value(1)));
    request.path = request.target.path();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // colon > 0 skips lines with nothing before the colon.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Without Content-Length the body is empty. Example: head ending at offset 100 with length 20
    // needs 124 bytes buffered before the request is complete.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    m_pending.remove(socket);
    m_requests.append(request);
    // The held map is keyed by the new request's index in requests().
    if (m_holding)
        m_held.insert(int(m_requests.size()) - 1, socket);
    else
        answer(socket, request);
    // Emitted after the request is recorded and, when not holding, answered.
    Q_EMIT requestReceived();
}

void FakeHttpServer::answer(QTcpSocket* socket, const Request& request)
{
    // An unrouted method and path gets a plain-text 404 rather than no answer.
    const auto handler = m_routes.constFind(routeKey(request.method, request.path));
    const Response response = handler != m_routes.constEnd() ? (*handler)(request)
                                                             : Response::text("no such route", 404, "text/plain");
    // A hanging response writes nothing and leaves the socket open, so the client waits until it
    // times out or cancels.
    if (response.hang)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    // A non-negative claimedLength is sent in place of the body's size, so the header can promise
    // more bytes than follow.
    out += "Content-Length: " + QByteArray::number(response.claimedLength >= 0 ? response.claimedLength : response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n" + response.body;
    socket->write(out);
    // Closing after every reply means each connection carries exactly one request.
    socket->disconnectFromHost();
}

} // namespace tq::test
