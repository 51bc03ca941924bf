// The device URI of a queue that delivers to the listeners of this computer:
//   zr-pdf://HOST[:PORT][/][?name=value&...]
// HOST must name this computer: every job goes to 127.0.0.1, at the port that
// the job owner's listener publishes in its port file. PORT is what queues made
// by older versions name; it is read and no longer used. Options follow the
// stock socket backend's form; `contimeout` (seconds) bounds how long one run
// of the backend waits for the owner's listener before it hands the job back to
// the print system. Other names are ignored, as the socket backend ignores the
// names it does not know.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zr::backend {

inline constexpr std::string_view kScheme = "zr-pdf";
// A listener that is down (logged out, restarting) is waited for this long
// before the run ends and the print system starts the job again.
inline constexpr std::chrono::seconds kDefaultConnectTimeout{7 * 24 * 60 * 60};

struct DeviceUri {
    std::string host;
    std::optional<std::uint16_t> port;  // named by older queues; unused
    std::chrono::seconds connectTimeout = kDefaultConnectTimeout;
};

Result<DeviceUri> parseDeviceUri(std::string_view text);

}  // namespace zr::backend
