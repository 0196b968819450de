#pragma once

#include "models/ModelConnector.h"
#include "models/ModelHttp.h"

#include <QJsonObject>

// Helpers the connector's request files share. Private to models/.
namespace ModelRequests {

using Fault = ModelConnector::Failure;

// A call that answers on the next turn of the event loop without sending anything.
ModelCall* answerSoon(QObject* context, std::function<void()> answer);

// "error"."message" of a reply object when it is text.
std::optional<QString> errorMessage(const QJsonObject& json);

// The body as a JSON object, or nothing.
std::optional<QJsonObject> jsonObject(const QByteArray& body);

// The failure of a request that got no HTTP answer.
Fault unanswered(const ModelHttp::Reply& reply);

QByteArray bearer(const QString& secret);
QString base64(const QByteArray& data);

} // namespace ModelRequests
