#include "listener/handoff.h"

#include <cstdlib>
#include <system_error>

#include "listener/log.h"
#include "listener/process.h"

namespace zr::listener {

std::optional<std::string> bundleAbove(const std::filesystem::path& executable) {
    std::filesystem::path p = executable;
    for (int i = 0; i < 3; ++i) p = p.parent_path();
    std::string name = p.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || name.substr(dot + 1) != "app") return std::nullopt;
    return p.string();
}

std::optional<std::string> appBundlePath(const std::string& argv0) {
    const char* env = std::getenv("ZR_APP_PATH");
    if (env && *env) return std::string(env);
    std::error_code ec;
    std::filesystem::path exe;
    // A bare name was found through PATH, so only the kernel knows where it lives.
    if (argv0.find('/') != std::string::npos)
        exe = std::filesystem::canonical(std::filesystem::absolute(argv0, ec), ec);
    if (exe.empty()) exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (exe.empty()) return std::nullopt;
    return bundleAbove(exe);
}

void openApp(const Settings& settings) {
    auto path = appBundlePath(settings.argv0);
    if (!path) {
        log(settings, "앱 위치를 못 찾음 — 스풀에만 두었습니다");
        return;
    }
    // The application not starting loses nothing: the job waits in the spool folder.
    (void)startDetached(handOffCommand(*path));
}

}  // namespace zr::listener
