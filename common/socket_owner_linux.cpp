#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/fileio.h"
#include "common/socket_owner.h"

namespace zr {
namespace {

// The kernel answers at once; a reply that does not come is no answer.
constexpr int kReplyLimitMs = 1000;
// A dump of every listening socket is read in pieces of this size.
constexpr size_t kReplyBufferBytes = 32768;

// One end of a connection: family, address (4 or 16 bytes used) and port, the
// port in network byte order as the diagnostics carry it.
struct Endpoint {
    int family = 0;
    std::array<std::uint32_t, 4> address{};
    std::uint16_t port = 0;
};

// What the kernel reports of one socket.
struct DiagSocket {
    std::uint8_t state = 0;
    std::array<std::uint32_t, 4> localAddress{};
    std::uint16_t localPort = 0;
    uid_t uid = 0;
    std::uint32_t inode = 0;
};

Error diagError(int error = errno) {
    return errnoError("socket diagnostics", error);
}

std::optional<Endpoint> endpointOf(const sockaddr_storage& addr) {
    Endpoint end;
    end.family = addr.ss_family;
    if (addr.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
        std::memcpy(end.address.data(), &in.sin_addr, sizeof in.sin_addr);
        end.port = in.sin_port;
        return end;
    }
    if (addr.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
        std::memcpy(end.address.data(), &in6.sin6_addr, sizeof in6.sin6_addr);
        end.port = in6.sin6_port;
        return end;
    }
    return std::nullopt;
}

Result<Endpoint> localEnd(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return errnoError("getsockname");
    if (auto end = endpointOf(addr)) return *end;
    return Error{"not a TCP/IP socket"};
}

Result<Endpoint> remoteEnd(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return errnoError("getpeername");
    if (auto end = endpointOf(addr)) return *end;
    return Error{"not a TCP/IP socket"};
}

struct Request {
    nlmsghdr header;
    inet_diag_req_v2 diag;
};

// Sends one request and collects every socket of the answer. An exact lookup
// that finds nothing comes back as an empty list, not as an error.
Result<std::vector<DiagSocket>> ask(const Request& req) {
    UniqueFd nl(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!nl) return diagError();
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do
        sent = sendto(nl.get(), &req, sizeof req, 0, reinterpret_cast<const sockaddr*>(&kernel),
                      sizeof kernel);
    while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof req)) return diagError(sent < 0 ? errno : EIO);

    bool dump = (req.header.nlmsg_flags & NLM_F_DUMP) != 0;
    std::vector<DiagSocket> found;
    std::vector<char> storage(kReplyBufferBytes + alignof(nlmsghdr));
    auto* buf = reinterpret_cast<char*>(
        (reinterpret_cast<std::uintptr_t>(storage.data()) + alignof(nlmsghdr) - 1) &
        ~(std::uintptr_t{alignof(nlmsghdr)} - 1));
    for (;;) {
        pollfd p{nl.get(), POLLIN, 0};
        int r = poll(&p, 1, kReplyLimitMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return diagError();
        if (r == 0) return diagError(ETIMEDOUT);
        ssize_t n = recv(nl.get(), buf, kReplyBufferBytes, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return diagError();
        if (n == 0) return diagError(EIO);
        auto len = static_cast<unsigned>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_type == NLMSG_DONE) return found;
            if (h->nlmsg_type == NLMSG_ERROR) {
                int error = 0;
                if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)))
                    error = -static_cast<nlmsgerr*>(NLMSG_DATA(h))->error;
                // The socket asked for does not exist (any more).
                if (error == ENOENT) return found;
                return diagError(error == 0 ? EIO : error);
            }
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            auto* msg = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
            DiagSocket s;
            s.state = msg->idiag_state;
            std::memcpy(s.localAddress.data(), msg->id.idiag_src, sizeof msg->id.idiag_src);
            s.localPort = msg->id.idiag_sport;
            s.uid = static_cast<uid_t>(msg->idiag_uid);
            s.inode = msg->idiag_inode;
            found.push_back(s);
        }
        // An exact lookup answers with one message and no end marker.
        if (!dump) return found;
    }
}

Request requestFor(int family, std::uint32_t states, bool dump) {
    Request req{};
    req.header.nlmsg_len = sizeof req;
    req.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    req.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
    req.header.nlmsg_seq = 1;
    req.diag.sdiag_family = static_cast<std::uint8_t>(family);
    req.diag.sdiag_protocol = IPPROTO_TCP;
    req.diag.idiag_states = states;
    req.diag.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    req.diag.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return req;
}

// A socket no process holds has no inode; the kernel then reports uid 0 for it
// (always for TIME_WAIT), which must never be read as root.
bool heldByProcess(const DiagSocket& s) {
    return s.inode != 0 && s.state != TCP_TIME_WAIT;
}

bool isAnyAddress(const std::array<std::uint32_t, 4>& address) {
    return address == std::array<std::uint32_t, 4>{};
}

// ::ffff:a.b.c.d, the form an IPv6 socket that takes IPv4 connections sees.
std::array<std::uint32_t, 4> v4Mapped(std::uint32_t v4) {
    return {0, 0, htonl(0x0000ffff), v4};
}

}  // namespace

Result<uid_t> peerSocketOwner(int fd) {
    auto local = localEnd(fd);
    if (!local) return local.failure();
    auto remote = remoteEnd(fd);
    if (!remote) return Error{remote.error()};

    // The peer's socket seen from its side: its address is the source.
    Request req = requestFor(remote->family, ~0u, false);
    req.diag.id.idiag_sport = remote->port;
    req.diag.id.idiag_dport = local->port;
    std::memcpy(req.diag.id.idiag_src, remote->address.data(), sizeof req.diag.id.idiag_src);
    std::memcpy(req.diag.id.idiag_dst, local->address.data(), sizeof req.diag.id.idiag_dst);

    auto sockets = ask(req);
    if (!sockets) return Error{sockets.error()};
    for (const auto& s : *sockets) {
        if (s.localPort != remote->port) continue;
        if (!heldByProcess(s)) break;
        return s.uid;
    }
    return Error{"the kernel names no owner of the peer's socket: the peer has closed it"};
}

Result<uid_t> listeningSocketOwner(int fd) {
    auto remote = remoteEnd(fd);
    if (!remote) return Error{remote.error()};

    // An IPv6 socket on the any address takes IPv4 connections as well, so for
    // an IPv4 connection both families are asked.
    std::vector<int> families{remote->family};
    if (remote->family == AF_INET) families.push_back(AF_INET6);
    std::optional<uid_t> owner;
    for (int family : families) {
        auto sockets = ask(requestFor(family, 1u << TCP_LISTEN, true));
        if (!sockets) return Error{sockets.error()};
        for (const auto& s : *sockets) {
            if (s.localPort != remote->port) continue;
            bool reaches =
                isAnyAddress(s.localAddress) ||
                (family == remote->family && s.localAddress == remote->address) ||
                (family != remote->family && s.localAddress == v4Mapped(remote->address[0]));
            if (!reaches) continue;
            if (!heldByProcess(s)) continue;
            if (owner && *owner != s.uid)
                return Error{"listening sockets of two users answer on port " +
                             std::to_string(ntohs(remote->port))};
            owner = s.uid;
        }
    }
    if (!owner)
        return Error{"no listening socket answers on port " + std::to_string(ntohs(remote->port))};
    return *owner;
}

}  // namespace zr
