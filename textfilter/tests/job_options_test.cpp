/*
 * Feeds option strings to parseJobOptions and compares the complete result with the expected
 * options, so a missing, extra or differently spelled entry fails its case.
 */
#include "textfilter/job_options.h"

#include <gtest/gtest.h>

namespace zr::textfilter {
namespace {

TEST(JobOptions, ReadsAsCupsDoes) {
    struct Case {
        const char* text;
        JobOptions want;
    };
    // Quotes and backslashes keep spaces inside a value, and braces are kept as part of it. A bare
    // word means true and a "no" prefix means false, so nocollate gives collate=false; "no" alone
    // has no name after the prefix and stays an option itself.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"PageSize=Letter", {{"PageSize", "Letter"}}},
        {"media=A4,Plain cpi=12  lpi=8", {{"media", "A4,Plain"}, {"cpi", "12"}, {"lpi", "8"}}},
        {"job-name='two  words' other=\"a b\"", {{"job-name", "two  words"}, {"other", "a b"}}},
        {"title=it\\'s\\ here", {{"title", "it's here"}}},
        {"landscape nocollate", {{"landscape", "true"}, {"collate", "false"}}},
        // Names compare without case, and a later option replaces an earlier one.
        {"PageSize=A4 pagesize=Letter", {{"PageSize", "Letter"}}},
        {"media-col={media-size={x-dimension=21000}} x=1",
         {{"media-col", "{media-size={x-dimension=21000}}"}, {"x", "1"}}},
        {"=orphan a=", {{"a", ""}}},
        {"open='never closed", {{"open", "never closed"}}},
        {"no", {{"no", "true"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseJobOptions(c.text), c.want);
    }
}

}  // namespace
}  // namespace zr::textfilter
