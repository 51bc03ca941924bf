// Reception of one print job: read it to the end, check it, spool it with its
// sidecar, log the receipt and hand it off. handle() owns the connection and
// closes it on every path.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::listener {

void handle(int fd);

// yyyyMMdd-HHmmss-XXXXXXXX: local time and the first group of a random UUID.
std::string spoolBaseName();

// A random (version 4) UUID in its upper-case text form.
std::string randomUuid();

// The job sidecar's JSON text, or nothing when it cannot be written.
std::optional<std::string> sidecarJson(const std::string& title, double atMs,
                                       const std::string& queue, std::int64_t bytes);

// "[37, 80, 68, 70]" for the first four bytes of `job`.
std::string firstFourBytes(std::string_view job);

}  // namespace zr::listener
