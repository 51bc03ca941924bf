/*
 * Checks the spool from its small pieces up to a whole job: generated names, the sidecar's JSON
 * and the byte list, then jobs written to a temporary folder. A job goes from openPendingJob
 * through appendToJob to either discard or commitJob, and discard may also follow a commit. The
 * last test takes this path once for each way of holding a job, listing the folder after each
 * outcome to see exactly which files are left.
 */
#include "listener/spool.h"
#include "listener/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <regex>

#include "common/json.h"
#include "testing/run_program.h"

namespace zr::listener {
namespace {

TEST(SpoolNames, Shapes) {
    EXPECT_TRUE(std::regex_match(spoolBaseName(), std::regex(R"(\d{8}-\d{6}-[0-9A-F]{8})")));
    // The fixed 4 is the UUID version for random ones, and the 8, 9, A or B opening the fourth
    // group is the standard variant.
    std::regex uuid(R"([0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12})");
    EXPECT_TRUE(std::regex_match(randomUuid(), uuid));
    EXPECT_NE(randomUuid(), randomUuid());
}

TEST(Sidecar, MembersAndTypes) {
    // The quotes in the title need escaping, and the fraction in the time shows whether it is cut
    // to whole milliseconds.
    auto text = sidecarJson("분기 \"보고서\".pdf", 1797426030271.297, "Office Printer", 904);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find('\n'), std::string::npos);
    auto v = json::read(*text);
    ASSERT_TRUE(v && v->is_object());
    EXPECT_EQ(v->size(), 5u);
    EXPECT_EQ((*v)["title"], "분기 \"보고서\".pdf");
    EXPECT_TRUE((*v)["at"].is_number_float());
    EXPECT_DOUBLE_EQ((*v)["at"].get<double>(), 1797426030271.297);
    EXPECT_EQ((*v)["queue"], "Office Printer");
    EXPECT_TRUE((*v)["bytes"].is_number_integer());
    EXPECT_EQ((*v)["bytes"], 904);
    EXPECT_TRUE((*v)["v"].is_number_integer());
    EXPECT_EQ((*v)["v"], 1);
}

TEST(FirstFourBytes, DecimalList) {
    EXPECT_EQ(firstFourBytes("%pdf-1.4"), "[37, 112, 100, 102]");
    // The length is given because the zero byte would otherwise end the string at one character.
    // 0xff must come out as 255, not -1, and the fifth byte, x, is left out.
    EXPECT_EQ(firstFourBytes(std::string("\xff\x00\x80 x", 5)), "[255, 0, 128, 32]");
}

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Directory order is unspecified, so names are sorted before they are compared with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// Both ways a job is held while it arrives: an unnamed file, or a ".pdf.part"
// file where the file system has no unnamed files. Either way a dropped job
// leaves nothing and a committed one exactly its PDF and sidecar.
TEST(PendingJob, DiscardLeavesNothingCommitLeavesPdfAndSidecar) {
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed file" : "part file");
        zr::testing::TempDir dir;
        Settings settings;
        settings.spoolDir = dir / "PrintSpool";
        settings.queueName = "Office Printer";

        // The spool folder does not exist yet: opening a job has to create it.
        auto dropped = openPendingJob(settings.spoolDir, unnamed);
        ASSERT_TRUE(dropped);
        ASSERT_TRUE(appendToJob(*dropped, "%PDF-dropped"));
        // An unnamed file has no directory entry until it is linked, whereas the part file is
        // visible from the start.
        EXPECT_EQ(namesIn(settings.spoolDir).size(), unnamed ? 0u : 1u);
        dropped->discard();
        EXPECT_TRUE(namesIn(settings.spoolDir).empty());

        auto job = openPendingJob(settings.spoolDir, unnamed);
        ASSERT_TRUE(job);
        const std::string bytes = "%PDF-1.7 kept";
        ASSERT_TRUE(appendToJob(*job, bytes));
        auto committed =
            commitJob(settings.spoolDir, *job, {"보고서", nowMs(), settings.queueName});
        ASSERT_TRUE(committed) << committed.error();
        std::string pdfName = *committed;
        // Cuts off the 4 characters of ".pdf" to get the name that the PDF and its sidecar share.
        std::string base = pdfName.substr(0, pdfName.size() - 4);
        // Discarding after a commit must leave the committed files in place, which the next check
        // confirms.
        job->discard();
        EXPECT_EQ(namesIn(settings.spoolDir), (std::vector<std::string>{base + ".json", pdfName}));
        EXPECT_EQ(zr::testing::readFile(settings.spoolDir / pdfName), bytes);
        auto sidecar = json::read(zr::testing::readFile(settings.spoolDir / (base + ".json")));
        ASSERT_TRUE(sidecar);
        EXPECT_EQ((*sidecar)["title"], "보고서");
        EXPECT_EQ((*sidecar)["bytes"], bytes.size());
        EXPECT_EQ((*sidecar)["queue"], "Office Printer");
        struct stat st {};
        ASSERT_EQ(stat(settings.spoolDir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        ASSERT_EQ(stat((settings.spoolDir / pdfName).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // A count of 1 means that no second name, such as the part file's, still points to the
        // PDF.
        EXPECT_EQ(st.st_nlink, 1u);

        // A name that exists is never replaced, and the job leaves nothing behind.
        auto clash = openPendingJob(settings.spoolDir, unnamed);
        ASSERT_TRUE(clash);
        ASSERT_TRUE(appendToJob(*clash, "%PDF-1.7 other"));
        // Passing the first job's base name forces the collision that a generated name would
        // hardly ever produce.
        auto clashed = commitJob(settings.spoolDir, *clash, {}, base);
        ASSERT_FALSE(clashed);
        EXPECT_EQ(clashed.errorCode(), EEXIST);
        clash->discard();
        EXPECT_EQ(zr::testing::readFile(settings.spoolDir / pdfName), bytes);
        EXPECT_EQ(namesIn(settings.spoolDir), (std::vector<std::string>{base + ".json", pdfName}));
    }
}

}  // namespace
}  // namespace zr::listener
