#include "agents/PeerUid.h"
#include "agents/SockDiag.h"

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

} // namespace

QByteArrayList tableForms(const Endpoint& endpoint)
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

std::optional<QByteArray> readTable(const char* path)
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

namespace {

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

// A socket that has closed (TIME_WAIT, CLOSE) or that no open file holds any more (no
// inode: closed or orphaned, kept by the kernel alone until its connection ends) belongs
// to no one. The kernel lists such sockets as uid 0 or as the user that had them: what
// still arrives on their connection speaks for nobody.
constexpr int TimeWait = 6;
constexpr int Closed = 7;
bool isHeld(int state, quint64 inode) { return state != TimeWait && state != Closed && inode != 0; }

// What the kernel's socket diagnostics say about one socket.
enum class Asked { found, unowned, absent, unavailable };

struct Answer {
    Asked asked = Asked::unavailable;
    uint uid = 0;
};

// The owner of the TCP socket of `family` whose local end is `local` and remote end
// `remote` (addresses as 4 or 16 bytes, ports in network order), by one exact lookup of
// the kernel's socket diagnostics: a hash lookup, where the procfs tables walk every
// bucket of the kernel's socket hash.
Answer askKernel(int family, const void* local, quint16 localPort, const void* remote, quint16 remotePort)
{
    SockDiag::Request message = SockDiag::tcpRequest(family, 0);
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = localPort;
    message.request.id.idiag_dport = remotePort;
    const size_t bytes = family == AF_INET ? 4 : 16;
    std::memcpy(message.request.id.idiag_src, local, bytes);
    std::memcpy(message.request.id.idiag_dst, remote, bytes);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    const int link = SockDiag::send(message);
    if (link < 0)
        return {};
    Answer answer;
    // The kernel answers while it takes the request: the reply is there already.
    alignas(nlmsghdr) char buffer[8192];
    ssize_t got = -1;
    do
        got = ::recv(link, buffer, sizeof buffer, MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    const auto* reply = reinterpret_cast<const nlmsghdr*>(buffer);
    if (got > 0 && NLMSG_OK(reply, size_t(got))) {
        if (reply->nlmsg_type == SOCK_DIAG_BY_FAMILY
            && reply->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
            answer = isHeld(socket->idiag_state, socket->idiag_inode) ? Answer{Asked::found, socket->idiag_uid}
                                                                      : Answer{Asked::unowned, 0};
        } else if (reply->nlmsg_type == NLMSG_ERROR
                   && reply->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
            const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(reply))->error;
            answer.asked = error == ENOENT ? Asked::absent : Asked::unavailable;
        }
    }
    ::close(link);
    return answer;
}

// Both ends of a connected socket, as addresses and as table endpoints.
struct Ends {
    sockaddr_storage own{};
    sockaddr_storage peer{};
    Endpoint local;
    Endpoint remote;
};

std::optional<Ends> endsOf(qintptr fd)
{
    Ends ends;
    socklen_t ownLength = sizeof ends.own;
    socklen_t peerLength = sizeof ends.peer;
    if (::getsockname(int(fd), reinterpret_cast<sockaddr*>(&ends.own), &ownLength) != 0
        || ::getpeername(int(fd), reinterpret_cast<sockaddr*>(&ends.peer), &peerLength) != 0)
        return std::nullopt;
    const std::optional<Endpoint> local = endpoint(ends.own);
    const std::optional<Endpoint> remote = endpoint(ends.peer);
    if (!local || !remote)
        return std::nullopt;
    ends.local = *local;
    ends.remote = *remote;
    return ends;
}

} // namespace

std::optional<uint> findOwner(const QByteArray& table, const Endpoint& local, const Endpoint& remote)
{
    const QByteArrayList locals = tableForms(local);
    const QByteArrayList remotes = tableForms(remote);
    if (locals.isEmpty() || remotes.isEmpty())
        return std::nullopt;
    // Rows: "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...";
    // the first line names the columns.
    const QByteArrayList lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayList fields = lines[i].simplified().split(' ');
        if (fields.size() < 10)
            continue;
        if (!locals.contains(fields[1].toUpper()) || !remotes.contains(fields[2].toUpper()))
            continue;
        bool stateOk = false;
        bool uidOk = false;
        bool inodeOk = false;
        const int state = fields[3].toInt(&stateOk, 16);
        const uint uid = fields[7].toUInt(&uidOk);
        const quint64 inode = fields[9].toULongLong(&inodeOk);
        if (stateOk && uidOk && inodeOk && isHeld(state, inode))
            return uid;
    }
    return std::nullopt;
}

std::optional<uint> ofPeer(qintptr fd)
{
    const std::optional<Ends> ends = endsOf(fd);
    if (!ends)
        return std::nullopt;
    const sockaddr_storage& own = ends->own;
    const sockaddr_storage& peer = ends->peer;
    // The other end is the socket whose local end is our peer and whose remote end is us.
    Answer answer;
    if (own.ss_family == AF_INET && peer.ss_family == AF_INET) {
        const auto& ours = reinterpret_cast<const sockaddr_in&>(own);
        const auto& theirs = reinterpret_cast<const sockaddr_in&>(peer);
        answer = askKernel(AF_INET, &theirs.sin_addr, theirs.sin_port, &ours.sin_addr, ours.sin_port);
        if (answer.asked == Asked::absent) {
            // A dual-stack client socket with IPv4-mapped addresses.
            quint8 mappedTheirs[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
            quint8 mappedOurs[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
            std::memcpy(mappedTheirs + 12, &theirs.sin_addr, 4);
            std::memcpy(mappedOurs + 12, &ours.sin_addr, 4);
            const Answer mapped = askKernel(AF_INET6, mappedTheirs, theirs.sin_port, mappedOurs, ours.sin_port);
            if (mapped.asked == Asked::found || mapped.asked == Asked::unowned)
                answer = mapped;
        }
    } else if (own.ss_family == AF_INET6 && peer.ss_family == AF_INET6) {
        const auto& ours = reinterpret_cast<const sockaddr_in6&>(own);
        const auto& theirs = reinterpret_cast<const sockaddr_in6&>(peer);
        answer = askKernel(AF_INET6, &theirs.sin6_addr, theirs.sin6_port, &ours.sin6_addr, ours.sin6_port);
    }
    if (answer.asked == Asked::found)
        return answer.uid;
    if (answer.asked == Asked::absent || answer.asked == Asked::unowned)
        return std::nullopt;
    // Without socket diagnostics, the tables.
    return fromTables(fd);
}

std::optional<uint> fromTables(qintptr fd)
{
    const std::optional<Ends> ends = endsOf(fd);
    if (!ends)
        return std::nullopt;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const std::optional<QByteArray> table = readTable(path);
        if (!table)
            continue;
        if (const std::optional<uint> uid = findOwner(*table, ends->remote, ends->local))
            return uid;
    }
    return std::nullopt;
}

} // namespace PeerUid
