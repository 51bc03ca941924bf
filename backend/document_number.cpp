/*
 * Keeps one small record per job so that separate runs of the backend can number a job's
 * documents. Reading compares the record with the current run and gives the next number, falling
 * back to 1 whenever the record is missing or does not fit. Writing clears out old records, then
 * puts the new one in place by way of a temporary file.
 */
#include "backend/document_number.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "common/decimal.h"
#include "common/fileio.h"

namespace zr::backend {
namespace {

constexpr const char* kFolder = ".documents";
constexpr std::time_t kKeepSeconds = 30 * 24 * 60 * 60;
constexpr std::size_t kMaxRecord = 512;

// Splits off the text up to the next blank.
std::string_view field(std::string_view& rest) {
    auto blank = rest.find(' ');
    std::string_view f = rest.substr(0, blank);
    // With no blank left, the field is the whole rest and the rest becomes empty, which is how the
    // caller tells that nothing follows the last field.
    rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
    return f;
}

Result<UniqueFd> openFolder(int rootFd, bool make) {
    if (make && mkdirat(rootFd, kFolder, 0700) != 0 && errno != EEXIST) return errnoError(kFolder);
    UniqueFd fd(openat(rootFd, kFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return errnoError(kFolder);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return errnoError(kFolder);
    if (st.st_uid != 0 || (st.st_mode & 077) != 0)
        return Error{std::string(kFolder) + " is not root's private folder", EPERM};
    return fd;
}

void removeOldRecords(int folderFd) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a copy
    // and the caller's folder stays open.
    int copy = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return;
    DIR* dir = fdopendir(copy);
    if (!dir) {
        close(copy);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (dirent* e = readdir(dir)) {
        // Passes over "." and ".." as well as the temporary files, whose names begin with a dot.
        if (e->d_name[0] == '.') continue;
        struct stat st {};
        if (fstatat(folderFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            now - st.st_mtime > kKeepSeconds)
            unlinkat(folderFd, e->d_name, 0);
    }
    closedir(dir);
}

}  // namespace

std::string formatDocumentRecord(const JobOptions& run, std::int64_t committed) {
    // The dash keeps the first field from being empty; nextDocumentNumber makes the same
    // substitution before it compares.
    return (run.uuid.empty() ? "-" : run.uuid) + " " + std::to_string(run.processingStarted) + " " +
           std::to_string(committed) + "\n";
}

std::int64_t nextDocumentNumber(std::string_view record, const JobOptions& run) {
    if (record.ends_with('\n')) record.remove_suffix(1);
    // Each call to field() eats the front of the record, so these three must stay in the order in
    // which formatDocumentRecord writes them.
    std::string_view uuid = field(record);
    auto started = parseDecimal<std::int64_t>(field(record));
    auto committed = parseDecimal<std::int64_t>(field(record));
    bool sameRun = uuid == (run.uuid.empty() ? "-" : run.uuid) && started &&
                   *started == run.processingStarted && record.empty();
    // For a run with uuid "u" started at 1700, the record "u 1700 2" gives 3, while a start of
    // 1800 gives 1. The upper bound keeps the addition below far from overflow.
    if (!sameRun || !committed || *committed < 1 || *committed > (1LL << 40)) return 1;
    return *committed + 1;
}

std::int64_t documentNumberFor(int rootFd, std::int64_t job, const JobOptions& run) {
    auto folder = openFolder(rootFd, false);
    if (!folder) return 1;
    UniqueFd fd(openat(folder->get(), std::to_string(job).c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return 1;
    auto text = readToEnd(fd.get(), kMaxRecord);
    return text ? nextDocumentNumber(*text, run) : 1;
}

Result<void> recordDocument(int rootFd, std::int64_t job, const JobOptions& run,
                            std::int64_t number) {
    auto folder = openFolder(rootFd, true);
    if (!folder) return folder.failure();
    removeOldRecords(folder->get());
    const std::string name = std::to_string(job);
    const std::string temporary = "." + name + ".tmp";
    // A temporary file left by a run that was cut short would make the O_EXCL open below fail.
    unlinkat(folder->get(), temporary.c_str(), 0);
    UniqueFd fd(openat(folder->get(), temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return errnoError(temporary);
    if (auto w = writeFull(fd.get(), formatDocumentRecord(run, number), temporary); !w) {
        unlinkat(folder->get(), temporary.c_str(), 0);
        return w;
    }
    fd.reset();
    // The rename replaces the old record in one step, so a reader finds either the old line or the
    // new one, never half of one.
    if (renameat(folder->get(), temporary.c_str(), folder->get(), name.c_str()) != 0) {
        // errno is saved first because the unlinkat may overwrite it.
        int code = errno;
        unlinkat(folder->get(), temporary.c_str(), 0);
        return errnoError(name, code);
    }
    return {};
}

}  // namespace zr::backend
