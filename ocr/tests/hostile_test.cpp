// Jobs a user can hand zr-ocr by mistake or on purpose: inputs that are not
// regular files, paths and files with NUL bytes, and result paths that hold
// something other than a file. Each one ends at once with its message, and
// whatever stood at the paths is left exactly as it was.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "ocr/tests/ocr_test_support.h"

namespace zr::ocr {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::runOcr;

const std::string kUnreadableJob = "작업 파일을 읽지 못했습니다: ";
const std::string kUnopenedImage = "그림을 열지 못했습니다: ";

std::string jobText(const std::string& image, const std::string& out) {
    json::Value job{{"images", {image}}, {"out", out}, {"langs", {"eng"}}};
    return json::writeCompact(job).value();
}

void makeFifo(const fs::path& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << strerror(errno);
}

// A socket file stays behind after its descriptor is closed.
void makeSocketFile(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
    ASSERT_EQ(bound, 0) << strerror(errno);
}

// The character device of /dev/null, made in a test folder; only root may.
// Empty when it can be made, otherwise why not (for the skip message).
std::string makeNullDevice(const fs::path& path) {
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return {};
    return std::string("making a device node needs root: ") + strerror(errno);
}

TEST(HostileJob, InputsThatAreNotFilesOrHoldNulEndAtOnce) {
    zr::testing::TempDir dir;
    const std::string out = (dir / "r.json").string();
    fs::copy_file(fixture("blank.png"), dir / "page.png");
    const std::string page = (dir / "page.png").string();
    const std::string nulPath = page + std::string(1, '\0') + ".txt";
    struct Case {
        std::string name;
        std::function<void(const fs::path& job)> makeJob;
        std::string error;  // "{job}" stands for the job path
    };
    const Case cases[] = {
        {"job file is a FIFO nobody writes", [](const fs::path& job) { makeFifo(job); },
         kUnreadableJob + "{job}"},
        {"job file is a socket", [](const fs::path& job) { makeSocketFile(job); },
         kUnreadableJob + "{job}"},
        {"NUL after the job, then junk",
         [&](const fs::path& job) {
             zr::testing::writeFile(job, jobText(page, out) + std::string(1, '\0') + "junk");
         },
         kUnreadableJob + "{job}"},
        {"16 MiB less one byte of [",
         [](const fs::path& job) { zr::testing::writeFile(job, std::string((16 << 20) - 1, '[')); },
         kUnreadableJob + "{job}"},
        {"image is a FIFO nobody writes",
         [&](const fs::path& job) {
             makeFifo(dir / "fifo.png");
             zr::testing::writeFile(job, jobText((dir / "fifo.png").string(), out));
         },
         kUnopenedImage + (dir / "fifo.png").string()},
        {"image is an endless device",
         [&](const fs::path& job) { zr::testing::writeFile(job, jobText("/dev/zero", out)); },
         kUnopenedImage + "/dev/zero"},
        {"image is a folder",
         [&](const fs::path& job) {
             zr::testing::writeFile(job, jobText(dir.path().string(), out));
         },
         kUnopenedImage + dir.path().string()},
        {"image path holds a NUL before a readable page's name ends",
         [&](const fs::path& job) { zr::testing::writeFile(job, jobText(nulPath, out)); },
         kUnopenedImage + nulPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path job = dir / "job.json";
        c.makeJob(job);
        std::string error = c.error;
        if (auto at = error.find("{job}"); at != std::string::npos) error.replace(at, 5, job);
        auto envelope = runOcr({"run", "--job=" + job.string()});
        EXPECT_EQ(envelope.status, 1);
        EXPECT_EQ(envelope.object, json::Value({{"ok", false}, {"error", error}}));
        EXPECT_FALSE(fs::exists(out)) << "no result may be written";
        EXPECT_FALSE(fs::exists(out + ".part"));
        fs::remove(job);
        fs::remove(dir / "fifo.png");
    }
}

// What stands at a path, to show it was left alone.
struct Entry {
    fs::file_type type = fs::file_type::none;
    ino_t inode = 0;
    dev_t device = 0;
    std::string linkTarget;
    bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) {
    *os << "type " << int(e.type) << ", inode " << e.inode << ", device " << major(e.device) << ","
        << minor(e.device) << (e.linkTarget.empty() ? "" : ", link to " + e.linkTarget);
}

Entry entryAt(const fs::path& path) {
    Entry entry;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return entry;
    entry.type = fs::symlink_status(path).type();
    entry.inode = st.st_ino;
    entry.device = st.st_rdev;
    if (entry.type == fs::file_type::symlink) entry.linkTarget = fs::read_symlink(path);
    return entry;
}

struct OutCase {
    const char* name;
    // Puts something at `at` (the result path or its ".part" path); empty on
    // success, or the reason the case cannot run here.
    std::function<std::string(const fs::path& at, const fs::path& dir)> make;
    bool atPart;  // the thing stands at the ".part" path instead of the result path
};

void PrintTo(const OutCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileOut : public ::testing::TestWithParam<OutCase> {};

// Anything but a regular file (or a link to one) at the result path gets the
// move message and stays; the new result waits in the ".part" file. At the
// ".part" path it gets the write message and nothing is written.
TEST_P(HostileOut, IsLeftAloneWithItsMessage) {
    const OutCase& c = GetParam();
    zr::testing::TempDir dir;
    const fs::path out = dir / "r.json";
    const fs::path part = dir / "r.json.part";
    const fs::path at = c.atPart ? part : out;
    if (std::string why = c.make(at, dir.path()); !why.empty()) GTEST_SKIP() << why;
    const Entry before = entryAt(at);
    ASSERT_NE(before.type, fs::file_type::none);
    const fs::path job = dir / "job.json";
    zr::testing::writeFile(job, jobText(fixture("blank.png"), out));

    auto envelope = runOcr({"run", "--job=" + job.string()});

    EXPECT_EQ(envelope.status, 1);
    const std::string error = c.atPart ? "결과를 쓰지 못했습니다: " + part.string()
                                       : "결과를 옮기지 못했습니다: " + out.string();
    EXPECT_EQ(envelope.object, json::Value({{"ok", false}, {"error", error}}));
    EXPECT_EQ(entryAt(at), before);
    if (c.atPart) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(out)));
    } else {
        auto result = json::read(zr::testing::readFile(part));
        ASSERT_TRUE(result) << "the new result waits in the .part file";
        EXPECT_EQ((*result)["pages"].size(), 1u);
    }
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".part."), std::string::npos) << "scratch " << e.path();
}

std::string fifo(const fs::path& at, const fs::path&) {
    return ::mkfifo(at.c_str(), 0600) == 0 ? "" : strerror(errno);
}

const OutCase kOutCases[] = {
    {"NullDevice", [](const fs::path& at, const fs::path&) { return makeNullDevice(at); }, false},
    {"LinkToNullDevice",
     [](const fs::path& at, const fs::path&) {
         fs::create_symlink("/dev/null", at);
         return std::string();
     },
     false},
    {"Fifo", fifo, false},
    {"Socket",
     [](const fs::path& at, const fs::path&) {
         makeSocketFile(at);
         return std::string();
     },
     false},
    {"LinkToFolder",
     [](const fs::path& at, const fs::path& dir) {
         fs::create_directory(dir / "folder");
         fs::create_directory_symlink(dir / "folder", at);
         return std::string();
     },
     false},
    {"PartIsNullDevice", [](const fs::path& at, const fs::path&) { return makeNullDevice(at); },
     true},
    {"PartIsFifo", fifo, true},
};

INSTANTIATE_TEST_SUITE_P(NotARegularFile, HostileOut, ::testing::ValuesIn(kOutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A link to a file, or a link to nothing, is replaced by the result like a file;
// the file it pointed to is not touched.
TEST(HostileOutLinks, LinkToAFileIsReplacedNotFollowed) {
    zr::testing::TempDir dir;
    zr::testing::writeFile(dir / "target.json", "keep me");
    for (const fs::path& target : {dir / "target.json", dir / "nothing.json"}) {
        SCOPED_TRACE(target);
        const fs::path out = dir / "r.json";
        fs::remove(out);
        fs::create_symlink(target, out);
        zr::testing::writeFile(dir / "job.json", jobText(fixture("blank.png"), out));
        auto envelope = runOcr({"run", "--job=" + (dir / "job.json").string()});
        EXPECT_EQ(envelope.status, 0) << envelope.object;
        EXPECT_EQ(fs::symlink_status(out).type(), fs::file_type::regular);
        EXPECT_TRUE(json::read(zr::testing::readFile(out)));
        EXPECT_EQ(zr::testing::readFile(dir / "target.json"), "keep me");
        EXPECT_FALSE(fs::exists(dir / "nothing.json"));
    }
}

}  // namespace
}  // namespace zr::ocr
