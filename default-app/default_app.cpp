#include "default-app/default_app.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/fileio.h"

namespace zr::defaultapp {
namespace {

// One write per line, so a line from the worker never interleaves with another. A stream that
// cannot take it has no one reading, so nothing is left to tell.
void writeLine(int fd, const std::string& text) {
    (void)zr::writeFull(fd, text + "\n");
}

// What one run knows, set once at its start.
struct Invocation {
    std::vector<std::string> args;
    workspace::Workspace ws;
    std::string pdfType;
};

// Shared with the worker, which may outlive the wait when the deadline passes.
struct Outcome {
    std::mutex lock;
    std::condition_variable answered;
    bool settled = false;  // the answer or the deadline came first; the other one is ignored
    std::int32_t result = 0;
};

// Called once by the worker: writes its line, unless the deadline has spoken already.
void settle(Outcome& outcome, int fd, const std::string& line, std::int32_t result) {
    std::lock_guard hold(outcome.lock);
    if (outcome.settled) return;
    if (!line.empty()) writeLine(fd, line);
    outcome.result = result;
    outcome.settled = true;
    outcome.answered.notify_one();
}

int awaitAnswer(Outcome& outcome) {
    std::unique_lock hold(outcome.lock);
    if (!outcome.answered.wait_for(hold, kSetDeadline, [&] { return outcome.settled; })) {
        outcome.settled = true;
        writeLine(STDERR_FILENO, "ERR: timeout");
        return 3;
    }
    return outcome.result;
}

int status(const Invocation& run) {
    auto outcome = std::make_shared<Outcome>();
    auto work = [outcome, ws = run.ws, type = run.pdfType] {
        auto app = workspace::defaultApp(ws, type);
        if (!app)
            settle(*outcome, STDERR_FILENO, "ERR: " + oneLine(app.error()), 1);
        else
            settle(*outcome, STDOUT_FILENO, statusLine(*app), 0);
    };
    try {
        // Detached on purpose: at the deadline the process ends with the worker still waiting.
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work();
    }
    return awaitAnswer(*outcome);
}

int set(const Invocation& run) {
    if (run.args.size() == 2) return die("set needs appPath");
    const std::string& given = run.args[2];
    // The answer of "status" is one line; an entry whose path holds a line feed could not be
    // told back on one.
    if (given.find('\n') != std::string::npos) {
        writeLine(STDERR_FILENO, "ERR: \"" + oneLine(given) + "\" holds a line feed");
        return 1;
    }
    std::error_code ec;
    auto appPath = std::filesystem::absolute(given, ec);
    if (ec) {
        writeLine(STDERR_FILENO, "ERR: cannot resolve \"" + given + "\": " + ec.message());
        return 1;
    }

    auto outcome = std::make_shared<Outcome>();
    workspace::setDefault(run.ws, appPath.string(), run.pdfType, [outcome](Status changed) {
        if (!changed)
            settle(*outcome, STDERR_FILENO, "ERR: " + oneLine(changed.error()), 1);
        else
            settle(*outcome, STDERR_FILENO, "", 0);
    });
    return awaitAnswer(*outcome);
}

}  // namespace

int die(const std::string& message) {
    writeLine(STDERR_FILENO, message);
    return 2;
}

std::string oneLine(const std::string& text) {
    std::string line;
    for (char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    return line;
}

std::string statusLine(const std::optional<workspace::App>& app) {
    if (!app) return "default-pdf=none";
    return "default-pdf=" + oneLine(app->path) + " id=" + oneLine(app->id.value_or("?"));
}

int start(int argc, char** argv) {
    Invocation run;
    run.args.assign(argv, argv + argc);
    if (run.args.size() < 2) return die(kUsage);
    run.ws = workspace::shared();
    auto type = workspace::contentTypeForMime(run.ws, kPdfMimeType);
    if (!type) return die("no-uttype");
    run.pdfType = *type;

    if (run.args[1] == "status") return status(run);
    if (run.args[1] == "set") return set(run);
    return die("unknown cmd");
}

}  // namespace zr::defaultapp
