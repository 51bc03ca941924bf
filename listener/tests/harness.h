// Runs the real listener in the background with its own HOME and talks to it
// over loopback TCP, for the tests that treat it as a program.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/run_program.h"

namespace zr::listener::test {

using namespace std::chrono_literals;

// Moves this test process, and every listener it starts later, into a network
// namespace of its own with loopback up, so that the fixed ports are free of
// other tests' listeners. False (and nothing changed) where that is not allowed.
bool isolateNetwork();

// Starts the listener with HOME=home plus `env`; ZR_APP_PATH, ZR_PRINT_QUEUE
// and ZR_IDLE_TIMEOUT_MS are unset unless `env` names them, and ZR_INBOX_ROOT
// names a folder under `home` that does not exist. Standard streams
// go to /dev/null. CUPS_SERVER points at a socket that does not exist unless
// `env` sets it, so lpq answers at once with nothing. With `user` (root only),
// `home` is handed to that user and the listener runs as it, through setpriv
// with its groups cleared, and USER and LOGNAME name it. -1 if it cannot start.
pid_t startListener(const std::filesystem::path& home,
                    const std::map<std::string, std::string>& env = {},
                    const std::string& user = {});

// Waits for the process to end; its exit status, or nothing after `limit`.
std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds limit = 20s);

// Ends a listener started by startListener and reaps it.
void stopListener(pid_t pid);

// Stops the listener when the test leaves its scope, whichever way it leaves.
struct StopOnExit {
    pid_t pid;
    ~StopOnExit() { stopListener(pid); }
};

// A test with a listener of its own, in a network namespace of its own
// (`isolated` says whether that worked): start() runs it with HOME=home and
// waits for its port; it is stopped when the test ends.
class ListenerTest : public ::testing::Test {
  protected:
    void SetUp() override { isolated = isolateNetwork(); }
    void TearDown() override { stopListener(pid); }
    void start(const std::map<std::string, std::string>& env = {});

    zr::testing::TempDir home;
    bool isolated = false;
    pid_t pid = -1;
    std::int64_t port = 0;
};

// A private cupsd under `dir` (testing/cupsd.sh; root only), its script run with
// `env` added; stopped when the value goes. When it could not start, `started`
// is false and `error` holds what the script said.
struct PrivateCups {
    explicit PrivateCups(std::filesystem::path dir,
                         const std::map<std::string, std::string>& env = {});
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // Where CUPS_SERVER points the tools and the listener.
    std::filesystem::path socket() const { return dir / "cups.sock"; }

    std::filesystem::path dir;
    bool started = false;
    std::string error;
};

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s);

std::filesystem::path supportDirOf(const std::filesystem::path& home);
std::filesystem::path spoolDirOf(const std::filesystem::path& home);
std::filesystem::path logFileOf(const std::filesystem::path& home);

// Lines of the log without their "[time] " stamp.
std::vector<std::string> logMessages(const std::filesystem::path& home);

// The port of the ready line, once the log holds one.
std::optional<std::int64_t> waitReady(const std::filesystem::path& home,
                                      std::chrono::milliseconds limit = 20s);

// Sends `bytes` as one job, closes the sending side and waits until the
// listener closes the connection (that is, has finished with the job).
bool sendJob(std::int64_t port, const std::string& bytes);

// A connected loopback socket to `port`, or -1.
int connectTo(std::int64_t port);

// Writes every byte to a socket (no SIGPIPE); false when the peer has gone.
bool sendAll(int fd, std::string_view bytes);

// Sends one job as a backend that waits for its receipt would, and returns what
// came back before the listener closed ("no connection" when none was made).
std::string deliver(std::int64_t port, const std::string& bytes);

// Waits until the peer closes `fd` (read returns 0 or an error); false after `limit`.
bool waitPeerClose(int fd, std::chrono::milliseconds limit = 20s);

// Names of the files in the spool folder, sorted.
std::vector<std::string> spoolFiles(const std::filesystem::path& home);

// How many PDFs the spool folder holds.
std::size_t spooledPdfCount(const std::filesystem::path& home);

// How many sockets the process `pid` holds open.
int socketCount(pid_t pid);

// Children of `pid` still in the process table (zombies included).
std::vector<pid_t> childrenOf(pid_t pid);

// Runs a command-line tool (lp, lpadmin, ...) to its end with `args` and the
// environment changed by `env`.
zr::testing::RunResult run(const std::string& program, std::vector<std::string> args,
                           const std::map<std::string, std::string>& env = {});

}  // namespace zr::listener::test
