/*
 * Pins down the text the writers produce and the input read accepts, along with what each refuses.
 * Failures come back as results carrying a message, which the tests inspect instead of catching
 * exceptions.
 */
#include "common/json.h"

#include <gtest/gtest.h>

namespace {

using zr::json::Value;

TEST(JsonWrite, SortedCompactKeepsTypes) {
    Value v = {
        {"ok", true}, {"error", ""}, {"bytes", 5}, {"at", 1.5}, {"b", {{"z", 1}, {"a", false}}}};
    // The keys go in unsorted at both levels, so this also proves that the nested object is
    // sorted: "z", "a" comes out as "a", "z".
    EXPECT_EQ(zr::json::writeSorted(v).value(),
              R"({"at":1.5,"b":{"a":false,"z":1},"bytes":5,"error":"","ok":true})");
    EXPECT_EQ(zr::json::writeCompact(v).value().find('\n'), std::string::npos);
}

TEST(JsonWrite, KoreanStaysUtf8AndBadUtf8Fails) {
    EXPECT_EQ(zr::json::writeCompact(Value{{"e", "그림"}}).value(), "{\"e\":\"그림\"}");
    auto bad = zr::json::writeCompact(Value{{"e", std::string("\xff\xfe")}});
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("UTF-8"), std::string::npos) << bad.error();
}

TEST(JsonRead, AcceptsObjectsAndListsOnly) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {R"({"a":1})", true},
        {"[1,2]", true},
        {"", false},
        {"   ", false},
        {"42", false},
        {"\"s\"", false},
        {"{", false},
        {"{\"a\":1} x", false},
        {"null", false},
        {"true", false},
        {std::string("{\"a\":1}\0junk", 12), false},
        {std::string("{\"a\":\"b\0\"}", 10), false},
        {R"({"a":"b\u0000c"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = zr::json::read(c.text);
        EXPECT_EQ(got.ok(), c.ok);
        if (!got) {
            EXPECT_FALSE(got.error().empty());
        }
    }
}

TEST(JsonRead, IntegersStayIntegers) {
    auto v = zr::json::read(R"({"i":3,"f":3.0,"t":true})").value();
    EXPECT_TRUE(v["i"].is_number_integer());
    EXPECT_TRUE(v["f"].is_number_float());
    EXPECT_TRUE(v["t"].is_boolean());
    // 3.0 keeps its fraction on the way back out, so a second read would still see a float.
    EXPECT_EQ(zr::json::writeCompact(v).value(), R"({"f":3.0,"i":3,"t":true})");
}

}  // namespace
