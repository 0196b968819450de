#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class MCPConnection;
class QTcpServer;
class QTimer;

// The agent server: coding agents on this machine read and edit the active document
// through the Model Context Protocol — JSON-RPC 2.0 over HTTP/1.1 on 127.0.0.1, one
// request per connection, every answer with "Connection: close". Methods: "initialize",
// "tools/list", "tools/call" and the notification "notifications/initialized"; any other
// method is answered with an ordinary result saying so.
//
// Only processes of the user that runs the server are served: the owner of the other
// end of each connection is asked of the kernel (PeerUid) when it is accepted, and
// anyone else (or a connection whose owner cannot be found) is answered 403
// {"error":"forbidden"} and closed at once, before a byte of the request is read; such
// connections take none of the places below.
//
// There is one server for the run, `shared()`; tests make their own. Main thread only:
// the listener, the connections and every tool call run on it, so tools touch the
// document store as the user's own edits do, one request at a time. What may take long
// runs on the agents' own pool (never Qt's global one, which painting uses): reading
// and decoding a picture file for place_image, and writing the page's SVG for export_svg.
//
// `start` returns at once; the listener comes up on a later turn of the event loop,
// and `running`, `port` and `lastError` change then (`stateChanged`). A port that is
// taken makes it try the next one up, nine ports in all (attempts 0 to 8).
class MCPServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 31173;
    static constexpr int LastAttempt = 8;

    // Bounds of what one client may ask for; tests change them.
    struct Limits {
        qint64 requestBytes = 1 << 20;    // head and body of one request together
        int requestTimeoutMs = 5000;      // for the whole request to arrive, from the connection;
                                          // and again for a place, once it is whole
        int lingerMs = 3000;              // for an answer to go out and the client to close
        // Connections of this user held at once. Past them a newcomer is still taken, and
        // one that has had its chance makes room: first one answered (its answer gone out,
        // or not taken by the client within the grace time), else the oldest request that
        // has been slow — older than the grace time and quiet for as long, or arriving
        // slower than `minimumRate`. A request in its first `graceMs`, one arriving at a
        // fair rate, or one whole is never dropped for a newcomer; when none may go, the
        // newcomer is taken all the same up to twice `maxConnections`, and past that
        // answered "busy" at once.
        int maxConnections = 64;
        int graceMs = 1000;
        qint64 minimumRate = 1024;        // bytes a second, on average
        // Requests with their tools at once (place_image and export_svg work on the
        // agents' pool). Whole requests beyond wait in order of arrival for a place, and
        // are answered "busy" when they have waited `requestTimeoutMs` for one, counted
        // from when the request was whole.
        int maxHandling = 16;
        qint64 pictureBytes = 100 << 20;  // a file place_image reads
        int registrationTimeoutMs = 30000; // the `claude` tool's run
    };

    // Whether the process at the other end of the accepted socket `fd` may be served.
    using PeerCheck = std::function<bool(qintptr fd)>;
    // The user that owns the other end of the accepted socket `fd`; none when unknown.
    using OwnerLookup = std::function<std::optional<uint>(qintptr fd)>;
    // The usual check: the other end belongs to this process's user, as `lookup` finds
    // it (PeerUid::ofPeer unless given). An owner that cannot be found, or is the
    // kernel's "no user" (uid -1), is never this user.
    static bool isSameUser(qintptr fd, const OwnerLookup& lookup = {});

    static MCPServer& shared();

    explicit MCPServer(QObject* parent = nullptr);
    ~MCPServer() override;

    // The port of the latest start (base + attempt; the port the system chose when
    // started on 0, once listening).
    quint16 port() const { return m_port; }
    // True while the current listener accepts connections.
    bool running() const { return m_running; }
    // The last start failure; cleared when a listener becomes ready.
    std::optional<QString> lastError() const { return m_lastError; }
    // The current listener, none when stopped.
    QTcpServer* listener() const;

    // Replaces any listener by a new one on 127.0.0.1, port `port + attempt`.
    void start(quint16 port, int attempt);
    // Closes the listener: no listener, not running. Connections already open finish.
    void stop();

    const Limits& limits() const { return m_limits; }
    // Connections of this user open now, answered ones still closing included.
    int openConnections() const;
    void setLimits(const Limits& limits) { m_limits = limits; }
    // Replaces `isSameUser` (tests).
    void setPeerCheck(PeerCheck check) { m_peerCheck = std::move(check); }

    // --- Tools (MCPTools.cpp)
    // The eight tool descriptions that "tools/list" returns.
    static const QJsonArray& tools();
    // Runs one tool on the active document; `done` gets the result text once, on the
    // main thread (at once for every tool but place_image, which reads and decodes its
    // file first, and export_svg, which writes the SVG on the agents' pool). Virtual so
    // that tests can hold answers back.
    virtual void call(const QString& name, const QJsonObject& arguments, std::function<void(const QString&)> done);

    // --- Registration with the `claude` command-line tool (ClaudeCode.cpp)
    // The command line that registers the server on `port`.
    static QString command(quint16 port);
    // Runs that command for the current port without blocking; `done` gets the text to
    // show, on the main thread, unless `context` is gone by then. A registration that
    // succeeded records the port (`registeredPort`).
    void connectClaudeCode(QObject* context, std::function<void(const QString&)> done);

    // The port coding agents were last registered with from the Agents pane (Connect, or
    // the command copied to register by hand); the usual port when none was recorded.
    static quint16 registeredPort();
    void setRegisteredPort(quint16 port);

    // A process of another user listening on the registered port while this server does
    // not: an agent registered there sends its requests, and takes its answers, from that
    // process. `port` is the registered port, `uid` that user.
    struct Squatter {
        quint16 port = 0;
        uint uid = 0;
        friend bool operator==(const Squatter&, const Squatter&) = default;
    };
    // The squatter as last looked for: whenever the listener comes up or gives up, the
    // registration changes, and on `checkRegisteredPort`. None while the server is off,
    // and for a server started on any free port (port 0: test runs, which agents are
    // not registered with).
    std::optional<Squatter> squatter() const { return m_squatter; }
    // Looks again (a holder may have come or gone); `stateChanged` when the answer changed.
    void checkRegisteredPort();
    // What to tell the user about the squatter (the port, the user, where the agent's
    // requests go); none without one.
    std::optional<QString> squatterWarning() const;
    // The same in short for a window's status line, with where to register again while
    // listening.
    std::optional<QString> squatterStatus() const;
    // The users listening on a port (PortHolder::listeners unless replaced; tests).
    using ListenerLookup = std::function<QList<uint>(quint16 port)>;
    void setListenerLookup(ListenerLookup lookup) { m_listenerLookup = std::move(lookup); }

    // --- Transport
    // The HTTP response to the body of one complete request; `reply` is called once on
    // the main thread.
    void handle(const QByteArray& body, std::function<void(const QByteArray&)> reply);

Q_SIGNALS:
    // `running`, `port` or `lastError` changed.
    void stateChanged();

private:
    void listen(QTcpServer* listener, quint16 base, int attempt);
    void placeImage(const QJsonObject& arguments, std::function<void(const QString&)> done);
    // Placements whose pictures are read land one per turn of the event loop, in the order
    // their reads finished: a burst of reads that finish together never holds the window
    // for all of them at once, and it paints and answers in between (MCPTools.cpp).
    void landSoon(std::function<void()> land);
    void landNext();
    void exportSvg(std::function<void(const QString&)> done);
    void accept(QTcpServer* listener, qintptr fd);
    // Closes one connection that has had its chance; false when none has.
    bool makeRoom();
    bool admit(MCPConnection& connection);
    // Hands waiting requests the places that are free.
    void admitWaiting();
    void setLastError(const std::optional<QString>& text);

    quint16 m_port = DefaultPort;
    quint16 m_basePort = DefaultPort; // of the latest start
    bool m_running = false;
    std::optional<QString> m_lastError;
    QPointer<QTcpServer> m_listener;
    Limits m_limits;
    PeerCheck m_peerCheck = [](qintptr fd) { return isSameUser(fd); };
    // Open connections in the order they came; those whose requests are with their
    // tools; whole requests waiting for a place, in order.
    QList<QPointer<MCPConnection>> m_open;
    QSet<const MCPConnection*> m_holders;
    QList<QPointer<MCPConnection>> m_waiting;
    bool m_admitting = false;
    QList<std::function<void()>> m_landing;
    QTimer* m_landingTimer = nullptr;
    std::optional<Squatter> m_squatter;
    ListenerLookup m_listenerLookup;
};
