#include <gtest/gtest.h>

#include "ocr/lines.h"

namespace zr::ocr {
namespace {

TEST(LineRecord, ConfidenceRounding) {
    struct Case {
        float confidence;
        double percent;
    };
    const Case cases[] = {
        {0.5f, 50},   {0.8765f, 87.7}, {0.12345f, 12.3},
        {1.0f, 100},  {0.0f, 0},       {0.9995f, 99.9} /* 0.99949997 as a float */,
        {0.0004f, 0}, {0.96f, 96},     {0.0005f, 0.1},
    };
    for (const Case& c : cases) EXPECT_EQ(roundConf(c.confidence), c.percent) << c.confidence;
}

TEST(LineRecord, TextTrimming) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"  Hello world \n", "Hello world"},
        {"\t\r\n", ""},
        {"\xE3\x80\x80감사합니다\xC2\xA0", "감사합니다"},
        {"a\n b", "a\n b"},
        {"\xE2\x80\x83x\xE2\x80\x8A", "x"},
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is not white space
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(trimText(c.in), c.out) << c.in;
}

TEST(LineRecord, BoxFromCornersAndBlankLinesSkipped) {
    EngineLine line;
    line.text = " Total \n";
    line.confidence = 0.8765f;
    line.corners = {Point{12, 30}, Point{250.5, 20}, Point{252, 60}, Point{10, 70}};
    auto record = lineRecord(line);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, json::Value::parse(R"({"text":"Total","conf":87.7,
        "bbox":{"x0":10,"y0":20,"x1":252,"y1":70},
        "poly":[[12,30],[250.5,20],[252,60],[10,70]]})"));

    line.text = " \n ";
    EXPECT_FALSE(lineRecord(line));
    json::Value page = pageRecord("p.png", 100, 40, {line});
    EXPECT_EQ(page, json::Value::parse(R"({"img":"p.png","w":100,"h":40,"lines":[]})"));
}

}  // namespace
}  // namespace zr::ocr
