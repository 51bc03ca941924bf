/*
 * Checks how one line from the engine becomes a JSON record: its confidence is rounded to one
 * decimal, white space is trimmed from both ends of its text, and its corners give a polygon and a
 * bounding box. Two tables test the rounding and the trimming alone; the last test takes a whole
 * line through lineRecord and pageRecord.
 */
#include <gtest/gtest.h>

#include "ocr/lines.h"

namespace zr::ocr {
namespace {

TEST(LineRecord, ConfidenceRounding) {
    struct Case {
        float engine;  // the engine's percentage
        double percent;
    };
    // The results are compared exactly, and the float's stored value decides the rounding: 87.65f
    // is held as about 87.6500015, so it goes up to 87.7.
    const Case cases[] = {
        {50.0f, 50},     {87.65f, 87.7}, {12.345f, 12.3},
        {100.0f, 100},   {0.0f, 0},      {99.95f, 99.9} /* 99.9499969 as a float */,
        {0.04f, 0},      {96.0f, 96},    {0.05f, 0.1},
        {96.04999f, 96},
    };
    for (const Case& c : cases) EXPECT_EQ(roundConf(c.engine), c.percent) << c.engine;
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
        {"\xE1\x9A\x80x\xE2\x81\x9F", "x"},  // ogham space mark, medium math space
        {"\xC2\x85x\v", "x"},                // next line, vertical tab
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(trimText(c.in), c.out) << c.in;
}

TEST(LineRecord, BoxFromCornersAndBlankLinesSkipped) {
    EngineLine line;
    line.text = " Total \n";
    line.confidencePercent = 87.65f;
    line.corners = {Point{12, 30}, Point{250.5, 20}, Point{252, 60}, Point{10, 70}};
    auto record = lineRecord(line);
    ASSERT_TRUE(record);
    // The box is the extent of the tilted corners: x from 10 (bottom-left) to 252 (bottom-right),
    // y from 20 (top-right) to 70 (bottom-left).
    EXPECT_EQ(*record, json::Value::parse(R"({"text":"Total","conf":87.7,
        "bbox":{"x0":10,"y0":20,"x1":252,"y1":70},
        "poly":[[12,30],[250.5,20],[252,60],[10,70]]})"));

    line.text = " \n ";
    EXPECT_FALSE(lineRecord(line));
    // A page whose one line is blank still gets a record, with an empty list.
    json::Value page = pageRecord("p.png", 100, 40, {line});
    EXPECT_EQ(page, json::Value::parse(R"({"img":"p.png","w":100,"h":40,"lines":[]})"));
}

}  // namespace
}  // namespace zr::ocr
