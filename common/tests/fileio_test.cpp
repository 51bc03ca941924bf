#include "common/fileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "testing/run_program.h"

namespace zr {
namespace {

namespace fs = std::filesystem;
using zr::testing::readFile;
using zr::testing::writeFile;

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(MoveNoReplace, NeverOverwrites) {
    zr::testing::TempDir dir;
    writeFile(dir / "a.pdf.part", "new");
    writeFile(dir / "a.pdf", "old");
    errno = 0;
    EXPECT_FALSE(moveNoReplace(dir / "a.pdf.part", dir / "a.pdf"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(dir / "a.pdf"), "old");
    EXPECT_EQ(readFile(dir / "a.pdf.part"), "new");

    EXPECT_TRUE(moveNoReplace(dir / "a.pdf.part", dir / "b.pdf"));
    EXPECT_EQ(readFile(dir / "b.pdf"), "new");
    EXPECT_FALSE(fs::exists(dir / "a.pdf.part"));
}

TEST(ReplaceDurably, WholeFileModeAndNoTemporaryLeft) {
    zr::testing::TempDir dir;
    writeFile(dir / "victim", "keep");
    struct Case {
        const char* what;
        bool plantSymlink;
        bool plantLeftover;
    };
    const Case cases[] = {
        {"fresh", false, false},
        {"symlink at the temporary name is not followed", true, false},
        {"leftover at the temporary name", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "port.tmp");
        if (c.plantSymlink) fs::create_symlink(dir / "victim", dir / "port.tmp");
        if (c.plantLeftover) writeFile(dir / "port.tmp", "stale stale stale");
        ASSERT_TRUE(replaceDurably(dir / "port", dir / "port.tmp", "9631", 0600));
        EXPECT_EQ(readFile(dir / "port"), "9631");
        EXPECT_EQ(modeOf(dir / "port"), 0600u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "port.tmp")));
        EXPECT_EQ(readFile(dir / "victim"), "keep");
    }
}

TEST(ReplaceDurably, FailureLeavesTargetAndNoTemporary) {
    zr::testing::TempDir dir;
    writeFile(dir / "old", "old");
    // A folder at the target cannot be replaced by a file.
    fs::create_directory(dir / "target");
    EXPECT_FALSE(replaceDurably(dir / "target", dir / "target.tmp", "x", 0600));
    EXPECT_TRUE(fs::is_directory(dir / "target"));
    EXPECT_FALSE(fs::exists(dir / "target.tmp"));
}

TEST(ReadAll, Cap) {
    zr::testing::TempDir dir;
    writeFile(dir / "f", std::string(100, 'x'));
    struct Case {
        size_t cap;
        bool whole;
    };
    const Case cases[] = {{100, true}, {99, false}, {1000, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cap);
        auto got = readFileCapped(dir / "f", c.cap);
        EXPECT_EQ(got.has_value(), c.whole);
        if (got) {
            EXPECT_EQ(got->size(), 100u);
        }
    }
    EXPECT_FALSE(readFileCapped(dir / "missing", 10));
}

TEST(MakeFolders, CreatesPrivateAndNarrowsOwn) {
    zr::testing::TempDir dir;
    ASSERT_TRUE(makeFolders(dir / "a/b/c", 0700));
    EXPECT_EQ(modeOf(dir / "a"), 0700u);
    EXPECT_EQ(modeOf(dir / "a/b/c"), 0700u);
    fs::create_directory(dir / "open");
    fs::permissions(dir / "open", fs::perms::all);
    ASSERT_TRUE(makeFolders(dir / "open", 0700));
    EXPECT_EQ(modeOf(dir / "open"), 0700u);
    writeFile(dir / "file", "");
    EXPECT_FALSE(makeFolders(dir / "file", 0700));
}

}  // namespace
}  // namespace zr
