#pragma once

#include "core/Result.h"
#include "core/commands/ModelTurn.h"
#include "core/imaging/PictureBrief.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class ModelCall;
class QJsonObject;
class QObject;

// The one client for model requests: chat-style requests to OpenRouter or to our
// service (the user's choice), and our service's picture and account endpoints.
//
// A connector is a plain value made from the user's model settings; every call is
// independent. Calls start at once and answer later on the main thread through
// `done`, exactly once, unless `context` is destroyed first; the returned call can
// cancel the request (it then fails as unreachable). A missing key or token fails
// before anything is sent. Main thread.
class ModelConnector {
public:
    enum class Backend { openRouter, tavelquill };
    // "openRouter" / "tavelquill"; any other text (letter case counts) gives none.
    static std::optional<Backend> backendFromName(const QString& name);
    static QString backendName(Backend backend);

    enum class Purpose { chat, trace, traceBest };

    static constexpr const char* backendKey = "ai.backend";
    static constexpr const char* openRouterModelKey = "ai.openRouterModel";
    static constexpr const char* defaultOpenRouterModel = "anthropic/claude-sonnet-4.5";
    static constexpr const char* labsKey = "account.labs";

    // The base addresses (scheme and host, no trailing slash): the environment's
    // TAVELQUILL_SERVICE_URL / TAVELQUILL_OPENROUTER_URL, else the settings
    // "service.address" / "service.openRouterAddress", else the public addresses.
    static QString serviceAddress();
    static QString openRouterAddress();

    struct Settings {
        Backend backend = Backend::tavelquill;
        QString openRouterModel = QString::fromLatin1(defaultOpenRouterModel);
        QString tavelquillHost = serviceAddress();

        // The user's choice as stored now: "ai.backend" exactly "openRouter" picks
        // OpenRouter; "ai.openRouterModel" as stored (an empty text stays empty).
        static Settings current();
    };

    // A failed request. `message` is the payload of the cases that carry one.
    struct Failure {
        enum class Kind { unreachable, badResponse, noCommands, refused, outOfCredits, noKey, notSignedIn };

        Kind kind = Kind::unreachable;
        QString message;

        static Failure make(Kind kind, QString message = {}) { return {kind, std::move(message)}; }
        // The text shown to the user.
        QString description() const;
        // Failures that Settings can mend (a key, a sign-in or credits).
        bool offersSettings() const
        {
            return kind == Kind::outOfCredits || kind == Kind::noKey || kind == Kind::notSignedIn;
        }

        friend bool operator==(const Failure&, const Failure&) = default;
    };

    struct Message {
        QString role;
        QString text;
        QList<QByteArray> images; // PNG data
        // {"role", "content"}: a text, or with images a list of a text part and one
        // base64 PNG data address per image.
        QJsonObject payload() const;
    };

    struct Response {
        ModelTurn turn;
        QString raw;                  // the reply text without a code fence
        std::optional<QString> model; // the model that answered, when known
    };
    struct Conversation {
        ModelTurn turn;
        QString raw;
    };
    using HistoryEntry = std::pair<QString, QString>; // role, content

    template <typename T>
    using Done = std::function<void(Result<T, Failure>)>;

    explicit ModelConnector(Settings settings) : settings(std::move(settings)) {}
    Settings settings;

    ModelCall* respond(const QList<Message>& messages, Purpose purpose, QObject* context, Done<Response> done) const;
    // The system prompt, the history, then the user message with the document text
    // (and the picture's note after a blank line, its PNG attached).
    ModelCall* converse(const QString& request, const QString& document, const std::optional<PictureBrief::Made>& picture,
                        const QList<HistoryEntry>& history, QObject* context, Done<Conversation> done) const;
    // The text without a Markdown code fence around its JSON.
    static QString stripFences(const QString& text);

    // --- Our service's endpoints (always the service and its token).
    struct Vectorized {
        QString svg;
        std::optional<double> remaining;
    };
    struct Repainted {
        QByteArray png;
        std::optional<double> remaining;
    };
    struct Balance {
        QString email;
        double credits = 0;
    };
    // The balance lookup's failure: a service failure, or the network's own error
    // (shown without a prefix).
    struct BalanceFailure {
        std::optional<Failure> failure;
        QString networkError;
        QString description() const { return failure ? failure->description() : networkError; }
        bool notSignedIn() const { return failure && failure->kind == Failure::Kind::notSignedIn; }
    };

    static ModelCall* vectorize(const QByteArray& png, const QString& style, QObject* context, Done<Vectorized> done);
    // The body `vectorize` posts: the picture in base64 with the style. Any thread; many
    // megabytes for a large picture, so a caller may make it off the main thread and post
    // it with `vectorizeBody`.
    static QByteArray vectorizeRequest(const QByteArray& png, const QString& style);
    static ModelCall* vectorizeBody(QByteArray body, QObject* context, Done<Vectorized> done);
    // `mode` is "remove" or "extend"; `rect` goes out as given.
    static ModelCall* remove(const QByteArray& png, const QRectF& rect, const QString& mode, QObject* context,
                             Done<Repainted> done);
    // Also stores the account's "labs" flag under "account.labs".
    static ModelCall* accountBalance(QObject* context, std::function<void(Result<Balance, BalanceFailure>)> done);

    // A credit amount as the user sees it: the amount times 100, rounded, then
    // " credit" and "s" unless that number is 1.
    static QString credits(double amount);

private:
    static Failure failure(int status, const QJsonObject& json);
};
