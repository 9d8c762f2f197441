#pragma once

// A bound on how often something a page can ask for happens: at most `burst` at once, then one
// more every `interval`. What comes past the bound is dropped by the caller.

#include <algorithm>
#include <chrono>

namespace shell::detail {

class TokenBucket {
 public:
  using Clock = std::chrono::steady_clock;

  constexpr TokenBucket(int burst, Clock::duration interval) noexcept
      : burst_(burst), tokens_(burst), interval_(interval) {}

  // Takes one token at `now`, if there is one.
  [[nodiscard]] bool take(Clock::time_point now) noexcept {
    refill(now);
    if (tokens_ == 0) return false;
    --tokens_;
    return true;
  }

 private:
  void refill(Clock::time_point now) noexcept {
    if (tokens_ >= burst_) {
      // A full bucket earns nothing: time spent full is not saved up for later.
      last_ = now;
      return;
    }
    const auto earned = (now - last_) / interval_;
    if (earned <= 0) return;
    tokens_ = static_cast<int>(std::min<decltype(earned)>(burst_, tokens_ + earned));
    last_ = tokens_ == burst_ ? now : last_ + earned * interval_;
  }

  int burst_;
  int tokens_;
  Clock::duration interval_;
  Clock::time_point last_{};
};

}  // namespace shell::detail
