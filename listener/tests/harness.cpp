/*
 * Drives a real listener process for the tests. It is spawned with a controlled environment, found
 * through the port in its log, sent jobs over loopback TCP and then judged by its spool folder,
 * its log and its entries under /proc. Nothing but those files and sockets links test and
 * listener, so the waiting functions poll until a condition holds or a limit passes. To get a
 * private network, isolateNetwork must come before the listener is started.
 */
#include "listener/tests/harness.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/run_program.h"

namespace zr::listener::test {

bool isolateNetwork() {
    if (unshare(CLONE_NEWNET) != 0) return false;
    // Opened after unshare, so it belongs to the new namespace. It carries no traffic and only
    // gives ioctl something to work on.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
    // A new network namespace starts with loopback down. The current flags are read first so that
    // IFF_UP is added without clearing the others.
    bool up = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    up = up && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    close(fd);
    return up;
}

pid_t startListener(const std::filesystem::path& home,
                    const std::map<std::string, std::string>& env, const std::string& user) {
    zr::testing::SpawnOptions options;
    options.unsetEnv = {"ZR_APP_PATH", "ZR_PRINT_QUEUE", "ZR_IDLE_TIMEOUT_MS"};
    options.setEnv["HOME"] = home.string();
    // Never the machine's own inbox: one that does not exist unless the test makes it.
    options.setEnv["ZR_INBOX_ROOT"] = (home / "no-inbox-root").string();
    options.setEnv["CUPS_SERVER"] = (home / "no-cups.sock").string();
    if (!user.empty()) {
        passwd* pw = getpwnam(user.c_str());
        // The home changes hands before the process starts, since the listener must create its
        // folders there as that user. Only the folder itself is handed over, not what is already
        // inside. An unknown user name ends in -1.
        if (!pw || chown(home.c_str(), pw->pw_uid, pw->pw_gid) != 0) return -1;
        options.setEnv["USER"] = options.setEnv["LOGNAME"] = user;
        options.user = zr::testing::RunAs{pw->pw_uid, pw->pw_gid};
    }
    // Applied last so that the caller's values replace the defaults above, CUPS_SERVER and
    // ZR_INBOX_ROOT among them.
    for (const auto& [k, v] : env) options.setEnv[k] = v;
    auto child = zr::testing::spawn(ZR_LISTENER_BIN, options);
    // The tests hold the listener by its pid and end it with stopListener.
    return child ? child->release() : -1;
}

void ListenerTest::start(const std::map<std::string, std::string>& env) {
    pid = startListener(home.path(), env);
    ASSERT_GT(pid, 0);
    auto ready = waitReady(home.path());
    // An assertion that fails here returns from start() only, and `port` then stays 0. A test that
    // must not go on has to check for that itself.
    ASSERT_TRUE(ready) << "no ready line";
    port = *ready;
}

PrivateCups::PrivateCups(std::filesystem::path d, const std::map<std::string, std::string>& env)
    : dir(std::move(d)) {
    // Uses the member, because `d` has already been moved from.
    auto r = run("/bin/bash", {ZR_CUPSD_SH, "start", dir.string()}, env);
    started = r.status == 0;
    error = r.err;
}

PrivateCups::~PrivateCups() {
    // Runs whether or not the start succeeded.
    run("/bin/bash", {ZR_CUPSD_SH, "stop", dir.string()});
}

std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds limit) {
    return zr::testing::waitForExit(pid, limit);
}

void stopListener(pid_t pid) {
    zr::testing::stopProcess(pid, 10s);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Tested before the deadline is looked at, so the condition is tried at least once even
        // with a limit of zero, and once more after the last pause.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

std::filesystem::path supportDirOf(const std::filesystem::path& home) {
    return home / "Library/Application Support/Zerilon PDF";
}

std::filesystem::path spoolDirOf(const std::filesystem::path& home) {
    return supportDirOf(home) / "PrintSpool";
}

std::filesystem::path logFileOf(const std::filesystem::path& home) {
    return home / "Library/Logs/Zerilon PDF/printer.log";
}

std::vector<std::string> logMessages(const std::filesystem::path& home) {
    std::vector<std::string> out;
    std::istringstream in(zr::testing::readFile(logFileOf(home)));
    for (std::string line; std::getline(in, line);) {
        // "[yyyy-MM-dd HH:mm:ss] " is 22 bytes.
        out.push_back(line.size() >= 22 && line[0] == '[' ? line.substr(22) : line);
    }
    return out;
}

std::optional<std::int64_t> waitReady(const std::filesystem::path& home,
                                      std::chrono::milliseconds limit) {
    const std::string prefix = "수신 시작 127.0.0.1:";
    std::optional<std::int64_t> port;
    waitUntil(
        [&] {
            for (const auto& m : logMessages(home)) {
                // Every line is looked at and a later ready line replaces an earlier one. Unlike
                // waitPort in the fault tests, text after the number is accepted.
                if (!m.starts_with(prefix)) continue;
                std::int64_t p = 0;
                const char* begin = m.data() + prefix.size();
                auto [end, ec] = std::from_chars(begin, m.data() + m.size(), p);
                if (ec == std::errc()) port = p;
            }
            return port.has_value();
        },
        limit);
    return port;
}

int connectTo(std::int64_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, so the loop continues with the rest. MSG_NOSIGNAL
        // turns a vanished peer into an error instead of a SIGPIPE that would end the test
        // process.
        ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string deliver(std::int64_t port, const std::string& bytes) {
    int fd = connectTo(port);
    if (fd < 0) return "no connection";
    // The result is not looked at: even if the listener stopped reading early, its answer is still
    // collected below.
    sendAll(fd, bytes);
    // Closes only the sending side. The listener sees the end of the job while the receipt can
    // still come back.
    shutdown(fd, SHUT_WR);
    std::string got;
    std::array<char, 64> buffer;
    ssize_t n;
    // There is no time limit here; the loop ends when the listener closes the connection or recv
    // fails.
    while ((n = recv(fd, buffer.data(), buffer.size(), 0)) > 0)
        got.append(buffer.data(), static_cast<size_t>(n));
    close(fd);
    return got;
}

bool waitPeerClose(int fd, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Also keeps a negative number from poll, which would take it as waiting without end.
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        // Neither a timeout nor a poll error decides anything here; the check at the top of the
        // loop does.
        if (r <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        // Bytes that arrive are thrown away, and a reset counts as closed just like an orderly
        // end.
        if (n <= 0) return true;
    }
}

bool sendJob(std::int64_t port, const std::string& bytes) {
    int fd = connectTo(port);
    if (fd < 0) return false;
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // Stops sending but still waits for the close below. A true result therefore means that
        // the listener finished with the connection, not that it took every byte.
        if (n < 0) break;  // the listener may stop reading an over-size job
        sent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    bool closed = waitPeerClose(fd, 60s);
    close(fd);
    return closed;
}

std::vector<std::string> spoolFiles(const std::filesystem::path& home) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code given, a spool folder that does not exist yet yields an empty list
    // instead of an exception, so tests can poll before the first job.
    for (const auto& e : std::filesystem::directory_iterator(spoolDirOf(home), ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t spooledPdfCount(const std::filesystem::path& home) {
    auto names = spoolFiles(home);
    return static_cast<std::size_t>(std::count_if(
        names.begin(), names.end(), [](const auto& f) { return f.ends_with(".pdf"); }));
}

int socketCount(pid_t pid) {
    int count = 0;
    std::error_code ec;
    for (const auto& e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        // A descriptor may be closed between the listing and this call; the error then leaves it
        // out of the count. Links of sockets read like socket:[12345]. Descriptors are counted, so
        // a duplicated socket counts twice.
        auto target = std::filesystem::read_symlink(e.path(), ec);
        if (!ec && target.string().starts_with("socket:")) ++count;
    }
    return count;
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = e.path().filename().string();
        // Only the all-digit names under /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = zr::testing::readFile(e.path() / "stat");
        // "pid (comm) state ppid ...": comm may hold spaces, so start after the last ')'.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        // Stays 0 or becomes 0 if the record cannot be parsed, which matches no real process id.
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == pid) out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

zr::testing::RunResult run(const std::string& program, std::vector<std::string> args,
                           const std::map<std::string, std::string>& env) {
    zr::testing::RunOptions options;
    options.args = std::move(args);
    options.setEnv = env;
    return zr::testing::run(program, options);
}

}  // namespace zr::listener::test
