/*
 * Turns repeated failures into waiting times through one capped doubling helper, with the state
 * between calls held in the two schedule objects.
 */
#include "recovery/recovery_policy.hpp"

#include <algorithm>

namespace shell::detail {

namespace {

// base × 2^doublings, at most `longest`.
std::chrono::milliseconds doubled(std::chrono::seconds base, int doublings,
                                  std::chrono::seconds longest) {
  std::chrono::milliseconds delay = base;
  // Stopping at the cap also keeps a long row of failures from overflowing the delay.
  for (int i = 0; i < doublings && delay < longest; ++i) delay *= 2;
  return std::min<std::chrono::milliseconds>(delay, longest);
}

}  // namespace

std::chrono::milliseconds RestartSchedule::on_termination(RecoveryClock::time_point now) {
  if (last_reload_ && now - *last_reload_ >= kQuietPeriod) in_a_row_ = 0;
  ++in_a_row_;
  // Ends one and two give 0 ms, the third 2 s, the seventh 32 s; the eighth would give 64 s and is
  // cut to 60 s.
  const std::chrono::milliseconds delay =
      in_a_row_ < 3 ? std::chrono::milliseconds(0)
                    : doubled(std::chrono::seconds(2), in_a_row_ - 3, kLongestDelay);
  // The moment the reload is due, not now, so the wait itself doesn't count towards the quiet
  // period.
  last_reload_ = now + delay;
  return delay;
}

std::chrono::milliseconds RetrySchedule::on_failure() {
  const std::chrono::milliseconds delay = doubled(kFirstDelay, failures_, kLongestDelay);
  // The count stops at 5, where 32 s is cut to 30 s, so it can't grow without end.
  if (delay < kLongestDelay) ++failures_;
  return delay;
}

}  // namespace shell::detail
