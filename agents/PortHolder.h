#pragma once

#include <QByteArray>
#include <QList>

// Who listens on a loopback port: the users whose processes have a TCP socket listening
// there for connections to 127.0.0.1 (bound to 127.0.0.1 or to every address, IPv4 or
// IPv6). The agent server asks it of the port a coding agent was registered with, when
// it could not take that port itself: a process of another user there receives the
// agent's requests and answers them as it likes.
namespace PortHolder {

// The owners of those listeners, as one of the kernel's tables (the text of
// /proc/net/tcp or /proc/net/tcp6) lists them, in the table's order. Pure.
QList<uint> findListeners(const QByteArray& table, quint16 port);

// The same as the kernel knows it now: its socket diagnostics (netlink) list the
// listeners of that one port, well under a millisecond; only where they are not
// available, the procfs tables are read.
QList<uint> listeners(quint16 port);

} // namespace PortHolder
