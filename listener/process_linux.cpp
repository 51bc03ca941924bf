#include "listener/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "common/fileio.h"

extern char** environ;

namespace zr::listener {
namespace {

// Frees the spawn attributes and file actions on every path. A setup call
// that fails (out of memory) makes the setup unusable: a child started without
// its redirections or signal defaults would write where it must not.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool actionsReady = false;
    bool attrReady = false;
    int error = 0;

    SpawnSetup() {
        actionsReady = check(posix_spawn_file_actions_init(&actions));
        attrReady = check(posix_spawnattr_init(&attr));
        if (!attrReady) return;
        // The listener ignores SIGPIPE; its children must not inherit that.
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        check(posix_spawnattr_setsigdefault(&attr, &all));
        check(posix_spawnattr_setsigmask(&attr, &none));
        check(posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    }
    ~SpawnSetup() {
        if (actionsReady) posix_spawn_file_actions_destroy(&actions);
        if (attrReady) posix_spawnattr_destroy(&attr);
    }
    // Keeps the first failure of a setup call; true when `result` is success.
    bool check(int result) {
        if (result != 0 && error == 0) error = result;
        return result == 0;
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The inherited environment with each "NAME=value" of `setEnv` in place of NAME.
std::vector<char*> environmentWith(const std::vector<std::string>& setEnv) {
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry = *e;
        bool replaced = false;
        for (const auto& s : setEnv) {
            auto name = std::string_view(s).substr(0, s.find('=') + 1);
            if (entry.starts_with(name)) replaced = true;
        }
        if (!replaced) env.push_back(*e);
    }
    for (const auto& s : setEnv) env.push_back(const_cast<char*>(s.c_str()));
    env.push_back(nullptr);
    return env;
}

Result<pid_t> spawn(const std::vector<std::string>& argv, SpawnSetup& setup,
                    const std::vector<std::string>& setEnv = {}) {
    if (argv.empty()) return errnoError("posix_spawn", EINVAL);
    if (setup.error != 0) return errnoError(argv[0], setup.error);
    if (!setup.actionsReady || !setup.attrReady) return errnoError(argv[0], ENOMEM);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    char** env = environ;
    std::vector<char*> changed;
    if (!setEnv.empty()) {
        changed = environmentWith(setEnv);
        env = changed.data();
    }
    if (int error = posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(), env))
        return errnoError(argv[0], error);
    return pid;
}

void waitFor(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

Result<std::string> captureOutput(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds limit, size_t maxBytes,
                                  const std::vector<std::string>& setEnv, const Beside& beside) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return errnoError("pipe");
    Result<pid_t> started = errnoError("posix_spawn", EINVAL);
    {
        SpawnSetup setup;
        if (setup.actionsReady) {
            setup.check(posix_spawn_file_actions_adddup2(&setup.actions, fds[1], STDOUT_FILENO));
            setup.check(posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null",
                                                         O_WRONLY, 0));
        }
        started = spawn(argv, setup, setEnv);
    }
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return started.failure();
    }
    const pid_t pid = *started;

    std::string out;
    bool overran = false;
    int overrun = ETIMEDOUT;
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            overran = true;
            break;
        }
        pollfd p[2] = {{fds[0], POLLIN, 0}, {beside.fd(), POLLIN, 0}};
        int r = poll(p, 2, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        if (p[1].revents != 0 && beside.serve) beside.serve();
        if (p[0].revents == 0) continue;
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // A child that never stops writing would otherwise fill the listener's memory.
        if (out.size() + static_cast<size_t>(n) > maxBytes) {
            overran = true;
            overrun = EFBIG;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    // A child may close its output and still linger; the limit covers its exit too.
    while (!overran && waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            overran = true;
            break;
        }
        usleep(2000);
    }
    if (overran) {
        kill(pid, SIGKILL);
        waitFor(pid);
        return errnoError(argv[0], overrun);
    }
    return out;
}

Status startDetached(const std::vector<std::string>& argv) {
    SpawnSetup setup;
    auto started = spawn(argv, setup);
    if (!started) return started.failure();
    return {};
}

void reapFinished() {
    // Every child that is not waited for where it was started ends up here.
    for (;;) {
        pid_t r = waitpid(-1, nullptr, WNOHANG);
        if (r > 0) continue;
        if (r < 0 && errno == EINTR) continue;
        return;
    }
}

}  // namespace zr::listener
