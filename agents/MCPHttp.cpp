/*
 * Builds the HTTP/1.1 responses of the agent server and reads request heads. Every response is
 * JSON with an exact Content-Length and Connection: close, as one request per connection needs.
 * readHead splits off the head at its first blank line and keeps only the method, length, Host,
 * Origin and Content-Type values. isOwnHost, isLoopbackOrigin and hasJsonType then judge those
 * values, and decimal parses both lengths and ports.
 */
#include "agents/MCPHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>

namespace MCPHttp {

QByteArray response(int status, const char* reason, const QByteArray& body)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason;
    // The length is the body's bytes as given, so UTF-8 text counts its encoded bytes.
    bytes += "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size());
    bytes += "\r\nConnection: close\r\n\r\n";
    return bytes + body;
}

QByteArray ok(const QByteArray& body) { return response(200, "OK", body); }

namespace {

// {"jsonrpc":"2.0","id":…,`member`:`value`} as a 200 response.
QByteArray envelope(const QByteArray& id, const QString& member, const QJsonObject& value)
{
    const QJsonObject object{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {member, value}};
    // The id goes in as its text: a JSON number need not fit a double, and the client
    // gets back the digits it sent.
    QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Compact output starts with '{' and always has two members, so inserting at index 1 puts the
    // id first: id 7 with an empty result gives {"id":7,"jsonrpc":"2.0","result":{}}.
    json.insert(1, "\"id\":" + id + ',');
    return ok(json);
}

} // namespace

QByteArray rpc(const QByteArray& id, const QJsonObject& result) { return envelope(id, QStringLiteral("result"), result); }

QByteArray rpcError(const QByteArray& id, int code, const QString& message)
{
    return envelope(id, QStringLiteral("error"),
                    QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}});
}

QJsonObject textResult(const QString& text)
{
    const QJsonObject item{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
    return QJsonObject{{QStringLiteral("content"), QJsonArray{item}}};
}

// badRequest and expectedJson carry their error in a 200 body; incomplete is the same text with
// status 400.
QByteArray badRequest() { return ok(R"({"error":"bad request"})"); }
QByteArray incomplete() { return response(400, "Bad Request", R"({"error":"bad request"})"); }
QByteArray expectedJson() { return ok(R"({"error":"expected JSON"})"); }
QByteArray forbidden() { return response(403, "Forbidden", R"({"error":"forbidden"})"); }
QByteArray timedOut() { return response(408, "Request Timeout", R"({"error":"timed out"})"); }
QByteArray tooLarge() { return response(413, "Payload Too Large", R"({"error":"request too large"})"); }
QByteArray notJson()
{
    return response(415, "Unsupported Media Type", R"({"error":"Content-Type must be application/json"})");
}
QByteArray busy() { return response(503, "Service Unavailable", R"({"error":"busy"})"); }

namespace {

std::optional<qint64> decimal(const QByteArray& text)
{
    // At most 18 digits keeps every value below 10^18, inside qint64, so toLongLong cannot
    // overflow; a sign, spaces or an empty value are refused.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return text.toLongLong();
}

void readLength(Head& head, const QByteArray& value)
{
    const std::optional<qint64> length = decimal(value);
    // Repeated values are accepted only when equal: 10 and 10 keep 10, while 10 and 12 mark the
    // length malformed.
    if (!length || (head.contentLength && *head.contentLength != *length))
        head.malformedLength = true;
    else
        head.contentLength = length;
}

} // namespace

std::optional<Head> readHead(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    Head head;
    head.bodyStart = end + 4;
    // Split on LF only; trimmed below drops each line's CR.
    const QByteArrayList lines = bytes.left(end).split('\n');
    // Of the request line only the method counts (hasJsonType); any path is served alike.
    head.method = lines.first().trimmed().split(' ').first();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon or an empty name are skipped, not refused.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length")
            readLength(head, value);
        else if (name == "host")
            head.hosts.append(value);
        else if (name == "origin")
            head.origins.append(value);
        else if (name == "content-type")
            head.contentTypes.append(value);
    }
    return head;
}

bool isOwnHost(const QByteArray& host, quint16 port)
{
    const QByteArray value = host.trimmed().toLower();
    // The last colon splits off the port, so a bracketed name such as [::1]:8123 leaves "[::1]",
    // which is refused.
    const qsizetype colon = value.lastIndexOf(':');
    const QByteArray name = colon < 0 ? value : value.left(colon);
    if (name != "127.0.0.1" && name != "localhost")
        return false;
    // A Host with no port is accepted.
    if (colon < 0)
        return true;
    const std::optional<qint64> given = decimal(value.mid(colon + 1));
    // localhost:8123 passes for port 8123; an empty port or one with a sign fails decimal.
    return given && *given == port;
}

bool hasJsonType(const Head& head)
{
    if (head.method != "POST")
        return true;
    // A POST with no Content-Type is refused; with several, each must be JSON.
    if (head.contentTypes.isEmpty())
        return false;
    return std::all_of(head.contentTypes.cbegin(), head.contentTypes.cend(), [](const QByteArray& value) {
        // The media type, before any parameters ("; charset=utf-8"), in any letter case.
        const qsizetype semicolon = value.indexOf(';');
        return value.left(semicolon < 0 ? value.size() : semicolon).trimmed().toLower() == "application/json";
    });
}

bool isLoopbackOrigin(const QByteArray& origin)
{
    const QUrl url(QString::fromLatin1(origin.trimmed()), QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty() || !(url.path().isEmpty() || url.path() == QLatin1String("/")))
        return false;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = url.host();
    // QUrl::host gives an IPv6 address without brackets, so [::1] compares as ::1.
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

} // namespace MCPHttp
