// The connector's values: failures, back ends, settings and addresses.
#include "models/ModelConnector.h"

#include "models/ModelCredits.h"
#include "platform/Defaults.h"

namespace {

QString address(const char* environment, const char* setting, const char* fallback)
{
    QString chosen = qEnvironmentVariable(environment);
    if (chosen.isEmpty())
        chosen = Defaults::standard().stringOr(QString::fromLatin1(setting), QString::fromLatin1(fallback));
    while (chosen.endsWith(QLatin1Char('/')))
        chosen.chop(1);
    return chosen;
}

} // namespace

// Network and parse failures put a fixed lead before the message. noCommands puts the message two
// lines below its lead. Refusals and credit shortfalls show the service's own message unchanged.
// The two missing-credential kinds ignore the message and point the user to Settings.
QString ModelConnector::Failure::description() const
{
    switch (kind) {
    case Kind::unreachable:
        return QStringLiteral("Couldn't reach the model: ") + message;
    case Kind::badResponse:
        return QStringLiteral("The model's reply couldn't be read: ") + message;
    case Kind::noCommands:
        return QStringLiteral("No commands in the reply.\n\n") + message;
    case Kind::refused:
    case Kind::outOfCredits:
        return message;
    case Kind::noKey:
        return QStringLiteral("Connect your OpenRouter account in Settings, or switch to another option.");
    case Kind::notSignedIn:
        return QStringLiteral("Sign in to Tavelquill in Settings, or switch to another option.");
    }
    // Reached only for a kind value the switch doesn't list; it falls back to the bare message.
    return message;
}

// Inverse of backendName, and case-sensitive: any other text, such as "OpenRouter" or an empty
// string, gives nothing.
std::optional<ModelConnector::Backend> ModelConnector::backendFromName(const QString& name)
{
    if (name == QLatin1String("openRouter"))
        return Backend::openRouter;
    if (name == QLatin1String("tavelquill"))
        return Backend::tavelquill;
    return std::nullopt;
}

QString ModelConnector::backendName(Backend backend)
{
    // Every backend other than openRouter is named "tavelquill", so a round trip through
    // backendFromName gives back the same value for both.
    return backend == Backend::openRouter ? QStringLiteral("openRouter") : QStringLiteral("tavelquill");
}

QString ModelConnector::serviceAddress()
{
    return address("TAVELQUILL_SERVICE_URL", "service.address", "https://tavelquill.com");
}

QString ModelConnector::openRouterAddress()
{
    return address("TAVELQUILL_OPENROUTER_URL", "service.openRouterAddress", "https://openrouter.ai");
}

ModelConnector::Settings ModelConnector::Settings::current()
{
    const Defaults& defaults = Defaults::standard();
    Settings settings;
    const std::optional<QString> backend = defaults.stringValue(QString::fromLatin1(backendKey));
    // An absent or unrecognised stored name falls back to the default backend, so only the exact
    // text "openRouter" selects OpenRouter.
    settings.backend = backend && backendFromName(*backend) == Backend::openRouter ? Backend::openRouter
                                                                                   : Backend::tavelquill;
    // A missing setting takes the built-in default model name.
    settings.openRouterModel = defaults.stringOr(QString::fromLatin1(openRouterModelKey),
                                                 QString::fromLatin1(defaultOpenRouterModel));
    return settings;
}

QString ModelConnector::credits(double amount) { return modelCredits(amount); }
