#pragma once

#include "models/Credentials.h"
#include "models/ModelConnector.h"
#include "models/ModelHttp.h"

#include <QJsonObject>

// Helpers the connector's request files share. Private to models/.
namespace ModelRequests {

using Fault = ModelConnector::Failure;

// A call that first reads the slot's secret on the credential worker (a keyring may
// take seconds), then runs `go` on the main thread with the call and the secret. `go`
// answers through the call: ModelHttp::sendOn, or `answerNow`. A call cancelled while
// the secret was read still reaches `go` and answers as cancelled through sendOn; a
// call whose context is gone never does.
ModelCall* withSecret(Credentials::Slot slot, QObject* context, std::function<void(ModelCall*, std::optional<QString>)> go);
// Answers on a call without sending anything, and ends it.
void answerNow(ModelCall* call, const std::function<void()>& answer);

// "error"."message" of a reply object when it is text.
std::optional<QString> errorMessage(const QJsonObject& json);

// The body as a JSON object, or nothing.
std::optional<QJsonObject> jsonObject(const QByteArray& body);

// The failure of a request that got no HTTP answer.
Fault unanswered(const ModelHttp::Reply& reply);

QByteArray bearer(const QString& secret);
QString base64(const QByteArray& data);
// A compact JSON object of `fields` with "image" holding the picture in base64, built
// as bytes: a picture of many megabytes is never widened to text and escaped again.
QByteArray jsonWithImage(const QByteArray& picture, const QJsonObject& fields);

} // namespace ModelRequests
