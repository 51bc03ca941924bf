// The backend as CUPS runs it: as root, once per document, with the document on standard input
// and a temporary inbox root (ZR_INBOX_ROOT). Each row says what must be in the inbox after it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "common/inbox.h"
#include "testing/run_program.h"

namespace zr::backend {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Must be the uid of the account named in kUser: the tests print as that name, then look for the
// folder, the owner and the header under this number.
constexpr uid_t kNobody = 65534;
constexpr const char* kUser = "nobody";
constexpr const char* kUuid = "urn:uuid:5c2b7e9a-0c4b-3a1e-6f7d-0a1b2c3d4e5f";

// 9 + 200000 + 7 = 200016 bytes, more than a pipe holds by default, so the backend must take it in
// several reads.
const std::string kPdf = "%PDF-1.7\n" + std::string(200000, 'p') + "\n%%EOF\n";

bool isRoot() {
    return geteuid() == 0;
}

// The start time tells one run of a job from the next: calls with the same value belong together,
// and another value looks like a reprint.
std::string options(int processingStarted = 1797511663) {
    return std::string("finishings=3 job-uuid=") + kUuid +
           " job-originating-host-name=localhost time-at-processing=" +
           std::to_string(processingStarted) + " document-name-supplied=a.pdf";
}

// The names in a folder (hidden ones too), sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a folder that does not exist gives an empty list instead of an
    // exception. Tests rely on this when they look at an inbox before anything has made it.
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Leaves out every name that is not a finished entry. Where leftovers matter, the tests look at
// namesIn as well.
std::vector<std::string> entriesIn(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& name : namesIn(folder))
        if (inbox::isEntryName(name)) entries.push_back(name);
    return entries;
}

// One temporary inbox and the way to print into it. The root is named but not made, so a run
// starts with no inbox unless the test prepares one. The members are initialised in the order they
// stand, each from the one before, and must keep that order.
struct Inbox {
    testing::TempDir tmp;
    fs::path root = tmp / "inbox";
    fs::path folder = root / std::to_string(kNobody);

    // Lets other users pass through the temporary folder, so that access to the inbox depends on
    // the inbox's own folders.
    Inbox() { fs::permissions(tmp.path(), fs::perms(0755)); }

    testing::RunResult print(const std::string& document, std::vector<std::string> args = {},
                             std::map<std::string, std::string> env = {}) const {
        testing::RunOptions run;
        // The title has two blanks in the middle, one at the end and letters outside ASCII. All of
        // them must come back unchanged in the entry's header.
        run.args = args.empty()
                       ? std::vector<std::string>{"42", kUser, "보고서  제목 ", "1", options()}
                       : std::move(args);
        run.setEnv = {{"DEVICE_URI", "zr-pdf://localhost/?contimeout=2592000"},
                      {"PRINTER", "Zerilon_PDF"},
                      {"ZR_INBOX_ROOT", root.string()}};
        // Applied after the defaults, so a test can replace one of them, such as DEVICE_URI, and
        // keep the rest.
        for (auto& [k, v] : env) run.setEnv[k] = v;
        run.stdinText = document;
        run.timeout = 30000ms;
        return testing::run(ZR_BACKEND_BIN, run);
    }

    // The one entry's header and document, checked to be the user's, 0600, and whole.
    std::pair<inbox::Header, std::string> onlyEntry() const {
        // The checks here are EXPECTs followed by plain returns, because a googletest ASSERT
        // cannot be used in a function that returns a value. After a failure the caller gets an
        // empty header and document.
        auto entries = entriesIn(folder);
        EXPECT_EQ(entries.size(), 1u);
        if (entries.empty()) return {};
        fs::path path = folder / entries[0];
        struct stat st {};
        // lstat does not follow links, so a link in place of the entry fails the next check even
        // if its target is a regular file.
        EXPECT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        std::string content = testing::readFile(path);
        auto lineEnd = content.find('\n');
        // The header is the first line with its line end, and everything after it is the document.
        // With no line end at all, npos + 1 wraps to 0 and the parser is given an empty header.
        auto header = inbox::parseHeader(content.substr(0, lineEnd + 1));
        EXPECT_TRUE(header.ok()) << (header ? "" : header.error());
        if (!header) return {};
        std::string document = content.substr(lineEnd + 1);
        EXPECT_EQ(header->bytes, static_cast<std::int64_t>(document.size()));
        EXPECT_EQ(inbox::tokenOf(entries[0]).size(), 8u);
        return {*header, document};
    }
};

class BackendProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!isRoot()) GTEST_SKIP() << "CUPS runs zr-pdf as root; so must this test";
    }
};

TEST_F(BackendProgram, CommitsAWholeDocumentOnceIntoItsOwnersInbox) {
    Inbox inbox;
    // Taken before the run, so the time in the header must lie between this and 30 s later, the
    // longest the run may take.
    auto before = std::chrono::system_clock::now();
    auto result = inbox.print(kPdf);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("INFO: document 1 (" + std::to_string(kPdf.size()) +
                              " bytes) is in nobody's PDF inbox as 42-1-"),
              std::string::npos)
        << result.err;
    auto [header, document] = inbox.onlyEntry();
    EXPECT_EQ(document, kPdf);
    EXPECT_EQ(header.title, "보고서  제목 ");
    EXPECT_EQ(header.job, 42);
    EXPECT_EQ(header.uuid, kUuid);
    EXPECT_EQ(header.document, 1);
    EXPECT_EQ(header.user, kUser);
    EXPECT_EQ(header.uid, kNobody);
    EXPECT_EQ(header.queue, "Zerilon_PDF");
    double beforeMs = std::chrono::duration<double, std::milli>(before.time_since_epoch()).count();
    EXPECT_GE(header.atMs, beforeMs);
    EXPECT_LT(header.atMs, beforeMs + 30000);
    // Nothing else: no part file, no staging file; the folders as promised.
    EXPECT_EQ(namesIn(inbox.folder).size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat(inbox.folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(inbox.root.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// Prints the same job three times. The first two runs share the start time 100 and become
// documents 1 and 2; the third carries 200 and starts at 1 again.
TEST_F(BackendProgram, NumbersTheDocumentsOfOneRunAndStartsAgainOnAReprint) {
    Inbox inbox;
    std::vector<std::string> args{"7", kUser, "two documents", "1", options(100)};
    ASSERT_EQ(inbox.print(kPdf, args).status, 0);
    // Each run is a new process, so the second can know its number only from what the first left
    // on disk.
    ASSERT_EQ(inbox.print(kPdf, args).status, 0);
    args[4] = options(200);  // CUPS started the job again: a reprint
    ASSERT_EQ(inbox.print(kPdf, args).status, 0);
    // A multiset, because two entries are both numbered 7-1. The search for the second dash begins
    // at index 2, just past "7-", so that a name such as 7-2-... is cut to "7-2"; this needs a job
    // id of one digit.
    std::multiset<std::string> numbers;
    for (const auto& name : entriesIn(inbox.folder))
        numbers.insert(name.substr(0, name.find('-', 2)));
    EXPECT_EQ(numbers, (std::multiset<std::string>{"7-1", "7-1", "7-2"}));
    // The count is root's own, out of every user's sight.
    struct stat st {};
    ASSERT_EQ(stat((inbox.root / ".documents").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(BackendProgram, TakesTheDocumentFromTheFileNamedOnTheCommandLine) {
    Inbox inbox;
    fs::path file = inbox.tmp / "d00042-001";
    testing::writeFile(file, kPdf);
    // Standard input is empty here, so a whole entry can have come only from the file.
    auto result = inbox.print("", {"42", kUser, "from a file", "1", options(), file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(inbox.onlyEntry().second, kPdf);
}

// Every way a run can end without committing: its status, a word of its message, and an inbox
// left exactly as it was.
TEST_F(BackendProgram, RefusesWithAStatusAndLeavesNothing) {
    struct Case {
        const char* name;
        std::function<void(const Inbox&)> prepare;
        std::string document;
        int status;
        const char* says;
        std::map<std::string, std::string> env{};
        const char* user = kUser;
    };
    // Sets owner and mode outright, since what create_directories gives depends on the umask. The
    // root stays as it should be, so a refusal can be due only to the user's folder.
    const auto makeFolder = [](const Inbox& in, mode_t mode, uid_t owner) {
        fs::create_directories(in.folder);
        chmod(in.root.c_str(), 0755);
        chown(in.folder.c_str(), owner, owner);
        chmod(in.folder.c_str(), mode);
    };
    // Makes `entries` files of `size` bytes each. The document number differs from file to file,
    // so the names differ although the token is the same.
    const auto fill = [makeFolder](const Inbox& in, int entries, off_t size) {
        makeFolder(in, 0700, kNobody);
        for (int i = 0; i < entries; ++i) {
            fs::path p = in.folder / inbox::entryName(1, i + 1, "0000ABCD");
            // The unnamed stream closes at the end of this statement, so the file exists, empty,
            // when truncate sets its size.
            std::ofstream{p};
            truncate(p.c_str(), size);  // sparse: the size counts, not the disk
        }
    };
    const std::string body(5000, 'b');
    // The statuses are those CUPS gives a meaning to: 3 holds the job, for a bad document or a
    // user's inbox that cannot take it; 4 stops the queue, for a bad URI or root folder; 5 cancels
    // the job, for a user without an account. In the row "this document does not fit" 1000 bytes
    // are still free, but the document has 200016.
    const Case cases[] = {
        {"empty", nullptr, "", 3, "empty"},
        {"not a PDF", nullptr, "%!PS-Adobe\n" + body + "%%EOF\n", 3, "does not begin with %PDF"},
        {"cut off by a killed filter", nullptr, "%PDF-1.7\n" + body, 3, "cut off"},
        {"inbox full: entries", [fill](const Inbox& in) { fill(in, inbox::kMaxEntries, 10); }, kPdf,
         3, "inbox is full"},
        {"inbox full: bytes", [fill](const Inbox& in) { fill(in, 1, inbox::kMaxBytes); }, kPdf, 3,
         "inbox is full"},
        {"inbox full: this document does not fit",
         [fill](const Inbox& in) { fill(in, 1, inbox::kMaxBytes - 1000); }, kPdf, 3,
         "inbox is full"},
        {"the user's folder is a symbolic link",
         [](const Inbox& in) {
             fs::create_directories(in.tmp / "elsewhere");
             fs::create_directories(in.root);
             chmod(in.root.c_str(), 0755);
             fs::create_directory_symlink(in.tmp / "elsewhere", in.folder);
         },
         kPdf, 3, "symbolic link"},
        {"the user's folder is another user's",
         [makeFolder](const Inbox& in) { makeFolder(in, 0700, 0); }, kPdf, 3, "belongs to uid 0"},
        {"the user's folder is open to others",
         [makeFolder](const Inbox& in) { makeFolder(in, 0755, kNobody); }, kPdf, 3,
         "open to other users"},
        {"the root is not root's",
         [](const Inbox& in) {
             fs::create_directories(in.root);
             chown(in.root.c_str(), kNobody, kNobody);
         },
         kPdf, 4, "must be root's"},
        {"the root is writable by its group",
         [](const Inbox& in) {
             fs::create_directories(in.root);
             chmod(in.root.c_str(), 0775);
         },
         kPdf, 4, "must be root's"},
        {"the root is a symbolic link",
         [](const Inbox& in) {
             fs::create_directories(in.tmp / "real");
             fs::create_directory_symlink(in.tmp / "real", in.root);
         },
         kPdf, 4, "symbolic link"},
        {"another computer's URI",
         nullptr,
         kPdf,
         4,
         "not this computer",
         {{"DEVICE_URI", "zr-pdf://printserver.example:9631"}}},
        {"no such user", nullptr, kPdf, 5, "no account", {}, "zr-no-such-user-4711"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inbox inbox;
        if (c.prepare) c.prepare(inbox);
        // Taken after the preparation, so what a row put there itself does not count as a
        // leftover. Hidden names are included, which would show a part file.
        auto before = namesIn(inbox.folder);
        // The target of the linked inbox is watched too, as a file written through the link would
        // land there. In the other rows this folder does not exist and both lists are empty.
        auto elsewhere = namesIn(inbox.tmp / "elsewhere");
        auto result = inbox.print(c.document, {"42", c.user, "t", "1", options()}, c.env);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("ERROR: "), std::string::npos) << result.err;
        EXPECT_EQ(namesIn(inbox.folder), before);
        EXPECT_EQ(namesIn(inbox.tmp / "elsewhere"), elsewhere);
    }
}

TEST_F(BackendProgram, OldDeviceUrisStillDeliver) {
    for (const char* uri :
         {"zr-pdf://localhost/?contimeout=2592000", "zr-pdf://localhost", "zr-pdf://127.0.0.1:9631",
          "zr-pdf://127.0.0.1:9631/?contimeout=30", "zr-pdf://[::1]:9632"}) {
        SCOPED_TRACE(uri);
        // A new inbox for each URI, since onlyEntry accepts exactly one entry.
        Inbox inbox;
        auto result = inbox.print(kPdf, {}, {{"DEVICE_URI", uri}});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(inbox.onlyEntry().second, kPdf);
    }
}

TEST_F(BackendProgram, RefusesToRunAsAnyoneButRoot) {
    Inbox inbox;
    // Built by hand, because Inbox::print has no way to run the backend as another user.
    testing::RunOptions run;
    run.args = {"42", kUser, "t", "1", options()};
    run.setEnv = {{"DEVICE_URI", "zr-pdf://localhost"}, {"ZR_INBOX_ROOT", inbox.root.string()}};
    run.stdinText = kPdf;
    run.user = testing::RunAs{kNobody, kNobody};
    auto result = testing::run(ZR_BACKEND_BIN, run);
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_NE(result.err.find("install it owned by root"), std::string::npos) << result.err;
    // The refusal must come before any folder is made for the user.
    EXPECT_FALSE(fs::exists(inbox.folder));
}

// CUPS cancels or stops a job with SIGTERM: before the commit it ends the run with a failure
// and takes back whatever it had begun, at any point of the document.
TEST_F(BackendProgram, SigtermBeforeTheCommitFailsAndLeavesNothing) {
    // Nothing sent, just "%PDF-", and half of the document, 100008 bytes.
    for (std::size_t sent : {std::size_t{0}, std::size_t{5}, kPdf.size() / 2}) {
        SCOPED_TRACE("bytes sent before SIGTERM: " + std::to_string(sent));
        Inbox inbox;
        testing::SpawnOptions options;
        // The qualified name is needed because the local variable `options` hides the function.
        options.args = {"42", kUser, "t", "1", zr::backend::options()};
        options.setEnv = {{"DEVICE_URI", "zr-pdf://localhost"},
                          {"ZR_INBOX_ROOT", inbox.root.string()}};
        options.pipeStdin = true;
        options.pipeOutput = true;
        auto child = testing::spawn(ZR_BACKEND_BIN, options);
        ASSERT_TRUE(child.ok()) << child.error();
        // The input stays open afterwards, so the backend never sees the end of the document and
        // cannot reach the commit before the signal. The largest piece is more than a pipe holds
        // by default, so that write returns only once the backend has begun to read.
        ASSERT_TRUE(writeFull(child->input.get(), std::string_view(kPdf).substr(0, sent)).ok());
        // The user's folder comes just before the document is read.
        for (int i = 0; i < 500 && !fs::exists(inbox.folder); ++i)
            std::this_thread::sleep_for(10ms);
        // The loop above waits up to 500 * 10 ms = 5 s. Without the folder the signal could arrive
        // before the backend had begun anything, and the test would prove nothing.
        ASSERT_TRUE(fs::exists(inbox.folder));
        std::this_thread::sleep_for(50ms);
        kill(child->pid(), SIGTERM);
        auto status = child->wait(10000ms);
        // A backend waiting for input must notice the signal as well. No more input comes, so one
        // that just kept reading would use up the 10 s and fail here.
        ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
        EXPECT_EQ(*status, 1);
        // The user's folder itself may stay, but nothing in it, hidden names included.
        EXPECT_TRUE(namesIn(inbox.folder).empty());
    }
}

}  // namespace
}  // namespace zr::backend
