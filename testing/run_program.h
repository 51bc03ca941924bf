// Test support shared by every program's tests: run a real binary the way a
// user or the application would, and make throw-away folders.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zr::testing {

struct RunResult {
    int status = -1;        // exit status, or 128 + signal number
    bool timedOut = false;  // the child was killed after the time limit
    std::string out;
    std::string err;
};

struct RunOptions {
    std::vector<std::string> args;              // after the program path
    std::map<std::string, std::string> setEnv;  // added to (or replacing) the inherited ones
    std::vector<std::string> unsetEnv;          // removed from the inherited ones
    std::optional<std::string> stdinText;       // nothing: /dev/null
    std::filesystem::path cwd;                  // empty: inherited
    std::chrono::milliseconds timeout{60000};
};

// Runs `program` to its end (or kills it at the time limit) and collects both streams.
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
