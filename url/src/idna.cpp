// Domain to ASCII through ICU's UTS #46 implementation. This is the only file that uses ICU.

#include <unicode/uidna.h>

#include "chars.hpp"
#include "url/host.hpp"

namespace url {

namespace {

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false: CheckHyphens false,
// CheckBidi true, CheckJoiners true, UseSTD3ASCIIRules false, Transitional_Processing false,
// VerifyDnsLength false.
const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                            UIDNA_NONTRANSITIONAL_TO_ASCII |
                                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                        &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

// Errors that ICU reports for checks the standard turns off: VerifyDnsLength (empty labels and
// lengths) and CheckHyphens.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                         UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// An ASCII domain is only lower-cased: the standard takes ASCII hosts, "xn--" labels included,
// as they are, without Punycode validation.
bool is_ascii(std::string_view domain) noexcept {
  for (const char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool to_ascii_with_icu(std::string_view domain, std::string& out) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return false;
  out.resize(domain.size() * 2 + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(
        idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
        static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return false;
    out.resize(static_cast<std::size_t>(length));
    return true;
  }
  return false;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain)) {
    result.reserve(domain.size());
    for (const char c : domain) result.push_back(detail::to_ascii_lower(c));
  } else if (!to_ascii_with_icu(domain, result)) {
    return ValidationError::domain_to_ascii;
  }
  if (result.empty()) return ValidationError::domain_to_ascii;
  for (const char c : result) {
    if (detail::is_forbidden_domain_code_point(c)) {
      return ValidationError::domain_invalid_code_point;
    }
  }
  return result;
}

}  // namespace url
