#include "default-app/default_app.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "common/fileio.h"

namespace zr::defaultapp {
namespace {

std::vector<std::string> args;
workspace::Workspace ws;
std::string pdfType;

// One write per line, so a line from the worker never interleaves with another.
void writeLine(int fd, const std::string& text) {
    zr::writeAll(fd, text + "\n");
}

int status() {
    writeLine(STDOUT_FILENO, statusLine(workspace::defaultApp(ws, pdfType)));
    return 0;
}

// Shared with the worker, which may outlive the wait when the deadline passes.
struct SetOutcome {
    std::mutex lock;
    std::condition_variable answered;
    bool settled = false;  // the answer or the deadline came first; the other one is ignored
    std::int32_t result = 0;
};

[[noreturn]] void set() {
    if (args.size() == 2) die("set needs appPath");
    std::error_code ec;
    auto appPath = std::filesystem::absolute(args[2], ec);
    if (ec) {
        writeLine(STDERR_FILENO, "ERR: cannot resolve \"" + args[2] + "\": " + ec.message());
        std::_Exit(1);
    }

    auto outcome = std::make_shared<SetOutcome>();
    workspace::setDefault(ws, appPath.string(), pdfType,
                          [outcome](std::optional<std::string> error) {
                              std::lock_guard hold(outcome->lock);
                              if (outcome->settled) return;
                              if (error) {
                                  writeLine(STDERR_FILENO, "ERR: " + *error);
                                  outcome->result = 1;
                              }
                              outcome->settled = true;
                              outcome->answered.notify_one();
                          });

    std::unique_lock hold(outcome->lock);
    if (!outcome->answered.wait_for(hold, kSetDeadline, [&] { return outcome->settled; })) {
        outcome->settled = true;
        writeLine(STDERR_FILENO, "ERR: timeout");
        // At once: the worker may still be inside the platform and is left behind.
        std::_Exit(3);
    }
    std::_Exit(outcome->result);
}

}  // namespace

void die(const std::string& message) {
    writeLine(STDERR_FILENO, message);
    std::exit(2);
}

std::string statusLine(const std::optional<workspace::App>& app) {
    if (!app) return "default-pdf=none";
    return "default-pdf=" + app->path + " id=" + app->id.value_or("?");
}

int start(int argc, char** argv) {
    args.assign(argv, argv + argc);
    if (args.size() < 2) die(kUsage);
    ws = workspace::shared();
    auto type = workspace::contentTypeForMime(ws, kPdfMimeType);
    if (!type) die("no-uttype");
    pdfType = *type;

    if (args[1] == "status") return status();
    if (args[1] == "set") set();
    die("unknown cmd");
}

}  // namespace zr::defaultapp
