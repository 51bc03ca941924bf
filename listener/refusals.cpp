/*
 * Decides for each sender whether a refusal is logged now or only counted.
 */
#include "listener/refusals.h"

namespace zr::listener {

std::optional<std::string> RefusalLog::note(const std::string& sender, const std::string& message,
                                            Clock::time_point now) {
    auto [it, first] = senders_.try_emplace(sender);
    Sender& s = it->second;
    // A new entry's lastLogged is no real logging time, so `first` lets the first refusal through
    // untested.
    if (!first && now - s.lastLogged < kRefusalLogInterval) {
        ++s.notLogged;
        return std::nullopt;
    }
    std::string line = message;
    if (s.notLogged > 0) line += " · 앞 줄 뒤로 같은 거절 " + std::to_string(s.notLogged) + "번 더";
    s.lastLogged = now;
    s.notLogged = 0;
    return line;
}

}  // namespace zr::listener
