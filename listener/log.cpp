#include "listener/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "common/fileio.h"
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

std::optional<std::string> logTail(int fd, std::int64_t size, std::int64_t keep) {
    std::int64_t start = size > keep ? size - keep : 0;
    std::string tail(static_cast<size_t>(size - start), '\0');
    size_t got = 0;
    while (got < tail.size()) {
        ssize_t n = ::pread(fd, tail.data() + got, tail.size() - got,
                            static_cast<off_t>(start + static_cast<std::int64_t>(got)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    tail.resize(got);
    return tail;
}

void log(const Settings& settings, std::string_view message) {
    std::lock_guard lock(logQueue);
    // The log has nowhere to report its own failures: each one only loses this line.
    (void)createFolders(settings.logDir, 0700);

    std::string entry;
    entry.reserve(message.size() + 24);
    entry.push_back('[');
    entry.append(localTime("%Y-%m-%d %H:%M:%S", std::time(nullptr)));
    entry.append("] ");
    entry.append(message);
    entry.push_back('\n');

    // O_NONBLOCK: opening a FIFO must not wait for a reader that never comes.
    UniqueFd fd(::open(settings.logFile.c_str(),
                       O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | kCreateFlags, 0600));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    ::fcntl(fd.get(), F_SETFL, O_APPEND);
    // A log left by an older version may be readable by everyone.
    if ((st.st_mode & 07777) != 0600) ::fchmod(fd.get(), 0600);
    if (st.st_size > kMaxLogBytes) {
        if (auto kept = logTail(fd.get(), st.st_size, kMaxLogBytes / 2))
            if (::ftruncate(fd.get(), 0) == 0) (void)writeFull(fd.get(), *kept);
    }
    (void)writeFull(fd.get(), entry);
}

}  // namespace zr::listener
