#include "backend/device_uri.h"

#include <charconv>
#include <optional>

namespace zr::backend {
namespace {

// Plain decimal digits only: no sign, no blanks, no hexadecimal.
std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t max) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

Error refuse(std::string why) {
    return Error{std::move(why)};
}

// Applies one name=value option; an error text when the value is unusable.
std::optional<std::string> applyOption(DeviceUri& uri, std::string_view option) {
    auto eq = option.find('=');
    std::string_view name = option.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? "" : option.substr(eq + 1);
    if (name == "contimeout") {
        // A year is far beyond any sensible wait and keeps deadline arithmetic small.
        auto seconds = parseDecimal(value, 366ULL * 24 * 60 * 60);
        if (!seconds || *seconds == 0)
            return "contimeout must be a whole number of seconds from 1, not \"" +
                   std::string(value) + "\"";
        uri.connectTimeout = std::chrono::seconds(*seconds);
    }
    return std::nullopt;
}

}  // namespace

Result<DeviceUri> parseDeviceUri(std::string_view text) {
    const std::string prefix = std::string(kScheme) + "://";
    if (!text.starts_with(prefix)) return refuse("the device URI does not begin with " + prefix);
    std::string_view rest = text.substr(prefix.size());

    std::string_view query;
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    // The socket backend's URIs may end the address with a slash before the options.
    if (rest.ends_with('/')) rest.remove_suffix(1);
    if (rest.find('/') != std::string_view::npos)
        return refuse("the device URI has a path; only host, port and options are allowed");

    DeviceUri uri;
    std::string_view host = rest;
    if (host.starts_with('[')) {
        auto close = host.find(']');
        if (close == std::string_view::npos)
            return refuse("the device URI's [address] is not closed");
        std::string_view after = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!after.empty()) {
            if (!after.starts_with(':')) return refuse("junk after the device URI's [address]");
            auto port = parseDecimal(after.substr(1), 65535);
            if (!port || *port == 0) return refuse("the device URI's port is not 1 to 65535");
            uri.port = static_cast<std::uint16_t>(*port);
        }
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        auto port = parseDecimal(host.substr(colon + 1), 65535);
        if (!port || *port == 0) return refuse("the device URI's port is not 1 to 65535");
        uri.port = static_cast<std::uint16_t>(*port);
        host = host.substr(0, colon);
    }
    if (host.empty()) return refuse("the device URI names no host");
    for (char c : host) {
        auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7f || c == '@' || c == '%' || c == '[' || c == ']')
            return refuse("the device URI's host has a character a host name cannot hold");
    }
    uri.host = std::string(host);

    while (!query.empty()) {
        auto amp = query.find_first_of("&+");
        std::string_view option = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (option.empty()) continue;
        if (auto error = applyOption(uri, option)) return refuse(*error);
    }
    return uri;
}

}  // namespace zr::backend
