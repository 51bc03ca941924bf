// The size cap with real half-gigabyte jobs: slow, so it has a test binary of its own.
#include <gtest/gtest.h>

#include <fstream>

#include "listener/tests/harness.h"
#include "testing/run_program.h"

namespace zr::listener::test {
namespace {

// 512 MiB (512 * 1024 * 1024), the largest size still kept.
constexpr std::int64_t kCap = 536870912;

std::string jobOf(std::int64_t size) {
    std::string job(static_cast<size_t>(size), '\0');
    // A period of 251 does not divide power-of-two buffer sizes, so a lost or swapped block
    // changes the content.
    for (size_t i = 0; i < job.size(); ++i) job[i] = static_cast<char>(i % 251);
    job.replace(0, 5, "%PDF-");
    return job;
}

TEST(SizeCap, ExactCapIsKeptOneMoreIsDropped) {
    isolateNetwork();
    zr::testing::TempDir home;
    StopOnExit listener{startListener(home.path())};
    auto port = waitReady(home.path());
    ASSERT_TRUE(port);

    // One buffer serves both halves: dropping its last byte turns the job from one over the cap
    // into exactly the cap.
    std::string job = jobOf(kCap + 1);
    ASSERT_TRUE(sendJob(*port, job));
    EXPECT_EQ(logMessages(home.path()).back(), "작업이 상한(536870912 바이트)을 넘어 버립니다");
    EXPECT_TRUE(spoolFiles(home.path()).empty());

    job.pop_back();
    ASSERT_TRUE(sendJob(*port, job));
    auto files = spoolFiles(home.path());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[1].ends_with(".pdf"));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both half-gigabyte strings on a
    // failure.
    EXPECT_TRUE(zr::testing::readFile(spoolDirOf(home.path()) / files[1]) == job);
}

}  // namespace
}  // namespace zr::listener::test
