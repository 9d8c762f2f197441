#pragma once

// How far the downloads that run have come together, for the launcher's progress bar. Plain C++
// (no GTK), tested on its own.

#include <cstdint>
#include <optional>
#include <span>

namespace shell::detail {

// One download being written to the file the user chose.
struct TransferProgress {
  std::uint64_t received = 0;
  // The length of the body when it is known: announced, and not coded (a coded body announces
  // the length of its coded bytes while `received` counts the decoded ones).
  std::optional<std::uint64_t> expected;
  // The engine's own estimate, 0 to 1: what counts when the length is unknown. 0 for a coded
  // body, whose estimate weighs its decoded bytes against its coded length.
  double estimated = 0;
};

// The joint progress of `running`, from 0 to 1; nothing when none runs. When every length is
// known it is the bytes received over the bytes expected, so that a large download weighs as much
// as it takes; when one is unknown there are no bytes to weigh it by, and each download counts the
// same, as its own fraction (the engine's estimate for the unknown ones). A download never counts
// for more than its whole.
[[nodiscard]] std::optional<double> joint_progress(
    std::span<const TransferProgress> running) noexcept;

}  // namespace shell::detail
