#include "listener/collect.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <tuple>
#include <vector>

#include "common/decimal.h"
#include "common/fileio.h"
#include "common/json.h"
#include "listener/handoff.h"
#include "listener/log.h"
#include "listener/receipt.h"
#include "listener/spool.h"

namespace zr::listener {
namespace {

constexpr std::size_t kCopyBytes = 65536;

// Reads up to `count` bytes at `offset`; fewer only at the end of the file.
Result<std::string> readAt(int fd, std::int64_t offset, std::size_t count) {
    std::string out(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = pread(fd, out.data() + got, count - got,
                          static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errnoError("pread");
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

// Whether `line` is the header of a version newer than this one, which its own listener reads.
bool isNewerVersion(std::string_view line) {
    auto object = json::read(line);
    if (!object || !object->is_object()) return false;
    auto v = object->find("v");
    return v != object->end() && v->is_number_integer() && v->get<std::int64_t>() > inbox::kVersion;
}

// The order the backend committed them in: job, then document.
std::tuple<std::int64_t, std::int64_t, std::string> orderOf(const std::string& name) {
    auto first = name.find('-');
    auto second = name.find('-', first + 1);
    auto job = parseDecimal<std::int64_t>(std::string_view(name).substr(0, first));
    auto doc =
        parseDecimal<std::int64_t>(std::string_view(name).substr(first + 1, second - first - 1));
    return {job.value_or(0), doc.value_or(0), name};
}

Result<std::vector<std::string>> entryNames(int folderFd) {
    // fdopendir takes the descriptor it is given; the folder's own stays with the caller.
    int copy = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return errnoError("inbox folder");
    DIR* dir = fdopendir(copy);
    if (!dir) {
        Error failed = errnoError("inbox folder");
        close(copy);
        return failed;
    }
    rewinddir(dir);
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (inbox::isEntryName(e->d_name)) names.emplace_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return orderOf(a) < orderOf(b); });
    return names;
}

void removeEntry(const Settings& settings, int folderFd, const std::string& name) {
    if (unlinkat(folderFd, name.c_str(), 0) != 0 && errno != ENOENT) {
        log(settings,
            "받은 문서함의 항목 " + name + " 을 지우지 못했습니다: " + errnoMessage(name, errno));
        return;
    }
    // The removal must outlive a power cut as surely as the spooled copy does, or the entry
    // would come back and be taken for a document not yet collected (its copy is found by name).
    fsync(folderFd);
}

// The size of the spooled file `name`, or nothing when there is none.
std::optional<std::int64_t> spooledSize(const std::filesystem::path& spoolDir,
                                        const std::string& name) {
    struct stat st {};
    if (lstat((spoolDir / name).c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

}  // namespace

std::string spoolBaseOf(const inbox::Header& header, std::string_view token) {
    auto seconds = static_cast<std::time_t>(std::floor(header.atMs / 1000.0));
    return localTime("%Y%m%d-%H%M%S", seconds) + "-" + std::string(token);
}

std::optional<std::string> entryProblem(const inbox::Header& header, const EntryFacts& facts,
                                        uid_t me) {
    if (!facts.regular) return "보통 파일이 아님";
    if (facts.owner != me) return "소유자 uid=" + std::to_string(facts.owner);
    if (header.uid != me) return "다른 사용자(uid=" + std::to_string(header.uid) + ")의 문서";
    if (facts.size != facts.headerBytes + header.bytes)
        return "길이가 맞지 않음(" + std::to_string(facts.size - facts.headerBytes) + "/" +
               std::to_string(header.bytes) + " 바이트)";
    if (header.bytes <= 4 || facts.head != "%PDF")
        return "PDF 가 아님(앞 4바이트: " + firstFourBytes(facts.head) + ")";
    return std::nullopt;
}

Collected collectEntry(const Settings& settings, int folderFd, const std::string& name,
                       CollectState& state) {
    auto refuse = [&](const std::string& why) {
        log(settings,
            "받은 문서함의 잘못된 항목 " + name + " — 스풀하지 않고 지웁니다(" + why + ")");
        removeEntry(settings, folderFd, name);
        return Collected::removed;
    };
    // O_NOFOLLOW: a link at an entry's name is refused, never followed; O_NONBLOCK: a FIFO
    // there does not wait for a writer.
    UniqueFd fd(
        openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        int error = errno;
        if (error == ENOENT) return Collected::gone;
        if (error == ELOOP) return refuse("심볼릭 링크");
        log(settings,
            "받은 문서함의 항목 " + name + " 을 열지 못했습니다: " + errnoMessage(name, error));
        return Collected::failed;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        log(settings,
            "받은 문서함의 항목 " + name + " 을 열지 못했습니다: " + errnoMessage(name, errno));
        return Collected::failed;
    }
    EntryFacts facts{S_ISREG(st.st_mode), st.st_uid, static_cast<std::int64_t>(st.st_size), 0, {}};
    if (!facts.regular) return refuse("보통 파일이 아님");

    auto start = readAt(fd.get(), 0, inbox::kMaxHeaderBytes + 1);
    if (!start) {
        log(settings, "받은 문서함의 항목 " + name + " 을 읽지 못했습니다: " + start.error());
        return Collected::failed;
    }
    auto eol = start->find('\n');
    if (eol == std::string::npos) return refuse("머리 줄이 없음");
    std::string_view line = std::string_view(*start).substr(0, eol);
    auto header = inbox::parseHeader(line);
    if (!header) {
        if (isNewerVersion(line)) {
            if (state.leftAlone.insert(name).second)
                log(settings, "받은 문서함의 항목 " + name +
                                  " — 이 버전이 읽지 못하는 새 형식이라 그대로 둡니다(" +
                                  header.error() + ")");
            return Collected::leftInPlace;
        }
        return refuse(header.error());
    }
    facts.headerBytes = static_cast<std::int64_t>(eol + 1);
    if (auto head = readAt(fd.get(), facts.headerBytes, 4)) facts.head = *head;
    if (auto problem = entryProblem(*header, facts, geteuid())) return refuse(*problem);

    // The same entry always gets the same spool name: a copy already there is this entry's,
    // spooled by a collector that died before it removed the entry. A file of that name and
    // another size is another entry's (same second, same token), and this one gets a name of
    // its own.
    std::string base = spoolBaseOf(*header, inbox::tokenOf(name));
    if (auto size = spooledSize(settings.spoolDir, base + ".pdf")) {
        if (*size == header->bytes) {
            log(settings, "이미 스풀에 있는 문서 " + base + ".pdf — 받은 문서함의 항목만 지웁니다");
            removeEntry(settings, folderFd, name);
            return Collected::alreadySpooled;
        }
        base = spoolBaseName();
    }

    auto job = openPendingJob(settings.spoolDir);
    if (!job) {
        log(settings, "스풀 쓰기 실패: " + job.error());
        return Collected::failed;
    }
    std::int64_t offset = facts.headerBytes;
    const std::int64_t end = facts.headerBytes + header->bytes;
    while (offset < end) {
        auto chunk = readAt(fd.get(), offset,
                            static_cast<std::size_t>(std::min<std::int64_t>(
                                end - offset, static_cast<std::int64_t>(kCopyBytes))));
        if (!chunk || chunk->empty()) {
            log(settings, "받은 문서함의 항목 " + name + " 을 읽지 못했습니다: " +
                              (chunk ? std::string("짧아짐") : chunk.error()));
            return Collected::failed;
        }
        if (auto appended = appendToJob(*job, *chunk); !appended) {
            log(settings, "스풀 쓰기 실패: " + appended.error());
            return Collected::failed;
        }
        offset += static_cast<std::int64_t>(chunk->size());
    }

    JobDescription description{header->title, header->atMs, header->queue};
    auto committed = commitJob(settings.spoolDir, *job, description, base);
    if (!committed) {
        log(settings, committed.error());
        return Collected::failed;
    }
    log(settings, receiptLine(header->bytes, header->title, *committed));
    removeEntry(settings, folderFd, name);
    return Collected::spooled;
}

std::size_t collectInbox(const Settings& settings, int folderFd, CollectState& state,
                         const Beside& beside) {
    auto names = entryNames(folderFd);
    if (!names) {
        log(settings, "받은 문서함을 읽지 못했습니다: " + names.error());
        return 0;
    }
    std::size_t spooled = 0;
    for (const auto& name : *names) {
        if (collectEntry(settings, folderFd, name, state) == Collected::spooled) ++spooled;
        beside.serveIfReady();
    }
    if (spooled > 0) openApp(settings);
    return spooled;
}

}  // namespace zr::listener
