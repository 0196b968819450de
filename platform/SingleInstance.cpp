/*
 * Lets a later launch hand its URLs to the process already running, over a local socket in the
 * user's runtime or temporary folder. forward runs in the sender: it connects, writes one encoded
 * line and spins a local event loop until a reply, a disconnect or an error settles a Handover.
 * listen and accept run in the owner: each connection is read until a full line arrives, then
 * decoded, acknowledged, closed and turned into openRequested or, for an empty list,
 * reopenRequested.
 */
#include "platform/SingleInstance.h"

#include "core/Logging.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

namespace {

// forward compares the whole reply with this text; any other answer counts as Gone.
constexpr const char* Acknowledgement = "ok\n";

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath()
{
    // The runtime folder is used only when set and present; otherwise the user id in the temporary
    // socket name keeps users apart.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QFile::decodeName(runtime)).exists())
        return QFile::decodeName(runtime) + QStringLiteral("/com.tavelquill.Tavelquill.socket");
    return QDir::temp().filePath(QStringLiteral("com.tavelquill.Tavelquill-%1.socket").arg(::getuid()));
}

QByteArray SingleInstance::encode(const QList<QUrl>& urls)
{
    QJsonArray list;
    for (const QUrl& url : urls)
        list.append(url.toString(QUrl::FullyEncoded));
    // Fully encoded text keeps each URL in ASCII; the trailing newline is what read waits for.
    return QJsonDocument(QJsonObject{{QStringLiteral("urls"), list}}).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QList<QUrl>> SingleInstance::decode(const QByteArray& line)
{
    QJsonParseError error;
    // trimmed drops the newline and surrounding whitespace before parsing.
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue value = document.object().value(QStringLiteral("urls"));
    if (!value.isArray())
        return std::nullopt;
    QList<QUrl> urls;
    for (const QJsonValue& item : value.toArray()) {
        const QUrl url(item.toString(), QUrl::StrictMode);
        // One bad item rejects the whole message: a non-string, an invalid URL or a relative one
        // such as a bare file name.
        if (!item.isString() || !url.isValid() || url.isRelative())
            return std::nullopt;
        urls.append(url);
    }
    return urls;
}

SingleInstance::Handover SingleInstance::forward(const QList<QUrl>& urls, const std::function<void()>& waiting,
    int patienceMs)
{
    QLocalSocket socket;
    QEventLoop loop;
    std::optional<Handover> outcome;
    QByteArray answer;
    bool connected = false;
    // Only the first outcome counts; later signals, such as disconnected after readyRead settled
    // it, just quit the loop again.
    const auto finish = [&](Handover handover) {
        if (!outcome)
            outcome = handover;
        loop.quit();
    };
    QObject::connect(&socket, &QLocalSocket::connected, &loop, [&] {
        // The flag lets the error handler tell a missing listener from a failure after connecting.
        connected = true;
        socket.write(encode(urls));
    });
    QObject::connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        // At most 64 bytes are kept; an answer reaching 64 bytes without a newline is settled as
        // Gone.
        answer += socket.read(64);
        if (answer.contains('\n') || answer.size() >= 64)
            finish(answer == Acknowledgement ? Handover::Taken : Handover::Gone);
    });
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, [&](QLocalSocket::LocalSocketError error) {
        // Before connecting, no socket or a refused connection means no owner listens; a timeout
        // is ignored so the wait lasts while the owner is busy; any other error means Gone.
        if (!connected
            && (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError))
            finish(Handover::NoneRunning);
        else if (error != QLocalSocket::SocketTimeoutError)
            finish(Handover::Gone);
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, [&] {
        // The owner disconnects right after answering, so the rest of the reply is gathered here
        // before it is judged.
        answer += socket.readAll();
        finish(answer == Acknowledgement ? Handover::Taken : Handover::Gone);
    });
    QTimer patience;
    patience.setSingleShot(true);
    // The timer only calls waiting; it never ends the wait.
    QObject::connect(&patience, &QTimer::timeout, &loop, [&] {
        if (!outcome && waiting)
            waiting();
    });
    patience.start(patienceMs);
    socket.connectToServer(socketPath());
    // A handler may already have settled the outcome during connectToServer; then the loop is not
    // entered.
    if (!outcome)
        loop.exec();
    if (!outcome) // the application was told to end while this waited
        outcome = Handover::Abandoned;
    // Only after Taken is the socket closed from this side; other outcomes leave it as it is.
    if (*outcome == Handover::Taken)
        socket.disconnectFromServer();
    return *outcome;
}

bool SingleInstance::listen()
{
    const QString path = socketPath();
    QLocalSocket probe;
    probe.connectToServer(path);
    // A listener answering within 500 ms means another instance owns the socket.
    if (probe.waitForConnected(500))
        return false;
    // Nobody answers: a socket file left by a process that is gone.
    QLocalServer::removeServer(path);
    // Listening happens only once the leftover socket file is gone, since it would block the path.
    m_server = new QLocalServer(this);
    // The socket is limited to the current user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qCWarning(lcApp) << "cannot listen on" << path << m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    // Drains every queued connection, since one newConnection signal can stand for several.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Bytes that arrived before the readyRead connection was made raise no new signal, so they
        // are read now.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket)
{
    // Peeking consumes nothing, so a partial line stays buffered until its newline arrives.
    const qint64 newline = socket->peek(MaxMessageBytes).indexOf('\n');
    if (newline < 0) {
        // Example: 1 MiB buffered with no newline aborts the connection rather than waiting on.
        if (socket->bytesAvailable() >= MaxMessageBytes)
            socket->abort();
        return;
    }
    // newline + 1 takes the newline too; any bytes after it stay unread.
    const std::optional<QList<QUrl>> urls = decode(socket->read(newline + 1));
    if (!urls) {
        socket->abort();
        return;
    }
    // The acknowledgement goes out before the signals, so the sender is released even if opening
    // the files takes long.
    socket->write(Acknowledgement);
    socket->flush();
    socket->disconnectFromServer();
    if (urls->isEmpty())
        Q_EMIT reopenRequested();
    else
        Q_EMIT openRequested(*urls);
}
