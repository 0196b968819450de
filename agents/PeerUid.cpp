#include "agents/PeerUid.h"

#include <QByteArrayList>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PeerUid {

namespace {

// A table's hex form of an address: each 32-bit word of the address as it lies in
// memory, printed as a number of this machine's byte order.
QByteArray words(const quint8* bytes, int count)
{
    QByteArray text;
    for (int i = 0; i < count; i += 4) {
        quint32 word = 0;
        std::memcpy(&word, bytes + i, 4);
        text += QByteArray::number(word, 16).rightJustified(8, '0').toUpper();
    }
    return text;
}

// Every form in which the endpoint may show in a table: "ADDRESS:PORT", upper-case hex.
QByteArrayList forms(const Endpoint& endpoint)
{
    const QByteArray port = ':' + QByteArray::number(endpoint.port, 16).rightJustified(4, '0').toUpper();
    QByteArrayList out;
    bool isV4 = false;
    const quint32 v4 = endpoint.address.toIPv4Address(&isV4);
    if (isV4) {
        const quint32 network = qToBigEndian(v4);
        out.append(words(reinterpret_cast<const quint8*>(&network), 4) + port);
        quint8 mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        std::memcpy(mapped + 12, &network, 4);
        out.append(words(mapped, 16) + port);
    } else if (endpoint.address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR v6 = endpoint.address.toIPv6Address();
        out.append(words(v6.c, 16) + port);
    }
    return out;
}

std::optional<QByteArray> readAll(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray text;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(chunk, qsizetype(got));
    }
    ::close(fd);
    return text;
}

std::optional<Endpoint> endpoint(const sockaddr_storage& storage)
{
    QHostAddress address;
    quint16 port = 0;
    if (storage.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
        address.setAddress(qFromBigEndian(in.sin_addr.s_addr));
        port = qFromBigEndian(in.sin_port);
    } else if (storage.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
        address.setAddress(in6.sin6_addr.s6_addr);
        port = qFromBigEndian(in6.sin6_port);
    } else {
        return std::nullopt;
    }
    return Endpoint{address, port};
}

} // namespace

std::optional<uint> findOwner(const QByteArray& table, const Endpoint& local, const Endpoint& remote)
{
    const QByteArrayList locals = forms(local);
    const QByteArrayList remotes = forms(remote);
    if (locals.isEmpty() || remotes.isEmpty())
        return std::nullopt;
    // Rows: "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...";
    // the first line names the columns.
    const QByteArrayList lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayList fields = lines[i].simplified().split(' ');
        if (fields.size() < 8)
            continue;
        if (!locals.contains(fields[1].toUpper()) || !remotes.contains(fields[2].toUpper()))
            continue;
        // A socket in TIME_WAIT has closed and belongs to no one.
        if (fields[3] == "06")
            continue;
        bool ok = false;
        const uint uid = fields[7].toUInt(&ok);
        if (ok)
            return uid;
    }
    return std::nullopt;
}

std::optional<uint> ofPeer(qintptr fd)
{
    sockaddr_storage own{};
    sockaddr_storage peer{};
    socklen_t ownLength = sizeof own;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(int(fd), reinterpret_cast<sockaddr*>(&own), &ownLength) != 0
        || ::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return std::nullopt;
    const std::optional<Endpoint> local = endpoint(own);
    const std::optional<Endpoint> remote = endpoint(peer);
    if (!local || !remote)
        return std::nullopt;
    // The other end is listed with the two addresses the other way round.
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const std::optional<QByteArray> table = readAll(path);
        if (!table)
            continue;
        if (const std::optional<uint> uid = findOwner(*table, *remote, *local))
            return uid;
    }
    return std::nullopt;
}

} // namespace PeerUid
