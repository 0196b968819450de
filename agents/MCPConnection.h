#pragma once

#include "agents/MCPHttp.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <optional>

class QTcpSocket;
class QTimer;

// One accepted connection of the agent server: reads one request whole — the head up
// to its blank line, then Content-Length bytes of body (without it, what came with the
// head) — answers it once and closes.
//
// Refused before any handling: a request larger than the limit ("request too large",
// 413, as soon as that is clear), a foreign Origin or Host ("forbidden", 403). A client
// that falls silent mid-request is answered after the idle time: "bad request" while
// no head has arrived, "timed out" (408) with the body still short.
//
// Deletes itself once the answer is written and the socket has closed. Main thread.
class MCPConnection : public QObject {
    Q_OBJECT
public:
    // Computes the response to a request body; calls the reply function once.
    using Handler = std::function<void(const QByteArray& body, std::function<void(const QByteArray&)> reply)>;

    struct Settings {
        qint64 requestBytes = 0;
        int idleTimeoutMs = 0;
        quint16 port = 0; // the listener's port, for the Host check
    };

    MCPConnection(QTcpSocket* socket, const Settings& settings, Handler handler, QObject* parent = nullptr);

private:
    void read();
    void answer(const QByteArray& response);
    void timeOut();
    void finishIfDone();

    QTcpSocket* m_socket;
    QTimer* m_idle;
    Settings m_settings;
    Handler m_handler;
    QByteArray m_buffer;
    std::optional<MCPHttp::Head> m_head;
    bool m_handling = false;   // the request went to the handler
    bool m_answered = false;   // the response was written
    bool m_closed = false;
};
