#include <string_view>

#include "listener/handoff.h"

namespace zr::listener {

// /usr/bin/open on Debian is openvt, an unrelated command, so it is never used here.
std::vector<std::string> handOffCommand(const std::string& appPath) {
    if (std::string_view(appPath).ends_with(".desktop")) return {"/usr/bin/gio", "launch", appPath};
    return {appPath};
}

}  // namespace zr::listener
