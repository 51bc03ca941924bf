#include "listener/spool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>

#include "common/json.h"
#include "testing/run_program.h"

namespace zr::listener {
namespace {

TEST(SpoolNames, Shapes) {
    EXPECT_TRUE(std::regex_match(spoolBaseName(), std::regex(R"(\d{8}-\d{6}-[0-9A-F]{8})")));
    std::regex uuid(R"([0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12})");
    EXPECT_TRUE(std::regex_match(randomUuid(), uuid));
    EXPECT_NE(randomUuid(), randomUuid());
}

TEST(Sidecar, MembersAndTypes) {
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
    EXPECT_EQ(firstFourBytes(std::string("\xff\x00\x80 x", 5)), "[255, 0, 128, 32]");
}

}  // namespace
}  // namespace zr::listener
