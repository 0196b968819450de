#pragma once

#include "models/Credentials.h"
#include "models/ModelCall.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

// Signs the user in to our service or to OpenRouter: the OAuth 2.0 code flow with
// PKCE (S256). The provider's sign-in page opens in the user's browser; the browser
// comes back to "tavelquill://oauth/<slot>" (the installed desktop entry hands that
// address to the running process, which gives it to `handleCallback`); the code is
// exchanged for the secret, which goes to the credential store.
//
// A callback is taken only while a sign-in for its slot waits, only once, and only
// when it carries the `state` that was sent (in the callback address itself and as
// the "state" item), so a forged link can neither finish nor end a sign-in. Waiting
// ends by itself after `waitLimit`. Main thread.
class OAuthFlow : public QObject {
    Q_OBJECT
public:
    struct Provider {
        QString name;
        QUrl authorize;
        QUrl exchange;
        Credentials::Slot slot = Credentials::Slot::tavelquillToken;
        QString tokenKey;

        static Provider openRouter();
        // One trailing "/" of the base is dropped.
        static Provider tavelquill(QString base);
    };

    struct Failure {
        enum class Kind { exchange, cancelled, noCode, timedOut };
        Kind kind = Kind::cancelled;
        // The exchange's detail; for a cancel, why the sign-in could not start (empty
        // when the user cancelled).
        QString text;
        QString description() const;
    };

    // Called once: nothing on success (the secret is stored), else the failure.
    using Done = std::function<void(std::optional<Failure>)>;

    explicit OAuthFlow(QObject* parent = nullptr);
    ~OAuthFlow() override;

    // Starts a sign-in; a sign-in this flow had under way ends as cancelled first.
    void connect(const Provider& provider, Done done);
    // Ends a waiting sign-in as cancelled.
    void cancel();
    // A sign-in waits for its callback (not while its code is exchanged or its secret stored).
    bool waiting() const { return m_provider.has_value() && !m_exchange && !m_storing; }

    static QString randomVerifier();
    static QString challenge(const QString& verifier);
    static QString callbackAddress(Credentials::Slot slot);
    // The provider's sign-in page with its own query items, then callback_url and
    // redirect_uri (the callback address with "?state=<state>"), code_challenge,
    // code_challenge_method, response_type and state.
    static QUrl authorizeAddress(const Provider& provider, const QString& challenge, const QString& state);
    // The first "code" item of a returned address (an empty value counts), else none.
    static std::optional<QString> code(const QUrl& returned);

    // A "tavelquill://oauth/…" address from outside; true when a waiting sign-in took it.
    static bool handleCallback(const QUrl& url);
    static bool isCallback(const QUrl& url);

    static std::chrono::milliseconds waitLimit();
    static void setWaitLimit(std::chrono::milliseconds limit);

private:
    bool take(const QUrl& url);
    void exchange(const QString& code);
    void finish(std::optional<Failure> failure);

    std::optional<Provider> m_provider;
    QString m_verifier;
    QString m_state;
    Done m_done;
    QTimer* m_timer = nullptr;
    QPointer<ModelCall> m_exchange;
    bool m_storing = false;
    // Counts sign-ins, so the store's late answer ends only the one that asked.
    int m_serial = 0;
};
