/*
 * Finds the user behind the other end of a loopback TCP connection by asking the kernel over a
 * netlink socket. The accepted socket's two addresses are swapped to describe the peer's own
 * socket, one request is sent for it, and replies are read until one carries the same port pair.
 * Failures on the way, and connections that are not IPv4, give nothing.
 */
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fileio.h"
#include "listener/peer.h"

namespace zr::listener {
namespace {

// The kernel answers at once; a reply that does not come is no answer.
constexpr int kReplyLimitMs = 1000;

// Sent as one block of bytes, so the query must directly follow the header.
struct Request {
    nlmsghdr header;
    inet_diag_req_v2 diag;
};

}  // namespace

std::optional<uid_t> peerOwner(int fd) {
    sockaddr_in local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 ||
        local.sin_family != AF_INET || peer.sin_family != AF_INET)
        return std::nullopt;

    UniqueFd nl(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!nl) return std::nullopt;

    // The peer's socket seen from its side: its address is the source.
    Request req{};
    req.header.nlmsg_len = sizeof req;
    req.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without NLM_F_DUMP the kernel looks up the one socket described below instead of listing
    // them all.
    req.header.nlmsg_flags = NLM_F_REQUEST;
    req.header.nlmsg_seq = 1;
    req.diag.sdiag_family = AF_INET;
    req.diag.sdiag_protocol = IPPROTO_TCP;
    req.diag.idiag_states = ~0u;
    // Both structures hold ports in network byte order, so no conversion is due. With a client on
    // port 50000 and the listener on 9100, sport is 50000 and dport 9100.
    req.diag.id.idiag_sport = peer.sin_port;
    req.diag.id.idiag_dport = local.sin_port;
    std::memcpy(req.diag.id.idiag_src, &peer.sin_addr, sizeof peer.sin_addr);
    std::memcpy(req.diag.id.idiag_dst, &local.sin_addr, sizeof local.sin_addr);
    // The peer socket's cookie is not known here; this value makes the kernel match without
    // comparing it.
    req.diag.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    req.diag.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(nl.get(), &req, sizeof req, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof req))
        return std::nullopt;

    alignas(nlmsghdr) char buf[8192];
    for (;;) {
        pollfd p{nl.get(), POLLIN, 0};
        int r = poll(&p, 1, kReplyLimitMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        ssize_t n = recv(nl.get(), buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        auto len = static_cast<unsigned>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            // An error message is also how the kernel reports that no such socket exists.
            if (h->nlmsg_type == NLMSG_ERROR || h->nlmsg_type == NLMSG_DONE) return std::nullopt;
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            auto* msg = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
            if (msg->id.idiag_sport != peer.sin_port || msg->id.idiag_dport != local.sin_port)
                continue;
            return static_cast<uid_t>(msg->idiag_uid);
        }
    }
}

}  // namespace zr::listener
