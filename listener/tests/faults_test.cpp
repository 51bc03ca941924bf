// The real listener when the system around it fails: a full spool file system,
// a log folder it cannot write, an lpq that never answers. Each case needs
// mounts, made in a private mount namespace so nothing shows outside this test.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "listener/tests/harness.h"
#include "testing/mounts.h"
#include "testing/run_program.h"

namespace zr::listener::test {
namespace {

namespace fs = std::filesystem;

using zr::testing::enterPrivateMounts;
using zr::testing::Mounted;

// In each test this is declared after the mount guard and the temporary home. Locals are destroyed
// in reverse order, so the listener is stopped before the file systems and folders it uses go
// away.
struct Running {
    pid_t pid = -1;
    ~Running() { stopListener(pid); }
};

// The tag sits in a PDF comment line, so jobs with different tags differ in content even at equal
// size. Letters are added until `size` is reached; a header already longer than `size` is returned
// as it is.
std::string pdf(const std::string& tag, std::size_t size) {
    std::string bytes = "%PDF-1.7\n%" + tag + "\n";
    for (std::size_t i = 0; bytes.size() < size; ++i)
        bytes.push_back(static_cast<char>('a' + i % 26));
    return bytes;
}

// The port from the port file: it does not depend on the log being writable.
std::optional<std::int64_t> waitPort(const fs::path& home) {
    std::optional<std::int64_t> port;
    waitUntil([&] {
        std::string text = zr::testing::readFile(supportDirOf(home) / "printer-port");
        std::int64_t p = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), p);
        // The number must fill the whole file. Empty text is a parse error and trailing characters
        // leave `end` short of the text; in both cases the wait goes on until its limit.
        if (ec == std::errc() && end == text.data() + text.size()) port = p;
        return port.has_value();
    });
    return port;
}

std::vector<std::string> withSuffix(const fs::path& home, const std::string& suffix) {
    std::vector<std::string> out;
    for (const auto& name : spoolFiles(home))
        if (name.ends_with(suffix)) out.push_back(name);
    return out;
}

// The one spooled job is `bytes`, and its sidecar says so.
void expectSpooledOnce(const fs::path& home, const std::string& bytes) {
    auto pdfs = withSuffix(home, ".pdf");
    // A fatal assertion leaves only this helper. The calling test carries on, with the failure
    // recorded.
    ASSERT_EQ(pdfs.size(), 1u);
    auto path = spoolDirOf(home) / pdfs[0];
    EXPECT_TRUE(zr::testing::readFile(path) == bytes) << "spooled bytes differ";
    // replace_extension changes `path` itself, so the PDF has to be read before this line.
    auto sidecar = zr::json::read(zr::testing::readFile(path.replace_extension(".json")));
    ASSERT_TRUE(sidecar && sidecar->is_object());
    // The fallback of -1 can never equal a size, so a sidecar without the field fails here.
    EXPECT_EQ(sidecar->value("bytes", std::int64_t{-1}), static_cast<std::int64_t>(bytes.size()));
}

// Compares only the start of each message, since a failure's text may go on with details that
// vary.
bool logHas(const fs::path& home, const std::string& prefix) {
    for (const auto& m : logMessages(home))
        if (m.starts_with(prefix)) return true;
    return false;
}

// Every sidecar in the spool is whole and belongs to a PDF; nothing half-made remains.
void expectNoDebris(const fs::path& home) {
    for (const auto& name : spoolFiles(home)) {
        SCOPED_TRACE(name);
        // The filler is the test's own file, put there to use up space.
        if (name == "filler") continue;
        EXPECT_FALSE(name.ends_with(".part")) << "a temporary file was left behind";
        if (!name.ends_with(".json")) continue;
        auto sidecar = zr::json::read(zr::testing::readFile(spoolDirOf(home) / name));
        EXPECT_TRUE(sidecar && sidecar->is_object()) << "empty or torn sidecar";
        std::string pdfName = name.substr(0, name.size() - 5) + ".pdf";
        EXPECT_TRUE(fs::exists(spoolDirOf(home) / pdfName)) << "a sidecar without its PDF";
    }
}

TEST(ListenerFaults, SpoolOnFullFileSystemFailsThenRecovers) {
    if (auto why = enterPrivateMounts(); !why.empty()) GTEST_SKIP() << why;
    // kSpace is the 1 MiB given to the tmpfs below. The two must stay equal, because the filler's
    // size is worked out from kSpace.
    constexpr std::size_t kSpace = 1 << 20, kJob = 256 << 10;
    struct Case {
        const char* what;
        std::size_t free;  // bytes left free before the job arrives
        bool spooled;      // the job itself still fits
    };
    // The free space decides where writing fails. With 0 or 131072 bytes free the 262144-byte job
    // cannot be stored whole, so neither PDF nor sidecar may remain. With exactly 262144 free the
    // PDF takes everything and the sidecar finds no room; the PDF must then survive alone.
    const Case cases[] = {
        {"no room at all", 0, false},
        {"room for half the job", kJob / 2, false},
        {"room for the job but not its sidecar", kJob, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zr::testing::TempDir home;
        fs::path spool = spoolDirOf(home.path());
        fs::create_directories(spool);
        ASSERT_EQ(0, mount("tmpfs", spool.c_str(), "tmpfs", 0, "size=1m"));
        Mounted mounted{spool};
        // Written before the listener starts, so the first job already meets the shortage. For the
        // half-job case the filler is 1048576 - 131072 = 917504 bytes. Only the spool folder is on
        // the small file system; the log and the port file lie outside it and can still be
        // written.
        zr::testing::writeFile(spool / "filler", std::string(kSpace - c.free, 'x'));

        Running listener{startListener(home.path())};
        auto port = waitReady(home.path());
        ASSERT_TRUE(port);

        std::string job = pdf("full", kJob);
        // sendJob returns true once the listener has closed the connection, so the spool can be
        // examined straight away.
        ASSERT_TRUE(sendJob(*port, job));
        if (c.spooled) {
            auto pdfs = withSuffix(home.path(), ".pdf");
            ASSERT_EQ(pdfs.size(), 1u);
            EXPECT_TRUE(zr::testing::readFile(spool / pdfs[0]) == job);
        } else {
            EXPECT_TRUE(waitUntil([&] { return logHas(home.path(), "스풀 쓰기 실패: "); }))
                << "no spool-write failure in the log";
            EXPECT_TRUE(withSuffix(home.path(), ".pdf").empty());
            EXPECT_TRUE(withSuffix(home.path(), ".json").empty());
        }
        expectNoDebris(home.path());

        fs::remove(spool / "filler");
        // Clears the PDF that the third case leaves, because expectSpooledOnce wants exactly one.
        // spoolFiles returns a finished list, so removing files during the loop does not disturb
        // it.
        for (const auto& name : spoolFiles(home.path())) fs::remove(spool / name);
        // A different tag gives different bytes, so the first job's content cannot pass for the
        // second's.
        std::string next = pdf("after space was freed", kJob);
        ASSERT_TRUE(sendJob(*port, next)) << "the listener stopped answering";
        expectSpooledOnce(home.path(), next);
        expectNoDebris(home.path());
    }
}

// The log is made unwritable without relying on permission bits, which do not stop root: once by a
// plain file where the folder belongs, once by a read-only mount on the folder above.
TEST(ListenerFaults, UnwritableLogFolderStillSpools) {
    struct Case {
        const char* name;
        bool needsMount;
    };
    for (const Case& c : {Case{"log folder is a plain file", false},
                          Case{"logs on a read-only file system", true}}) {
        SCOPED_TRACE(c.name);
        zr::testing::TempDir home;
        fs::path logDir = logFileOf(home.path()).parent_path();
        Mounted mounted;
        if (c.needsMount) {
            if (auto why = enterPrivateMounts(); !why.empty()) {
                std::cout << "skipped \"" << c.name << "\": " << why << "\n";
                // Moves on instead of skipping the test, so the result of the case that needs no
                // mount still counts.
                continue;
            }
            fs::create_directories(logDir.parent_path());
            ASSERT_EQ(0,
                      mount("tmpfs", logDir.parent_path().c_str(), "tmpfs", MS_RDONLY, "size=64k"));
            // The guard is created empty and told its mount point only after the mount has
            // succeeded.
            mounted.at = logDir.parent_path();
        } else {
            fs::create_directories(logDir.parent_path());
            zr::testing::writeFile(logDir, "not a folder");
        }

        Running listener{startListener(home.path())};
        // waitReady cannot serve here: it looks for a line in the log, and this listener has none.
        auto port = waitPort(home.path());
        ASSERT_TRUE(port) << "the listener did not start";
        std::string job = pdf(c.name, 64 << 10);
        ASSERT_TRUE(sendJob(*port, job));
        expectSpooledOnce(home.path(), job);
        // Signal 0 delivers nothing; the call only tells whether the pid exists.
        EXPECT_EQ(0, kill(listener.pid, 0)) << "the listener is gone";
        EXPECT_FALSE(fs::exists(logFileOf(home.path())));
    }
}

// lpq replaced, for the listener only, by a script that never finishes. The job
// must still be spooled once every lookup has run into its time limit.
TEST(LpqHang, LookupLimitEndsTheChildAndTheJobIsSpooled) {
    if (auto why = enterPrivateMounts(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        const char* name;
        const char* script;  // $1 is a file that collects the pids to clean up
    };
    // In the first script exec puts sleep in the shell's place, so ending the lpq process ends the
    // sleep too. In the second the shell exits at once while its background sleep keeps the
    // inherited output, and the sleep's pid is noted for cleaning up.
    const Case cases[] = {
        {"lpq itself hangs", "exec sleep 600\n"},
        // The pipe stays open after lpq exits: waiting for end of output is not enough.
        {"a child of lpq keeps the output open", "sleep 600 &\necho $! >> '@PIDS@'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zr::testing::TempDir home;
        fs::path pids = home / "sleepers";
        fs::path fake = home / "lpq";
        std::string script = std::string("#!/bin/sh\n") + c.script;
        // Only the second script holds the marker; 6 is the marker's length.
        if (auto at = script.find("@PIDS@"); at != std::string::npos)
            script.replace(at, 6, pids.string());
        zr::testing::writeFile(fake, script);
        fs::permissions(fake, fs::perms::owner_all);
        // The bind mount puts the script in place of the real lpq at its usual path, so the
        // listener needs no special setting to run it.
        ASSERT_EQ(0, mount(fake.c_str(), "/usr/bin/lpq", nullptr, MS_BIND, nullptr))
            << strerror(errno);
        Mounted mounted{"/usr/bin/lpq"};
        // Destroyed after the listener has stopped but before the temporary home goes, since the
        // pid file lies in that home.
        struct KillSleepers {
            fs::path file;
            ~KillSleepers() {
                std::istringstream in(zr::testing::readFile(file));
                for (pid_t pid; in >> pid;) kill(pid, SIGKILL);
            }
        } killSleepers{pids};

        Running listener{startListener(home.path())};
        auto port = waitReady(home.path());
        ASSERT_TRUE(port);
        std::string job = pdf(c.name, 64 << 10);
        auto started = std::chrono::steady_clock::now();
        // sendJob gives up after 60 seconds, which bounds the time that all lookups for this job
        // may take together.
        ASSERT_TRUE(sendJob(*port, job)) << "the job was not finished within a minute";
        auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        expectSpooledOnce(home.path(), job);
        // childrenOf also lists zombies, so an empty list means the lpq process was both ended and
        // reaped. The background sleep of the second case is no direct child of the listener.
        EXPECT_TRUE(waitUntil([&] { return childrenOf(listener.pid).empty(); }, 5s))
            << "an lpq child was left running or unreaped";
        std::cout << "robustness: " << c.name << ": job spooled after " << seconds << " s\n";
    }
}

}  // namespace
}  // namespace zr::listener::test
