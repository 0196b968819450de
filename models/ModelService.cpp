// Our service's picture and account endpoints, and the wording of their failures.
#include "models/ModelConnector.h"

#include "models/Credentials.h"
#include "models/ModelCall.h"
#include "models/ModelRequests.h"
#include "platform/Background.h"
#include "platform/Defaults.h"

#include <QPointer>

using namespace ModelRequests;
using Fault = ModelConnector::Failure;
using Kind = ModelConnector::Failure::Kind;

namespace {

// Replies at least this large are read on the thread pool.
constexpr qsizetype kReadInPlace = 256 * 1024;

// A missing or non-numeric field gives nothing rather than zero, so callers can tell "not
// reported" apart from an empty balance.
std::optional<double> remainingCredits(const QJsonObject& json)
{
    const QJsonValue value = json.value(QLatin1String("credits_remaining"));
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

// The steps vectorize and remove share: the token, the address, the post and the
// status; `read` takes the result fields of a reply below 400.
template <typename T>
ModelCall* serviceCall(const QString& path, QByteArray body, QObject* context, ModelConnector::Done<T> done,
                       std::function<Result<T, ModelConnector::Failure>(const QJsonObject&)> read,
                       std::function<ModelConnector::Failure(int, const QJsonObject&)> failure)
{
    // The token is read first; then the URL is built and the post is sent. The reply is then
    // parsed either here or on the thread pool. Every path ends by calling done once, either
    // through answerNow or through sendOn's callback.
    return withSecret(Credentials::Slot::tavelquillToken, context,
                      [path, body = std::move(body), context = QPointer<QObject>(context), done, read,
                       failure](ModelCall* call, std::optional<QString> token) {
        // Without a stored token, nothing is sent and the caller hears notSignedIn.
        if (!token)
            return answerNow(call, [done] { done(Fault::make(Kind::notSignedIn)); });
        // serviceAddress has its trailing slashes removed, so the path's leading slash joins it
        // cleanly.
        const QUrl url(ModelConnector::serviceAddress() + path);
        if (!url.isValid())
            return answerNow(call, [done] { done(Fault::make(Kind::unreachable, QStringLiteral("bad url"))); });
        ModelHttp::Request request;
        request.url = url;
        request.body = body;
        request.headers = {{"Authorization", bearer(*token)}};
        // Allows 300 s, against the request's default of 120 s.
        request.timeout = std::chrono::seconds(300);
        ModelHttp::sendOn(call, request, [context, done, read, failure](const ModelHttp::Reply& reply) {
            // Transport errors, time-outs, cancels and oversized replies all map through
            // unanswered, so neither read nor failure sees them.
            if (!reply.answered())
                return done(unanswered(reply));
            // The lambda holds its own status and body, so it can run off the main thread. A body
            // that isn't a JSON object becomes an empty object. For example, a 500 with an HTML
            // body reaches failure(500, {}) and becomes badResponse "HTTP 500".
            const auto answer = [read, failure, status = reply.status, body = reply.body]() -> Result<T, Fault> {
                const QJsonObject json = jsonObject(body).value_or(QJsonObject());
                if (status >= 400)
                    return failure(status, json);
                return read(json);
            };
            // A picture of many megabytes takes a noticeable while to parse and decode.
            if (reply.body.size() < kReadInPlace || !context)
                return done(answer());
            // Below 256 KiB, or once the context is gone, the reply is parsed in place. Larger
            // bodies are parsed on the pool, tied to the context, and done then gets that result.
            Background::run(context.data(), answer, [done](const Result<T, Fault>& result) { done(result); });
        });
    });
}

} // namespace

// 401 and 403 drop any message and read as signed-out. 402 and 413 use the service's message or a
// stock sentence. 502 with a message is a refusal shown verbatim, and without one it is
// badResponse "HTTP 502". Any other status, such as 418 with no message, gives badResponse "HTTP
// 418".
ModelConnector::Failure ModelConnector::failure(int status, const QJsonObject& json)
{
    const std::optional<QString> message = errorMessage(json);
    switch (status) {
    case 401:
    case 403:
        return Fault::make(Kind::notSignedIn);
    case 402:
        return Fault::make(Kind::outOfCredits, message.value_or(QStringLiteral("You're out of credits.")));
    case 413:
        return Fault::make(Kind::refused, message.value_or(QStringLiteral("That picture is too big to send.")));
    case 502:
        return message ? Fault::make(Kind::refused, *message) : Fault::make(Kind::badResponse, QStringLiteral("HTTP 502"));
    default:
        return Fault::make(Kind::badResponse, message.value_or(QStringLiteral("HTTP %1").arg(status)));
    }
}

// Builds the body with vectorizeRequest and hands it to vectorizeBody; the two are also callable
// apart.
ModelCall* ModelConnector::vectorize(const QByteArray& png, const QString& style, QObject* context, Done<Vectorized> done)
{
    return vectorizeBody(vectorizeRequest(png, style), context, std::move(done));
}

QByteArray ModelConnector::vectorizeRequest(const QByteArray& png, const QString& style)
{
    return jsonWithImage(png, {{QStringLiteral("style"), style}});
}

ModelCall* ModelConnector::vectorizeBody(QByteArray body, QObject* context, Done<Vectorized> done)
{
    return serviceCall<Vectorized>(
        QStringLiteral("/api/v1/vectorize"), std::move(body), context, std::move(done),
        [](const QJsonObject& json) -> Result<Vectorized, Fault> {
            // A reply below 400 without a string "svg" fails, even when it reports credits.
            const QJsonValue svg = json.value(QLatin1String("svg"));
            if (!svg.isString())
                return Fault::make(Kind::badResponse, QStringLiteral("no SVG in the reply"));
            return Vectorized{svg.toString(), remainingCredits(json)};
        },
        &ModelConnector::failure);
}

ModelCall* ModelConnector::remove(const QByteArray& png, const QRectF& rect, const QString& mode, QObject* context,
                                  Done<Repainted> done)
{
    // The rectangle is sent as four numbers, in whatever units the caller's rect uses.
    const QJsonObject box{{QStringLiteral("x"), rect.x()}, {QStringLiteral("y"), rect.y()},
                          {QStringLiteral("w"), rect.width()}, {QStringLiteral("h"), rect.height()}};
    const QByteArray body = jsonWithImage(png, {{QStringLiteral("rect"), box}, {QStringLiteral("mode"), mode}});
    return serviceCall<Repainted>(
        QStringLiteral("/api/v1/remove"), body, context, std::move(done),
        [](const QJsonObject& json) -> Result<Repainted, Fault> {
            const QJsonValue image = json.value(QLatin1String("image"));
            // Decoding aborts on any invalid base64 character and gives nothing, rather than
            // partial bytes.
            const auto decoded = QByteArray::fromBase64Encoding(image.toString().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            // An empty string would decode to empty bytes without error, so it is rejected
            // separately. A missing or non-string "image" also lands here.
            if (!image.isString() || !decoded || image.toString().isEmpty())
                return Fault::make(Kind::badResponse, QStringLiteral("no image in the reply"));
            return Repainted{*decoded, remainingCredits(json)};
        },
        &ModelConnector::failure);
}

// Uses a different failure shape from serviceCall: BalanceFailure pairs an optional Fault with
// plain error text. The request is a GET without a JSON content type and gets a 15 s time-out.
ModelCall* ModelConnector::accountBalance(QObject* context, std::function<void(Result<Balance, BalanceFailure>)> done)
{
    return withSecret(Credentials::Slot::tavelquillToken, context, [done](ModelCall* call, std::optional<QString> token) {
        if (!token)
            return answerNow(call, [done] { done(BalanceFailure{Fault::make(Kind::notSignedIn), {}}); });
        ModelHttp::Request request;
        request.url = QUrl(serviceAddress() + QStringLiteral("/api/v1/me"));
        if (!request.url.isValid())
            return answerNow(call, [done] { done(BalanceFailure{Fault::make(Kind::unreachable, QStringLiteral("bad url")), {}}); });
        request.verb = "GET";
        request.json = false;
        request.headers = {{"Authorization", bearer(*token)}};
        request.timeout = std::chrono::seconds(15);
        ModelHttp::sendOn(call, request, [done](const ModelHttp::Reply& reply) {
            if (!reply.answered()) {
                // Only an oversized reply becomes a Fault. Other unanswered outcomes carry just
                // the error text and no Fault.
                if (reply.outcome == ModelHttp::Reply::Outcome::tooLarge)
                    return done(BalanceFailure{unanswered(reply), {}});
                return done(BalanceFailure{std::nullopt, reply.errorText});
            }
            // The status is checked before the body, so a 401 or 403 reads as signed-out whatever
            // it says. Other statuses, such as 500, go on and fail on missing fields.
            if (reply.status == 401 || reply.status == 403)
                return done(BalanceFailure{Fault::make(Kind::notSignedIn), {}});
            const std::optional<QJsonObject> json = jsonObject(reply.body);
            const QJsonValue email = json ? json->value(QLatin1String("email")) : QJsonValue();
            const QJsonValue credits = json ? json->value(QLatin1String("credits")) : QJsonValue();
            if (!email.isString() || !credits.isDouble())
                return done(BalanceFailure{Fault::make(Kind::badResponse, ModelHttp::prefixText(reply.body, 200)), {}});
            const QJsonValue labs = json->value(QLatin1String("labs"));
            // Anything but a JSON true stores false, so a reply without "labs" turns the setting
            // off.
            Defaults::standard().set(QString::fromLatin1(labsKey), labs.isBool() && labs.toBool());
            done(Balance{email.toString(), credits.toDouble()});
        });
    });
}
