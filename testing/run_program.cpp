/*
 * Starts programs, exchanges data with them and makes sure they end. spawn turns the options into
 * arguments, environment, pipes and posix_spawn settings, and returns a Child that owns the
 * process id and this side's pipes. run builds on it: one poll loop feeds the input and collects
 * both outputs until they close or time runs out, and then the child is reaped or killed. An id
 * must not be used once its process is reaped, so Child forgets it at that point. Helpers for
 * temporary folders and whole files complete the set.
 */
#include "testing/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zr::testing {
namespace {

using namespace std::chrono_literals;

// Drops this process's rights and groups for the one program it starts.
constexpr const char* kSetpriv = "/usr/bin/setpriv";
// How often a wait looks again where the kernel cannot tell it when the child ends.
constexpr auto kWaitPoll = 10ms;

std::string reason(const std::string& call, int error) {
    return call + ": " + errnoMessage({}, error);
}

// The posix_spawn setup, freed on every path; each step reports its own failure.
class SpawnSetup {
  public:
    SpawnSetup() {
        // Remembers whether init succeeded, since the destructor may destroy only what was set up.
        actionsMade_ = check("posix_spawn_file_actions_init", posix_spawn_file_actions_init(&fa));
        attrMade_ = check("posix_spawnattr_init", posix_spawnattr_init(&attr));
    }
    ~SpawnSetup() {
        if (actionsMade_) posix_spawn_file_actions_destroy(&fa);
        if (attrMade_) posix_spawnattr_destroy(&attr);
    }
    // A copy would share the memory behind these C structs, and both destructors would free it.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Records the first failing call; every later step still runs harmlessly.
    bool check(const char* call, int rc) {
        if (rc != 0 && failure_.empty()) failure_ = reason(call, rc);
        return rc == 0;
    }
    Status status() const {
        if (failure_.empty()) return {};
        return Error{failure_};
    }

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;

  private:
    bool actionsMade_ = false;
    bool attrMade_ = false;
    std::string failure_;
};

// Starts from this process's environment, removes names, then sets values, so a name in both lists
// ends up set. The map keeps one value for each name.
std::vector<std::string> buildEnv(const ProgramOptions& o) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        // Splits at the first '=', since a value may hold more of them: "A=b=c" gives the name A
        // and the value "b=c".
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& name : o.unsetEnv) env.erase(name);
    for (const auto& [k, v] : o.setEnv) env[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

// The pointers lead into `strings`, which must stay alive and unchanged while they are used. The
// null at the end marks the end of the list for posix_spawn.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

struct Pipe {
    UniqueFd read, write;
};

Result<Pipe> makePipe() {
    int fds[2];
    if (pipe2(fds, kOpenBaseFlags) != 0) return Error{reason("pipe2", errno)};
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Puts both ways of ending into one number, as shells do: exit code 3 gives 3, death by SIGKILL
// (9) gives 137.
int statusOf(int ws) {
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

// Waits until `pid` has ended or `limit` has passed, without reaping it: through a pidfd where
// the kernel has them, else by looking again every kWaitPoll.
void awaitEnd(pid_t pid, std::chrono::milliseconds limit) {
    // A pidfd becomes readable when the process ends, so poll can wait for it with a time limit.
    UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (pidfd) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{pidfd.get(), POLLIN, 0};
            // Once the deadline has passed, `left` can be negative, and poll takes a negative
            // timeout as no limit at all.
            int n = poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (n < 0 && errno == EINTR) continue;
            // The end, the timeout and a poll error all return alike; the caller finds out which
            // it was with waitpid.
            return;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + limit;
    siginfo_t info{};
    while (std::chrono::steady_clock::now() < deadline) {
        // With WNOHANG, waitid also returns 0 when nothing has ended, so si_pid staying 0 is the
        // sign of a running child. WNOWAIT leaves the ended child for waitpid to reap.
        info.si_pid = 0;
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != 0)
            return;
        std::this_thread::sleep_for(kWaitPoll);
    }
}

// A program may stop reading its input before the end (it failed, or needed no more); that
// shows as EPIPE here instead of ending the test process with SIGPIPE.
ssize_t writeWithoutSigpipe(int fd, std::string_view bytes) {
    sigset_t pipeOnly, old, pending;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    // While blocked, the SIGPIPE that a failed write sends to this thread stays pending and can be
    // taken below.
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    ssize_t n = write(fd, bytes.data(), bytes.size());
    int saved = errno;
    // The kernel raises it even for a write that got part of its bytes through; only a signal
    // this thread did not block before is taken.
    if (!sigismember(&old, SIGPIPE) && sigpending(&pending) == 0 &&
        sigismember(&pending, SIGPIPE)) {
        // The zero timeout takes the pending signal without waiting. This has to happen before the
        // old mask returns, or the signal would be delivered then.
        timespec now{};
        sigtimedwait(&pipeOnly, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return n;
}

}  // namespace

// Releasing the id from `other` leaves one owner, so its destructor does not kill the moved
// process.
Child::Child(Child&& other) noexcept
    : input(std::move(other.input)),
      output(std::move(other.output)),
      errors(std::move(other.errors)),
      pid_(other.release()) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The process held so far is killed and reaped first, since its id is about to be
        // overwritten.
        if (pid_ > 0) stopProcess(pid_, 0ms);
        input = std::move(other.input);
        output = std::move(other.output);
        errors = std::move(other.errors);
        pid_ = other.release();
    }
    return *this;
}

// A child nobody waited for is killed and reaped here, so a test that fails early leaves no
// process behind.
Child::~Child() {
    if (pid_ > 0) stopProcess(pid_, 0ms);
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::nullopt;
    auto status = waitForExit(pid_, limit);
    // The process is reaped, and the system may give its id to another one. When time runs out the
    // id is kept, so the caller can wait again or stop it.
    if (status) pid_ = -1;
    return status;
}

int Child::stop(std::chrono::milliseconds grace) {
    // The id is given up before stopping, so the destructor has nothing left to kill; another stop
    // returns -1.
    return stopProcess(release(), grace);
}

pid_t Child::release() {
    pid_t pid = pid_;
    pid_ = -1;
    return pid;
}

Result<Child> spawn(const std::filesystem::path& program, const SpawnOptions& o) {
    std::vector<std::string> args;
    // For uid and gid 1000 the command becomes setpriv --reuid=1000 --regid=1000 --clear-groups --
    // program. What is spawned is then setpriv, so a program that cannot be executed shows as an
    // exit status, not as an error from spawn.
    if (o.user)
        args = {kSetpriv, "--reuid=" + std::to_string(o.user->uid),
                "--regid=" + std::to_string(o.user->gid), "--clear-groups", "--"};
    args.push_back(program.string());
    args.insert(args.end(), o.args.begin(), o.args.end());
    // Taken only when `args` is complete, since adding a string could move the others in memory.
    auto argv = pointersTo(args);
    auto envStrings = buildEnv(o);
    auto envp = pointersTo(envStrings);

    Pipe in, out, err;
    for (auto [wanted, pipe] : {std::pair{o.pipeStdin, &in}, std::pair{o.pipeOutput, &out},
                                std::pair{o.pipeOutput, &err}}) {
        if (!wanted) continue;
        auto made = makePipe();
        if (!made) return Error{made.error()};
        *pipe = std::move(*made);
    }

    SpawnSetup setup;
    auto stream = [&](int target, const UniqueFd& end, int nullFlags) {
        if (end)
            setup.check("posix_spawn_file_actions_adddup2",
                        posix_spawn_file_actions_adddup2(&setup.fa, end.get(), target));
        else
            setup.check(
                "posix_spawn_file_actions_addopen",
                posix_spawn_file_actions_addopen(&setup.fa, target, "/dev/null", nullFlags, 0));
    };
    // The streams are set before the closing step below, which would otherwise close the pipe ends
    // they are copied from.
    stream(STDIN_FILENO, in.read, O_RDONLY);
    stream(STDOUT_FILENO, out.write, O_WRONLY);
    stream(STDERR_FILENO, err.write, O_WRONLY);
    // The program starts clean of whatever the test runner left open, so only its own
    // descriptors show up in it and in its children.
    setup.check("posix_spawn_file_actions_addclosefrom_np",
                posix_spawn_file_actions_addclosefrom_np(&setup.fa, STDERR_FILENO + 1));
    // The file actions run before the program is executed, so a relative program path is looked up
    // from this folder.
    if (!o.cwd.empty())
        setup.check("posix_spawn_file_actions_addchdir_np",
                    posix_spawn_file_actions_addchdir_np(&setup.fa, o.cwd.c_str()));
    // A fresh program expects no signal blocked, whatever this thread blocks.
    sigset_t none;
    sigemptyset(&none);
    setup.check("posix_spawnattr_setsigmask", posix_spawnattr_setsigmask(&setup.attr, &none));
    // Without this flag the signal mask set above would be ignored.
    setup.check("posix_spawnattr_setflags",
                posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK));
    if (Status ready = setup.status(); !ready) return Error{ready.error()};

    pid_t pid = -1;
    // posix_spawn returns the error number itself, so errno is not consulted.
    int rc = posix_spawn(&pid, argv[0], &setup.fa, &setup.attr, argv.data(), envp.data());
    if (rc != 0) return Error{"cannot start " + args[0] + ": " + errnoMessage({}, rc)};
    Child child(pid);
    // Only this side's ends move into the child object. The others close when this function
    // returns; a write end left open here would keep the reader from ever seeing the end of the
    // output.
    child.input = std::move(in.write);
    child.output = std::move(out.read);
    child.errors = std::move(err.read);
    return child;
}

std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit) {
    if (pid <= 0) return std::nullopt;
    awaitEnd(pid, limit);
    int ws = 0;
    pid_t got;
    // WNOHANG makes this return 0 while the child still runs, which gives an empty result, as does
    // an id that is not a child of this process.
    while ((got = waitpid(pid, &ws, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got != pid) return std::nullopt;
    return statusOf(ws);
}

// With a grace period, SIGTERM comes first and SIGKILL follows if the time runs out; with zero,
// SIGKILL comes at once. Returns the status, or -1 when there is nothing to reap.
int stopProcess(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return -1;
    if (grace.count() > 0) {
        kill(pid, SIGTERM);
        if (auto status = waitForExit(pid, grace)) return *status;
    }
    kill(pid, SIGKILL);
    int ws = 0;
    // No time limit here, as a program cannot catch or ignore SIGKILL.
    while (waitpid(pid, &ws, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return statusOf(ws);
}

RunResult run(const std::filesystem::path& program, const RunOptions& o) {
    SpawnOptions spawnOptions;
    static_cast<ProgramOptions&>(spawnOptions) = o;
    // Without input text the program reads /dev/null; an empty text still gives it a pipe, closed
    // before the loop.
    spawnOptions.pipeStdin = o.stdinText.has_value();
    spawnOptions.pipeOutput = true;
    auto started = spawn(program, spawnOptions);
    if (!started) throw std::runtime_error(started.error());
    Child& child = *started;

    RunResult result;
    const std::string input = o.stdinText.value_or("");
    size_t written = 0;
    if (input.empty()) child.input.reset();
    auto deadline = std::chrono::steady_clock::now() + o.timeout;
    auto left = [&] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()),
                        std::chrono::milliseconds(0));
    };
    char buf[65536];
    // Ends when both outputs are closed, even if some input is still unwritten.
    while (child.output || child.errors) {
        if (left().count() == 0) {
            result.timedOut = true;
            break;
        }
        pollfd fds[3];
        UniqueFd* owners[3];
        int n = 0;
        // All open pipes are watched together. Writing the whole input first could hang: the
        // program fills its output pipe, waits for a reader and stops reading its input.
        for (auto [fd, events] :
             {std::pair{&child.output, POLLIN}, std::pair{&child.errors, POLLIN},
              std::pair{&child.input, POLLOUT}}) {
            if (!*fd) continue;
            owners[n] = fd;
            // owners[i] belongs to fds[i], and closed pipes are left out. revents starts at 0, so
            // after an interrupted poll the loop below finds nothing to do.
            fds[n++] = {fd->get(), static_cast<short>(events), 0};
        }
        if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(left().count())) < 0 &&
            errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (owners[i] == &child.input) {
                ssize_t w = writeWithoutSigpipe(fds[i].fd, std::string_view(input).substr(written));
                if (w > 0) written += static_cast<size_t>(w);
                // Closing the pipe tells the program that its input has ended. A failed write ends
                // the feeding too, but not the run.
                if (w < 0 || written == input.size()) child.input.reset();
                continue;
            }
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            if (r > 0) {
                (owners[i] == &child.output ? result.out : result.err)
                    .append(buf, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                owners[i]->reset();
            }
        }
    }
    // Closed before the wait, so a program still reading its input sees the end of it and does not
    // block until the deadline.
    child.input.reset();
    child.output.reset();
    child.errors.reset();
    // Both streams closed does not mean it has ended; it still has what is left of its time.
    auto status = result.timedOut ? std::nullopt : child.wait(left());
    if (!status) {
        result.timedOut = true;
        // Kills the program at once; the status is then 137, unless it ended by itself just
        // before.
        status = child.stop(0ms);
    }
    result.status = *status;
    return result;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in this string, so the path is
    // taken from it after the call.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zr-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code form keeps the destructor from throwing when something cannot be removed.
    std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace zr::testing
