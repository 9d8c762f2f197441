#include "browsing/find_position.hpp"

namespace shell::detail {

void FindPosition::found() noexcept {
  none_ = false;
  if (current_ == 0) current_ = 1;
}

void FindPosition::not_found() noexcept {
  none_ = true;
  current_ = 0;
}

void FindPosition::counted(unsigned matches) noexcept {
  total_ = matches;
  if (matches == 0) {
    not_found();
  } else if (matches <= kMostMatchesCounted && current_ > matches) {
    // The page lost matches since the last step.
    current_ = matches;
  }
}

void FindPosition::step(bool forward) noexcept {
  if (none_ || current_ == 0) return;
  const bool counted = total_ && *total_ <= kMostMatchesCounted;
  if (forward) {
    if (counted && current_ >= *total_) {
      current_ = 1;
    } else {
      ++current_;
    }
  } else if (current_ > 1) {
    --current_;
  } else if (counted) {
    current_ = *total_;
  }
  // Back from the first of too many to count: where it lands is not known; stays at 1.
}

std::string FindPosition::text() const {
  if (none_) return "Sin resultados";
  if (current_ == 0 || !total_) return {};
  if (*total_ > kMostMatchesCounted) {
    return std::to_string(current_) + " de más de " + std::to_string(kMostMatchesCounted);
  }
  return std::to_string(current_) + " de " + std::to_string(*total_);
}

}  // namespace shell::detail
