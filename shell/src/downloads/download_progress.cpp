/*
 * Merges the running transfers into one fraction, weighing by bytes when every length is known and
 * averaging the single fractions otherwise.
 */
#include "downloads/download_progress.hpp"

#include <algorithm>

namespace shell::detail {

namespace {

double within_whole(double fraction) noexcept {
  // NaN compares false both ways and becomes 0.
  return fraction >= 1 ? 1.0 : fraction > 0 ? fraction : 0.0;
}

}  // namespace

std::optional<double> joint_progress(std::span<const TransferProgress> running) noexcept {
  if (running.empty()) return std::nullopt;
  // A length of 0 counts as unknown, which also keeps both divisions below away from zero.
  const bool all_known = std::all_of(running.begin(), running.end(), [](const auto& transfer) {
    return transfer.expected.has_value() && *transfer.expected > 0;
  });
  if (all_known) {
    // Summed as doubles: lengths near 2^64 would overflow an integer sum.
    double received = 0;
    double expected = 0;
    for (const TransferProgress& transfer : running) {
      // Capped per transfer, so surplus bytes of one cannot hide what another lacks.
      received += static_cast<double>(std::min(transfer.received, *transfer.expected));
      expected += static_cast<double>(*transfer.expected);
    }
    // 100 of 100 bytes and 0 of 300 give 0.25, not 0.5.
    return within_whole(received / expected);
  }
  // 50 of 100 bytes beside an unknown length estimated at 0.2 gives 0.35.
  double sum = 0;
  for (const TransferProgress& transfer : running) {
    sum += transfer.expected && *transfer.expected > 0
               ? within_whole(static_cast<double>(transfer.received) /
                              static_cast<double>(*transfer.expected))
               : within_whole(transfer.estimated);
  }
  return within_whole(sum / static_cast<double>(running.size()));
}

}  // namespace shell::detail
