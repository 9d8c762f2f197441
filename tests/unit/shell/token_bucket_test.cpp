// The bound on what a page can make happen: a burst, then one every interval, the rest dropped;
// time spent full is not saved up. Time is passed in, never waited for.

#include "support/token_bucket.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using shell::detail::TokenBucket;

// How many of `requests`, made evenly over `span` from `start`, the bucket lets through.
int let_through(TokenBucket& bucket, TokenBucket::Clock::time_point start, int requests,
                std::chrono::milliseconds span) {
  int taken = 0;
  for (int i = 0; i < requests; ++i) {
    if (bucket.take(start + span * i / requests)) ++taken;
  }
  return taken;
}

TEST(TokenBucket, LetsABurstThroughThenOnePerInterval) {
  struct Case {
    const char* name;
    int burst;
    std::chrono::milliseconds interval;
    int requests;
    std::chrono::milliseconds span;
    int expected;
  };
  const Case cases[] = {
      // Browser launches: 200 navigations of a looping frame.
      {"200 within 1 s", 5, 2s, 200, 1s, 5},
      {"200 within 1.99 s", 5, 2s, 200, 1990ms, 5},
      {"200 within 10 s", 5, 2s, 200, 10s, 5 + 4},
      // Notification requests: 200 direct navigations within a second.
      {"200 within 1 s, notifications", 8, 250ms, 200, 1s, 8 + 3},
      {"one every 250 ms, the page script's pace", 8, 250ms, 40, 10s, 40},
      {"a few, far apart", 5, 2s, 3, 10s, 3},
  };
  for (const Case& c : cases) {
    TokenBucket bucket(c.burst, c.interval);
    EXPECT_EQ(let_through(bucket, TokenBucket::Clock::time_point{} + 1h, c.requests, c.span),
              c.expected)
        << c.name;
  }
}

TEST(TokenBucket, TimeSpentFullIsNotSavedUp) {
  TokenBucket bucket(2, 1s);
  const auto start = TokenBucket::Clock::time_point{} + 1h;
  EXPECT_TRUE(bucket.take(start));
  EXPECT_TRUE(bucket.take(start));
  EXPECT_FALSE(bucket.take(start + 999ms));
  EXPECT_TRUE(bucket.take(start + 1s));
  // An hour of quiet refills the burst, and no more.
  const auto later = start + 1h;
  EXPECT_TRUE(bucket.take(later));
  EXPECT_TRUE(bucket.take(later));
  EXPECT_FALSE(bucket.take(later));
  EXPECT_FALSE(bucket.take(later + 500ms));
  EXPECT_TRUE(bucket.take(later + 1s));
}

}  // namespace
