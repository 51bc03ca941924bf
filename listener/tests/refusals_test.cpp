#include "listener/refusals.h"

#include <gtest/gtest.h>

namespace zr::listener {
namespace {

using namespace std::chrono_literals;

// One line a minute per sender, however many refusals; another sender's flood
// leaves the first sender's lines alone; the count of those left out comes
// with the next line.
TEST(RefusalLog, OncePerMinutePerSenderWithCount) {
    RefusalLog refusals;
    const auto t0 = RefusalLog::Clock::time_point{} + 1h;
    struct Step {
        const char* what;
        const char* sender;
        std::chrono::milliseconds at;
        std::optional<std::string> line;
    };
    const Step steps[] = {
        {"first refusal", "uid=1001", 0ms, "거절"},
        {"same sender at once", "uid=1001", 10ms, std::nullopt},
        {"another sender is its own", "uid=1002", 20ms, "거절"},
        {"just under a minute", "uid=1001", 59999ms, std::nullopt},
        {"a minute on, with the count", "uid=1001", 60000ms, "거절 · 앞 줄 뒤로 같은 거절 2번 더"},
        {"the count starts again", "uid=1001", 60001ms, std::nullopt},
        {"other sender after its minute", "uid=1002", 60020ms, "거절"},
        {"long after, one left out", "uid=1001", 600000ms, "거절 · 앞 줄 뒤로 같은 거절 1번 더"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(refusals.note(s.sender, "거절", t0 + s.at), s.line);
    }
}

}  // namespace
}  // namespace zr::listener
