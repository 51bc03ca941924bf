/*
 * Runs the file helpers on real files: replacing a target by way of a temporary, renaming over it,
 * reading with a cap and creating private folders. The ReplaceDurably tables plant each case in a
 * fresh TempDir, so nothing from one case can reach the next. Afterwards they compare content,
 * mode and a sorted listing of the folder, and the listing is what shows that no temporary stayed
 * behind.
 */
#include "common/fileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "testing/run_program.h"

namespace zr {
namespace {

namespace fs = std::filesystem;
using zr::testing::readFile;
using zr::testing::writeFile;

// lstat looks at the entry itself, so a symlink left at the path would show its own mode and not
// that of its target. The mask keeps the setuid, setgid and sticky bits too, so a stray one makes
// a comparison with 0640 fail.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Names in `folder`, so that a test can tell that nothing was left behind.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no promised order, so the names are sorted before lists are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

// What stands at the target decides whether a caller that accepts only a regular file (or a link
// to one) gets it replaced; whatever is refused is left exactly as it was, and no temporary stays.
TEST(ReplaceDurably, OnlyOverRegularTargets) {
    enum class After { kReplaced, kLeftAlone };
    struct Case {
        const char* what;
        std::function<void(const fs::path& target, const fs::path& dir)> plant;
        After after;
    };
    const Case cases[] = {
        {"nothing there", [](const fs::path&, const fs::path&) {}, After::kReplaced},
        {"regular file", [](const fs::path& t, const fs::path&) { writeFile(t, "old"); },
         After::kReplaced},
        {"link to a regular file",
         [](const fs::path& t, const fs::path& d) {
             writeFile(d / "linked", "linked");
             fs::create_symlink(d / "linked", t);
         },
         After::kReplaced},
        {"link that leads nowhere",
         [](const fs::path& t, const fs::path& d) { fs::create_symlink(d / "nowhere", t); },
         After::kReplaced},
        {"folder", [](const fs::path& t, const fs::path&) { fs::create_directory(t); },
         After::kLeftAlone},
        {"link to a folder",
         [](const fs::path& t, const fs::path& d) {
             fs::create_directory(d / "folder");
             fs::create_symlink(d / "folder", t);
         },
         After::kLeftAlone},
        {"FIFO", [](const fs::path& t, const fs::path&) { ASSERT_EQ(mkfifo(t.c_str(), 0600), 0); },
         After::kLeftAlone},
        {"link to a FIFO",
         [](const fs::path& t, const fs::path& d) {
             ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
             fs::create_symlink(d / "fifo", t);
         },
         After::kLeftAlone},
        {"link to a device",
         [](const fs::path& t, const fs::path&) { fs::create_symlink("/dev/null", t); },
         After::kLeftAlone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zr::testing::TempDir dir;
        const fs::path target = dir / "target";
        c.plant(target, dir.path());
        // The snapshot has to come after planting and before the call. symlink_status does not
        // follow links, so a link counts as a link even when it leads nowhere, and read_symlink is
        // asked only for links because it throws on anything else.
        const auto before = namesIn(dir.path());
        const auto kind = fs::symlink_status(target).type();
        const fs::path linkText = fs::is_symlink(target) ? fs::read_symlink(target) : fs::path();

        ReplaceOptions options;
        // Differs from the 0600 a replacement gets when no mode is given, so the check below shows
        // that the option was applied.
        options.mode = 0640;
        options.onlyOverRegular = true;
        Status replaced = replaceDurably(target, "new", options);
        if (c.after == After::kReplaced) {
            ASSERT_TRUE(replaced) << replaced.error();
            // A link is replaced by the file itself; where it led is not written through.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
            EXPECT_EQ(readFile(target), "new");
            EXPECT_EQ(modeOf(target), 0640u);
            if (fs::exists(dir / "linked")) {
                EXPECT_EQ(readFile(dir / "linked"), "linked");
            }
            // Only the "nothing there" case gains a name: its empty list becomes {"target"}. A
            // link that leads nowhere already has the name "target", so there the listing must
            // stay the same.
            auto names = before;
            if (kind == fs::file_type::not_found) names.insert(names.begin(), "target");
            std::sort(names.begin(), names.end());
            EXPECT_EQ(namesIn(dir.path()), names);
        } else {
            ASSERT_FALSE(replaced);
            EXPECT_NE(replaced.error().find(target.string()), std::string::npos)
                << replaced.error();
            EXPECT_EQ(fs::symlink_status(target).type(), kind);
            // Empty unless the target was a link. The type alone would not reveal a link that had
            // been made anew to lead elsewhere.
            if (!linkText.empty()) {
                EXPECT_EQ(fs::read_symlink(target), linkText);
            }
            EXPECT_EQ(namesIn(dir.path()), before);
        }

        // A file made elsewhere and moved over the same thing meets the same check.
        zr::testing::TempDir again;
        // Planted again in a second folder, because the call above may already have replaced the
        // first target.
        c.plant(again / "target", again.path());
        writeFile(again / "moved", "moved");
        Status moved = renameOver(again / "moved", again / "target", true);
        EXPECT_EQ(moved.ok(), c.after == After::kReplaced) << moved.error();
        // After a successful rename the text is found at the target; after a refusal the source
        // must still be there, unharmed.
        EXPECT_EQ(readFile(again / (moved ? "target" : "moved")), "moved");
    }
}

// The temporary name, given or made up, never outlives the call and never writes through a link.
TEST(ReplaceDurably, TemporaryNames) {
    struct Case {
        const char* what;
        const char* temporary;  // empty: the default
        const char* planted;    // what stands at that name beforehand: "", "link", "leftover"
    };
    const Case cases[] = {
        {"a hidden fresh name by default", "", ""},
        {"a pattern made unique", "port.part.XXXXXX", ""},
        {"a fixed name", "port.tmp", ""},
        {"a symlink at the fixed name is not followed", "port.tmp", "link"},
        {"a leftover at the fixed name", "port.tmp", "leftover"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zr::testing::TempDir dir;
        // The symlink case points the temporary name at this file. Writing through the link would
        // turn "keep" into "9631".
        writeFile(dir / "victim", "keep");
        const std::string planted = c.planted;
        if (planted == "link") fs::create_symlink(dir / "victim", dir / c.temporary);
        // Longer than the new content on purpose: written over without truncation, the result
        // would read "9631e stale stale".
        if (planted == "leftover") writeFile(dir / c.temporary, "stale stale stale");
        ReplaceOptions options;
        if (*c.temporary) options.temporary = dir / c.temporary;
        Status replaced = replaceDurably(dir / "port", "9631", options);
        ASSERT_TRUE(replaced) << replaced.error();
        EXPECT_EQ(readFile(dir / "port"), "9631");
        EXPECT_EQ(modeOf(dir / "port"), 0600u);
        EXPECT_EQ(readFile(dir / "victim"), "keep");
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"port", "victim"}));
    }
}

TEST(ReplaceDurably, ModeExactOrLessUmask) {
    zr::testing::TempDir dir;
    // The umask belongs to the whole process, so it is put back before the first ASSERT, which
    // would leave the test early on failure. With 027, 0666 narrows to 0640. A plain creation with
    // 0644 would also end at 0640, so finding 0644 shows that the exact mode ignores the umask.
    mode_t old = umask(027);
    ReplaceOptions exactly, lessUmask;
    exactly.mode = 0644;
    lessUmask.mode = 0666;
    lessUmask.lessUmask = true;
    Status exact = replaceDurably(dir / "exact", "x", exactly);
    Status narrowed = replaceDurably(dir / "narrowed", "x", lessUmask);
    umask(old);
    ASSERT_TRUE(exact) << exact.error();
    ASSERT_TRUE(narrowed) << narrowed.error();
    EXPECT_EQ(modeOf(dir / "exact"), 0644u);
    EXPECT_EQ(modeOf(dir / "narrowed"), 0640u);
}

TEST(ReplaceDurably, FailureLeavesTargetAndNoTemporary) {
    struct Case {
        const char* what;
        // A std::string, since one case carries a NUL byte inside the name. Its explicit length of
        // 8 counts "target", the NUL and the "x"; a C string would end at "target".
        std::string target;
        const char* temporary;  // empty: the default
    };
    const Case cases[] = {
        // A folder at the target cannot be replaced by a file: the rename fails.
        {"folder without the regular-file check", "target", ""},
        {"folder with a fixed temporary", "target", "target.tmp"},
        {"temporary in a missing folder", "target", "missing/target.tmp"},
        {"NUL byte in the name", std::string("target\0x", 8), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zr::testing::TempDir dir;
        fs::create_directory(dir / "target");
        // Makes the folder non-empty, so the test can tell the original folder from one that was
        // removed and made again.
        writeFile(dir / "target/inside", "inside");
        ReplaceOptions options;
        if (*c.temporary) options.temporary = dir / c.temporary;
        Status replaced = replaceDurably(dir.path() / c.target, "x", options);
        EXPECT_FALSE(replaced);
        EXPECT_FALSE(replaced.error().empty());
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"target"});
        EXPECT_EQ(readFile(dir / "target/inside"), "inside");
    }
}

TEST(ReadRegularFile, Cap) {
    zr::testing::TempDir dir;
    writeFile(dir / "f", std::string(100, 'x'));
    struct Case {
        size_t cap;
        bool whole;
    };
    // The cap is inclusive: 100 bytes pass with a cap of 100 and fail with 99. A file over the cap
    // is an EFBIG error, never a shortened text.
    const Case cases[] = {{100, true}, {99, false}, {1000, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cap);
        auto got = readRegularFile(dir / "f", c.cap);
        EXPECT_EQ(got.ok(), c.whole);
        if (got) {
            EXPECT_EQ(got->size(), 100u);
        } else {
            EXPECT_EQ(got.error(), errnoMessage(dir / "f", EFBIG));
        }
    }
    auto missing = readRegularFile(dir / "missing", 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), errnoMessage(dir / "missing", ENOENT));
}

TEST(ReadRegularFile, OnlyRegularFilesAndWholeNames) {
    zr::testing::TempDir dir;
    writeFile(dir / "f", "x");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Each would block, never end, or read another file than the one named.
    const fs::path refused[] = {
        dir / "fifo", dir.path(), "/dev/zero",
        fs::path(std::string((dir / "f").native()) + std::string(1, '\0') + "x")};
    // Cut at its NUL byte, the last path would name the regular file "f" and be read without
    // complaint.
    for (const auto& path : refused) {
        SCOPED_TRACE(path.native());
        EXPECT_FALSE(readRegularFile(path, 10));
    }
}

TEST(ReadToEnd, StopsAtTheCap) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    UniqueFd in(pipeFds[0]), out(pipeFds[1]);
    // Eleven bytes are one more than the cap of 10, and few enough for the pipe to hold, so the
    // write does not wait for a reader.
    ASSERT_TRUE(writeFull(out.get(), std::string(11, 'x')));
    // With the write end still open, a read on the drained pipe would wait for more instead of
    // seeing the end.
    out.reset();
    auto got = readToEnd(in.get(), 10, "pipe");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), errnoMessage("pipe", EFBIG));
}

TEST(CreateFolders, CreatesPrivateAndNarrowsOwn) {
    zr::testing::TempDir dir;
    // The missing parents are created as well, and with the same mode as the last folder.
    ASSERT_TRUE(createFolders(dir / "a/b/c", 0700));
    EXPECT_EQ(modeOf(dir / "a"), 0700u);
    EXPECT_EQ(modeOf(dir / "a/b/c"), 0700u);
    fs::create_directory(dir / "open");
    // Starts at 0777, so the call has to narrow a folder that already exists and not merely accept
    // it.
    fs::permissions(dir / "open", fs::perms::all);
    ASSERT_TRUE(createFolders(dir / "open", 0700));
    EXPECT_EQ(modeOf(dir / "open"), 0700u);
    writeFile(dir / "file", "");
    Status onFile = createFolders(dir / "file", 0700);
    EXPECT_FALSE(onFile);
    EXPECT_NE(onFile.error().find("file"), std::string::npos) << onFile.error();
}

}  // namespace
}  // namespace zr
