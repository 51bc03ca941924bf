// Hand-off of a spooled job to the application: find it, start it, never wait.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "listener/settings.h"

namespace zr::listener {

// ZR_APP_PATH when set and not empty; else the bundle three levels above the
// listener's resolved executable (started as `argv0`) when its extension is exactly "app".
std::optional<std::string> appBundlePath(const std::string& argv0);

// The bundle three levels above `executable` if its extension is exactly "app".
std::optional<std::string> bundleAbove(const std::filesystem::path& executable);

// The argument vector that starts the application at `appPath` on this platform.
std::vector<std::string> handOffCommand(const std::string& appPath);

// Starts the application, or logs that there is none; reports nothing back.
void openApp(const Settings& settings);

}  // namespace zr::listener
