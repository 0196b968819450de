#include "models/ModelConnector.h"

#include <QCoreApplication>

QString ModelConnector::Failure::description() const
{
    switch (kind) {
    case Kind::noKey:
        return message.isEmpty() ? QStringLiteral("Add an OpenRouter key in Settings.") : message;
    case Kind::notSignedIn:
        return message.isEmpty() ? QStringLiteral("Connect your Tavelquill account in Settings.") : message;
    default:
        return message;
    }
}
