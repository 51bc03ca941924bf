#include "listener/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "listener/fileio.h"
#include "listener/settings.h"

namespace zr::listener {
namespace {

// Stands in for a serial queue: one whole call at a time, caller waits.
std::mutex logQueue;

}  // namespace

std::string localTime(const char* pattern, std::time_t when) {
    std::tm tm{};
    if (!localtime_r(&when, &tm)) return {};
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
    return std::string(buf, n);
}

std::string_view trimmedLog(std::string_view contents, std::int64_t cap) {
    if (static_cast<std::int64_t>(contents.size()) <= cap) return contents;
    auto keep = static_cast<size_t>(cap / 2);
    return contents.substr(contents.size() - keep);
}

void log(std::string_view message) {
    std::lock_guard lock(logQueue);
    std::error_code ec;
    std::filesystem::create_directories(logDir, ec);

    std::string entry;
    entry.reserve(message.size() + 24);
    entry.push_back('[');
    entry.append(localTime("%Y-%m-%d %H:%M:%S", std::time(nullptr)));
    entry.append("] ");
    entry.append(message);
    entry.push_back('\n');

    struct stat st {};
    if (stat(logFile.c_str(), &st) == 0 && st.st_size > kMaxLogBytes) {
        if (auto contents = readWholeFile(logFile)) {
            std::string_view kept = trimmedLog(*contents, kMaxLogBytes);
            int fd = open(logFile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd >= 0) {
                writeAll(fd, kept);
                close(fd);
            }
        }
    }

    int fd = open(logFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    writeAll(fd, entry);
    close(fd);
}

}  // namespace zr::listener
