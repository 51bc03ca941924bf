/*
 * Takes a device URI apart by cutting pieces off a view of the text: the scheme, the query, one
 * closing slash, then the port, until only the host is left. The host is compared with a few fixed
 * names and never looked up, and the first part that does not fit ends the parse with an error.
 */
#include "backend/device_uri.h"

#include "common/decimal.h"

namespace zr::backend {
namespace {

// Names of this computer that need no lookup: a DNS answer must never decide where a
// document goes.
bool namesThisComputer(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

Result<std::uint16_t> portOf(std::string_view text) {
    // Digits only: parseDecimal takes no sign for an unsigned type.
    auto port = parseDecimal<std::uint16_t>(text);
    if (!port || *port == 0) return Error{"the device URI's port is not 1 to 65535"};
    return *port;
}

}  // namespace

Result<DeviceUri> parseDeviceUri(std::string_view text) {
    const std::string prefix = std::string(kScheme) + "://";
    if (!text.starts_with(prefix)) return Error{"the device URI does not begin with " + prefix};
    std::string_view rest = text.substr(prefix.size());
    // Options (?contimeout=... of older queues) are ignored.
    if (auto q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
    // The query has to be gone first: "localhost/?a=1" is "localhost/" by now and loses its slash.
    // Only one is dropped, so "localhost//" is still refused as a path.
    if (rest.ends_with('/')) rest.remove_suffix(1);
    if (rest.find('/') != std::string_view::npos)
        return Error{"the device URI has a path; use zr-pdf://localhost"};

    DeviceUri uri;
    std::string_view host = rest;
    std::string_view port;
    // Brackets keep the address's own colons away from the port split: "[::1]:631" gives host
    // "::1" and port "631". Without them "::1" is split at its last colon into ":" and "1", and
    // the host test refuses it.
    if (host.starts_with('[')) {
        auto close = host.find(']');
        if (close == std::string_view::npos)
            return Error{"the device URI's [address] is not closed"};
        std::string_view after = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!after.empty()) {
            if (!after.starts_with(':')) return Error{"junk after the device URI's [address]"};
            port = after.substr(1);
            if (port.empty()) return Error{"the device URI's port is not 1 to 65535"};
        }
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
        // A colon with nothing after it must fail here, because below an empty port means that
        // none was given.
        if (port.empty()) return Error{"the device URI's port is not 1 to 65535"};
    }
    if (!port.empty()) {
        auto parsed = portOf(port);
        if (!parsed) return parsed.failure();
        uri.port = *parsed;
    }
    if (host.empty()) return Error{"the device URI names no host; use zr-pdf://localhost"};
    if (!namesThisComputer(host))
        return Error{"the device URI's host \"" + std::string(host) +
                     "\" is not this computer; zr-pdf delivers only into this computer's "
                     "inboxes: use zr-pdf://localhost"};
    uri.host = std::string(host);
    return uri;
}

}  // namespace zr::backend
