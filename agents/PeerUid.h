#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHostAddress>

#include <optional>

// Who is at the other end of a loopback TCP connection. TCP carries no credentials, but
// both ends of a loopback connection are sockets of this machine, which the kernel knows
// with the user that owns each (its socket diagnostics, and the tables /proc/net/tcp and
// /proc/net/tcp6): the other end is the socket whose local address is this connection's
// peer and whose remote address is this connection's local one.
namespace PeerUid {

// One end of a connection.
struct Endpoint {
    QHostAddress address;
    quint16 port = 0;
};

// Every form in which the endpoint shows in one of the kernel's tables (/proc/net/tcp or
// /proc/net/tcp6): "ADDRESS:PORT" in upper-case hex, IPv4 addresses also in their
// IPv6-mapped form, as dual-stack sockets show in the tcp6 table.
QByteArrayList tableForms(const Endpoint& endpoint);

// The text of one of those tables; none when it cannot be read.
std::optional<QByteArray> readTable(const char* path);

// The owner of the socket at `local` connected to `remote`, as one of the kernel's
// tables (the text of /proc/net/tcp or /proc/net/tcp6) lists it. IPv4 addresses are also
// looked for in their IPv6-mapped form, as dual-stack sockets show in the tcp6 table.
// None when no row matches, and for a socket that has closed or that no process holds
// (TIME_WAIT, CLOSE, or no inode: the kernel lists those as uid 0 or as their late
// owner, and nobody stands behind what still arrives on them). Pure.
std::optional<uint> findOwner(const QByteArray& table, const Endpoint& local, const Endpoint& remote);

// The user that owns the other end of the connected TCP socket `fd` when that end is on
// this machine; none when the kernel knows no such socket, or one that no process holds
// any more (see `findOwner`), such as a client that sent its request and closed. Asks
// the kernel's socket diagnostics (netlink) for that one socket, a hash lookup of well
// under a millisecond; only where they are not available, reads the tables with
// `fromTables`.
std::optional<uint> ofPeer(qintptr fd);

// The same from the procfs tables. Slow: reading a table walks every bucket of the
// kernel's socket hash (tens of milliseconds on a large machine, however few sockets).
std::optional<uint> fromTables(qintptr fd);

} // namespace PeerUid
