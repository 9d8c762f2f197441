#pragma once

#include <cassert>
#include <string_view>
#include <utility>
#include <variant>

namespace url {

// The validation errors of the WHATWG URL Standard, named as the standard names them
// (https://url.spec.whatwg.org/#validation-error). Only the ones that can make parsing fail
// are ever carried by a Result; the others are listed so that the names stay complete.
enum class ValidationError {
  // IDNA
  domain_to_ascii,
  domain_invalid_code_point,
  domain_to_unicode,
  // Host parsing
  host_invalid_code_point,
  ipv4_empty_part,
  ipv4_too_many_parts,
  ipv4_non_numeric_part,
  ipv4_non_decimal_part,
  ipv4_out_of_range_part,
  ipv6_unclosed,
  ipv6_invalid_compression,
  ipv6_too_many_pieces,
  ipv6_multiple_compression,
  ipv6_invalid_code_point,
  ipv6_too_few_pieces,
  ipv4_in_ipv6_too_many_pieces,
  ipv4_in_ipv6_invalid_code_point,
  ipv4_in_ipv6_out_of_range_part,
  ipv4_in_ipv6_too_few_parts,
  // URL parsing
  invalid_url_unit,
  special_scheme_missing_following_solidus,
  missing_scheme_non_relative_url,
  invalid_reverse_solidus,
  invalid_credentials,
  host_missing,
  port_out_of_range,
  port_invalid,
  file_invalid_windows_drive_letter,
  file_invalid_windows_drive_letter_host,
};

// The standard's own spelling, e.g. "missing-scheme-non-relative-URL".
[[nodiscard]] std::string_view name(ValidationError error) noexcept;

// Either a value or the validation error that made the algorithm return failure.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(ValidationError error) : state_(std::in_place_index<1>, error) {}  // NOLINT

  [[nodiscard]] bool has_value() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  // Precondition: has_value().
  [[nodiscard]] T& value() & noexcept {
    assert(has_value());
    return *std::get_if<0>(&state_);
  }
  [[nodiscard]] const T& value() const& noexcept {
    assert(has_value());
    return *std::get_if<0>(&state_);
  }
  [[nodiscard]] T&& value() && noexcept {
    assert(has_value());
    return std::move(*std::get_if<0>(&state_));
  }
  T& operator*() & noexcept { return value(); }
  const T& operator*() const& noexcept { return value(); }
  T* operator->() noexcept { return &value(); }
  const T* operator->() const noexcept { return &value(); }

  // Precondition: !has_value().
  [[nodiscard]] ValidationError error() const noexcept {
    assert(!has_value());
    return *std::get_if<1>(&state_);
  }

 private:
  std::variant<T, ValidationError> state_;
};

}  // namespace url
