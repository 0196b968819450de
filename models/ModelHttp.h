#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class ModelCall;
class QNetworkAccessManager;
class QObject;

// The HTTP road of every model-service request: one QNetworkAccessManager on the main
// thread, bounded replies, time-outs, no redirects to another origin and plain http
// only to this machine. Replies are outside input: the body is refused past
// `maximumReplyBytes`. Secrets travel in headers and are never logged. Main thread.
namespace ModelHttp {

inline constexpr qint64 maximumReplyBytes = 32 * 1024 * 1024;

struct Request {
    QUrl url;
    QByteArray verb = "POST";
    QByteArray body;                                // sent as is; empty for GET
    QList<QPair<QByteArray, QByteArray>> headers;   // set in order after the content type
    bool json = true;                               // adds "Content-Type: application/json"
    std::chrono::seconds timeout{120};
};

struct Reply {
    enum class Outcome { answered, transport, timedOut, cancelled, tooLarge, refusedAddress };
    Outcome outcome = Outcome::answered;
    int status = 0;      // the HTTP status when answered
    QByteArray body;     // the whole body when answered
    QString errorText;   // what went wrong, for the other outcomes

    bool answered() const { return outcome == Outcome::answered; }
};

// Sends the request; `done` runs once on the main thread with the outcome, unless
// `context` is destroyed first. The returned call can cancel it.
ModelCall* send(const Request& request, QObject* context, std::function<void(const Reply&)> done);
// The same on a call made earlier (one that waited for a secret first); a call
// cancelled meanwhile answers as cancelled without sending anything.
void sendOn(ModelCall* call, const Request& request, std::function<void(const Reply&)> done);

// True for https addresses and for http to the loopback interface.
bool allowedAddress(const QUrl& url);

// Every request's time-out is replaced by this one while it is set (tests).
void setTimeoutOverride(std::optional<std::chrono::milliseconds> timeout);

QNetworkAccessManager& manager();

// The first `bytes` bytes of the body as text, invalid sequences replaced.
QString prefixText(const QByteArray& body, qsizetype bytes);

} // namespace ModelHttp
