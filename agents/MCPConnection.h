#pragma once

#include "agents/MCPHttp.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <optional>

class QSocketNotifier;
class QTimer;

// One accepted connection of the agent server, on the socket's own descriptor so that
// either direction can end on its own: reads one request whole — the head up to its
// blank line, then Content-Length bytes of body (without it, what came with the head) —
// answers it once and closes.
//
// Refused before any handling: a request larger than the limit ("request too large",
// 413, as soon as that is clear), a foreign Origin or Host ("forbidden", 403), and a POST
// whose body is not named JSON (415). A whole request goes to the handler when the
// server has room for it, else it waits until it has ("busy", 503, once it has waited
// the request time, counted from when it was whole). A request must
// arrive whole within the request time, counted from the connection: after it the
// client is answered "bad request" while no head has arrived, "timed out" (408) with the
// body still short. A client that stops sending (half-closes) before its request is
// whole is answered 400 "bad request"; one that sends nothing and stops is closed.
//
// Every answer ends the same way: the response is written, this side stops sending,
// and what the client still sends is read and dropped until it closes (at most the
// linger time), so a client that is still writing gets the answer rather than a reset.
// Deletes itself then. Main thread.
class MCPConnection : public QObject {
    Q_OBJECT
public:
    // Computes the response to a request body; calls the reply function once.
    using Handler = std::function<void(const QByteArray& body, std::function<void(const QByteArray&)> reply)>;
    // Asked once the request is whole: whether it may go to the handler now (false: it
    // waits for `proceed`).
    using Admit = std::function<bool(MCPConnection&)>;

    struct Settings {
        qint64 requestBytes = 0;
        int requestTimeoutMs = 0; // head and body, from the connection; then waiting for room
        int lingerMs = 3000;      // sending the answer and reading what follows it, at most
        quint16 port = 0;         // the listener's port, for the Host check
    };

    enum class Stage {
        reading,  // the request is still arriving
        waiting,  // the request is whole and waits for room
        handling, // the request is with the handler
        closing,  // answered: the response is going out, then the socket closes
    };

    // Takes over `fd`, a connected TCP socket (made non-blocking here) that it closes.
    MCPConnection(qintptr fd, const Settings& settings, Handler handler, Admit admit, QObject* parent = nullptr);
    ~MCPConnection() override;

    // How long a request may take before it can be said to have been slow.
    struct Patience {
        int graceMs = 1000;       // never slow before this age
        qint64 minimumRate = 0;   // bytes a second, on average since the connection
    };
    // Whether a request still arriving has had its chance: older than the grace, and quiet
    // for as long, or arriving slower than the minimum rate. Pure.
    static bool hasBeenSlow(qint64 ageMs, qint64 quietMs, qint64 received, const Patience& patience);

    // Writes `response` to the connected socket `fd` as far as it goes without waiting
    // and closes it: for connections that are never served.
    static void answerAtOnce(qintptr fd, const QByteArray& response);

    Stage stage() const { return m_stage; }
    // False once the socket is closed (the object goes on a later turn).
    bool isOpen() const { return m_fd >= 0; }
    // Milliseconds since the connection was taken over.
    qint64 age() const { return m_clock.elapsed(); }
    // Reading: whether the request has been slow (hasBeenSlow). Closing: whether its
    // answer has gone out, or has waited for the client to take it for the grace time.
    bool mayGiveWay(const Patience& patience) const;

    // Answers at once, whatever has arrived, and closes.
    void refuse(const QByteArray& response);
    // Gives up on a request still arriving, as its time running out does.
    void timeOut();
    // Takes in what the client has sent and this connection has not read yet.
    void readPending();
    // A waiting request goes to the handler.
    void proceed();
    // Closes the socket now: a request still arriving is answered as its time running out
    // would, as far as the answer goes without waiting; an answered one stops waiting for
    // the client to close.
    void evict();

Q_SIGNALS:
    // The stage changed (a connection that leaves `handling` frees its place).
    void stageChanged();

private:
    void readable();
    void writable();
    void take(const QByteArray& data);
    void serve();
    void answer(const QByteArray& response);
    void flush();
    void finish();
    void setStage(Stage stage);

    int m_fd;
    QSocketNotifier* m_reader;
    QSocketNotifier* m_writer;
    QTimer* m_deadline;
    QTimer* m_linger;
    QElapsedTimer m_clock;
    Settings m_settings;
    Handler m_handler;
    Admit m_admit;
    Stage m_stage = Stage::reading;
    QByteArray m_buffer;      // the request as it arrives; then its body
    std::optional<MCPHttp::Head> m_head;
    qint64 m_received = 0;    // bytes of the request taken in
    qint64 m_lastByteAt = -1; // age at the last of them; -1: none yet
    qint64 m_answeredAt = 0;  // age at the answer
    QByteArray m_out;         // response bytes not yet sent
    bool m_sentAll = false;   // the response went out and sending stopped
    bool m_peerDone = false;  // the client has stopped sending
};
