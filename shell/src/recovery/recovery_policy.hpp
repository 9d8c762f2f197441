#pragma once

// When a window tries again: after its web process ended, and after the service could not be
// reached. Plain C++ over a clock the caller passes in, so that the schedules are tested without
// waiting.

#include <chrono>
#include <optional>

namespace shell::detail {

using RecoveryClock = std::chrono::steady_clock;

// Reloads after the web process ended: at once, unless it keeps ending. From the third end in a
// row, each reload waits twice as long as the one before (2 s, 4 s, 8 s, …), at most a minute.
// A row ends when the web process has lasted kQuietPeriod since the last reload.
class RestartSchedule {
 public:
  static constexpr std::chrono::seconds kQuietPeriod{30};
  static constexpr std::chrono::seconds kLongestDelay{60};

  // The web process ended at `now`: how long to wait before reloading.
  [[nodiscard]] std::chrono::milliseconds on_termination(RecoveryClock::time_point now);

 private:
  int in_a_row_ = 0;
  std::optional<RecoveryClock::time_point> last_reload_;
};

// Retries a load that failed for a network reason: after 1 s, 2 s, 4 s, … at most every 30 s,
// until a load succeeds.
class RetrySchedule {
 public:
  static constexpr std::chrono::seconds kFirstDelay{1};
  static constexpr std::chrono::seconds kLongestDelay{30};

  // Another failure: how long to wait before the next try.
  [[nodiscard]] std::chrono::milliseconds on_failure();
  void on_success() noexcept { failures_ = 0; }

 private:
  int failures_ = 0;
};

}  // namespace shell::detail
