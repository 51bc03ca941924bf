/*
 * Checks three pieces of the backend that work on plain text and bytes, with no files or
 * processes. A document is fed to DocumentCheck in pieces and judged at the end, the job's option
 * string is parsed into a uuid and a start time, and those two decide whether a stored record
 * continues the document count or starts it again at 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "backend/document_check.h"
#include "backend/document_number.h"
#include "backend/job_options.h"

namespace zr::backend {
namespace {

TEST(DocumentCheck, WholeOnlyWithSignatureAndEndMark) {
    // Long enough that a mark at the start of the document lies far from its end, so the row "mark
    // only at the start" must fail.
    const std::string body(5000, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;  // part of the reason; nullptr: whole
    };
    // The blanks show how far from the end the mark may stand: with 1000 after it, its first byte
    // is 1005 bytes from the end and the document is whole; with 1020 it is 1025 bytes away and
    // the document counts as cut off.
    const Case cases[] = {
        {"pdftopdf's ending", "%PDF-1.7\n" + body + "\n%%EOF\n", nullptr},
        {"no line end", "%PDF-1.4" + body + "%%EOF", nullptr},
        {"CR LF", "%PDF-1.4" + body + "%%EOF\r\n", nullptr},
        {"blanks after the mark", "%PDF-1.4" + body + "%%EOF" + std::string(1000, ' '), nullptr},
        {"tiny", "%PDF%%EOF", nullptr},
        {"empty", "", "empty"},
        {"not a PDF", "%!PS-Adobe-3.0\n" + body + "%%EOF\n", "does not begin with %PDF"},
        {"lower case", "%pdf-1.4" + body + "%%EOF\n", "does not begin with %PDF"},
        {"blank first", " %PDF-1.4" + body + "%%EOF\n", "does not begin with %PDF"},
        {"three bytes", "%PD", "does not begin with %PDF"},
        {"cut off", "%PDF-1.4\n" + body, "cut off"},
        {"mark too far from the end", "%PDF-1.4" + body + "%%EOF" + std::string(1020, ' '),
         "cut off"},
        {"mark only at the start", "%PDF-1.4 %%EOF" + body, "cut off"},
        {"half a mark", "%PDF-1.4" + body + "%%EO", "cut off"},
    };
    // Whole, and in pieces of every size that splits the signature or the mark.
    for (const Case& c : cases) {
        // Piece 0 stands for a single add of everything. Pieces of 1 and 3 bytes split both the
        // signature and the mark, so the check has to remember bytes from one add to the next.
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{1023},
                                  std::size_t{4096}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            DocumentCheck check;
            if (piece == 0) {
                check.add(c.bytes);
            } else {
                // For the empty document this loop makes no call at all, so the verdict must also
                // be right when nothing was ever added.
                for (std::size_t at = 0; at < c.bytes.size(); at += piece)
                    check.add(std::string_view(c.bytes).substr(at, piece));
            }
            EXPECT_EQ(check.bytes(), static_cast<std::int64_t>(c.bytes.size()));
            auto verdict = check.verdict();
            if (!c.error) {
                EXPECT_TRUE(verdict.ok()) << verdict.error();
            } else {
                ASSERT_FALSE(verdict.ok());
                EXPECT_NE(verdict.error().find(c.error), std::string::npos) << verdict.error();
            }
        }
    }
}

TEST(JobOptions, UuidAndProcessingTimeAsCupsPassesThem) {
    struct Case {
        const char* options;
        const char* uuid;
        std::int64_t started;
    };
    // A value that is missing or no whole number gives 0, as "12x" does, while -4 is kept. A
    // quoted value is one piece: the job-uuid inside the quoted document name must not win over
    // the real one after it.
    const Case cases[] = {
        // As cupsd 2.4 passed them to a backend, document names and all.
        {"finishings=3 number-up=1 print-color-mode=color "
         "job-uuid=urn:uuid:00f7183f-673d-3021-79af-787bef5ba6ff "
         "job-originating-host-name=localhost "
         "date-time-at-creation= date-time-at-processing= time-at-creation=1797511663 "
         "time-at-processing=1797511691 document-name-supplied=b.txt",
         "urn:uuid:00f7183f-673d-3021-79af-787bef5ba6ff", 1797511691},
        {"job-uuid=urn:uuid:1 job-name='a title with blanks' time-at-processing=5", "urn:uuid:1",
         5},
        {"", "", 0},
        {"job-uuid= time-at-processing=", "", 0},
        {"job-uuid=not-a-urn time-at-processing=12x", "", 0},
        {"job-uuid=urn:uuid:2 time-at-processing=-4", "urn:uuid:2", -4},
        {"document-name-supplied='job-uuid=urn:uuid:fake' job-uuid=urn:uuid:real", "urn:uuid:real",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        JobOptions parsed = parseJobOptions(c.options);
        EXPECT_EQ(parsed.uuid, c.uuid);
        EXPECT_EQ(parsed.processingStarted, c.started);
    }
}

// The count goes on only when both the uuid and the start time match the record. For the run
// urn:uuid:a at 100, a record of document 5 gives 6, but one made at time 99 with document 3 gives
// 1. A record that cannot be read, or whose number is 0, also gives 1.
TEST(DocumentNumber, CountsWithinOneRunOfTheJob) {
    const JobOptions run{"urn:uuid:a", 100};
    struct Case {
        const char* name;
        std::string record;
        std::int64_t next;
    };
    const Case cases[] = {
        {"first document", "", 1},
        {"after the first", formatDocumentRecord(run, 1), 2},
        {"after the fifth", formatDocumentRecord(run, 5), 6},
        {"a reprint or release: a new run", formatDocumentRecord({"urn:uuid:a", 99}, 3), 1},
        {"another job that had the id", formatDocumentRecord({"urn:uuid:b", 100}, 3), 1},
        {"no line end", "urn:uuid:a 100 2", 3},
        {"damaged", "urn:uuid:a 100 two\n", 1},
        {"zero", "urn:uuid:a 100 0\n", 1},
        {"more fields", "urn:uuid:a 100 2 9\n", 1},
        {"garbage", "\x01\x02", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nextDocumentNumber(c.record, run), c.next);
    }
    // A job whose options named no uuid still counts.
    const JobOptions bare{"", 7};
    // The uuid field of this record is empty, yet it must still be read back as the same run: 2
    // becomes 3.
    EXPECT_EQ(nextDocumentNumber(formatDocumentRecord(bare, 2), bare), 3);
}

}  // namespace
}  // namespace zr::backend
