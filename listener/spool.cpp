#include "listener/spool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>

#include "common/json.h"
#include "listener/fileio.h"
#include "listener/handoff.h"
#include "listener/jobname.h"
#include "listener/log.h"
#include "listener/receipt.h"
#include "listener/settings.h"

namespace zr::listener {
namespace {

constexpr size_t kReadSize = 65536;
// The job is kept as a list of blocks so that growing it never copies what
// is already held: peak memory stays near the job's own size.
constexpr size_t kBlockSize = size_t{4} << 20;

struct BlockDeleter {
    void operator()(char* block) const { munmap(block, kBlockSize); }
};
using Block = std::unique_ptr<char, BlockDeleter>;

// Fresh memory would fault in one 4 KiB page at a time as the job arrives;
// a block mapped populated costs one call instead of a thousand faults.
Block newBlock() {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;
#endif
    void* block = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, flags, -1, 0);
    return Block(block == MAP_FAILED ? nullptr : static_cast<char*>(block));
}

struct Job {
    std::vector<Block> blocks;
    std::int64_t length = 0;
};

enum class ReadEnd { complete, overSize, failed, idle };

ReadEnd readJob(int fd, Job& job, int& error) {
    // Every read waits at most idleTimeout; a peer silent for longer is given up.
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(idleTimeout);
    timeval tv{static_cast<time_t>(secs.count()),
               static_cast<suseconds_t>((idleTimeout - secs).count() * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (;;) {
        size_t used = static_cast<size_t>(job.length) % kBlockSize;
        if (used == 0 && static_cast<size_t>(job.length) / kBlockSize == job.blocks.size()) {
            Block block = newBlock();
            if (!block) {
                error = ENOMEM;
                return ReadEnd::failed;
            }
            job.blocks.push_back(std::move(block));
        }
        char* at = job.blocks[static_cast<size_t>(job.length) / kBlockSize].get() + used;
        size_t want = std::min(kReadSize, kBlockSize - used);

        ssize_t n = read(fd, at, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadEnd::idle;
        if (n < 0) {
            error = errno;
            return ReadEnd::failed;
        }
        if (n == 0) return ReadEnd::complete;
        if (job.length + n > kMaxJobBytes) return ReadEnd::overSize;
        job.length += n;
    }
}

bool writeJob(int fd, const Job& job) {
    std::int64_t left = job.length;
    for (const auto& block : job.blocks) {
        auto n = static_cast<size_t>(std::min<std::int64_t>(left, kBlockSize));
        if (!writeAll(fd, std::string_view(block.get(), n))) return false;
        // The commit flushes the file to disk; writing back each block while the
        // next is copied keeps most of that flush off the job's time.
        startWriteback(fd, job.length - left, static_cast<std::int64_t>(n));
        left -= static_cast<std::int64_t>(n);
        if (left == 0) break;
    }
    return true;
}

// Writes the file and flushes it to disk; errno describes a failure.
template <typename Writer>
bool writeDurably(const std::filesystem::path& path, Writer&& writer) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writer(fd) && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) return false;
    errno = saved;
    return ok;
}

void syncFolder(const std::filesystem::path& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// True once the job is committed under its final name; `kept` runs right
// after the commit, before the slower log line and hand-off.
bool spool(const Job& job, const std::optional<QueueJob>& name, const std::function<void()>& kept) {
    std::error_code ec;
    std::filesystem::create_directories(spoolDir, ec);

    std::string base = spoolBaseName();
    auto part = spoolDir / (base + ".pdf.part");
    auto final = spoolDir / (base + ".pdf");
    auto sidecar = spoolDir / (base + ".json");

    if (!writeDurably(part, [&](int fd) { return writeJob(fd, job); })) {
        log("스풀 쓰기 실패: " + describeError(part, errno));
        return false;
    }

    double atMs = std::chrono::duration<double, std::milli>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    if (auto text = sidecarJson(name ? name->name : std::string(), atMs, kQueueName, job.length))
        writeDurably(sidecar, [&](int fd) { return writeAll(fd, *text); });

    if (!moveNoReplace(part, final)) {
        log("스풀 확정(rename) 실패: " + describeError(final, errno));
        unlink(part.c_str());
        return false;
    }
    syncFolder(spoolDir);
    kept();

    log("작업 받음 " + std::to_string(job.length) +
        " 바이트 · 이름=" + (name ? name->name : std::string("(없음)")) + " → " + base + ".pdf");
    openApp();
    return true;
}

// The ledger key of a job whose print-system id is known.
std::optional<DeliveredJob> ledgerKey(const std::optional<QueueJob>& name, std::int64_t bytes) {
    if (!name || name->id <= 0) return std::nullopt;
    return DeliveredJob{kQueueName, name->id, bytes};
}

// Spools the job unless the ledger shows it committed already (its receipt was
// lost with an earlier connection), and sends the receipt as soon as the job
// is safely kept.
void spoolOnce(int fd, const Job& job, const std::optional<QueueJob>& name) {
    auto key = ledgerKey(name, job.length);
    auto ledgerFile = ledgerPath(supportDir);
    std::vector<DeliveredJob> ledger;
    if (key) {
        ledger = loadLedger(ledgerFile);
        if (wasDelivered(ledger, *key)) {
            sendReceipt(fd);
            log("이미 받은 작업 " + std::to_string(key->id) + " — 다시 온 것은 버립니다");
            return;
        }
    }
    spool(job, name, [&] {
        if (key) saveLedger(ledgerFile, withDelivered(std::move(ledger), *key));
        sendReceipt(fd);
    });
}

}  // namespace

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

std::optional<std::string> sidecarJson(const std::string& title, double atMs,
                                       const std::string& queue, std::int64_t bytes) {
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

void handle(int fd) {
    auto name = currentJobNameRetry(kQueueName, 3);

    Job job;
    int error = 0;
    // Only a job that is kept, or that no resend could ever make acceptable,
    // gets its receipt; every other sender keeps the job and tries again.
    bool refused = false;
    ReadEnd end = readJob(fd, job, error);
    if (end == ReadEnd::failed) {
        // A truncated job spooled as a finished PDF would be corrupt.
        log("연결 오류 — 버립니다(" + std::to_string(job.length) +
            " 바이트, errno=" + std::to_string(error) + ")");
    } else if (end == ReadEnd::idle) {
        log("응답 없는 연결 — 버립니다(" + std::to_string(job.length) + " 바이트)");
    } else {
        if (!name) name = currentJobNameRetry(kQueueName, 2);
        std::string_view head =
            job.blocks.empty()
                ? std::string_view()
                : std::string_view(job.blocks[0].get(),
                                   static_cast<size_t>(std::min<std::int64_t>(job.length, 4)));
        refused = true;
        if (end == ReadEnd::overSize) {
            log("작업이 상한(" + std::to_string(kMaxJobBytes) + " 바이트)을 넘어 버립니다");
        } else if (job.length <= 4) {
            log("빈 연결 — 무시(" + std::to_string(job.length) + " 바이트)");
        } else if (head != "%PDF") {
            log("PDF 가 아닌 바이트 " + std::to_string(job.length) +
                "개 — 무시(앞 4바이트: " + firstFourBytes(head) + ")");
        } else {
            refused = false;
            spoolOnce(fd, job, name);
        }
    }
    job.blocks.clear();
    if (refused) sendReceipt(fd);
    close(fd);
}

}  // namespace zr::listener
