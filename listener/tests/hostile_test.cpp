// The real listener against a long mixed run of well-behaved and hostile peers:
// every whole PDF is spooled exactly once, nothing else is, and the listener
// ends the run as small and as healthy as it began.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "listener/tests/harness.h"
#include "listener/tests/robust_support.h"
#include "testing/run_program.h"

namespace zr::listener::test {
namespace {

constexpr std::uint64_t kSeed = 20261216;
constexpr std::size_t kMaxJob = std::size_t{8} << 20;
constexpr std::int64_t kLogCap = 524288;
constexpr int kIdleMs = 700;

// What one connection of the run does. Only the kinds that deliver a whole PDF
// and then close properly expect a spooled job.
enum class Peer { valid, empty, randomBytes, headerReset, headerSilence, dribble, burst };

// Job `id` as bytes: a PDF header naming the id, then noise. Regenerated for the
// comparison instead of keeping hundreds of megabytes around.
std::string payload(int id, std::size_t size) {
    std::string head = "%PDF-1.7\n%job " + std::to_string(id) + "\n";
    std::string bytes = head;
    bytes.resize(std::max(size, head.size()));
    std::mt19937_64 noise(kSeed ^ (static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ULL));
    for (std::size_t i = head.size(); i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(noise() & 0xFF);
    return bytes;
}

std::optional<int> idOf(const std::string& pdf) {
    const std::string marker = "%PDF-1.7\n%job ";
    if (!pdf.starts_with(marker)) return std::nullopt;
    int id = 0;
    auto [end, ec] = std::from_chars(pdf.data() + marker.size(), pdf.data() + pdf.size(), id);
    if (ec != std::errc() || end == pdf.data() + pdf.size() || *end != '\n') return std::nullopt;
    return id;
}

// Sizes spread evenly over the orders of magnitude up to the cap, with a few
// jobs exactly at it.
std::size_t jobSize(std::mt19937_64& rng, int index) {
    if (index % 25 == 0) return kMaxJob;
    std::uniform_real_distribution<double> exponent(std::log(32.0), std::log(double(kMaxJob)));
    return static_cast<std::size_t>(std::exp(exponent(rng)));
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Sends a job the way the print queue does, then waits for the listener to be done.
bool finishJob(int fd, std::string_view rest) {
    writeAll(fd, rest);
    shutdown(fd, SHUT_WR);
    bool closed = waitPeerClose(fd, 60s);
    close(fd);
    return closed;
}

TEST(HostilePeers, MixedRunLosesNothingAndLeaksNothing) {
    zr::testing::TempDir home;
    // An old log just under the cap, so the run crosses it and the trim is exercised.
    std::filesystem::create_directories(logFileOf(home.path()).parent_path());
    {
        std::ofstream old(logFileOf(home.path()), std::ios::binary);
        for (int i = 0; old.tellp() < kLogCap - 200; ++i)
            old << "[2026-01-01 00:00:00] 지난 실행의 항목 " << i << "\n";
    }

    pid_t pid = startListener(home.path(), {{"ZR_IDLE_TIMEOUT_MS", std::to_string(kIdleMs)},
                                            {"ZR_APP_PATH", "/bin/true"}});
    ASSERT_GT(pid, 0);
    struct Stop {
        pid_t pid;
        ~Stop() { stopListener(pid); }
    } stop{pid};
    auto port = waitReady(home.path());
    ASSERT_TRUE(port) << "the listener did not start; its log ends with:\n"
                      << zr::testing::readFile(logFileOf(home.path())).substr(kLogCap - 400);
    const int fdsBefore = openDescriptors(pid);
    const long rssBefore = residentKiB(pid);
    ASSERT_GT(fdsBefore, 0);

    std::mt19937_64 rng(kSeed);
    std::vector<Peer> run(200, Peer::valid);
    for (auto [kind, count] : {std::pair{Peer::empty, 30},
                               {Peer::randomBytes, 30},
                               {Peer::headerReset, 30},
                               {Peer::headerSilence, 15},
                               {Peer::dribble, 45},
                               {Peer::burst, 5}})
        run.insert(run.end(), count, kind);
    std::shuffle(run.begin(), run.end(), rng);

    std::map<int, std::size_t> expected;  // job id -> size, for every whole PDF sent
    int nextId = 0, connections = 0, validJobs = 0;
    auto started = std::chrono::steady_clock::now();
    for (Peer peer : run) {
        if (peer == Peer::burst) {
            // Ten peers connect at the same moment, more than the backlog holds.
            std::vector<std::pair<int, std::size_t>> jobs;
            for (int i = 0; i < 10; ++i)
                jobs.emplace_back(nextId++,
                                  std::uniform_int_distribution<std::size_t>(32, 64 << 10)(rng));
            std::barrier together(10);
            std::vector<char> done(10, 0);
            std::vector<std::thread> threads;
            for (int i = 0; i < 10; ++i)
                threads.emplace_back([&, i] {
                    together.arrive_and_wait();
                    int fd = connectTo(*port);
                    if (fd < 0) return;
                    done[i] = finishJob(fd, payload(jobs[i].first, jobs[i].second));
                });
            for (auto& t : threads) t.join();
            for (int i = 0; i < 10; ++i) {
                EXPECT_TRUE(done[i]) << "burst job " << jobs[i].first;
                expected[jobs[i].first] = jobs[i].second;
            }
            connections += 10;
            continue;
        }
        ++connections;
        int fd = connectTo(*port);
        ASSERT_GE(fd, 0) << "connection " << connections << " refused";
        switch (peer) {
            case Peer::valid: {
                int id = nextId++;
                std::size_t size = jobSize(rng, validJobs++);
                expected[id] = size;
                EXPECT_TRUE(finishJob(fd, payload(id, size))) << "job " << id;
                break;
            }
            case Peer::empty:
                close(fd);
                break;
            case Peer::randomBytes: {
                std::string noise(std::uniform_int_distribution<std::size_t>(1, 64 << 10)(rng),
                                  '\0');
                for (char& c : noise) c = static_cast<char>(rng() & 0xFF);
                noise[0] = 'x';  // never the PDF signature by chance
                EXPECT_TRUE(finishJob(fd, noise));
                break;
            }
            case Peer::headerReset: {
                writeAll(
                    fd, payload(-1, std::uniform_int_distribution<std::size_t>(5, 256 << 10)(rng)));
                linger reset{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                close(fd);
                break;
            }
            case Peer::headerSilence:
                writeAll(fd, "%PDF-1.7\n");
                // The listener must give up on its own and close.
                EXPECT_TRUE(waitPeerClose(fd, 30s)) << "a silent peer held the listener";
                close(fd);
                break;
            case Peer::dribble: {
                int id = nextId++;
                std::string job =
                    payload(id, std::uniform_int_distribution<std::size_t>(32, 1 << 20)(rng));
                expected[id] = job.size();
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                for (std::size_t i = 0; i < 16; ++i) {
                    writeAll(fd, std::string_view(job).substr(i, 1));
                    std::this_thread::sleep_for(2ms);
                }
                EXPECT_TRUE(finishJob(fd, std::string_view(job).substr(16))) << "job " << id;
                break;
            }
            case Peer::burst:
                break;
        }
    }

    // One more job: the listener still answers, and once it is spooled every
    // connection before it has been dealt with (they are served in order).
    int lastId = nextId++;
    expected[lastId] = 4096;
    ASSERT_TRUE(sendJob(*port, payload(lastId, 4096))) << "the listener stopped answering";
    auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(0, kill(pid, 0)) << "the listener is gone";

    // Descriptors and hand-off children settle within the listener's reap interval.
    EXPECT_TRUE(waitUntil([&] { return openDescriptors(pid) == fdsBefore; }, 10s))
        << "descriptors: " << fdsBefore << " before, " << openDescriptors(pid) << " after";
    EXPECT_TRUE(waitUntil([&] { return childrenOf(pid).empty(); }, 10s)) << "children left over";
    const long rssAfter = residentKiB(pid);
    // Jobs go to disk as they arrive, so far less than this stays resident; the
    // bound of a largest job is kept as the line past which growth is a leak.
    const long toleranceKiB = residentToleranceKiB(kMaxJob);
    EXPECT_LE(rssAfter, rssBefore + toleranceKiB)
        << "resident memory grew from " << rssBefore << " KiB to " << rssAfter << " KiB";

    // The spool: each whole job once, byte for byte, with a matching sidecar.
    std::map<int, int> seen;
    for (const auto& name : spoolFiles(home.path())) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(name.ends_with(".part")) << "unfinished file left in the spool";
        if (!name.ends_with(".pdf")) continue;
        auto pdfPath = spoolDirOf(home.path()) / name;
        std::string pdf = zr::testing::readFile(pdfPath);
        auto id = idOf(pdf);
        ASSERT_TRUE(id && expected.count(*id)) << "a .pdf no peer sent whole";
        ++seen[*id];
        EXPECT_TRUE(pdf == payload(*id, expected[*id])) << "job " << *id << " differs";
        auto sidecarPath = pdfPath;
        sidecarPath.replace_extension(".json");
        auto sidecar = zr::json::read(zr::testing::readFile(sidecarPath));
        ASSERT_TRUE(sidecar && sidecar->is_object()) << "no sidecar";
        EXPECT_EQ(sidecar->value("bytes", std::int64_t{-1}), static_cast<std::int64_t>(pdf.size()));
    }
    for (const auto& [id, size] : expected) EXPECT_EQ(seen[id], 1) << "job " << id;

    // The log: within the cap plus the one entry written after the trim.
    std::string log = zr::testing::readFile(logFileOf(home.path()));
    std::size_t longest = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) longest = std::max(longest, line.size() + 1);
    EXPECT_LE(static_cast<std::int64_t>(log.size()), kLogCap + static_cast<std::int64_t>(longest));
    EXPECT_EQ(log.find("지난 실행의 항목 0\n"), std::string::npos) << "the log was never trimmed";

    std::cout << "robustness: hostile run: " << expected.size() << " jobs spooled, " << validJobs
              << " plain jobs, " << connections + 1 << " connections, " << seconds << " s; "
              << "descriptors " << fdsBefore << " -> " << openDescriptors(pid) << "; resident "
              << rssBefore << " KiB -> " << rssAfter << " KiB (tolerance " << toleranceKiB
              << " KiB)\n";
}

}  // namespace
}  // namespace zr::listener::test
