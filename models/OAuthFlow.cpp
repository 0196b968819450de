#include "models/OAuthFlow.h"

#include "models/ModelCall.h"
#include "models/ModelConnector.h"
#include "models/ModelHttp.h"
#include "platform/WebPage.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace {

QList<QPointer<OAuthFlow>>& flows()
{
    static QList<QPointer<OAuthFlow>> list;
    return list;
}

std::chrono::milliseconds& limit()
{
    static std::chrono::milliseconds value = std::chrono::minutes(10);
    return value;
}

QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString randomText()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return base64Url(bytes);
}

OAuthFlow::Failure failed(OAuthFlow::Failure::Kind kind, QString text = {}) { return {kind, std::move(text)}; }

} // namespace

OAuthFlow::Provider OAuthFlow::Provider::openRouter()
{
    const QString base = ModelConnector::openRouterAddress();
    return {QStringLiteral("OpenRouter"), QUrl(base + QStringLiteral("/auth")), QUrl(base + QStringLiteral("/api/v1/auth/keys")),
            Credentials::Slot::openRouterKey, QStringLiteral("key")};
}

OAuthFlow::Provider OAuthFlow::Provider::tavelquill(QString base)
{
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return {QStringLiteral("Tavelquill"), QUrl(base + QStringLiteral("/oauth/authorize")),
            QUrl(base + QStringLiteral("/api/v1/oauth/token")), Credentials::Slot::tavelquillToken,
            QStringLiteral("access_token")};
}

QString OAuthFlow::Failure::description() const
{
    switch (kind) {
    case Kind::exchange:
        return QStringLiteral("Couldn't finish signing in: ") + text;
    case Kind::cancelled:
        return QStringLiteral("Sign-in was cancelled.");
    case Kind::noCode:
        return QStringLiteral("The sign-in didn't come back with a code.");
    case Kind::timedOut:
        return QStringLiteral("The browser didn't come back from signing in. Try again.");
    }
    return {};
}

OAuthFlow::OAuthFlow(QObject* parent) : QObject(parent)
{
    flows().append(this);
}

OAuthFlow::~OAuthFlow()
{
    flows().removeAll(this);
    flows().removeAll(nullptr);
}

QString OAuthFlow::randomVerifier() { return randomText(); }

QString OAuthFlow::challenge(const QString& verifier)
{
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QString OAuthFlow::callbackAddress(Credentials::Slot slot)
{
    return QStringLiteral("tavelquill://oauth/") + Credentials::account(slot);
}

QUrl OAuthFlow::authorizeAddress(const Provider& provider, const QString& challenge, const QString& state)
{
    QUrl address = provider.authorize;
    QUrlQuery query(address);
    // The state rides in the callback address too: a provider that only appends its code
    // to the address it was given still brings it back.
    const QString callback = callbackAddress(provider.slot) + QStringLiteral("?state=") + state;
    query.addQueryItem(QStringLiteral("callback_url"), callback);
    query.addQueryItem(QStringLiteral("redirect_uri"), callback);
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("state"), state);
    address.setQuery(query);
    return address;
}

std::optional<QString> OAuthFlow::code(const QUrl& returned)
{
    if (!returned.isValid() || !returned.hasQuery())
        return std::nullopt;
    for (const auto& [name, value] : QUrlQuery(returned).queryItems(QUrl::FullyDecoded))
        if (name == QLatin1String("code"))
            return value;
    return std::nullopt;
}

bool OAuthFlow::isCallback(const QUrl& url)
{
    return url.scheme() == QLatin1String("tavelquill") && url.host() == QLatin1String("oauth");
}

bool OAuthFlow::handleCallback(const QUrl& url)
{
    if (!isCallback(url))
        return false;
    for (const QPointer<OAuthFlow>& flow : QList<QPointer<OAuthFlow>>(flows()))
        if (flow && flow->take(url))
            return true;
    return false;
}

std::chrono::milliseconds OAuthFlow::waitLimit() { return limit(); }

void OAuthFlow::setWaitLimit(std::chrono::milliseconds value) { limit() = value; }

void OAuthFlow::connect(const Provider& provider, Done done)
{
    if (m_provider)
        finish(failed(Failure::Kind::cancelled));
    m_provider = provider;
    ++m_serial;
    m_done = std::move(done);
    m_verifier = randomVerifier();
    m_state = randomText();
    const QUrl address = authorizeAddress(provider, challenge(m_verifier), m_state);
    if (!address.isValid()) {
        finish(failed(Failure::Kind::cancelled));
        return;
    }
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { finish(failed(Failure::Kind::timedOut)); });
    m_timer->start(limit());
    // The browser is started off the main thread; a sign-in it could not start ends.
    WebPage::open(address, this, [this, serial = m_serial](bool opened) {
        if (!opened && serial == m_serial && waiting())
            finish(failed(Failure::Kind::cancelled,
                          QStringLiteral("Couldn't open a web browser to sign in. Set a default browser and try again.")));
    });
}

void OAuthFlow::cancel()
{
    if (m_provider)
        finish(failed(Failure::Kind::cancelled));
}

bool OAuthFlow::take(const QUrl& url)
{
    if (!waiting() || url.path() != QLatin1Char('/') + Credentials::account(m_provider->slot))
        return false;
    // Without the state this sign-in sent, an address is not its answer: a page that
    // opens "tavelquill://oauth/…" by itself can neither finish nor end the sign-in.
    const QStringList states = QUrlQuery(url).allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
    if (states.isEmpty() || !std::all_of(states.cbegin(), states.cend(), [this](const QString& state) { return state == m_state; }))
        return false;
    delete m_timer;
    m_timer = nullptr;
    const std::optional<QString> found = code(url);
    if (!found) {
        finish(failed(Failure::Kind::noCode));
        return true;
    }
    exchange(*found);
    return true;
}

void OAuthFlow::exchange(const QString& code)
{
    ModelHttp::Request request;
    request.url = m_provider->exchange;
    request.timeout = std::chrono::seconds(30);
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("code"), code},
                                             {QStringLiteral("code_verifier"), m_verifier},
                                             {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                                             {QStringLiteral("grant_type"), QStringLiteral("authorization_code")}})
                       .toJson(QJsonDocument::Compact);
    m_exchange = ModelHttp::send(request, this, [this](const ModelHttp::Reply& reply) {
        m_exchange = nullptr;
        if (!reply.answered())
            return finish(failed(Failure::Kind::exchange, reply.errorText));
        const QString head = ModelHttp::prefixText(reply.body, 200);
        if (reply.status >= 400)
            return finish(failed(Failure::Kind::exchange, QStringLiteral("HTTP %1 \u2014 %2").arg(reply.status).arg(head)));
        const QJsonValue secret = QJsonDocument::fromJson(reply.body).object().value(m_provider->tokenKey);
        if (!secret.isString() || secret.toString().isEmpty())
            return finish(failed(Failure::Kind::exchange, head));
        // Signed in once the store has answered (a keyring may first ask for its
        // password); a secret it refuses is still kept for this launch.
        m_storing = true;
        Credentials::keep(m_provider->slot, secret.toString(), this, [this, serial = m_serial](bool) {
            if (serial == m_serial && m_storing)
                finish(std::nullopt);
        });
    });
}

void OAuthFlow::finish(std::optional<Failure> failure)
{
    delete m_timer;
    m_timer = nullptr;
    if (m_exchange)
        m_exchange->deleteLater();
    m_exchange = nullptr;
    m_storing = false;
    m_provider.reset();
    m_verifier.clear();
    m_state.clear();
    if (Done done = std::exchange(m_done, {}))
        done(std::move(failure));
}
