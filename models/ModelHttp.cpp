#include "models/ModelHttp.h"

#include "models/ModelCall.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

namespace ModelHttp {

namespace {

std::optional<std::chrono::milliseconds>& timeoutOverride()
{
    static std::optional<std::chrono::milliseconds> timeout;
    return timeout;
}

bool isLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// What ended a reply early, as the request's own watch saw it.
struct Watch {
    bool timedOut = false;
    bool tooLarge = false;
    // The body as it came, taken a piece per turn of the event loop: Qt hands the main
    // thread megabytes at once, and copying a 28 MB reply in one go (its pages faulted in)
    // held the window 0.3 s.
    QByteArray body;
    bool taking = false;
    // The reply's end, run once all of it was taken.
    std::function<void()> end;
};

// What one turn of the event loop takes of a reply.
constexpr qint64 takenPerTurn = qint64(1) << 20;

// Appends at most `takenPerTurn` of what `reply` has to `body`, copied once.
void takeSome(QNetworkReply& reply, QByteArray& body)
{
    const qint64 wanted = std::min(reply.bytesAvailable(), takenPerTurn);
    if (wanted <= 0)
        return;
    const qsizetype before = body.size();
    body.resize(before + qsizetype(wanted));
    const qint64 read = reply.read(body.data() + before, wanted);
    body.resize(before + qsizetype(std::max<qint64>(read, 0)));
}

// Takes a piece of the reply, and the next one on the next turn while there is more; then
// runs the reply's end if it came meanwhile.
void takeNext(QNetworkReply* reply, const std::shared_ptr<Watch>& watch, ModelCall* call)
{
    if (!watch->tooLarge)
        takeSome(*reply, watch->body);
    if (!watch->tooLarge && reply->bytesAvailable() > 0) {
        QTimer::singleShot(0, call, [reply, watch, call] { takeNext(reply, watch, call); });
        return;
    }
    watch->taking = false;
    if (watch->end)
        std::exchange(watch->end, {})();
}

Reply finish(const QNetworkReply& reply, Watch& watch, const ModelCall& call)
{
    Reply result;
    if (watch.tooLarge) {
        result.outcome = Reply::Outcome::tooLarge;
        result.errorText = QStringLiteral("the reply is larger than 32 MB");
        return result;
    }
    if (watch.timedOut) {
        result.outcome = Reply::Outcome::timedOut;
        result.errorText = QStringLiteral("The request timed out.");
        return result;
    }
    if (call.cancelled()) {
        result.outcome = Reply::Outcome::cancelled;
        result.errorText = reply.errorString();
        return result;
    }
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply.error();
    // Connection-level errors (a cut transfer too) and refused redirects are not answers.
    const bool connectionFailed = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
    const bool redirectRefused = error == QNetworkReply::InsecureRedirectError
        || error == QNetworkReply::TooManyRedirectsError;
    if (!status.isValid() || connectionFailed || redirectRefused) {
        result.outcome = Reply::Outcome::transport;
        result.errorText = reply.errorString();
        return result;
    }
    result.status = status.toInt();
    result.body = std::move(watch.body);
    return result;
}

QNetworkRequest networkRequest(const Request& request)
{
    QNetworkRequest made(request.url);
    made.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (request.json)
        made.setRawHeader("Content-Type", "application/json");
    for (const auto& [name, value] : request.headers)
        made.setRawHeader(name, value);
    return made;
}

} // namespace

bool allowedAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(url.host()));
}

void setTimeoutOverride(std::optional<std::chrono::milliseconds> timeout) { timeoutOverride() = timeout; }

QNetworkAccessManager& manager()
{
    static QNetworkAccessManager* shared = new QNetworkAccessManager();
    return *shared;
}

QString prefixText(const QByteArray& body, qsizetype bytes) { return QString::fromUtf8(body.left(bytes)); }

ModelCall* send(const Request& request, QObject* context, std::function<void(const Reply&)> done)
{
    auto* call = new ModelCall(context);
    sendOn(call, request, std::move(done));
    return call;
}

void sendOn(ModelCall* call, const Request& request, std::function<void(const Reply&)> done)
{
    if (call->cancelled() || !allowedAddress(request.url)) {
        // Answered on the next turn, like every other outcome.
        Reply early;
        if (call->cancelled()) {
            early.outcome = Reply::Outcome::cancelled;
            early.errorText = QStringLiteral("Operation canceled");
        } else {
            early.outcome = Reply::Outcome::refusedAddress;
            early.errorText = QStringLiteral("only https addresses are used");
        }
        QTimer::singleShot(0, call, [call, early, done = std::move(done)] {
            done(early);
            call->deleteLater();
        });
        return;
    }

    QNetworkReply* reply = manager().sendCustomRequest(networkRequest(request), request.verb, request.body);
    call->attach(reply);
    auto watch = std::make_shared<Watch>();
    const auto overLimit = [reply, watch](qint64 bytes) {
        if (bytes > maximumReplyBytes && !watch->tooLarge) {
            watch->tooLarge = true;
            // Not from inside the reply's own signal: Qt reports the abort twice there.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, call, [reply, watch, overLimit] {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        overLimit(announced);
        if (announced > 0 && announced <= maximumReplyBytes)
            watch->body.reserve(qsizetype(announced));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, call, [reply, watch, call] {
        if (watch->taking)
            return;
        watch->taking = true;
        takeNext(reply, watch, call);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, call, [overLimit](qint64 received, qint64) {
        overLimit(received);
    });

    auto* timer = new QTimer(call);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, call, [reply, watch] {
        watch->timedOut = true;
        reply->abort();
    });
    timer->start(timeoutOverride().value_or(std::chrono::milliseconds(request.timeout)));

    QObject::connect(reply, &QNetworkReply::finished, call, [reply, watch, call, timer, done = std::move(done)] {
        timer->stop();
        watch->end = [reply, taken = watch.get(), call, done] {
            const Reply result = finish(*reply, *taken, *call);
            reply->deleteLater();
            done(result);
            call->deleteLater();
        };
        // What is left is taken before the reply ends.
        if (!watch->taking && !watch->tooLarge && reply->bytesAvailable() > 0) {
            watch->taking = true;
            takeNext(reply, watch, call);
        } else if (!watch->taking) {
            std::exchange(watch->end, {})();
        }
    });
}

} // namespace ModelHttp
