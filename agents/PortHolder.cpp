#include "agents/PortHolder.h"

#include "agents/PeerUid.h"
#include "agents/SockDiag.h"

#include <QByteArrayList>
#include <QHostAddress>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <sys/time.h>

namespace PortHolder {

namespace {

constexpr int Listening = 10; // TCP_LISTEN

// Whether a listener bound to `address` (4 or 16 bytes as the kernel gives them, in
// network order) takes connections to 127.0.0.1: bound to it or to every address, as
// IPv4, as IPv6's every address or in IPv4-mapped form.
bool takesLoopback(int family, const quint8* address)
{
    const quint8 loopback[4] = {127, 0, 0, 1};
    const quint8 any[4] = {0, 0, 0, 0};
    const auto isLoopbackOrAny = [&](const quint8* v4) {
        return std::memcmp(v4, loopback, 4) == 0 || std::memcmp(v4, any, 4) == 0;
    };
    if (family == AF_INET)
        return isLoopbackOrAny(address);
    const quint8 zeros[16] = {};
    if (std::memcmp(address, zeros, 16) == 0)
        return true;
    const quint8 mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(address, mappedPrefix, 12) == 0 && isLoopbackOrAny(address + 12);
}

// Adds the owners of the listeners of `family` on `port` as the kernel's socket
// diagnostics list them; false when they could not be asked.
bool askKernel(int family, quint16 port, QList<uint>& owners)
{
    SockDiag::Request message = SockDiag::tcpRequest(family, NLM_F_DUMP);
    message.request.idiag_states = 1u << Listening;
    // Listeners of other ports are left out by the kernel already.
    message.request.id.idiag_sport = qToBigEndian(port);
    const int link = SockDiag::send(message);
    if (link < 0)
        return false;
    // The kernel writes the list while this side reads it; a second is far beyond that.
    const timeval patience{1, 0};
    ::setsockopt(link, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    bool complete = false;
    alignas(nlmsghdr) char buffer[32768];
    bool more = true;
    while (more) {
        ssize_t got = ::recv(link, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size_t left = size_t(got);
        for (auto* reply = reinterpret_cast<const nlmsghdr*>(buffer); more && NLMSG_OK(reply, left);
             reply = NLMSG_NEXT(reply, left)) {
            if (reply->nlmsg_type == NLMSG_DONE) {
                complete = true;
                more = false;
            } else if (reply->nlmsg_type == NLMSG_ERROR) {
                more = false;
            } else if (reply->nlmsg_type == SOCK_DIAG_BY_FAMILY
                       && reply->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
                if (socket->idiag_state == Listening && qFromBigEndian(socket->id.idiag_sport) == port
                    && takesLoopback(family, reinterpret_cast<const quint8*>(socket->id.idiag_src)))
                    owners.append(socket->idiag_uid);
            }
        }
    }
    ::close(link);
    return complete;
}

} // namespace

QList<uint> findListeners(const QByteArray& table, quint16 port)
{
    QByteArrayList bound;
    for (const char* address : {"127.0.0.1", "0.0.0.0"})
        bound += PeerUid::tableForms(PeerUid::Endpoint{QHostAddress(QLatin1String(address)), port});
    // IPv6's every address, which QHostAddress takes for IPv4's.
    bound += QByteArray(32, '0') + ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
    QList<uint> owners;
    // Rows: "sl local_address rem_address st tx:rx tr:when retrnsmt uid ..."; the first
    // line names the columns.
    const QByteArrayList lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayList fields = lines[i].simplified().split(' ');
        if (fields.size() < 8 || fields[3].toUpper() != "0A" || !bound.contains(fields[1].toUpper()))
            continue;
        bool ok = false;
        const uint uid = fields[7].toUInt(&ok);
        if (ok)
            owners.append(uid);
    }
    return owners;
}

QList<uint> listeners(quint16 port)
{
    QList<uint> owners;
    if (askKernel(AF_INET, port, owners) && askKernel(AF_INET6, port, owners))
        return owners;
    owners.clear();
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        if (const std::optional<QByteArray> table = PeerUid::readTable(path))
            owners += findListeners(*table, port);
    }
    return owners;
}

} // namespace PortHolder
