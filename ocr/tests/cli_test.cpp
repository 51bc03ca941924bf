/*
 * Checks the command line of zr-ocr from argument list to exit status and JSON envelope. Some
 * tests go through runOcr, which takes arguments and optional environment settings and gives back
 * a status and a parsed object. Others call flag, envelopeText, envelopeStatus and parseRevision
 * directly, so a broken rule shows up apart from a whole run. The status follows the envelope's
 * "ok" field: 0 for true, 1 otherwise.
 */
#include <gtest/gtest.h>

#include "ocr/cli.h"
#include "ocr/engine.h"
#include "ocr/revision.h"
#include "ocr/tests/ocr_test_support.h"

namespace zr::ocr {
namespace {

using testing::runOcr;

constexpr char kUsage[] = "usage: zr-ocr langs | zr-ocr run --job=<job.json>";

TEST(OcrCommandLine, UsageAndOptionCases) {
    zr::testing::TempDir dir;
    // Never created, so a case that gets past the argument checks stops at reading the job, and
    // the path in the message shows which argument was taken.
    const std::string missing = (dir / "a.json").string();
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The command must come first and match exactly, case included. An empty "--job=" counts as
    // given, so it fails later, at reading the file, not as a missing option.
    const Case cases[] = {
        {{}, kUsage},
        {{"LANGS"}, kUsage},
        {{"Run"}, kUsage},
        {{"lang"}, kUsage},
        {{"langsx"}, kUsage},
        {{"--job=" + missing, "run"}, kUsage},
        {{"run"}, "--job= 이 없습니다"},
        {{"run", "--job"}, "--job= 이 없습니다"},
        {{"run", "--job", missing}, "--job= 이 없습니다"},
        {{"run", "x--job=" + missing}, "--job= 이 없습니다"},
        {{"run", "--job="}, "작업 파일을 읽지 못했습니다: "},
        {{"run", "--job=" + missing, "--job=b.json"}, "작업 파일을 읽지 못했습니다: " + missing},
        {{"run", "extra", "--job=" + missing}, "작업 파일을 읽지 못했습니다: " + missing},
        {{"run", "--job=" + missing + "=x y"}, "작업 파일을 읽지 못했습니다: " + missing + "=x y"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) shown += "[" + arg + "]";
        SCOPED_TRACE(shown);
        auto envelope = runOcr(c.args);
        EXPECT_EQ(envelope.status, 1);
        // Comparing whole objects also pins that these failures carry no keys besides "ok" and
        // "error".
        EXPECT_EQ(envelope.object, json::Value({{"ok", false}, {"error", c.error}}));
    }
}

TEST(OcrCommandLine, FlagLooksAtEveryArgumentInOrder) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> value;
    };
    // The first match wins, wherever it stands, and its value runs from the first "=" to the end:
    // "--job=a=b c" gives "a=b c".
    const Case cases[] = {
        {{"run", "--job=a", "--job=b"}, "a"},
        {{"--job=first", "run"}, "first"},
        {{"run", "--job="}, ""},
        {{"run", "--job=a=b c"}, "a=b c"},
        {{"run", "--job", "a"}, std::nullopt},
        {{"run", "-job=a", " --job=a"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
        const Result<std::string> value = flag(c.args, "job");
        // Must stop the test on a mismatch, as the branch below dereferences both optionals.
        ASSERT_EQ(value.ok(), c.value.has_value());
        if (value)
            EXPECT_EQ(*value, *c.value);
        else
            EXPECT_EQ(value.error(), "--job= 이 없습니다");
    }
}

TEST(OcrCommandLine, EnvelopeFallbackAndStatus) {
    // Invalid UTF-8 cannot be written as JSON: the fixed text goes out instead,
    // and the status still follows "ok".
    EXPECT_EQ(envelopeText(failureEnvelope("\xff")), R"({"ok":false,"error":"json"})");
    EXPECT_EQ(envelopeStatus(json::Value{{"ok", true}, {"x", "\xff"}}), 0);
    // Only a JSON true counts as success; the number 1 or a missing "ok" gives status 1.
    EXPECT_EQ(envelopeStatus(json::Value{{"ok", 1}}), 1);
    EXPECT_EQ(envelopeStatus(json::Value::object()), 1);
}

TEST(OcrLangs, ReportsTheInstalledModels) {
    for (const auto& args : {std::vector<std::string>{"langs"}, {"langs", "anything", "--job=x"}}) {
        auto envelope = runOcr(args);
        ASSERT_EQ(envelope.status, 0);
        const json::Value& o = envelope.object;
        EXPECT_EQ(o["error"], "");
        EXPECT_EQ(o["minMacos"], 12);
        EXPECT_EQ(o["revision"], engineRevision());
        // The fifth key is "ok", which status 0 already implies.
        EXPECT_EQ(o.size(), 5u);
        std::vector<std::string> langs = o["langs"];
        EXPECT_NE(std::find(langs.begin(), langs.end(), "eng"), langs.end());
        EXPECT_NE(std::find(langs.begin(), langs.end(), "kor"), langs.end());
        // "osd" is Tesseract's orientation and script data, not a language to read.
        EXPECT_EQ(std::find(langs.begin(), langs.end(), "osd"), langs.end());
        EXPECT_TRUE(std::is_sorted(langs.begin(), langs.end()));
    }
}

TEST(OcrLangs, NoModelsIsAFailureWithTheFullEnvelope) {
    zr::testing::TempDir empty;
    auto envelope = runOcr({"langs"}, {{"TESSDATA_PREFIX", empty.path().string()}});
    EXPECT_EQ(envelope.status, 1);
    // Unlike the usage errors, this failure keeps all five keys, with "langs" an empty array.
    EXPECT_EQ(envelope.object, json::Value({{"ok", false},
                                            {"error", "지원 언어를 확인하지 못했습니다"},
                                            {"langs", json::Value::array()},
                                            {"minMacos", 12},
                                            {"revision", engineRevision()}}));
}

TEST(OcrRevision, ParsedFromTheVersionText) {
    struct Case {
        const char* version;
        int revision;
    };
    const Case cases[] = {
        {"5.3.0", 50300},   {"5.3.0-rc1", 50300},  {"4.1.1", 40101},
        {"5.3.4.1", 50304}, {"5.3", 50300},        {"5", 50000},
        {"5.x", 50000},     {"10.0.12\n", 100012}, {"", 0},
        {"x", 0},           {"v5.3.0", 0},         {"-5.3.0", 0},
        {"5.-3.0", 0},      {"5.100.0", 0},        {"99999999999", 0},
        {"5.3.100", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(parseRevision(c.version), c.revision);
    }
}

TEST(OcrRevision, IsTheLibraryBuiltAgainst) {
    EXPECT_EQ(engineRevision(), parseRevision(ZR_TESSERACT_VERSION));
}

}  // namespace
}  // namespace zr::ocr
