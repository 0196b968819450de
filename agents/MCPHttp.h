#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QJsonObject>

#include <optional>

// The agent server's HTTP: reading the head of a request and writing responses.
namespace MCPHttp {

// A response with the status and body: "HTTP/1.1 <status> <reason>", then
// Content-Type application/json, Content-Length (the body's bytes) and Connection: close.
QByteArray response(int status, const char* reason, const QByteArray& body);
// The 200 response that carries every answer of the protocol.
QByteArray ok(const QByteArray& body);
// The JSON-RPC envelope {"jsonrpc":"2.0","id":…,"result":…} as a 200 response; `id` is
// the id's JSON text, written into the envelope as it stands.
QByteArray rpc(const QByteArray& id, const QJsonObject& result);
// The result that carries one text: {"content":[{"type":"text","text":…}]}.
QJsonObject textResult(const QString& text);
// A JSON-RPC error {"jsonrpc":"2.0","id":…,"error":{"code":…,"message":…}} as a 200
// response; `id` as for `rpc`.
QByteArray rpcError(const QByteArray& id, int code, const QString& message);

// Fixed answers.
QByteArray badRequest();      // 200, {"error":"bad request"}
QByteArray incomplete();      // 400, {"error":"bad request"}: the client stopped sending mid-request
QByteArray expectedJson();    // 200, {"error":"expected JSON"}
QByteArray forbidden();       // 403, {"error":"forbidden"}
QByteArray timedOut();        // 408, {"error":"timed out"}
QByteArray tooLarge();        // 413, {"error":"request too large"}
QByteArray notJson();         // 415, {"error":"Content-Type must be application/json"}
QByteArray busy();            // 503, {"error":"busy"}

// What the head of a request says about framing and where it comes from.
struct Head {
    QByteArray method;                      // the request line's first word, as it came
    qsizetype bodyStart = 0;                // bytes of the head with its blank line
    std::optional<qint64> contentLength;    // none: the body is what came with the head
    bool malformedLength = false;           // a Content-Length that is no number, or two that differ
    QByteArrayList hosts;                   // every Host value
    QByteArrayList origins;                 // every Origin value
    QByteArrayList contentTypes;            // every Content-Type value
};

// The head at the start of `bytes`; none while its blank line has not arrived.
std::optional<Head> readHead(const QByteArray& bytes);

// Whether a Host value names this server: 127.0.0.1 or localhost, with `port` or none.
bool isOwnHost(const QByteArray& host, quint16 port);
// Whether a request may carry its body as it says. A POST must name its body JSON: a page
// in a browser can POST text/plain (or a body without a type) to any address without
// asking first, but must ask the server before it sends application/json, and this
// server never says yes. Other methods play no part: a browser sends no body with GET,
// and every other method asks first.
bool hasJsonType(const Head& head);
// Whether an Origin value is a page of this machine (http or https on 127.0.0.1,
// localhost or [::1], any port).
bool isLoopbackOrigin(const QByteArray& origin);

} // namespace MCPHttp
