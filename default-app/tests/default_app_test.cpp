/*
 * Runs the built default-app tool as a child process against a throwaway desktop and checks its
 * exit status, output, error line and the defaults file it leaves behind; only the StatusLine test
 * calls the tool's code directly. A test builds a Desktop, adds desktop entries and perhaps a
 * mimeapps.list, and then calls run, which turns the folders and variables held at that moment
 * into the child's environment. Commands share nothing but those folders, so a `status` after a
 * `set` reads what was really written to disk. The expected exit codes are 0 for an answer, 1 for
 * a refusal, 2 for bad usage or a missing PDF type, and 3 for a passed deadline.
 */
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "default-app/default_app.h"
#include "testing/run_program.h"

namespace fs = std::filesystem;
using zr::testing::readFile;
using zr::testing::RunResult;
using zr::testing::TempDir;

namespace {

// Both names serve as file name and desktop file ID, which are the same for an entry directly in
// an applications folder. The second one is usually the rival: an earlier default, or another
// installed application that must not be reported.
const std::string kViewer = "org.example.Viewer.desktop";
const std::string kOther = "org.example.Other.desktop";

// Source text for update-mime-database. It has to define application/pdf, because the tool accepts
// a content type only if the MIME database lists it.
const char* kPdfTypes = R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/pdf">
    <comment>PDF document</comment>
    <magic priority="50"><match type="string" value="%PDF-" offset="0"/></magic>
    <glob pattern="*.pdf"/>
  </mime-type>
  <mime-type type="text/plain">
    <comment>plain text document</comment>
    <glob pattern="*.txt"/>
  </mime-type>
</mime-info>
)";

// A valid database that lacks application/pdf, so a run against it stops because the type is not
// listed and not because there is no database.
const char* kTextOnlyTypes = R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="text/plain">
    <comment>plain text document</comment>
    <glob pattern="*.txt"/>
  </mime-type>
</mime-info>
)";

// Creates the parent folders first, so callers can name paths in folders that do not exist yet.
// The inner call must stay qualified: without the namespace it would pick this function again and
// recurse without end.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    zr::testing::writeFile(path, text);
}

// The text ends inside the [Desktop Entry] group, so a caller can append further keys, as the
// hidden case does with Hidden=true. Exec has to name a program that can be found, since GIO does
// not load an entry whose program is missing.
std::string entry(const std::string& name) {
    return "[Desktop Entry]\nType=Application\nName=" + name +
           "\nExec=true %f\nMimeType=application/pdf;\n";
}

// A whole defaults file with a single association. Tests also compare the file with this text
// after a run, to show that not a byte has changed.
std::string defaults(const std::string& id) {
    return "[Default Applications]\napplication/pdf=" + id + "\n";
}

// A desktop of its own: home, user and system XDG folders in one temporary folder, a MIME
// database built by the real update-mime-database, and nothing from the machine's session.
struct Desktop {
    // Must stay the first member: the paths below are initialised from it, and members are
    // initialised in the order they are declared.
    TempDir root;
    fs::path home = root / "home";
    fs::path config = root / "config";
    fs::path dataHome = root / "data";
    // System data folders in search order. The constructor adds the first, and run joins whatever
    // is here when it is called.
    std::vector<fs::path> dataDirs;
    // Extra variables for the child, applied last in run, so they replace a default of the same
    // name.
    std::map<std::string, std::string> env;

    // `mimeTypes` empty: the system folders hold no MIME database at all.
    explicit Desktop(const std::string& mimeTypes = kPdfTypes,
                     const std::string& systemFolder = "share") {
        dataDirs.push_back(root / systemFolder);
        // The applications folder is made even when no entry is added, because some tests put a
        // FIFO or a link straight into it, and neither call creates parent folders.
        for (const auto& dir : {home, config, dataHome, dataDirs[0] / "applications"})
            fs::create_directories(dir);
        if (!mimeTypes.empty()) {
            fs::path mime = dataDirs[0] / "mime";
            // update-mime-database reads the XML files in the packages folder under the folder it
            // is given, so this file must be in place before the program runs.
            writeFile(mime / "packages" / "zr-test.xml", mimeTypes);
            zr::testing::RunOptions options;
            options.args = {mime.string()};
            auto made = zr::testing::run(ZR_UPDATE_MIME_DATABASE, options);
            // EXPECT and not ASSERT, because a fatal assertion returns from the function, which a
            // constructor does not allow.
            EXPECT_EQ(made.status, 0) << made.err;
        }
    }

    // Returns the full path for comparison with the tool's output. `relative` may include a
    // subfolder, which becomes part of the ID: zr/viewer.desktop is known as zr-viewer.desktop.
    // `dataDir` need not be a folder the desktop searches; the refusal tests use that to place an
    // entry outside.
    fs::path addApp(const fs::path& dataDir, const std::string& relative,
                    const std::string& name = "Viewer") {
        fs::path file = dataDir / "applications" / relative;
        writeFile(file, entry(name));
        return file;
    }

    fs::path mimeapps() const { return config / "mimeapps.list"; }

    RunResult run(std::vector<std::string> args, const fs::path& cwd = {}) const {
        std::string dirs;
        for (const auto& dir : dataDirs) {
            // The colon goes in before every folder but the first, so one folder gives "/r/a" and
            // two give "/r/a:/r/b", with no empty element at either end.
            if (!dirs.empty()) dirs += ':';
            dirs += dir.string();
        }
        zr::testing::RunOptions options;
        options.args = std::move(args);
        options.cwd = cwd;
        // Each folder GIO could consult is redirected below root. etc-xdg is named but not created
        // here, so there are no system-wide settings unless a test makes them.
        options.setEnv = {{"HOME", home.string()},
                          {"XDG_CONFIG_HOME", config.string()},
                          {"XDG_CONFIG_DIRS", (root / "etc-xdg").string()},
                          {"XDG_DATA_HOME", dataHome.string()},
                          {"XDG_DATA_DIRS", dirs},
                          {"XDG_CACHE_HOME", (root / "cache").string()},
                          // GIO's own chatter turned all the way up, so any leak shows.
                          {"G_MESSAGES_DEBUG", "all"}};
        // With a current desktop set, GIO would also consult that desktop's own list, such as
        // test-mimeapps.list, and the result would depend on where the tests run.
        options.unsetEnv = {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                            "GIO_LAUNCHED_DESKTOP_FILE", "DBUS_SESSION_BUS_ADDRESS"};
        // The outranked case puts XDG_CURRENT_DESKTOP here although it is also in the unset list
        // above, so that case needs a set value to win over an unset one.
        for (const auto& [name, value] : env) options.setEnv[name] = value;
        return zr::testing::run(ZR_DEFAULT_APP_BIN, options);
    }
};

// The complete expected output, line feed included, while statusLine itself returns the line
// without one. Nothing is escaped here, so it suits only paths without a line feed.
std::string statusOf(const fs::path& path, const std::string& id) {
    return "default-pdf=" + path.string() + " id=" + id + "\n";
}

// Covers the three shapes of the answer: no application, one with an ID, and one without, whose ID
// is shown as "?". A space in the path is neither quoted nor escaped.
TEST(StatusLine, NamesPathAndIdentifier) {
    struct Case {
        std::optional<zr::workspace::App> app;
        std::string line;
    } cases[] = {
        {std::nullopt, "default-pdf=none"},
        {zr::workspace::App{"/a b/v.desktop", "v.desktop"},
         "default-pdf=/a b/v.desktop id=v.desktop"},
        {zr::workspace::App{"/x/v.desktop", std::nullopt}, "default-pdf=/x/v.desktop id=?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(zr::defaultapp::statusLine(c.app), c.line);
    }
}

TEST(CommandLine, WordsAndArguments) {
    // Words are case-sensitive and surplus arguments are ignored. The `status` case expects none
    // although the viewer is installed, which holds because each case gets a fresh desktop and
    // never sees the change made by the last one.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{}, 2, "", std::string(zr::defaultapp::kUsage) + "\n"},
        {{"STATUS"}, 2, "", "unknown cmd\n"},
        {{"open"}, 2, "", "unknown cmd\n"},
        {{""}, 2, "", "unknown cmd\n"},
        {{"status", "extra"}, 0, "default-pdf=none\n", ""},
        {{"set"}, 2, "", "set needs appPath\n"},
        // Relative to the working folder, which the run puts at the desktop's root.
        {{"set", "share/applications/" + kViewer, "extra"}, 0, "", ""},
    };
    for (const auto& c : cases) {
        // Brackets keep the traces apart: no arguments gives an empty string, while one empty
        // argument gives "[]".
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        Desktop desk;
        desk.addApp(desk.dataDirs[0], kViewer);
        auto r = desk.run(c.args, desk.root.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(NoPdfType, EveryCommandWordStops) {
    // The PDF type is looked up before the command word is judged. That is why an unknown word and
    // a `set` without a path end here with no-uttype, and not with the messages the CommandLine
    // test expects for them.
    struct Case {
        std::string mimeTypes;
        std::vector<std::string> args;
    } cases[] = {
        {kTextOnlyTypes, {"status"}},
        {kTextOnlyTypes, {"set", "x.desktop"}},
        {kTextOnlyTypes, {"set"}},
        {kTextOnlyTypes, {"STATUS"}},
        {"", {"status"}},  // no shared MIME database installed at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.mimeTypes.empty() ? " without a database" : ""));
        Desktop desk(c.mimeTypes);
        fs::path app = desk.addApp(desk.dataDirs[0], kViewer);
        // A default naming an installed viewer is in place, so the failure can only come from the
        // missing type. It also gives the last check something that must stay unchanged.
        writeFile(desk.mimeapps(), defaults(kViewer));
        auto r = desk.run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "no-uttype\n");
        EXPECT_EQ(readFile(desk.mimeapps()), defaults(kViewer));
    }
}

TEST(Status, ReportsTheDefault) {
    struct Case {
        std::string systemFolder;
        bool userFolder;  // the entry lies in XDG_DATA_HOME rather than XDG_DATA_DIRS
        std::string relative;
        std::string id;
    } cases[] = {
        {"share", false, kViewer, kViewer},
        {"Program Files/my share", false, kViewer, kViewer},
        {"share", true, kViewer, kViewer},
        {"share", false, "zr/viewer.desktop", "zr-viewer.desktop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.systemFolder + " " + c.relative);
        Desktop desk(kPdfTypes, c.systemFolder);
        fs::path app = desk.addApp(c.userFolder ? desk.dataHome : desk.dataDirs[0], c.relative);
        // A second application that also lists application/pdf, so reporting just any capable
        // application would not pass.
        desk.addApp(desk.dataDirs[0], kOther, "Other");
        writeFile(desk.mimeapps(), defaults(c.id));
        auto r = desk.run({"status"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, statusOf(app, c.id));
        EXPECT_EQ(r.err, "");
    }
}

// Listing application/pdf in an installed entry does not make it the default. Without a
// mimeapps.list the answer is none, and that counts as success.
TEST(Status, NoDefault) {
    Desktop desk;
    desk.addApp(desk.dataDirs[0], kViewer);
    auto r = desk.run({"status"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "default-pdf=none\n");
    EXPECT_EQ(r.err, "");
}

TEST(Set, ThenStatusShowsTheNewDefault) {
    struct Case {
        bool hadDefault;
        bool relative;
        bool linked;  // the entry is a link to a file kept elsewhere
    } cases[] = {
        {false, false, false}, {true, false, false}, {true, true, false}, {true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hadDefault ? "replacing" : "first") +
                     (c.relative ? " relative" : " absolute") + (c.linked ? " link" : ""));
        Desktop desk;
        fs::path viewer = desk.dataDirs[0] / "applications" / kViewer;
        // Only the folder of an entry is resolved when the tool checks where it lies, so a link
        // inside the applications folder is accepted though its target is elsewhere. `status` must
        // then show the link's path, not the target's.
        if (c.linked) {
            fs::path kept = desk.addApp(desk.root / "opt" / "viewer", kViewer);
            fs::create_symlink(kept, viewer);
        } else {
            desk.addApp(desk.dataDirs[0], kViewer);
        }
        desk.addApp(desk.dataDirs[0], kOther, "Other");
        if (c.hadDefault) writeFile(desk.mimeapps(), defaults(kOther));

        // The relative form is run from the applications folder itself, and `status` must still
        // print the absolute path.
        auto set = c.relative ? desk.run({"set", kViewer}, viewer.parent_path())
                              : desk.run({"set", viewer.string()});
        EXPECT_EQ(set.status, 0);
        EXPECT_EQ(set.out, "");
        EXPECT_EQ(set.err, "");

        auto status = desk.run({"status"});
        EXPECT_EQ(status.status, 0);
        EXPECT_EQ(status.out, statusOf(viewer, kViewer));
    }
}

TEST(Set, RefusalLeavesTheDefaultsFileAlone) {
    // Each case passes the checks before its own and fails at the next, so `errPart` shows which
    // one refused. The outranked cases go furthest: GIO has already written the file, which must
    // be put back, or removed if there was none.
    struct Case {
        std::string name;
        bool hadFile;
        std::string errPart;
    } cases[] = {
        {"missing", true, "cannot read desktop entry"},
        {"a PDF", true, "cannot read desktop entry"},
        {"not an application", false, "is not a desktop entry of an application"},
        {"outside", true, "lies outside the folders"},
        {"outside", false, "lies outside the folders"},
        {"outside, named like an installed one", true, "lies outside the folders"},
        {"hidden", true, "is not among the applications"},
        {"shadowed", true, "is shadowed by"},
        {"outranked", true, "the desktop still opens application/pdf"},
        {"outranked", false, "the desktop still opens application/pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (c.hadFile ? " with a defaults file" : " without one"));
        Desktop desk;
        desk.addApp(desk.dataDirs[0], kOther, "Other");
        fs::path target;
        if (c.name == "missing") {
            target = desk.dataDirs[0] / "applications" / kViewer;
        } else if (c.name == "a PDF") {
            target = desk.dataDirs[0] / "applications" / "paper.desktop";
            // Named like a desktop entry but not a key file, so parsing itself fails. The next
            // case parses well and is refused for its Type instead.
            writeFile(target, "%PDF-1.7\n%%EOF\n");
        } else if (c.name == "not an application") {
            target = desk.dataDirs[0] / "applications" / "link.desktop";
            writeFile(target, "[Desktop Entry]\nType=Link\nName=L\nURL=https://example.org\n");
        } else if (c.name == "outside") {
            target = desk.addApp(desk.root / "out side", kViewer);
        } else if (c.name == "outside, named like an installed one") {
            // Its ID belongs to an installed application, so a lookup by ID alone would find an
            // entry, though a different one. The folder check has to come first to give this
            // message.
            target = desk.addApp(desk.root / "out side", kOther);
        } else if (c.name == "hidden") {
            target = desk.dataDirs[0] / "applications" / kViewer;
            // GIO can load this file by its path but does not return a hidden entry when asked for
            // its ID, so the lookup by ID comes back empty.
            writeFile(target, entry("Viewer") + "Hidden=true\n");
        } else if (c.name == "shadowed") {
            target = desk.addApp(desk.dataDirs[0], kViewer);
            // The user's data folder is searched before the system ones, so the shared ID leads to
            // this copy and not to the file given to `set`.
            desk.addApp(desk.dataHome, kViewer, "User copy");
        } else {
            // The desktop's own list outranks the user's mimeapps.list.
            target = desk.addApp(desk.dataDirs[0], kViewer);
            // GIO lowercases the desktop's name to find its list, so "Test" leads to
            // test-mimeapps.list. That list still names the other application after the user's
            // file has been changed.
            desk.env["XDG_CURRENT_DESKTOP"] = "Test";
            writeFile(desk.config / "test-mimeapps.list", defaults(kOther));
        }
        // The comment line is there because GIO drops comments when it rewrites the file. Only a
        // true restoration brings back the same bytes.
        std::string before =
            "# kept as written\n[Default Applications]\napplication/pdf=" + kOther + "\n";
        if (c.hadFile) writeFile(desk.mimeapps(), before);

        auto r = desk.run({"set", target.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // Starting the backward search at 0 makes this a prefix test: it gives 0 on a match at the
        // very start and npos otherwise.
        EXPECT_EQ(r.err.rfind("ERR: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        // The first line feed must be the last character, which means exactly one line: "ERR: x\n"
        // has 7 characters and its feed at index 6. For empty text both sides would be npos, so
        // this relies on the prefix check above.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        if (c.hadFile)
            EXPECT_EQ(readFile(desk.mimeapps()), before);
        else
            EXPECT_FALSE(fs::exists(desk.mimeapps()));
    }
}

// What stands at the user's mimeapps.list path, and what both commands make of it: nothing the
// user had is lost, a link stays a link, and nothing waits on a FIFO.
TEST(UserDefaultsFile, KeptWhateverStandsThere) {
    // These three bytes stand before the opening bracket, so the key file parser rejects the first
    // line. GIO would then start from an empty file, which is why `status` finds no default.
    const std::string kBom = "\xEF\xBB\xBF";
    // text/plain appears in two groups, with a closing semicolon in one and without it in the
    // other, so the later search can tell that both lines survived.
    const std::string kCommented = "# mine, by hand\n[Added Associations]\ntext/plain=" + kOther +
                                   ";\n\n# the viewer I use\n[Default Applications]\n"
                                   "application/pdf=" +
                                   kOther + "\ntext/plain=" + kOther + "\n";
    enum class Kind { kFile, kLink, kReadOnly, kFifo, kFolder };
    struct Case {
        std::string name;
        Kind kind;
        std::string bytes;      // what the file (or the link's target) holds before
        int setStatus;          // and what `set` must end with
        std::string errPart;    // in its ERR line, when it fails
        std::string statusOut;  // what `status` prints afterwards; empty: an ERR line, status 1
    } cases[] = {
        {"byte-order mark", Kind::kFile, kBom + defaults(kOther), 1, "whole", "none"},
        {"stray line", Kind::kFile, "[Default Applications]\nnot a pair\n" + defaults(kOther), 1,
         "whole", "none"},
        {"comments and other groups", Kind::kFile, kCommented, 0, "", "viewer"},
        {"link", Kind::kLink, kCommented, 0, "", "viewer"},
        {"read-only", Kind::kReadOnly, defaults(kOther), 1, "read-only", "other"},
        {"read-only behind a link", Kind::kLink, defaults(kOther), 1, "read-only", "other"},
        {"FIFO", Kind::kFifo, "", 1, "not a regular file", ""},
        {"link to a FIFO", Kind::kLink, "", 1, "not a regular file", ""},
        {"folder", Kind::kFolder, "", 1, "not a regular file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop desk;
        fs::path viewer = desk.addApp(desk.dataDirs[0], kViewer);
        fs::path other = desk.addApp(desk.dataDirs[0], kOther, "Other");
        // A dotfiles checkout: the desktop's path is a relative link into it.
        fs::path kept = desk.root / "dotfiles" / "mimeapps.list";
        // The place that really holds the bytes: the target for a link, the desktop's own path
        // otherwise. Contents and permissions are set and checked here.
        fs::path file = c.kind == Kind::kLink ? kept : desk.mimeapps();
        fs::create_directories(file.parent_path());
        // Two link cases are told apart by name, here and at the permissions below, so renaming
        // them in the table changes what is set up.
        bool fifo = c.kind == Kind::kFifo || c.name == "link to a FIFO";
        if (fifo)
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        else if (c.kind == Kind::kFolder)
            fs::create_directories(file);
        else
            writeFile(file, c.bytes);
        // Write permission goes only after the contents are written. For a link it is the target
        // that becomes read-only.
        if (c.kind == Kind::kReadOnly || c.name == "read-only behind a link")
            fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
        auto modeBefore = fs::status(file).permissions();
        // A relative target is resolved from the folder holding the link, so ../dotfiles leads
        // from config to root/dotfiles.
        if (c.kind == Kind::kLink) fs::create_symlink("../dotfiles/mimeapps.list", desk.mimeapps());

        auto set = desk.run({"set", viewer.string()});
        EXPECT_FALSE(set.timedOut);
        EXPECT_EQ(set.status, c.setStatus) << set.err;
        EXPECT_EQ(set.out, "");
        if (c.setStatus == 0) {
            EXPECT_EQ(set.err, "");
        } else {
            EXPECT_EQ(set.err.rfind("ERR: ", 0), 0u) << set.err;
            EXPECT_NE(set.err.find(c.errPart), std::string::npos) << set.err;
            EXPECT_EQ(set.err.find('\n'), set.err.size() - 1) << set.err;
        }

        if (c.kind == Kind::kLink) {
            EXPECT_TRUE(fs::is_symlink(desk.mimeapps()));
            EXPECT_EQ(fs::read_symlink(desk.mimeapps()), "../dotfiles/mimeapps.list");
            // Counting the entries shows that neither a temporary file nor a plain copy of the
            // list was left beside the link.
            EXPECT_EQ(std::distance(fs::directory_iterator(desk.config), {}), 1)
                << "only the link stands in the config folder";
        }
        if (fifo) {
            EXPECT_TRUE(fs::is_fifo(file));
        }
        if (c.kind == Kind::kFolder) {
            EXPECT_TRUE(fs::is_directory(file));
        }
        if (!fifo && c.kind != Kind::kFolder) {
            std::string after = readFile(file);
            // The target is replaced by a new file on success, so its permissions must be carried
            // over; after a refusal they must simply be untouched.
            EXPECT_EQ(fs::status(file).permissions(), modeBefore);
            if (c.setStatus != 0) {
                EXPECT_EQ(after, c.bytes);
            } else {
                // Every line the user wrote stays; only the PDF default moves.
                for (const std::string& line : std::vector<std::string>{
                         "# mine, by hand", "# the viewer I use", "text/plain=" + kOther + ";",
                         "text/plain=" + kOther + "\n", "application/pdf=" + kViewer + "\n"})
                    EXPECT_NE(after.find(line), std::string::npos) << line << " in\n" << after;
                // The old PDF line must be gone, not merely followed by the new one. The line feed
                // in the search text ties it to the end of the line.
                EXPECT_EQ(after.find("application/pdf=" + kOther + "\n"), std::string::npos)
                    << after;
            }
        }

        auto status = desk.run({"status"});
        EXPECT_FALSE(status.timedOut);
        if (c.statusOut.empty()) {
            EXPECT_EQ(status.status, 1);
            EXPECT_EQ(status.out, "");
            EXPECT_EQ(status.err.rfind("ERR: ", 0), 0u) << status.err;
            EXPECT_NE(status.err.find("not a regular file"), std::string::npos) << status.err;
        } else {
            EXPECT_EQ(status.status, 0) << status.err;
            EXPECT_EQ(status.out, c.statusOut == "viewer"  ? statusOf(viewer, kViewer)
                                  : c.statusOut == "other" ? statusOf(other, kOther)
                                                           : "default-pdf=none\n");
        }
    }
}

// A line feed in an entry's path: `set` refuses it, `status` keeps its answer on one line.
TEST(LineFeedInPath, RefusedOrShownOnOneLine) {
    Desktop desk;
    // A real line feed in the file name, which would split a one-line answer in two if it were
    // printed as it is.
    const std::string name = "View\ner.desktop";
    fs::path app = desk.addApp(desk.dataDirs[0], name);
    auto set = desk.run({"set", app.string()});
    EXPECT_EQ(set.status, 1);
    EXPECT_EQ(set.out, "");
    EXPECT_NE(set.err.find("holds a line feed"), std::string::npos) << set.err;
    EXPECT_EQ(set.err.find('\n'), set.err.size() - 1) << set.err;
    EXPECT_FALSE(fs::exists(desk.mimeapps()));

    // The key file form of a line feed in a value is the two characters "\n".
    writeFile(desk.mimeapps(), "[Default Applications]\napplication/pdf=View\\ner.desktop\n");
    auto status = desk.run({"status"});
    EXPECT_EQ(status.status, 0);
    // The doubled backslash stands for a backslash and the letter n, which is how the tool must
    // show the line feed in both the path and the ID.
    std::string shown = (desk.dataDirs[0] / "applications").string() + "/View\\ner.desktop";
    EXPECT_EQ(status.out, "default-pdf=" + shown + " id=View\\ner.desktop\n");
}

// GIO reads an entry before it writes anything; a FIFO there keeps it waiting for a writer that
// never comes, so the change cannot finish within the deadline.
TEST(Set, DeadlinePassesWithoutAnswer) {
    Desktop desk;
    fs::path viewer = desk.dataDirs[0] / "applications" / kViewer;
    ASSERT_EQ(mkfifo(viewer.c_str(), 0600), 0);
    writeFile(desk.mimeapps(), defaults(kOther));
    auto r = desk.run({"set", viewer.string()});
    // False means the tool ended by itself and the runner did not have to stop it. It can do so
    // because the change runs on a detached thread, which does not hold up the exit while it is
    // still blocked on the FIFO.
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERR: timeout\n");
    EXPECT_EQ(readFile(desk.mimeapps()), defaults(kOther));
}

// The same bound holds for the query: a FIFO among the system's settings files, which GIO reads
// and the tool leaves to it, makes it wait past the deadline.
TEST(Status, DeadlinePassesWithoutAnswer) {
    Desktop desk;
    desk.addApp(desk.dataDirs[0], kViewer);
    fs::create_directories(desk.root / "etc-xdg");
    // The tool inspects only the user's own defaults file before it asks GIO, so this FIFO gets
    // past that check and blocks the query itself.
    ASSERT_EQ(mkfifo((desk.root / "etc-xdg" / "mimeapps.list").c_str(), 0600), 0);
    auto r = desk.run({"status"});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERR: timeout\n");
}

}  // namespace
