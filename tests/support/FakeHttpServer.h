#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace tq::test {

// A scripted HTTP/1.1 server on 127.0.0.1 for tests of model-service clients. Routes
// answer by method and path (the query is ignored for matching); every request is
// recorded. Each answer closes its connection. Main thread; lives as long as the test.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;    // without the query
        QUrl target;     // path and query as sent
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
        bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
        QJsonObject json() const;
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
        bool hang = false;       // never answer (time-outs, cancelling)
        qint64 claimedLength = -1; // a Content-Length other than the body's own (cut replies)

        static Response json(const QJsonObject& object, int status = 200);
        static Response text(const QByteArray& body, int status = 200, const QByteArray& type = "text/html");
    };

    using Handler = std::function<Response(const Request&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    // "http://127.0.0.1:<port>", no trailing slash.
    QString address() const;
    quint16 port() const;

    void route(const QByteArray& method, const QString& path, Response response);
    void route(const QByteArray& method, const QString& path, Handler handler);

    // While holding, requests are recorded but left unanswered until released, so a
    // test can see several in flight at once and answer them in an order of its own.
    void setHolding(bool holding) { m_holding = holding; }
    // Answers the held request recorded at `index` of requests() through its route now.
    // False when no request is held there.
    bool release(int index);
    int heldCount() const { return int(m_held.size()); }

    const QList<Request>& requests() const { return m_requests; }
    // The recorded requests to a path.
    QList<Request> requestsTo(const QString& path) const;
    void clear() { m_requests.clear(); }

Q_SIGNALS:
    void requestReceived();

private:
    void accept();
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);

    QTcpServer* m_server = nullptr;
    QHash<QString, Handler> m_routes;
    QList<Request> m_requests;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QHash<int, QTcpSocket*> m_held; // by request index
    bool m_holding = false;
};

} // namespace tq::test
