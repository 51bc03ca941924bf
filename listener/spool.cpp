#include "listener/spool.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "common/json.h"
#include "listener/log.h"

namespace zr::listener {
namespace {

// The final flush is the slow part of a commit; starting write-back of each
// block as soon as it is complete keeps most of it off the job's time.
constexpr std::int64_t kWritebackBlock = std::int64_t{4} << 20;

// Gives the unnamed file a name. Through /proc any user may do it; the direct
// form needs a capability, so it is only the second choice.
Status linkUnnamed(int fd, const std::filesystem::path& to) {
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    int first = errno;
    if (first == EEXIST) return errnoError(to, first);
    if (linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return {};
    return errnoError(to, errno == EEXIST ? EEXIST : first);
}

// Gives the part file its final name, replacing nothing: a second hard link
// cannot replace an existing name and needs no rename that some file systems
// lack; the name is whole from the moment it exists.
Status linkPart(const std::filesystem::path& part, const std::filesystem::path& to) {
    if (link(part.c_str(), to.c_str()) == 0) {
        unlink(part.c_str());
        return {};
    }
    if (errno == EEXIST) return errnoError(to, EEXIST);
    if (renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return errnoError(to);
    // Neither links nor a rename that replaces nothing: spool names are never
    // reused (a fresh random part each), so the plain rename is taken only when
    // the name is free.
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0) return errnoError(to, EEXIST);
    if (errno != ENOENT) return errnoError(to);
    if (rename(part.c_str(), to.c_str()) != 0) return errnoError(to);
    return {};
}

}  // namespace

double nowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void PendingJob::discard() {
    fd.reset();
    if (!partFile.empty()) {
        unlink(partFile.c_str());
        partFile.clear();
    }
}

Result<PendingJob> openPendingJob(const std::filesystem::path& spoolDir, bool unnamed) {
    // A folder that cannot be made shows in the open below, with its reason.
    (void)createFolders(spoolDir, 0700);
    PendingJob job;
    if (unnamed) {
        auto fd = openUnnamed(spoolDir, O_WRONLY, 0600);
        if (fd) {
            job.fd = std::move(*fd);
            return job;
        }
        if (!lacksUnnamedFiles(fd.errorCode())) return fd.failure();
    }
    auto part = spoolDir / (spoolBaseName() + ".pdf.part");
    auto fd = openFile(part, O_WRONLY | O_CREAT | O_EXCL | kCreateFlags, 0600);
    if (!fd) return fd.failure();
    job.fd = std::move(*fd);
    job.partFile = part;
    return job;
}

Status appendToJob(PendingJob& job, std::string_view bytes) {
    if (auto written = writeFull(job.fd.get(), bytes, job.partFile); !written) return written;
    std::int64_t before = job.written;
    job.written += static_cast<std::int64_t>(bytes.size());
    if (before / kWritebackBlock != job.written / kWritebackBlock) {
        std::int64_t blockStart = (job.written / kWritebackBlock - 1) * kWritebackBlock;
        startWriteback(job.fd.get(), blockStart, kWritebackBlock);
    }
    return {};
}

Result<std::string> commitJob(const std::filesystem::path& spoolDir, PendingJob& job,
                              const JobDescription& description, std::string base) {
    if (fsync(job.fd.get()) != 0) {
        Error failed = errnoError(job.partFile.empty() ? spoolDir : job.partFile);
        return Error{"스풀 쓰기 실패: " + failed.message, failed.code};
    }

    if (base.empty()) base = spoolBaseName();
    auto final = spoolDir / (base + ".pdf");
    auto sidecar = spoolDir / (base + ".json");

    // Whole or absent: a sidecar that cannot be made or written leaves the job without one,
    // which the application can still open.
    if (auto text =
            sidecarJson(description.title, description.atMs, description.queue, job.written)) {
        ReplaceOptions options;
        options.temporary = spoolDir / (base + ".json.part");
        (void)replaceDurably(sidecar, *text, options);
    }

    Status linked =
        job.partFile.empty() ? linkUnnamed(job.fd.get(), final) : linkPart(job.partFile, final);
    if (!linked) return Error{"스풀 확정(rename) 실패: " + linked.error(), linked.errorCode()};
    job.partFile.clear();
    // The job is in place either way; an unflushed folder only makes the new name less certain
    // to survive a power cut, which is no reason to take the job back.
    (void)flushFolder(spoolDir);
    return base + ".pdf";
}

std::string randomUuid() {
    unsigned char b[16];
    size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        got += static_cast<size_t>(n);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0x0F]);
    }
    return out;
}

std::string spoolBaseName() {
    return localTime("%Y%m%d-%H%M%S", std::time(nullptr)) + "-" + randomUuid().substr(0, 8);
}

Result<std::string> sidecarJson(const std::string& title, double atMs, const std::string& queue,
                                std::int64_t bytes) {
    json::Value v = {{"title", title}, {"at", atMs}, {"queue", queue}, {"bytes", bytes}, {"v", 1}};
    return json::writeCompact(v);
}

std::string firstFourBytes(std::string_view job) {
    std::string out = "[";
    for (size_t i = 0; i < 4 && i < job.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(static_cast<unsigned char>(job[i]));
    }
    return out + "]";
}

}  // namespace zr::listener
