#include "models/ModelCall.h"

#include <QNetworkReply>

ModelCall::ModelCall(QObject* context) : QObject(context) {}

void ModelCall::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

void ModelCall::attach(QNetworkReply* reply)
{
    m_reply = reply;
    // A context that goes away takes its requests with it, without an answer.
    connect(this, &QObject::destroyed, reply, [reply] {
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    });
}
