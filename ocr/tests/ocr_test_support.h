// Runs zr-ocr as the application does and checks what every run promises:
// exactly one sorted JSON line on standard output and nothing on standard error.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/json.h"
#include "testing/run_program.h"

namespace zr::ocr::testing {

struct Envelope {
    int status = -1;
    json::Value object;
};

// The checks are EXPECT because ASSERT cannot be used in a function that returns a value. After
// output that is not a JSON object, the caller gets the exit status and a null object.
inline Envelope runOcr(const std::vector<std::string>& args,
                       std::map<std::string, std::string> env = {}) {
    zr::testing::RunOptions options;
    options.args = args;
    options.setEnv = std::move(env);
    options.timeout = std::chrono::milliseconds(120000);
    zr::testing::RunResult run = zr::testing::run(ZR_OCR_BIN, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.err, "");
    Envelope envelope;
    envelope.status = run.status;
    EXPECT_TRUE(!run.out.empty() && run.out.back() == '\n') << run.out;
    // With the final newline cut off, a newline still found in the text means a second line.
    std::string line = run.out.empty() ? "" : run.out.substr(0, run.out.size() - 1);
    EXPECT_EQ(line.find('\n'), std::string::npos) << run.out;
    auto parsed = json::read(line);
    EXPECT_TRUE(parsed && parsed->is_object()) << run.out;
    if (!parsed || !parsed->is_object()) return envelope;
    // Writing the parsed object again with sorted keys must give the same bytes, which checks key
    // order and spacing at once.
    auto sorted = json::writeSorted(*parsed);
    EXPECT_EQ(sorted ? *sorted : sorted.error(), line) << "keys not sorted or not compact";
    envelope.object = *parsed;
    // Exit status 0 goes with "ok": true; a false or absent "ok" goes with 1.
    EXPECT_EQ(envelope.status, envelope.object.value("ok", false) ? 0 : 1) << run.out;
    return envelope;
}

inline std::string fixture(const std::string& name) {
    return std::string(ZR_OCR_FIXTURES) + "/" + name;
}

}  // namespace zr::ocr::testing
