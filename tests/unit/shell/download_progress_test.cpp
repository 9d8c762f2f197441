// The launcher's progress bar for the downloads that run together: bytes over bytes when every
// length is known, each download's own fraction when one is not.

#include "downloads/download_progress.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

using shell::detail::joint_progress;
using shell::detail::TransferProgress;

struct ProgressCase {
  const char* name;
  std::vector<TransferProgress> running;
  std::optional<double> shown;
};

void PrintTo(const ProgressCase& row, std::ostream* out) { *out << row.name; }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const ProgressCase kCases[] = {
    {"NoneRunsHidesTheBar", {}, std::nullopt},
    {"OneJustStarted", {{0, 1000, 0}}, 0.0},
    {"OneHalfWay", {{500, 1000, 0.1}}, 0.5},
    {"OneComplete", {{1000, 1000, 1}}, 1.0},
    // A large download weighs as much as it takes: 10 of 100 plus 900 of 900.
    {"BytesOverBytesWhenAllAreKnown", {{10, 100, 0}, {900, 900, 1}}, 0.91},
    // More than announced counts as the whole, never past it.
    {"NeverPastTheWhole", {{5000, 1000, 1}}, 1.0},
    {"MoreThanItsWholeDoesNotCarryAnother", {{2000, 1000, 1}, {0, 1000, 0}}, 0.5},
    // An unknown length: each counts as its own fraction, the engine's estimate for that one.
    {"UnknownLengthTakesTheEstimate", {{123456, std::nullopt, 0.25}}, 0.25},
    {"MixedCountsEachTheSame", {{10, 100, 0}, {99, std::nullopt, 0.5}}, 0.3},
    {"ZeroLengthIsUnknown", {{0, 0, 0.75}}, 0.75},
    {"AnEstimateOutsideZeroToOneIsHeldWithinIt",
     {{0, std::nullopt, 7}, {0, std::nullopt, -3}},
     0.5},
    {"ANaNEstimateIsZero", {{0, std::nullopt, kNaN}}, 0.0},
    {"HugeLengthsDoNotOverflow",
     {{std::numeric_limits<std::uint64_t>::max() / 2, std::numeric_limits<std::uint64_t>::max(), 0},
      {std::numeric_limits<std::uint64_t>::max() / 2, std::numeric_limits<std::uint64_t>::max(),
       0}},
     0.5},
};

class JointProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(JointProgress, IsWhatTheBarShows) {
  const auto shown = joint_progress(GetParam().running);
  ASSERT_EQ(shown.has_value(), GetParam().shown.has_value());
  if (shown) {
    EXPECT_NEAR(*shown, *GetParam().shown, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Downloads, JointProgress, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
