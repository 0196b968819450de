#pragma once

#include <QObject>
#include <QPointer>

class QNetworkReply;

// One request in flight to a model service, as its caller sees it: keep a QPointer
// to it and call `cancel()` to stop it. A cancelled request still answers, with the
// failure a cancellation gives; a request whose context object is destroyed first
// stops without answering. The call deletes itself once it has answered. Main thread.
class ModelCall : public QObject {
    Q_OBJECT
public:
    explicit ModelCall(QObject* context);

    void cancel();
    bool cancelled() const { return m_cancelled; }

    // The network reply that carries the request (set by the HTTP layer).
    void attach(QNetworkReply* reply);

private:
    QPointer<QNetworkReply> m_reply;
    bool m_cancelled = false;
};
