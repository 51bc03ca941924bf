#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "backend/far_end.h"
#include "common/fileio.h"

namespace zr::backend {
namespace {

// The kernel answers at once; a reply that does not come is no answer.
constexpr int kReplyLimitMs = 1000;

struct Request {
    nlmsghdr header;
    inet_diag_req_v2 diag;
};

struct Seen {
    uid_t uid;
    unsigned inode;  // 0 while no process has accepted the socket
    inet_diag_sockid id;
    std::uint8_t family;
};

// Every socket the kernel reports for one request, or an error.
Result<std::vector<Seen>> ask(const inet_diag_req_v2& diag, bool dump) {
    UniqueFd nl(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!nl) return errnoError("socket diagnostics");
    Request req{};
    req.header.nlmsg_len = sizeof req;
    req.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    req.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
    req.header.nlmsg_seq = 1;
    req.diag = diag;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(nl.get(), &req, sizeof req, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof req))
        return errnoError("socket diagnostics");

    std::vector<Seen> seen;
    alignas(nlmsghdr) char buf[16384];
    for (;;) {
        pollfd p{nl.get(), POLLIN, 0};
        int r = poll(&p, 1, kReplyLimitMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return Error{"the kernel's socket diagnostics did not answer"};
        ssize_t n = recv(nl.get(), buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return errnoError("socket diagnostics");
        auto len = static_cast<unsigned>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_type == NLMSG_DONE) return seen;
            if (h->nlmsg_type == NLMSG_ERROR) {
                auto* e = static_cast<nlmsgerr*>(NLMSG_DATA(h));
                // An exact lookup of a socket that does not exist answers ENOENT.
                if (e->error == -ENOENT) return seen;
                return errnoError("socket diagnostics", -e->error);
            }
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            auto* msg = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
            seen.push_back(
                {static_cast<uid_t>(msg->idiag_uid), msg->idiag_inode, msg->id, msg->idiag_family});
        }
        // An exact lookup answers with one message and no DONE.
        if (!dump) return seen;
    }
}

// The far end of the connection: the socket whose source is our peer.
Result<std::optional<Seen>> farSocket(const sockaddr_in& local, const sockaddr_in& peer) {
    inet_diag_req_v2 diag{};
    diag.sdiag_family = AF_INET;
    diag.sdiag_protocol = IPPROTO_TCP;
    diag.idiag_states = ~0u;
    diag.id.idiag_sport = peer.sin_port;
    diag.id.idiag_dport = local.sin_port;
    std::memcpy(diag.id.idiag_src, &peer.sin_addr, sizeof peer.sin_addr);
    std::memcpy(diag.id.idiag_dst, &local.sin_addr, sizeof local.sin_addr);
    diag.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    diag.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    auto seen = ask(diag, false);
    if (!seen) return Error{seen.error()};
    for (const Seen& s : *seen)
        if (s.id.idiag_sport == peer.sin_port && s.id.idiag_dport == local.sin_port) return {s};
    return std::optional<Seen>();
}

// Whether a listening socket's address takes connections to `to` (IPv4): the
// same address or any, in IPv4 or as an IPv6 socket that also takes IPv4.
bool takes(const Seen& s, const in_addr& to) {
    if (s.family == AF_INET) return s.id.idiag_src[0] == to.s_addr || s.id.idiag_src[0] == 0;
    in6_addr address;
    std::memcpy(&address, s.id.idiag_src, sizeof address);
    if (IN6_IS_ADDR_UNSPECIFIED(&address)) return true;
    return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr32[3] == to.s_addr;
}

// The one owner of every socket listening where the connection went.
Result<uid_t> listeningOwner(const sockaddr_in& peer) {
    std::optional<uid_t> owner;
    for (std::uint8_t family : {AF_INET, AF_INET6}) {
        inet_diag_req_v2 diag{};
        diag.sdiag_family = family;
        diag.sdiag_protocol = IPPROTO_TCP;
        diag.idiag_states = 1u << TCP_LISTEN;
        auto seen = ask(diag, true);
        if (!seen) return Error{seen.error()};
        for (const Seen& s : *seen) {
            if (s.id.idiag_sport != peer.sin_port || !takes(s, peer.sin_addr)) continue;
            if (owner && *owner != s.uid)
                return Error{"sockets of several users listen on that port"};
            owner = s.uid;
        }
    }
    if (!owner) return Error{"no socket listens on that port any more"};
    return *owner;
}

}  // namespace

Result<uid_t> farEndOwner(int fd) {
    sockaddr_in local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
        return errnoError("the connection");
    if (local.sin_family != AF_INET || peer.sin_family != AF_INET)
        return Error{"the connection is not IPv4"};

    auto far = farSocket(local, peer);
    if (!far) return Error{far.error()};
    if (!*far) return Error{"the connection is gone"};
    if ((*far)->inode != 0) return (*far)->uid;

    // Not accepted yet: it waits in the queue of a listening socket, which
    // must still exist (closing it would have reset the connection).
    auto owner = listeningOwner(peer);
    if (!owner) return owner;
    // Asked again: accepted in between, the accepted socket's owner decides.
    far = farSocket(local, peer);
    if (!far) return Error{far.error()};
    if (!*far) return Error{"the connection is gone"};
    if ((*far)->inode != 0) return (*far)->uid;
    return *owner;
}

}  // namespace zr::backend
