// zr-ocr when the result folder cannot take the result: the run fails with its
// message, and whatever stood there before (a previous result, a ".part" file
// of an earlier run) is left exactly as it was. The folder is a small tmpfs,
// mounted in a private mount namespace so nothing shows outside this test.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/mounts.h"
#include "testing/run_program.h"

namespace {

namespace fs = std::filesystem;

using zr::testing::enterPrivateMounts;
using zr::testing::Mounted;

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(OcrFaults, ResultFolderThatCannotTakeTheResult) {
    if (auto why = enterPrivateMounts(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        const char* name;
        bool fill;      // no free block left
        bool readOnly;  // remounted read-only
    };
    for (const Case& c :
         {Case{"full file system", true, false}, Case{"read-only file system", false, true}}) {
        SCOPED_TRACE(c.name);
        zr::testing::TempDir tmp;
        fs::path results = tmp / "results";
        fs::create_directories(results);
        ASSERT_EQ(0, mount("tmpfs", results.c_str(), "tmpfs", 0, "size=64k"));
        Mounted mounted{results};
        zr::testing::writeFile(results / "r.json", "previous result");
        zr::testing::writeFile(results / "r.json.part", "part of an earlier run");
        std::vector<std::string> before = names(results);
        if (c.fill) {
            std::ofstream filler(results / "filler", std::ios::binary);
            std::string block(1024, 'x');
            while (filler.write(block.data(), block.size())) {
            }
            before = names(results);
        }
        if (c.readOnly) {
            ASSERT_EQ(0, mount(nullptr, results.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr))
                << strerror(errno);
        }

        fs::path job = tmp / "job.json";
        zr::testing::writeFile(job, R"({"images":[")" + std::string(ZR_SMALL_PAGE) +
                                        R"("],"out":")" + (results / "r.json").string() +
                                        R"(","langs":["eng"]})");
        zr::testing::RunOptions options;
        options.args = {"run", "--job=" + job.string()};
        options.timeout = std::chrono::milliseconds(120000);
        auto run = zr::testing::run(ZR_OCR_BIN, options);

        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, R"({"error":"결과를 쓰지 못했습니다: )" +
                               (results / "r.json.part").string() + R"(","ok":false})" + "\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(zr::testing::readFile(results / "r.json"), "previous result");
        EXPECT_EQ(zr::testing::readFile(results / "r.json.part"), "part of an earlier run");
        EXPECT_EQ(names(results), before) << "a scratch file was left behind";
    }
}

}  // namespace
