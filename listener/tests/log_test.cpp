/*
 * Calls the log function against a temporary home and reads back the file it leaves. Each call
 * opens the log anew by its path: it makes the folder if needed, narrows the file's mode, cuts a
 * file that has passed the cap to its last half, then appends one stamped line. When the path
 * cannot be used the line is dropped without an error to the caller. The tests also run many
 * threads at once, since entries must stay whole.
 */
#include "listener/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "common/fileio.h"
#include "listener/settings.h"
#include "testing/run_program.h"

namespace zr::listener {
namespace {

using zr::testing::readFile;
using zr::testing::writeFile;

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The log paths are derived from HOME, so it has to be set before readSettings runs;
        // otherwise the tests would write to the real user's log.
        setenv("HOME", dir.path().c_str(), 1);
        settings = readSettings(nullptr);
        logDir = settings.logDir;
        logFile = settings.logFile;
    }
    // The qualified name is needed: inside this member, a plain log would find the member itself
    // and not the function under test.
    void log(std::string_view message) { zr::listener::log(settings, message); }
    zr::testing::TempDir dir;
    Settings settings;
    std::filesystem::path logDir, logFile;
};

// The entry's text after its "[yyyy-MM-dd HH:mm:ss] " stamp, checking the stamp's shape.
std::string withoutStamp(const std::string& entry) {
    static const std::regex stamp(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] )");
    EXPECT_TRUE(std::regex_search(entry, stamp)) << entry;
    // The stamp takes 22 bytes: two brackets, 19 characters of date and time, and a space. A
    // shorter entry is returned whole, because substr past the end throws.
    return entry.size() >= 22 ? entry.substr(22) : entry;
}

TEST_F(LogTest, FirstCallCreatesFolderAndFile) {
    ASSERT_FALSE(std::filesystem::exists(logDir));
    log("수신 시작");
    EXPECT_EQ(logFile, dir.path() / "Library/Logs/Zerilon PDF/printer.log");
    EXPECT_EQ(withoutStamp(readFile(logFile)), "수신 시작\n");
}

TEST_F(LogTest, MessagesAreWrittenUnchanged) {
    // The texts hold a line break, a tab, a trailing space, a backslash and %s, so escaping,
    // trimming or use as a format string would show.
    const std::string messages[] = {"", "작업 받음 5 바이트", "two\nlines", "tab\there ", "\\\"%s"};
    for (const auto& m : messages) {
        SCOPED_TRACE(m);
        std::filesystem::remove(logFile);
        log(m);
        EXPECT_EQ(withoutStamp(readFile(logFile)), m + "\n");
    }
}

TEST_F(LogTest, CapIsAppliedBeforeAppending) {
    struct Case {
        const char* what;
        std::string before;
        std::string kept;
    };
    std::string exact(kMaxLogBytes, 'a');
    exact.back() = '\n';
    std::string over = exact;
    over.insert(over.begin(), 'X');
    // Three-byte characters put the cut one byte into a character.
    std::string korean;
    while (korean.size() < static_cast<size_t>(kMaxLogBytes) + 2) korean += "한";
    // The size is compared before the new line is added: a file of exactly the cap stays whole and
    // ends up above it. The cut goes by bytes alone, so in the Korean case the kept part begins
    // inside a character and is not moved to the next one.
    const Case cases[] = {
        {"exactly the cap stays", exact, exact},
        {"one byte over keeps the last half", over, exact.substr(exact.size() - kMaxLogBytes / 2)},
        {"cut inside a character", korean, korean.substr(korean.size() - kMaxLogBytes / 2)},
    };
    std::filesystem::create_directories(logDir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(logFile, c.before);
        log("next");
        std::string after = readFile(logFile);
        // The new entry adds 27 bytes: 22 for the stamp and 5 for next with its line end.
        ASSERT_EQ(after.size(), c.kept.size() + 27);
        EXPECT_EQ(after.substr(0, c.kept.size()), c.kept);
        EXPECT_EQ(withoutStamp(after.substr(c.kept.size())), "next\n");
    }
}

TEST(TrimmedLog, KeepsTheLastHalfOnlyPastTheCap) {
    EXPECT_EQ(trimmedLog("0123456789", 10), "0123456789");
    // Eleven bytes are over the cap of 10, so the last 10 / 2 = 5 bytes remain.
    EXPECT_EQ(trimmedLog("0123456789A", 10), "6789A");
    EXPECT_EQ(trimmedLog("0123456789A", 11), "0123456789A");
    EXPECT_EQ(trimmedLog("", 0), "");
}

// A log of hundreds of megabytes (sparse here) is trimmed from its tail: the
// listener must not read it whole, and keeps exactly its last half cap.
TEST_F(LogTest, HugeLogIsTrimmedFromItsTail) {
    std::filesystem::create_directories(logDir);
    const std::string tail = "[2026-12-17 05:00:00] 마지막 줄\n";
    {
        zr::UniqueFd fd(::open(logFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        const off_t size = off_t{300} << 20;
        // The file is stretched to 300 MiB less the length of tail, and tail is then written at
        // that offset. The stretched part reads as zeros and takes up hardly any disk space.
        ASSERT_EQ(::ftruncate(fd.get(), size - static_cast<off_t>(tail.size())), 0);
        ASSERT_EQ(
            ::pwrite(fd.get(), tail.data(), tail.size(), size - static_cast<off_t>(tail.size())),
            static_cast<ssize_t>(tail.size()));
    }
    log("새 줄");
    auto contents = readFile(logFile);
    const auto kept = static_cast<size_t>(kMaxLogBytes / 2);
    ASSERT_GT(contents.size(), kept);
    // The kept half must end with the old last line, and the new entry starts right behind it at
    // offset kept.
    EXPECT_EQ(contents.substr(kept - tail.size(), tail.size()), tail);
    EXPECT_EQ(withoutStamp(contents.substr(kept)), "새 줄\n");
}

TEST_F(LogTest, DeletedFileStartsOver) {
    log("first");
    // Folder and file vanish between two calls, so the second must create both again and cannot
    // rely on anything opened by the first.
    std::filesystem::remove_all(logDir);
    log("second");
    EXPECT_EQ(withoutStamp(readFile(logFile)), "second\n");
}

TEST_F(LogTest, UnwritableFolderIsSilent) {
    std::filesystem::create_directories(dir.path() / "Library");
    // A plain file takes the place of a parent folder, so the log folder cannot be created. The
    // call has to return normally all the same.
    writeFile(dir.path() / "Library/Logs", "a file where the folder should be");
    log("lost");
    EXPECT_FALSE(std::filesystem::exists(logFile));
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    // lstat looks at the name itself and not at a link's target. The mask drops the file type and
    // leaves the permission bits for the comparison.
    return st.st_mode & 07777;
}

TEST_F(LogTest, PrivateFolderAndFile) {
    log("first");
    EXPECT_EQ(modeOf(logDir), 0700u);
    EXPECT_EQ(modeOf(logFile), 0600u);
    // A log an older version left open to everyone is narrowed.
    chmod(logFile.c_str(), 0644);
    log("second");
    EXPECT_EQ(modeOf(logFile), 0600u);
}

// Something other than a regular file at the log's name is left alone: the
// line is dropped and the call returns at once (a FIFO without a reader would
// otherwise block for ever).
TEST_F(LogTest, NotARegularFileIsNotOpened) {
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    auto target = dir.path() / "elsewhere";
    const Case cases[] = {
        {"FIFO", [&] { ASSERT_EQ(mkfifo(logFile.c_str(), 0600), 0); }},
        {"symlink to another file",
         [&] {
             writeFile(target, "theirs");
             std::filesystem::create_symlink(target, logFile);
         }},
        {"folder", [&] { std::filesystem::create_directory(logFile); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(logDir);
        std::filesystem::create_directories(logDir);
        c.plant();
        log("dropped");
        // symlink_status does not follow links; with status, a link to a regular file would count
        // as one and the symlink case would fail.
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(logFile)));
        // The target is created by the symlink case and lies outside logDir, so it outlives the
        // clean-up and is checked in the folder case too.
        if (std::filesystem::exists(target)) {
            EXPECT_EQ(readFile(target), "theirs");
        }
    }
}

TEST_F(LogTest, ConcurrentCallsNeverMix) {
    constexpr int kThreads = 8, kEach = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string m = "t";
                m += std::to_string(t);
                m += " i";
                m += std::to_string(i);
                m += ' ';
                // Thread t fills its lines with its own letter, t3 with d for example, so bytes
                // from another thread's entry stand out.
                m.append(400, static_cast<char>('a' + t));
                log(m);
            }
        });
    for (auto& th : threads) th.join();

    std::set<std::string> seen;
    std::istringstream in(readFile(logFile));
    for (std::string line; std::getline(in, line);) {
        std::string m = withoutStamp(line);
        std::istringstream words(m);
        std::string tag, index, fill;
        words >> tag >> index >> fill;
        // The expected letter comes from the digit in the tag, which works while thread numbers
        // have one digit. An entry broken into by another fails here or at the stamp.
        ASSERT_EQ(fill, std::string(400, static_cast<char>('a' + (tag[1] - '0')))) << m;
        seen.insert(tag + " " + index);
    }
    // A lost entry would lower the count of 800. An entry is at most 430 bytes long, 344,000 in
    // all, and this total must stay within kMaxLogBytes, as a cut would remove early entries.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace zr::listener
