#include "platform/SingleInstance.h"

#include "core/Logging.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace {

constexpr const char* Acknowledgement = "ok\n";

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath()
{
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
    return QJsonDocument(QJsonObject{{QStringLiteral("urls"), list}}).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QList<QUrl>> SingleInstance::decode(const QByteArray& line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue value = document.object().value(QStringLiteral("urls"));
    if (!value.isArray())
        return std::nullopt;
    QList<QUrl> urls;
    for (const QJsonValue& item : value.toArray()) {
        const QUrl url(item.toString(), QUrl::StrictMode);
        if (!item.isString() || !url.isValid() || url.isRelative())
            return std::nullopt;
        urls.append(url);
    }
    return urls;
}

bool SingleInstance::forward(const QList<QUrl>& urls, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(encode(urls));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
        answer += socket.readAll();
    }
    return answer == Acknowledgement;
}

bool SingleInstance::listen()
{
    const QString path = socketPath();
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(500))
        return false;
    // Nobody answers: a socket file left by a process that is gone.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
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
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket)
{
    const qint64 newline = socket->peek(MaxMessageBytes).indexOf('\n');
    if (newline < 0) {
        if (socket->bytesAvailable() >= MaxMessageBytes)
            socket->abort();
        return;
    }
    const std::optional<QList<QUrl>> urls = decode(socket->read(newline + 1));
    if (!urls) {
        socket->abort();
        return;
    }
    socket->write(Acknowledgement);
    socket->flush();
    socket->disconnectFromServer();
    if (urls->isEmpty())
        Q_EMIT reopenRequested();
    else
        Q_EMIT openRequested(*urls);
}
