// The device URI of the queue:
//   zr-pdf://localhost[:PORT][/][?name=value&...]
// Every document goes into its owner's inbox on this computer, so the host must name this
// computer, and it is never resolved: "localhost", or the loopback literals 127.0.0.1 and
// [::1] that queues of older versions carry. PORT and the options (such as `contimeout`) are
// what older versions wrote; they are read so that those queues keep working, and ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zr::backend {

inline constexpr std::string_view kScheme = "zr-pdf";

struct DeviceUri {
    std::string host;
    std::optional<std::uint16_t> port;  // named by older queues; unused
};

// The URI's parts; an error says what is wrong, including a host that is not this computer.
Result<DeviceUri> parseDeviceUri(std::string_view text);

}  // namespace zr::backend
