// The device URI of a queue that delivers to the listener:
//   zr-pdf://HOST[:PORT][/][?name=value&...]
// Options follow the stock socket backend's form; `contimeout` (seconds) bounds
// how long one attempt keeps trying to connect. Other names are ignored, as the
// socket backend ignores the names it does not know.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/delivery.h"

namespace zr::backend {

inline constexpr std::string_view kScheme = "zr-pdf";
inline constexpr std::uint16_t kDefaultPort = zr::kPortLow;
// A listener that is down (logged out, restarting) is waited for this long
// before the attempt ends and the print system retries the job later.
inline constexpr std::chrono::seconds kDefaultConnectTimeout{7 * 24 * 60 * 60};

struct DeviceUri {
    std::string host;
    std::uint16_t port = kDefaultPort;
    std::chrono::seconds connectTimeout = kDefaultConnectTimeout;
};

struct UriParse {
    std::optional<DeviceUri> uri;
    std::string error;  // why it was refused, when `uri` is empty
};

UriParse parseDeviceUri(std::string_view text);

}  // namespace zr::backend
