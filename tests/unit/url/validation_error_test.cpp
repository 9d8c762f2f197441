/*
 * Tests the text that url::name gives for validation errors and the error that a failed parse
 * reports. The kNames table serves two tests: one compares spellings, the other uses row positions
 * to show that the table is complete and the names distinct. The kFailures table drives the third,
 * which parses a base where a row has one, parses the input against it and compares error names.
 * That comparison is only as sharp as the names are distinct, so it leans on the second test.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "url/result.hpp"
#include "url/url.hpp"
#include "wpt_check.hpp"
#include "wpt_data.hpp"

namespace {

using url::ValidationError;

// The view points at a string literal, which lives as long as the program, so the table can be
// constexpr and hold no copies.
struct NameCase {
  ValidationError error;
  std::string_view name;
};

// Every enumerator with the standard's spelling (https://url.spec.whatwg.org/#validation-error),
// whose mixed case is easy to get wrong.
constexpr NameCase kNames[] = {
    {ValidationError::domain_to_ascii, "domain-to-ASCII"},
    {ValidationError::domain_invalid_code_point, "domain-invalid-code-point"},
    {ValidationError::domain_to_unicode, "domain-to-Unicode"},
    {ValidationError::host_invalid_code_point, "host-invalid-code-point"},
    {ValidationError::ipv4_empty_part, "IPv4-empty-part"},
    {ValidationError::ipv4_too_many_parts, "IPv4-too-many-parts"},
    {ValidationError::ipv4_non_numeric_part, "IPv4-non-numeric-part"},
    {ValidationError::ipv4_non_decimal_part, "IPv4-non-decimal-part"},
    {ValidationError::ipv4_out_of_range_part, "IPv4-out-of-range-part"},
    {ValidationError::ipv6_unclosed, "IPv6-unclosed"},
    {ValidationError::ipv6_invalid_compression, "IPv6-invalid-compression"},
    {ValidationError::ipv6_too_many_pieces, "IPv6-too-many-pieces"},
    {ValidationError::ipv6_multiple_compression, "IPv6-multiple-compression"},
    {ValidationError::ipv6_invalid_code_point, "IPv6-invalid-code-point"},
    {ValidationError::ipv6_too_few_pieces, "IPv6-too-few-pieces"},
    {ValidationError::ipv4_in_ipv6_too_many_pieces, "IPv4-in-IPv6-too-many-pieces"},
    {ValidationError::ipv4_in_ipv6_invalid_code_point, "IPv4-in-IPv6-invalid-code-point"},
    {ValidationError::ipv4_in_ipv6_out_of_range_part, "IPv4-in-IPv6-out-of-range-part"},
    {ValidationError::ipv4_in_ipv6_too_few_parts, "IPv4-in-IPv6-too-few-parts"},
    {ValidationError::invalid_url_unit, "invalid-URL-unit"},
    {ValidationError::special_scheme_missing_following_solidus,
     "special-scheme-missing-following-solidus"},
    {ValidationError::missing_scheme_non_relative_url, "missing-scheme-non-relative-URL"},
    {ValidationError::invalid_reverse_solidus, "invalid-reverse-solidus"},
    {ValidationError::invalid_credentials, "invalid-credentials"},
    {ValidationError::host_missing, "host-missing"},
    {ValidationError::port_out_of_range, "port-out-of-range"},
    {ValidationError::port_invalid, "port-invalid"},
    {ValidationError::file_invalid_windows_drive_letter, "file-invalid-Windows-drive-letter"},
    {ValidationError::file_invalid_windows_drive_letter_host,
     "file-invalid-Windows-drive-letter-host"},
};

// The message gives the enumerator's number because the name is the very thing being tested. The
// number is also the row's index in kNames, as the next test checks.
TEST(ValidationErrorName, SpelledAsTheStandardDoes) {
  for (const auto& [error, expected] : kNames) {
    EXPECT_EQ(url::name(error), expected) << "enumerator " << static_cast<int>(error);
  }
}

// The table lists the enumerators in declaration order, up to the last one, so an enumerator
// that is missing from it, or named like another, shows here.
TEST(ValidationErrorName, TableCoversEveryEnumeratorOnce) {
  // Filled from url::name rather than from the table's own strings, so two enumerators that return
  // the same text collapse into one entry.
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    // A gap shifts everything after it: were a new enumerator declared second without a row here,
    // domain_invalid_code_point would have the value 2 while still standing at index 1.
    EXPECT_EQ(static_cast<std::size_t>(kNames[i].error), i) << kNames[i].name;
    names.insert(url::name(kNames[i].error));
  }
  // Rows missing from the end leave all other positions correct, so the loop cannot notice them;
  // this check does. An enumerator added after this one needs both a row and its name here.
  EXPECT_EQ(std::end(kNames)[-1].error, ValidationError::file_invalid_windows_drive_letter_host);
  // The sizes match only if no insertion met a name that was already there.
  EXPECT_EQ(names.size(), std::size(kNames));
}

struct FailureCase {
  std::string_view input;
  // No value means parsing without a base. That differs from an empty string, which would itself
  // be parsed as a base and would have to succeed.
  std::optional<std::string_view> base;
  ValidationError error;
};

// The validation error that makes the parser return failure: the one named at the step that
// returns failure, or, where that step names none, the one reported just before it.
constexpr FailureCase kFailures[] = {
    {"foo", std::nullopt, ValidationError::missing_scheme_non_relative_url},
    {"//example.com/", std::nullopt, ValidationError::missing_scheme_non_relative_url},
    // A base with an opaque path only takes a fragment.
    {"x", "mailto:someone", ValidationError::missing_scheme_non_relative_url},
    {"http://a:99999", std::nullopt, ValidationError::port_out_of_range},
    {"http://a:65536/", std::nullopt, ValidationError::port_out_of_range},
    {"http://a:b", std::nullopt, ValidationError::port_invalid},
    {"http://a:-1/", std::nullopt, ValidationError::port_invalid},
    {"http://", std::nullopt, ValidationError::host_missing},
    {"http:", std::nullopt, ValidationError::host_missing},
    {"http://user:pass@/", std::nullopt, ValidationError::host_missing},
    {"http://a b/", std::nullopt, ValidationError::domain_invalid_code_point},
    {"http://a%20b/", std::nullopt, ValidationError::domain_invalid_code_point},
    {"http://a<b/", std::nullopt, ValidationError::domain_invalid_code_point},
    {"foo://a b/", std::nullopt, ValidationError::host_invalid_code_point},
    {"foo://a<b/", std::nullopt, ValidationError::host_invalid_code_point},
    {"http://1.2.3.4.5", std::nullopt, ValidationError::ipv4_too_many_parts},
    {"http://1.2.x.4/", std::nullopt, ValidationError::ipv4_non_numeric_part},
    {"http://1..2/", std::nullopt, ValidationError::ipv4_non_numeric_part},
    {"http://foo.09/", std::nullopt, ValidationError::ipv4_non_numeric_part},
    {"http://0x100000000", std::nullopt, ValidationError::ipv4_out_of_range_part},
    {"http://1.2.3.256/", std::nullopt, ValidationError::ipv4_out_of_range_part},
    {"http://1.256.3.4/", std::nullopt, ValidationError::ipv4_out_of_range_part},
    {"http://[::1", std::nullopt, ValidationError::ipv6_unclosed},
    {"http://[::1]x/", std::nullopt, ValidationError::ipv6_unclosed},
    {"http://[:1]/", std::nullopt, ValidationError::ipv6_invalid_compression},
    {"http://[1::2::3]/", std::nullopt, ValidationError::ipv6_multiple_compression},
    {"http://[1:2:3:4:5:6:7:8:9]/", std::nullopt, ValidationError::ipv6_too_many_pieces},
    {"http://[1:2:3]/", std::nullopt, ValidationError::ipv6_too_few_pieces},
    {"http://[]/", std::nullopt, ValidationError::ipv6_too_few_pieces},
    {"http://[1:2:3:4:5:6:7:g]/", std::nullopt, ValidationError::ipv6_invalid_code_point},
    {"foo://[x]/", std::nullopt, ValidationError::ipv6_invalid_code_point},
    {"http://[1:2:3:4:5:6:7:1.2.3.4]/", std::nullopt,
     ValidationError::ipv4_in_ipv6_too_many_pieces},
    {"http://[::1.2.3.4x]/", std::nullopt, ValidationError::ipv4_in_ipv6_invalid_code_point},
    {"http://[::1.02.3.4]/", std::nullopt, ValidationError::ipv4_in_ipv6_invalid_code_point},
    {"http://[::.1.2.3]/", std::nullopt, ValidationError::ipv4_in_ipv6_invalid_code_point},
    {"http://[::1.2.3.256]/", std::nullopt, ValidationError::ipv4_in_ipv6_out_of_range_part},
    {"http://[::1.2.3]/", std::nullopt, ValidationError::ipv4_in_ipv6_too_few_parts},
};

// A bad base ends the test, because the rows after it could not be trusted to mean what they say,
// while an input that parses against expectation is recorded and the loop goes on.
TEST(ParseFailure, CarriesTheErrorThatEndedParsing) {
  for (const auto& [input, base_text, expected] : kFailures) {
    SCOPED_TRACE(wpt::quote(input));
    // Declared outside the block below because the parser is given a pointer to it. The copy of
    // the base text is gone by then, so the stored Url has to own what it needs.
    std::optional<url::Url> base;
    if (base_text) {
      const wpt::ExactCopy copy(*base_text);
      auto parsed_base = url::parse(copy.view());
      // The base must parse, or the failure recorded for this row would have nothing to do with
      // its input.
      ASSERT_TRUE(parsed_base.has_value()) << "base " << *base_text;
      base = std::move(parsed_base).value();
    }
    const wpt::ExactCopy copy(input);
    // The address is that of the Url inside the optional, and it stays valid through the call
    // since base outlives it. Rows without a base pass null, which makes "foo" fail for want of a
    // scheme.
    const auto parsed = url::parse(copy.view(), base ? &*base : nullptr);
    // A successful result has no error to read, so this branch has to leave the iteration before
    // the comparison. Printing the href shows what the input was taken for.
    if (parsed) {
      ADD_FAILURE() << "parsed as " << parsed->href();
      continue;
    }
    // Names are compared instead of enumerators so that a mismatch prints both errors as text.
    EXPECT_EQ(url::name(parsed.error()), url::name(expected));
  }
}

}  // namespace
