#pragma once

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// A request to the kernel's socket diagnostics (netlink) about TCP sockets, shared by the
// lookups of a connection's peer and of a port's listeners.
namespace SockDiag {

struct Request {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

// A request about TCP sockets of `family`, its header filled; `flags` beside NLM_F_REQUEST.
inline Request tcpRequest(int family, std::uint16_t flags)
{
    Request message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | flags;
    message.request.sdiag_family = std::uint8_t(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    return message;
}

// A netlink socket that has sent `message` to the kernel, for the caller to read the
// answer from and close; -1 when it could not be made or sent.
inline int send(const Request& message)
{
    const int link = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (link < 0)
        return -1;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(link, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel)
        != ssize_t(sizeof message)) {
        ::close(link);
        return -1;
    }
    return link;
}

} // namespace SockDiag
