// Chat-style requests: OpenRouter or our service, fence stripping, the conversation.
#include "models/ModelConnector.h"

#include "core/commands/DocumentCommand.h"
#include "core/commands/ModelPrompt.h"
#include "models/Credentials.h"
#include "models/ModelCall.h"
#include "models/ModelRequests.h"
#include "platform/Background.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

using namespace ModelRequests;
using Fault = ModelConnector::Failure;
using Kind = ModelConnector::Failure::Kind;

namespace ModelRequests {

// Creates the call first and returns it at once, so the caller can hold or cancel it while the
// secret is still being fetched. `go` later receives that same call together with the fetched
// secret, which may be absent.
ModelCall* withSecret(Credentials::Slot slot, QObject* context, std::function<void(ModelCall*, std::optional<QString>)> go)
{
    auto* call = new ModelCall(context);
    Credentials::fetch(slot, call, [call, go = std::move(go)](std::optional<QString> secret) { go(call, std::move(secret)); });
    return call;
}

// Used for failures found before anything is sent. The caller gets its answer, and the call is
// then released with deleteLater rather than deleted. This matches the rule that a call deletes
// itself once it has answered.
void answerNow(ModelCall* call, const std::function<void()>& answer)
{
    answer();
    call->deleteLater();
}

// Gives the text of `error.message` only when "error" is an object and "message" is a string. For
// example, {"error":"x"} or {"error":{"message":3}} gives none.
std::optional<QString> errorMessage(const QJsonObject& json)
{
    const QJsonValue message = json.value(QLatin1String("error")).toObject().value(QLatin1String("message"));
    if (!json.value(QLatin1String("error")).isObject() || !message.isString())
        return std::nullopt;
    return message.toString();
}

// Gives none for a body that does not parse, or whose top level is not an object. For example,
// "[1]" parses as JSON but still gives none.
std::optional<QJsonObject> jsonObject(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Maps a request that got no HTTP answer to a failure. A body over the size limit counts as a bad
// response, and every other outcome (timeout, network error, abort) counts as unreachable, with
// the network's text kept.
Fault unanswered(const ModelHttp::Reply& reply)
{
    if (reply.outcome == ModelHttp::Reply::Outcome::tooLarge)
        return Fault::make(Kind::badResponse, reply.errorText);
    return Fault::make(Kind::unreachable, reply.errorText);
}

// The Authorization header value, for example "Bearer abc" for the secret "abc".
QByteArray bearer(const QString& secret) { return QByteArrayLiteral("Bearer ") + secret.toUtf8(); }

QString base64(const QByteArray& data) { return QString::fromLatin1(data.toBase64()); }

// Splices the picture's base64 in as raw bytes instead of putting it into the QJsonObject. The
// remaining fields are serialized compactly and their outer braces dropped. For example,
// {"style":"x"} becomes "style":"x", giving {"image":"…","style":"x"}. Any "image" entry in
// `fields` is removed first, so the key never appears twice.
QByteArray jsonWithImage(const QByteArray& picture, const QJsonObject& fields)
{
    QJsonObject rest = fields;
    rest.remove(QStringLiteral("image"));
    const QByteArray others = QJsonDocument(rest).toJson(QJsonDocument::Compact); // "{...}"
    // Base64 text needs no escaping inside a JSON string.
    QByteArray body = QByteArrayLiteral("{\"image\":\"") + picture.toBase64() + '"';
    // With no other fields, `others` is "{}" and is skipped, leaving just {"image":"…"}.
    if (!rest.isEmpty())
        body += ',' + others.mid(1, others.size() - 2);
    return body + '}';
}

} // namespace ModelRequests

namespace {

using Completed = Result<std::pair<QString, std::optional<QString>>, Fault>;
using Completion = std::function<void(Completed)>;
// Takes the completion's text and model out of the reply object.
using Reader = std::function<Completed(const QJsonObject&)>;

// What a reply comes to: the failure its status means, or what `read` takes out of it.
Completed completed(ModelConnector::Backend backend, const ModelHttp::Reply& reply, const Reader& read)
{
    // Status is checked before the body. A 401 or 403 means a missing key on OpenRouter and a
    // missing sign-in on our service. A 402 means out of credits. Any other status of 400 or more
    // is refused, using the service's message or, for example, "The service returned 500.". Below
    // 400, a body that is not a JSON object is a bad response, quoting at most 300 characters of
    // it.
    const std::optional<QJsonObject> json = jsonObject(reply.body);
    if (reply.status >= 400) {
        const std::optional<QString> message = json ? errorMessage(*json) : std::nullopt;
        if (reply.status == 401 || reply.status == 403)
            return Fault::make(backend == ModelConnector::Backend::openRouter ? Kind::noKey : Kind::notSignedIn);
        if (reply.status == 402)
            return Fault::make(Kind::outOfCredits, message.value_or(QStringLiteral("You're out of credits.")));
        return Fault::make(Kind::refused, message.value_or(QStringLiteral("The service returned %1.").arg(reply.status)));
    }
    if (!json)
        return Fault::make(Kind::badResponse, ModelHttp::prefixText(reply.body, 300));
    return read(*json);
}

// Posts a JSON body and hands back what `read` takes out of the reply, or the failure its
// status means. A reply of megabytes takes long to read (a 28 MB chat reply held the main
// thread seconds): it is read on the pool, and the answer comes on the caller's context,
// which the call belongs to.
void post(ModelCall* call, const QUrl& url, const QJsonObject& body, QList<QPair<QByteArray, QByteArray>> headers,
          std::chrono::seconds timeout, ModelConnector::Backend backend, Reader read, Completion done)
{
    ModelHttp::Request request;
    request.url = url;
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.headers = std::move(headers);
    request.timeout = timeout;
    ModelHttp::sendOn(call, request, [backend, context = QPointer<QObject>(call->parent()), read = std::move(read),
                                      done = std::move(done)](const ModelHttp::Reply& reply) {
        // Failures without an HTTP answer, cancellation among them, are reported right here,
        // before the context check.
        if (!reply.answered())
            return done(unanswered(reply));
        // Answered replies are dropped when the caller's context is gone, so a destroyed context
        // gets no answer. Background::run is only given a live context.
        if (!context)
            return;
        // Parsing and `read` both run on the pool, because large bodies are slow to parse. `done`
        // then runs back on the context.
        Background::run(
            context.data(), [backend, reply, read] { return std::optional<Completed>(completed(backend, reply, read)); },
            [done](const std::optional<Completed>& result) { done(*result); });
    });
}

// choices[0].message.content of a completion.
Result<QString, Fault> replyText(const QJsonObject& reply)
{
    // The whole path is looked up before anything is validated. Any missing or wrongly typed step
    // makes a bad response whose message is the reply as compact JSON. That message is cut to 2000
    // characters plus an ellipsis, so a huge reply does not flood the failure text.
    const QJsonValue choices = reply.value(QLatin1String("choices"));
    const QJsonValue first = choices.toArray().first();
    const QJsonValue message = first.toObject().value(QLatin1String("message"));
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    if (!choices.isArray() || choices.toArray().isEmpty() || !first.isObject() || !message.isObject() || !content.isString()) {
        QString rendered = QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
        if (rendered.size() > 2000)
            rendered = rendered.left(2000) + QStringLiteral("…");
        return Fault::make(Kind::badResponse, rendered);
    }
    return content.toString();
}

// The body shared by both backends, with a low temperature and a request for a JSON object. The
// caller adds "model" (OpenRouter) or "purpose" (our service).
QJsonObject completionBody(const QJsonArray& payloads)
{
    return QJsonObject{{QStringLiteral("temperature"), 0.1},
                       {QStringLiteral("response_format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}}},
                       {QStringLiteral("messages"), payloads}};
}

QString purposeName(ModelConnector::Purpose purpose)
{
    switch (purpose) {
    case ModelConnector::Purpose::chat:
        return QStringLiteral("chat");
    case ModelConnector::Purpose::trace:
        return QStringLiteral("trace");
    case ModelConnector::Purpose::traceBest:
        return QStringLiteral("trace_best");
    }
    // Reached only for a value outside the enumerators; such a value is sent as "chat".
    return QStringLiteral("chat");
}

// Without a stored key, the call fails as noKey and nothing is sent. The model reported back is
// always the one requested, not whatever the reply names.
ModelCall* openRouter(const ModelConnector::Settings& settings, const QJsonArray& payloads, QObject* context, Completion done)
{
    return withSecret(Credentials::Slot::openRouterKey, context, [settings, payloads, done](ModelCall* call, std::optional<QString> key) {
        if (!key)
            return answerNow(call, [done] { done(Fault::make(Kind::noKey)); });
        const QUrl url(ModelConnector::openRouterAddress() + QStringLiteral("/api/v1/chat/completions"));
        if (!url.isValid())
            return answerNow(call, [done] { done(Fault::make(Kind::unreachable, QStringLiteral("bad url"))); });
        QJsonObject body = completionBody(payloads);
        body.insert(QStringLiteral("model"), settings.openRouterModel);
        const QList<QPair<QByteArray, QByteArray>> headers{
            {"Authorization", bearer(*key)}, {"HTTP-Referer", settings.tavelquillHost.toUtf8()}, {"X-Title", "Tavelquill"}};
        post(call, url, body, headers, std::chrono::seconds(120), ModelConnector::Backend::openRouter,
             [model = settings.openRouterModel](const QJsonObject& reply) -> Completed {
                 Result<QString, Fault> text = replyText(reply);
                 if (!text)
                     return text.error();
                 return std::pair<QString, std::optional<QString>>{*text, model};
             },
             done);
    });
}

// Without a token, the call fails as notSignedIn before sending. Our service picks the model from
// "purpose", so the model reported is the reply's "model" when it is a string, and otherwise none.
ModelCall* tavelquill(const ModelConnector::Settings& settings, const QJsonArray& payloads,
                      ModelConnector::Purpose purpose, QObject* context, Completion done)
{
    return withSecret(Credentials::Slot::tavelquillToken, context, [settings, payloads, purpose, done](ModelCall* call, std::optional<QString> token) {
        if (!token)
            return answerNow(call, [done] { done(Fault::make(Kind::notSignedIn)); });
        const QUrl url(settings.tavelquillHost + QStringLiteral("/api/v1/chat/completions"));
        if (!url.isValid())
            return answerNow(call, [done] { done(Fault::make(Kind::unreachable, QStringLiteral("bad url"))); });
        QJsonObject body = completionBody(payloads);
        body.insert(QStringLiteral("purpose"), purposeName(purpose));
        const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", bearer(*token)}, {"X-Title", "Tavelquill"}};
        // Best-quality tracing is given 420 seconds; every other purpose gets 120.
        const auto timeout = std::chrono::seconds(purpose == ModelConnector::Purpose::traceBest ? 420 : 120);
        post(
            call, url, body, headers, timeout, ModelConnector::Backend::tavelquill,
            [](const QJsonObject& reply) -> Completed {
                Result<QString, Fault> text = replyText(reply);
                if (!text)
                    return text.error();
                const QJsonValue model = reply.value(QLatin1String("model"));
                return std::pair<QString, std::optional<QString>>{
                    *text, model.isString() ? std::optional<QString>(model.toString()) : std::nullopt};
            },
            done);
    });
}

} // namespace

// Without images, content is the plain text. With two images, content is a list of three parts:
// the text part, then two image_url parts. Each of those parts carries a "data:image/png;base64,…"
// address.
QJsonObject ModelConnector::Message::payload() const
{
    if (images.isEmpty())
        return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), text}};
    QJsonArray content{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}};
    for (const QByteArray& image : images) {
        const QJsonObject address{{QStringLiteral("url"), QString(QStringLiteral("data:image/png;base64,") + base64(image))}};
        content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")}, {QStringLiteral("image_url"), address}});
    }
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// Unwrapping works on the UTF-8 bytes, which are then decoded again. If the unwrapped bytes are
// not valid UTF-8, the original text is returned unchanged.
QString ModelConnector::stripFences(const QString& text)
{
    const QByteArray unwrapped = DocumentCommand::unwrap(text.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString result = decoder(unwrapped);
    return decoder.hasError() ? text : result;
}

// Every message is turned into its payload, and settings.backend picks OpenRouter or our service.
// `finish` passes failures through unchanged, even when the context is gone. A successful reply is
// stripped of its fence and decoded on the pool, and the result comes back on `context`.
ModelCall* ModelConnector::respond(const QList<Message>& messages, Purpose purpose, QObject* context,
                                   Done<Response> done) const
{
    QJsonArray payloads;
    for (const Message& message : messages)
        payloads.append(message.payload());
    // The turn is read on the pool as well, answering on `context`.
    Completion finish = [context = QPointer<QObject>(context), done = std::move(done)](Completed reply) {
        if (!reply)
            return done(reply.error());
        if (!context)
            return;
        // Named copies, not structured bindings, which lambdas may not capture before C++20's
        // last revision (clang 14).
        const QString text = reply->first;
        const std::optional<QString> model = reply->second;
        Background::run(
            context.data(),
            [text] {
                const QString stripped = stripFences(text);
                return std::make_pair(ModelTurn::decode(stripped.toUtf8()), stripped);
            },
            [done, text, model](const std::pair<ModelTurn, QString>& decoded) {
                const auto& [turn, stripped] = decoded;
                // A turn that neither says anything nor carries commands counts as noCommands, and
                // its message is the unstripped reply text.
                if (turn.say.isEmpty() && turn.commands.isEmpty())
                    return done(Fault::make(Kind::noCommands, text));
                // `raw` holds the stripped text, which is also the text that was decoded.
                done(Response{turn, stripped, model});
            });
    };
    if (settings.backend == Backend::tavelquill)
        return tavelquill(settings, payloads, purpose, context, std::move(finish));
    return openRouter(settings, payloads, context, std::move(finish));
}

ModelCall* ModelConnector::converse(const QString& request, const QString& document,
                                    const std::optional<PictureBrief::Made>& picture, const QList<HistoryEntry>& history,
                                    QObject* context, Done<Conversation> done) const
{
    // The order is fixed: the system prompt first, then the history as given, then this request
    // last.
    QList<Message> messages{Message{QStringLiteral("system"), ModelPrompt::system(), {}}};
    for (const auto& [role, content] : history)
        messages.append(Message{role, content, {}});
    QString described = document;
    QList<QByteArray> images;
    // The picture's note joins the document text after a blank line, and its PNG goes with the
    // same user message.
    if (picture) {
        described += QStringLiteral("\n\n") + picture->note;
        images.append(picture->png);
    }
    messages.append(Message{QStringLiteral("user"), ModelPrompt::user(described, request), images});
    // Conversation keeps the turn and the raw text but drops the model name from the response.
    return respond(messages, Purpose::chat, context, [done = std::move(done)](Result<Response, Fault> reply) {
        if (!reply)
            return done(reply.error());
        done(Conversation{reply->turn, reply->raw});
    });
}
