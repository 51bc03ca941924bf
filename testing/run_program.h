// Test support shared by every program's tests: start a real binary the way a user, the print
// system or the application would (in the background, or run to its end), and make throw-away
// folders.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/fileio.h"
#include "common/result.h"

namespace zr::testing {

// Another account to run a program as (the tests must run as root): its groups are cleared.
struct RunAs {
    uid_t uid = 0;
    gid_t gid = 0;
};

// What a started program gets besides its path.
struct ProgramOptions {
    std::vector<std::string> args{};              // after the program path
    std::map<std::string, std::string> setEnv{};  // added to (or replacing) the inherited ones
    std::vector<std::string> unsetEnv{};          // removed from the inherited ones
    std::filesystem::path cwd{};                  // empty: inherited
    std::optional<RunAs> user{};                  // nothing: this process's own
};

struct SpawnOptions : ProgramOptions {
    // Each stream is /dev/null unless asked for; a pipe's other end is the Child's to use.
    bool pipeStdin = false;
    bool pipeOutput = false;  // standard output and standard error
};

// A started program, owned: unless it has been waited for (or released), it is killed and
// reaped when the value goes, so no test leaves a process behind.
class Child {
  public:
    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    // The pipe ends of the streams asked for; closing `input` gives the program end of file.
    UniqueFd input;
    UniqueFd output;
    UniqueFd errors;

    // Its exit status (or 128 + signal number) once it has ended and been reaped; nothing while it
    // still runs after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // Asks it to end (SIGTERM), kills it after `grace`, and reaps it; its status.
    int stop(std::chrono::milliseconds grace);
    // Hands the process to the caller, who then waits for it (waitForExit, stopProcess).
    pid_t release();

  private:
    friend Result<Child> spawn(const std::filesystem::path&, const SpawnOptions&);
    explicit Child(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
};

// Starts `program` in the background with `options`, every standard descriptor set and the
// rest of this process's descriptors closed in it.
Result<Child> spawn(const std::filesystem::path& program, const SpawnOptions& options = {});

// Waits up to `limit` for child `pid` to end and reaps it: its exit status (or 128 + signal
// number), or nothing while it still runs.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit);

// Asks child `pid` to end (SIGTERM), kills it after `grace`, and reaps it; its status.
int stopProcess(pid_t pid, std::chrono::milliseconds grace);

struct RunResult {
    int status = -1;        // exit status, or 128 + signal number
    bool timedOut = false;  // the child was killed after the time limit
    std::string out;
    std::string err;
};

struct RunOptions : ProgramOptions {
    std::optional<std::string> stdinText;  // nothing: /dev/null
    std::chrono::milliseconds timeout{60000};
};

// Runs `program` to its end (or kills it at the time limit) and collects both streams. Throws
// when it cannot be started, which fails the test.
RunResult run(const std::filesystem::path& program, const RunOptions& options = {});

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when it goes.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace zr::testing
