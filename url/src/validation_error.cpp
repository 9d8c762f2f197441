/*
 * Maps each validation error listed here to its hyphenated text name through a single switch, with
 * a fallback for other values. It keeps no state and allocates nothing.
 */
#include "url/result.hpp"

namespace url {

// The returned view points at a string literal, which lives as long as the program, so callers may
// keep it without copying.
std::string_view name(ValidationError error) noexcept {
  // With no default label, compilers that check enum switches can warn when a new enumerator has
  // no case here.
  switch (error) {
    // Names are written out because capitals cannot be derived from the enumerator:
    // domain_to_ascii becomes "domain-to-ASCII", not "domain-to-ascii".
    case ValidationError::domain_to_ascii: return "domain-to-ASCII";
    case ValidationError::domain_invalid_code_point: return "domain-invalid-code-point";
    case ValidationError::domain_to_unicode: return "domain-to-Unicode";
    case ValidationError::host_invalid_code_point: return "host-invalid-code-point";
    case ValidationError::ipv4_empty_part: return "IPv4-empty-part";
    case ValidationError::ipv4_too_many_parts: return "IPv4-too-many-parts";
    case ValidationError::ipv4_non_numeric_part: return "IPv4-non-numeric-part";
    case ValidationError::ipv4_non_decimal_part: return "IPv4-non-decimal-part";
    case ValidationError::ipv4_out_of_range_part: return "IPv4-out-of-range-part";
    case ValidationError::ipv6_unclosed: return "IPv6-unclosed";
    case ValidationError::ipv6_invalid_compression: return "IPv6-invalid-compression";
    case ValidationError::ipv6_too_many_pieces: return "IPv6-too-many-pieces";
    case ValidationError::ipv6_multiple_compression: return "IPv6-multiple-compression";
    case ValidationError::ipv6_invalid_code_point: return "IPv6-invalid-code-point";
    case ValidationError::ipv6_too_few_pieces: return "IPv6-too-few-pieces";
    // Errors in an IPv4 tail inside an IPv6 address have their own names, so
    // "IPv4-in-IPv6-out-of-range-part" stays distinct from "IPv4-out-of-range-part".
    case ValidationError::ipv4_in_ipv6_too_many_pieces: return "IPv4-in-IPv6-too-many-pieces";
    case ValidationError::ipv4_in_ipv6_invalid_code_point: return "IPv4-in-IPv6-invalid-code-point";
    case ValidationError::ipv4_in_ipv6_out_of_range_part: return "IPv4-in-IPv6-out-of-range-part";
    case ValidationError::ipv4_in_ipv6_too_few_parts: return "IPv4-in-IPv6-too-few-parts";
    case ValidationError::invalid_url_unit: return "invalid-URL-unit";
    case ValidationError::special_scheme_missing_following_solidus:
      return "special-scheme-missing-following-solidus";
    case ValidationError::missing_scheme_non_relative_url: return "missing-scheme-non-relative-URL";
    case ValidationError::invalid_reverse_solidus: return "invalid-reverse-solidus";
    case ValidationError::invalid_credentials: return "invalid-credentials";
    case ValidationError::host_missing: return "host-missing";
    case ValidationError::port_out_of_range: return "port-out-of-range";
    case ValidationError::port_invalid: return "port-invalid";
    case ValidationError::file_invalid_windows_drive_letter:
      return "file-invalid-Windows-drive-letter";
    case ValidationError::file_invalid_windows_drive_letter_host:
      return "file-invalid-Windows-drive-letter-host";
  }
  // Reached when the value matches no case, such as an integer cast to the enum; without it,
  // control would run off the end of a non-void function, which is undefined behaviour.
  return "unknown";
}

}  // namespace url
