/*
 * Follows a job from its bytes to its result, partly by calling the steps directly and partly by
 * running the program on job files in a temporary folder. The direct tests give parseJob,
 * splitLangs and commitResult their edge cases without recognising a page. The tests that start
 * the program compare the JSON it prints, then look at what is left on disk. Each test makes its
 * own temporary folder when it needs one, so no state passes between them. The Korean texts are
 * compared byte for byte, so a changed message in the program needs the same change here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "ocr/engine.h"
#include "ocr/job.h"
#include "ocr/run.h"
#include "ocr/tests/ocr_test_support.h"

namespace zr::ocr {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::runOcr;

// The dropped names follow this prefix, joined by commas without spaces; with nothing dropped the
// message is the prefix alone.
const std::string kNoLanguage = "고른 언어를 이 기계의 Vision 이 지원하지 않습니다: ";

// The images are checked before the result path: an empty object lacks both and gets the images
// message. The name j.json is only echoed in the message, since the content comes from the bytes
// passed beside it.
TEST(JobFile, ParseCases) {
    struct Case {
        std::string bytes;
        std::string error;  // empty: parses
    };
    const std::string unreadable = "작업 파일을 읽지 못했습니다: j.json";
    // In the nesting cases the outer object counts as a level too. kMaxJobDepth brackets inside it
    // make kMaxJobDepth + 1 levels and are refused, while one bracket fewer makes exactly
    // kMaxJobDepth and parses.
    const Case cases[] = {
        {"", unreadable},
        {"not json", unreadable},
        {"[]", unreadable},
        {R"(["images"])", unreadable},
        {"\"text\"", unreadable},
        {R"({"images":["a.png"],"out":"r.json"} trailing)", unreadable},
        {R"({})", "images 가 비어 있습니다"},
        {R"({"images":[],"out":"r.json"})", "images 가 비어 있습니다"},
        {R"({"images":"a.png","out":"r.json"})", "images 가 비어 있습니다"},
        {R"({"images":["a.png",3],"out":"r.json"})", "images 가 비어 있습니다"},
        {R"({"images":["a.png"]})", "out 이 비어 있습니다"},
        {R"({"images":["a.png"],"out":""})", "out 이 비어 있습니다"},
        {R"({"images":["a.png"],"out":3})", "out 이 비어 있습니다"},
        {R"({"images":["a.png"],"out":["r.json"]})", "out 이 비어 있습니다"},
        {R"({"images":["a.png"],"out":"r.json"})", ""},
        {R"({"images":["a.png"],"out":"r.json","langs":"kor","x":1})", ""},
        // The whole file must be the one object: nothing after a NUL byte is ignored.
        {std::string(R"({"images":["a.png"],"out":"r.json"})") + '\0' + "junk", unreadable},
        {std::string(R"({"images":["a.png"],"out":"r.json"})") + '\0', unreadable},
        {std::string(R"({"images":["a.png)") + '\0' + R"("],"out":"r.json"})", unreadable},
        {"\xEF\xBB\xBF"
         R"({"images":["a.png"],"out":"r.json"})",
         ""},
        // Nesting: a file of brackets is refused early; deep values of other keys
        // up to the limit are ignored like any other key.
        {std::string(100000, '['), unreadable},
        {R"({"images":["a.png"],"out":"r.json","x":)" + std::string(kMaxJobDepth, '[') +
             std::string(kMaxJobDepth, ']') + "}",
         unreadable},
        {R"({"images":["a.png"],"out":"r.json","x":)" + std::string(kMaxJobDepth - 1, '[') +
             std::string(kMaxJobDepth - 1, ']') + "}",
         ""},
        {R"({"images":[["a.png"]],"out":"r.json"})", "images 가 비어 있습니다"},
        {R"({"images":[{"a":"b.png"}],"out":"r.json"})", "images 가 비어 있습니다"},
        {R"({"images":{"a":"b.png"},"out":"r.json"})", "images 가 비어 있습니다"},
        {R"({"images":["a.png"],"out":{"p":"r.json"}})", "out 이 비어 있습니다"},
        {R"({"x":{"images":["a.png"],"out":"r.json"}})", "images 가 비어 있습니다"},
        // A repeated key counts with its last value.
        {R"({"images":["a.png"],"out":"r.json","out":3})", "out 이 비어 있습니다"},
        {R"({"images":["a.png"],"images":["b.png",null],"out":"r.json"})",
         "images 가 비어 있습니다"},
        {R"({"images":[1],"out":"r.json","images":["a.png"]})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Result<Job> parsed = parseJob("j.json", c.bytes);
        if (c.error.empty()) {
            ASSERT_TRUE(parsed.ok()) << parsed.error();
        } else {
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error(), c.error);
        }
    }
}

TEST(JobFile, RepeatedKeysAndEscapedNulKeepTheirValues) {
    Result<Job> parsed = parseJob("j", R"({"images":["a.png\u0000.txt"],"out":"x","langs":["eng"],)"
                                       R"("out":"r.json","langs":["kor","eng"]})");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const Job& job = *parsed;
    // The length is given because a plain literal would end at the NUL and compare as "a.png".
    // Five characters, the NUL and ".txt" make 10.
    EXPECT_EQ(job.images, (StringList{std::string_view("a.png\0.txt", 10)}));
    // The earlier "x" is gone, and below "eng" from the first list is not merged into the second.
    EXPECT_EQ(job.outPath, "r.json");
    EXPECT_EQ(job.wantLangs, (StringList{"kor", "eng"}));
}

TEST(JobFile, FieldsKeepOrderRepeatsAndPathsUnchanged) {
    Result<Job> parsed =
        parseJob("j", R"({"images":["b.png","./a b.png","b.png"],"out":"../r.json",)"
                      R"("langs":["kor","xx","kor",5]})");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const Job& job = *parsed;
    // The repeated b.png stays in the list twice and "./" is not stripped, so pages can be matched
    // to the request by position and by name.
    EXPECT_EQ(job.images, (StringList{"b.png", "./a b.png", "b.png"}));
    EXPECT_EQ(job.outPath, "../r.json");
    // The 5 discards the whole list, not just itself: neither "kor" survives. The job still
    // parses, unlike one with a non-string among its images.
    EXPECT_TRUE(job.wantLangs.empty()) << "a list with a non-string counts as absent";
}

// Names match exactly, so "Kor" and "eng " with its space are both dropped. Both halves keep the
// order and repeats of the request, whatever the order of the installed list: xx, kor, yy, kor
// against kor gives kor, kor and xx, yy.
TEST(JobFile, LanguageSplit) {
    struct Case {
        std::vector<std::string> want, have, kept, dropped;
        std::string message;
    };
    const Case cases[] = {
        {{"kor", "xx"}, {"eng", "kor"}, {"kor"}, {"xx"}, ""},
        {{"xx", "kor", "yy", "kor"}, {"kor"}, {"kor", "kor"}, {"xx", "yy"}, ""},
        {{"Kor", "eng "}, {"kor", "eng"}, {}, {"Kor", "eng "}, kNoLanguage + "Kor,eng "},
        {{"kor", "eng"}, {}, {}, {"kor", "eng"}, kNoLanguage + "kor,eng"},
        {{}, {"kor"}, {}, {}, kNoLanguage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        LangSplit split = splitLangs(StringList(c.want), c.have);
        EXPECT_EQ(split.wantLangs, c.kept);
        EXPECT_EQ(split.dropped, StringList(c.dropped));
        // The message belongs only to a split that kept nothing; the rows that keep a language
        // leave theirs empty and it is not compared.
        if (split.wantLangs.empty()) {
            EXPECT_EQ(noLanguageMessage(split.dropped), c.message);
        }
    }
}

// The failures of the job file as the application sees them: the message, and no
// file written anywhere in the folder.
TEST(JobFile, RunFailuresWriteNothing) {
    zr::testing::TempDir dir;
    const std::string out = (dir / "r.json").string();
    const std::string image = fixture("blank.png");
    struct Case {
        std::string name;
        // An absent value and an empty string are different cases: the first creates no file, the
        // second creates one of zero bytes.
        std::optional<std::string> bytes;  // nothing: the job path does not exist
        std::string error;                 // "{job}" stands for the job path
    };
    // Paths are pasted into the JSON unescaped, so the fixture and temporary paths must hold no
    // quote or backslash. In the last case the folder "no" does not exist, and the message names
    // the ".part" path because that file is written before the result.
    const Case cases[] = {
        {"missing.json", std::nullopt, "작업 파일을 읽지 못했습니다: {job}"},
        {"empty.json", "", "작업 파일을 읽지 못했습니다: {job}"},
        {"text.json", "images", "작업 파일을 읽지 못했습니다: {job}"},
        {"list.json", R"([{"images":["a.png"]}])", "작업 파일을 읽지 못했습니다: {job}"},
        {"number.json", R"({"images":[")" + image + R"(",1],"out":")" + out + R"("})",
         "images 가 비어 있습니다"},
        {"out.json", R"({"images":[")" + image + R"("],"out":1,"langs":["eng"]})",
         "out 이 비어 있습니다"},
        {"nolangs.json", R"({"images":[")" + image + R"("],"out":")" + out + R"("})", kNoLanguage},
        {"unsupported.json",
         R"({"images":[")" + image + R"("],"out":")" + out + R"(","langs":["xx","en-US"]})",
         kNoLanguage + "xx,en-US"},
        {"nofolder.json",
         R"({"images":[")" + image + R"("],"out":")" + (dir / "no/r.json").string() +
             R"(","langs":["eng"]})",
         "결과를 쓰지 못했습니다: " + (dir / "no/r.json.part").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string job = (dir / c.name).string();
        if (c.bytes) zr::testing::writeFile(job, *c.bytes);
        std::string error = c.error;
        // 5 is the length of "{job}". Messages without the placeholder are compared as they stand.
        if (auto at = error.find("{job}"); at != std::string::npos) error.replace(at, 5, job);
        auto envelope = runOcr({"run", "--job=" + job});
        EXPECT_EQ(envelope.status, 1);
        EXPECT_EQ(envelope.object, json::Value({{"ok", false}, {"error", error}}));
        // The job file has to go first, or the folder would never count as empty. For the missing
        // job this does nothing, as removing an absent path is not an error.
        fs::remove(job);
        // The iterator in the message is read only when the check fails, and then the folder has
        // at least one entry to name.
        EXPECT_TRUE(fs::is_empty(dir.path()))
            << "left " << fs::directory_iterator(dir.path())->path();
    }
}

TEST(JobFile, FoldersAndEndlessFilesAreUnreadable) {
    zr::testing::TempDir dir;
    // /dev/zero never reports an end of file, so a reader that waits for one would hang here
    // instead of failing.
    for (const std::string& job : {dir.path().string(), std::string("/dev/zero")}) {
        auto envelope = runOcr({"run", "--job=" + job});
        EXPECT_EQ(envelope.object["error"], "작업 파일을 읽지 못했습니다: " + job);
    }
}

TEST(JobFile, DroppedLanguagesAndReplacedResult) {
    zr::testing::TempDir dir;
    const std::string out = (dir / "r.json").string();
    // Both paths are already occupied, so the run has to overwrite a stale ".part" file as well as
    // replace an old result.
    zr::testing::writeFile(out, "old result");
    zr::testing::writeFile(dir / "r.json.part", "old part");
    const std::string job = (dir / "job.json").string();
    zr::testing::writeFile(job, R"({"images":[")" + fixture("blank.png") + R"("],"out":")" + out +
                                    R"(","langs":["xx","eng","yy"]})");
    auto envelope = runOcr({"run", "--job=" + job});
    ASSERT_EQ(envelope.status, 0) << envelope.object;
    // Whole objects are compared, so an added or missing key fails too. A blank page still counts
    // as a page, with 0 lines.
    EXPECT_EQ(envelope.object, json::Value({{"ok", true},
                                            {"pages", 1},
                                            {"lines", 0},
                                            {"engine", "tesseract"},
                                            {"revision", engineRevision()},
                                            {"dropped", {"xx", "yy"}}}));
    auto result = json::read(zr::testing::readFile(out));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, json::Value({{"ok", true},
                                    {"engine", "tesseract"},
                                    {"revision", engineRevision()},
                                    {"langs", {"eng"}},
                                    {"dropped", {"xx", "yy"}},
                                    {"pages",
                                     {{{"img", fixture("blank.png")},
                                       {"w", 300},
                                       {"h", 200},
                                       {"lines", json::Value::array()}}}}}));
    // The result is one line of JSON without even a final newline.
    EXPECT_EQ(zr::testing::readFile(out).find('\n'), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "r.json.part"));
    // A leftover scratch file under any name would raise the count to 3.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "only the job file and the result are left";
}

TEST(JobFile, RelativePathsStayAsWritten) {
    zr::testing::TempDir dir;
    fs::copy_file(fixture("blank.png"), dir / "page one.png");
    zr::testing::writeFile(dir / "job.json",
                           R"({"images":["./page one.png"],"out":"r.json","langs":["eng"]})");
    zr::testing::RunOptions options;
    options.args = {"run", "--job=job.json"};
    // The job, the image and the result are all named relative to this working directory, which is
    // why the program is started with options here and not through runOcr.
    options.cwd = dir.path();
    auto run = zr::testing::run(ZR_OCR_BIN, options);
    EXPECT_EQ(run.status, 0) << run.out;
    auto result = json::read(zr::testing::readFile(dir / "r.json"));
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["pages"][0]["img"], "./page one.png");
}

TEST(ResultFile, CommitCases) {
    zr::testing::TempDir dir;
    // A folder where the result should go stays as it is, and the new result
    // waits in the ".part" file.
    fs::create_directory(dir / "taken");
    // With a file inside, the folder can be checked for its content and not merely for still
    // existing.
    zr::testing::writeFile(dir / "taken/keep", "x");
    const Status taken = commitResult((dir / "taken").string(), "{}");
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error(), "결과를 옮기지 못했습니다: " + (dir / "taken").string());
    EXPECT_EQ(zr::testing::readFile(dir / "taken/keep"), "x");
    // The new result is not lost when the move fails: its full text can be recovered from here.
    EXPECT_EQ(zr::testing::readFile(dir / "taken.part"), "{}");

    // A fresh result, then a replaced one; the file follows the umask like any new file.
    const std::string out = (dir / "r.json").string();
    EXPECT_TRUE(commitResult(out, "one").ok());
    EXPECT_TRUE(commitResult(out, "two").ok());
    EXPECT_EQ(zr::testing::readFile(out), "two");
    // umask can be read only by setting it, so it is set to 0 and put back at once. It belongs to
    // the whole process, and a file created between the two calls would get wider permissions.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 this expects 0644. A result left with the 0600 of a typical temporary
    // file would fail.
    EXPECT_EQ(fs::status(out).permissions(), fs::perms(0666 & ~mask));
    EXPECT_FALSE(fs::exists(out + ".part"));
}

}  // namespace
}  // namespace zr::ocr
