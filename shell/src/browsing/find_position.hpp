#pragma once

// Where a find in page stands, for the bar to tell: which match of how many is selected. The
// engine counts the matches and says when it found one or none, but not which one it selected;
// that is followed here from the moves: the first match found by a new search is the first, each
// step forward the next (after the last, the first again: the search goes round the end), each
// step back the previous.

#include <optional>
#include <string>

namespace shell::detail {

// The most matches the engine counts; more are told as "más de" this.
inline constexpr unsigned kMostMatchesCounted = 1000;

class FindPosition {
 public:
  // A new search (new text): nothing known yet.
  void start() noexcept { *this = FindPosition{}; }
  // The engine found a match (for a new search, or after a step).
  void found() noexcept;
  // The engine found none.
  void not_found() noexcept;
  // The engine counted `matches` (more than kMostMatchesCounted: too many to count).
  void counted(unsigned matches) noexcept;
  // A step to the next (`forward`) or the previous match, asked of the engine.
  void step(bool forward) noexcept;

  // "3 de 12", "3 de más de 1000", "Sin resultados", or nothing while the first answers are
  // awaited.
  [[nodiscard]] std::string text() const;

  [[nodiscard]] unsigned current() const noexcept { return current_; }
  [[nodiscard]] std::optional<unsigned> total() const noexcept { return total_; }

 private:
  unsigned current_ = 0;  // 0: none selected yet
  std::optional<unsigned> total_;
  bool none_ = false;
};

}  // namespace shell::detail
