// Refused connections are logged at most once a minute for each sender, with a
// count of those that were not: another user who keeps connecting must not push
// this user's own history out of the size-capped log.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zr::listener {

inline constexpr std::chrono::seconds kRefusalLogInterval{60};

class RefusalLog {
  public:
    using Clock = std::chrono::steady_clock;

    // The line to log for a refusal of `sender` ("uid=1001", or what stands for
    // an unknown one) said by `message`, or nothing while that sender's last
    // logged line is less than kRefusalLogInterval old. A logged line counts
    // the refusals left out since the previous one.
    std::optional<std::string> note(const std::string& sender, const std::string& message,
                                    Clock::time_point now);

  private:
    struct Sender {
        Clock::time_point lastLogged;
        std::int64_t notLogged = 0;
    };
    std::map<std::string, Sender> senders_;
};

}  // namespace zr::listener
