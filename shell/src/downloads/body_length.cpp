/*
 * Compares byte counts only when a length was announced and the body is uncoded; any other body
 * passes as whole.
 */
#include "downloads/body_length.hpp"

#include <algorithm>
#include <cctype>

namespace shell::detail {

// "identity" means no coding (RFC 9110, section 8.4.1), in any case; so does an empty value.
bool is_uncoded(std::string_view coding) noexcept {
  while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) {
    coding.remove_prefix(1);
  }
  while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) {
    coding.remove_suffix(1);
  }
  constexpr std::string_view kIdentity = "identity";
  // With both ends given, std::equal also compares lengths, so "identity, gzip" does not match.
  return coding.empty() || std::equal(coding.begin(), coding.end(), kIdentity.begin(),
                                      kIdentity.end(), [](char a, char b) {
                                        // std::tolower is undefined for negative values, hence the
                                        // cast.
                                        return std::tolower(static_cast<unsigned char>(a)) == b;
                                      });
}

bool received_whole_body(std::optional<std::uint64_t> announced, std::string_view content_encoding,
                         std::uint64_t received) noexcept {
  if (!announced || !is_uncoded(content_encoding)) return true;
  // Equality, so a body longer than announced fails too.
  return received == *announced;
}

}  // namespace shell::detail
