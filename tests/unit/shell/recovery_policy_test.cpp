// When a window tries again: the reload schedule after its web process ended, and the retry
// schedule after the service could not be reached. Time is passed in, never waited for.

#include "recovery/recovery_policy.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using shell::detail::RecoveryClock;
using shell::detail::RestartSchedule;
using shell::detail::RetrySchedule;

struct Termination {
  std::chrono::milliseconds after_last_reload;  // how long the reloaded page lasted
  std::chrono::milliseconds delay;              // what the schedule answers
};

// Replays terminations, each coming `after_last_reload` after the previous reload.
void expect_schedule(const char* name, const std::vector<Termination>& row) {
  RestartSchedule schedule;
  RecoveryClock::time_point now{};
  std::chrono::milliseconds last_delay{0};
  for (std::size_t i = 0; i < row.size(); ++i) {
    now += last_delay + row[i].after_last_reload;
    last_delay = schedule.on_termination(now);
    EXPECT_EQ(last_delay, row[i].delay) << name << ", termination " << i + 1;
  }
}

TEST(RestartSchedule, ReloadsAtOnceTwiceThenDoublesUpToAMinute) {
  expect_schedule("a process that ends as soon as it is back", {{0ms, 0ms},
                                                                {100ms, 0ms},
                                                                {100ms, 2s},
                                                                {100ms, 4s},
                                                                {100ms, 8s},
                                                                {100ms, 16s},
                                                                {100ms, 32s},
                                                                {100ms, 60s},
                                                                {100ms, 60s}});
  // A reload that lasts the quiet period starts a new row, however long the last wait was.
  expect_schedule("a row, then quiet",
                  {{0ms, 0ms}, {1s, 0ms}, {1s, 2s}, {30s, 0ms}, {1s, 0ms}, {1s, 2s}});
  expect_schedule("just short of quiet", {{0ms, 0ms}, {29s, 0ms}, {29s, 2s}, {29s, 4s}});
  expect_schedule("rare crashes", {{0ms, 0ms}, {31s, 0ms}, {5min, 0ms}, {40s, 0ms}});
}

TEST(RetrySchedule, DoublesFromOneSecondUpToThirtyAndStartsOverAfterASuccess) {
  RetrySchedule schedule;
  const std::vector<std::chrono::milliseconds> expected = {1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(schedule.on_failure(), expected[i]) << "failure " << i + 1;
  }
  schedule.on_success();
  EXPECT_EQ(schedule.on_failure(), 1s);
  EXPECT_EQ(schedule.on_failure(), 2s);
}

}  // namespace
