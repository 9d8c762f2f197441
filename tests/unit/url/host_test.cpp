/*
 * Tests the IPv4 and IPv6 parsers and serializers, the host parser that sorts input into kinds,
 * and the conversion of domains to ASCII. The parser tables pair each input with an Outcome made
 * by ok or fails, and expect_outcome holds it against the Result that came back. A row that should
 * fail also fixes which error is reported, so failing for the wrong reason does not pass.
 */
#include "url/host.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "url/result.hpp"
#include "wpt_check.hpp"
#include "wpt_data.hpp"

namespace {

using url::HostContext;
using url::HostKind;
using url::IPv6Address;
using url::ValidationError;

// What a parser is expected to give: a value, or the error that made it fail.
template <class T>
struct Outcome {
  // Decides which half counts: when it holds a value, success is expected and error is not looked
  // at.
  std::optional<T> value;
  // Zero-initialized when unused. Zero is itself a real enumerator (domain_to_ascii), so this
  // field cannot tell success from failure.
  ValidationError error{};
};

// T is deduced from the argument, so its type has to match the table column. That is why zero is
// written ok(0u): ok(0) would be an Outcome<int>, which does not convert to
// Outcome<std::uint32_t>.
template <class T>
Outcome<T> ok(T value) {
  return {value, {}};
}

// No parameter mentions T, so it cannot be deduced and the caller has to spell it out.
template <class T>
Outcome<T> fails(ValidationError error) {
  return {std::nullopt, error};
}

// The ASSERT macros need a void function and return from this helper alone, so after a mismatch
// the calling loop still goes on to its next row. They also stand guard: the value is read only
// after success is established, and the error only after failure is.
template <class T>
void expect_outcome(const url::Result<T>& actual, const Outcome<T>& expected) {
  if (expected.value) {
    ASSERT_TRUE(actual.has_value()) << "failed with " << url::name(actual.error());
    EXPECT_EQ(*actual, *expected.value);
  } else {
    ASSERT_FALSE(actual.has_value());
    // Comparing names makes a mismatch show the error's text. It relies on no two errors sharing a
    // name, which the validation error tests check.
    EXPECT_EQ(url::name(actual.error()), url::name(expected.error));
  }
}

// https://url.spec.whatwg.org/#concept-ipv4-parser, given a host that ends in a number.
TEST(ParseIPv4, NumbersInEveryBaseAndShape) {
  // The last part fills every byte the earlier parts leave, so its limit depends on the count:
  // after two parts two bytes remain, and 65535 passes while 65536 is out of range. Alone it may
  // reach 4294967295. Earlier parts stop at 255. In "1.2.3.4.5." dropping the trailing dot still
  // leaves five parts.
  const struct {
    std::string_view input;
    Outcome<std::uint32_t> expected;
  } cases[] = {
      {"192.168.0.1", ok(0xC0A80001u)},
      {"0", ok(0u)},
      {"2130706433", ok(0x7F000001u)},  // one part fills all four bytes
      {"127.1", ok(0x7F000001u)},       // the last part fills the remaining three bytes
      {"127.0.1", ok(0x7F000001u)},     // ... or two
      {"0x7f.1", ok(0x7F000001u)},      // hexadecimal
      {"0X7F.0.0.1", ok(0x7F000001u)},  // upper-case prefix
      {"0177.0.0.1", ok(0x7F000001u)},  // a leading zero means octal
      {"0x", ok(0u)},                   // a bare prefix is zero
      {"1.2.3.4.", ok(0x01020304u)},    // one trailing dot is dropped
      {"4294967295", ok(0xFFFFFFFFu)},
      {"1.2.65535", ok(0x0102FFFFu)},
      {"4294967296", fails<std::uint32_t>(ValidationError::ipv4_out_of_range_part)},
      {"1.2.65536", fails<std::uint32_t>(ValidationError::ipv4_out_of_range_part)},
      {"256.0.0.1", fails<std::uint32_t>(ValidationError::ipv4_out_of_range_part)},
      {"1.2.3.256", fails<std::uint32_t>(ValidationError::ipv4_out_of_range_part)},
      {"1.2.3.4.5", fails<std::uint32_t>(ValidationError::ipv4_too_many_parts)},
      {"1.2.3.4.5.", fails<std::uint32_t>(ValidationError::ipv4_too_many_parts)},
      {"09", fails<std::uint32_t>(ValidationError::ipv4_non_numeric_part)},  // 9 is no octal digit
      {"0xg", fails<std::uint32_t>(ValidationError::ipv4_non_numeric_part)},
      {"1..2", fails<std::uint32_t>(ValidationError::ipv4_non_numeric_part)},
      {"foo.0x", fails<std::uint32_t>(ValidationError::ipv4_non_numeric_part)},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(wpt::quote(input));
    const wpt::ExactCopy copy(input);
    expect_outcome(url::parse_ipv4(copy.view()), expected);
  }
}

// Each byte is printed from the highest down: 0x0A00FF09 splits into 0A, 00, FF and 09, giving
// 10.0.255.9. A zero byte still prints one digit.
TEST(SerializeIPv4, DottedDecimalWithoutLeadingZeros) {
  EXPECT_EQ(url::serialize_ipv4(0), "0.0.0.0");
  EXPECT_EQ(url::serialize_ipv4(0x7F000001), "127.0.0.1");
  EXPECT_EQ(url::serialize_ipv4(0x0A00FF09), "10.0.255.9");
  EXPECT_EQ(url::serialize_ipv4(0xFFFFFFFF), "255.255.255.255");
}

// https://url.spec.whatwg.org/#concept-ipv6-parser, input without brackets.
TEST(ParseIPv6, PiecesCompressionAndEmbeddedIPv4) {
  // An address is eight 16-bit pieces, and "::" fills whatever is left: "1:2::3:4" names four, so
  // four zeros go between. It stands for at least one piece, so eight written pieces plus "::" are
  // too many. A dotted tail takes two pieces, 192.168 becoming 0xC0A8, and therefore does not fit
  // after seven. A piece has at most four digits, which makes the fifth in "12345::" an invalid
  // code point.
  const struct {
    std::string_view input;
    Outcome<IPv6Address> expected;
  } cases[] = {
      {"::", ok(IPv6Address{})},
      {"::1", ok(IPv6Address{0, 0, 0, 0, 0, 0, 0, 1})},
      {"1::", ok(IPv6Address{1, 0, 0, 0, 0, 0, 0, 0})},
      {"1:2::3:4", ok(IPv6Address{1, 2, 0, 0, 0, 0, 3, 4})},
      {"1:2:3:4:5:6:7:8", ok(IPv6Address{1, 2, 3, 4, 5, 6, 7, 8})},
      {"1:2:3:4:5:6:7::", ok(IPv6Address{1, 2, 3, 4, 5, 6, 7, 0})},
      {"ABCD:ef01::0000", ok(IPv6Address{0xABCD, 0xEF01, 0, 0, 0, 0, 0, 0})},
      {"::ffff:192.168.0.1", ok(IPv6Address{0, 0, 0, 0, 0, 0xFFFF, 0xC0A8, 0x0001})},
      {"1:2:3:4:5:6:1.2.3.4", ok(IPv6Address{1, 2, 3, 4, 5, 6, 0x0102, 0x0304})},
      {"", fails<IPv6Address>(ValidationError::ipv6_too_few_pieces)},
      {"1:2:3:4:5:6:7", fails<IPv6Address>(ValidationError::ipv6_too_few_pieces)},
      {":", fails<IPv6Address>(ValidationError::ipv6_invalid_compression)},
      {":1::", fails<IPv6Address>(ValidationError::ipv6_invalid_compression)},
      {"1::2::3", fails<IPv6Address>(ValidationError::ipv6_multiple_compression)},
      {"1:2:3:4:5:6:7:8:9", fails<IPv6Address>(ValidationError::ipv6_too_many_pieces)},
      {"1:2:3:4::5:6:7:8", fails<IPv6Address>(ValidationError::ipv6_too_many_pieces)},
      {"12345::", fails<IPv6Address>(ValidationError::ipv6_invalid_code_point)},
      {"1:", fails<IPv6Address>(ValidationError::ipv6_invalid_code_point)},
      {"::g", fails<IPv6Address>(ValidationError::ipv6_invalid_code_point)},
      {"1:2:3:4:5:6:7:1.2.3.4", fails<IPv6Address>(ValidationError::ipv4_in_ipv6_too_many_pieces)},
      {"::.1.2.3", fails<IPv6Address>(ValidationError::ipv4_in_ipv6_invalid_code_point)},
      {"::1.2.3.4.5", fails<IPv6Address>(ValidationError::ipv4_in_ipv6_invalid_code_point)},
      {"::1.2.3.04", fails<IPv6Address>(ValidationError::ipv4_in_ipv6_invalid_code_point)},
      {"::1.2.3.x", fails<IPv6Address>(ValidationError::ipv4_in_ipv6_invalid_code_point)},
      {"::1.2.3.256", fails<IPv6Address>(ValidationError::ipv4_in_ipv6_out_of_range_part)},
      {"::1.2.3", fails<IPv6Address>(ValidationError::ipv4_in_ipv6_too_few_parts)},
      // A dot must be followed by a digit, so this fails before the parts are counted.
      {"::1.2.3.", fails<IPv6Address>(ValidationError::ipv4_in_ipv6_invalid_code_point)},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(wpt::quote(input));
    const wpt::ExactCopy copy(input);
    expect_outcome(url::parse_ipv6(copy.view()), expected);
  }
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer: the first longest run of two or more
// zero pieces becomes "::", hex digits in lower case without leading zeros, never dotted.
TEST(SerializeIPv6, CompressesTheFirstLongestZeroRun) {
  const struct {
    IPv6Address address;
    std::string_view expected;
  } cases[] = {
      {{}, "::"},
      {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{1, 0, 0, 0, 0, 0, 0, 0}, "1::"},
      {{1, 2, 3, 4, 5, 6, 7, 8}, "1:2:3:4:5:6:7:8"},
      {{1, 0, 1, 1, 1, 1, 1, 1}, "1:0:1:1:1:1:1:1"},  // a single zero piece stays
      {{1, 0, 0, 1, 0, 0, 0, 1}, "1:0:0:1::1"},       // the longer run wins
      {{1, 0, 0, 1, 0, 0, 1, 1}, "1::1:0:0:1:1"},     // of equal runs, the first
      {{0x2001, 0x0DB8, 0, 0, 0, 0, 0xABCD, 0x00EF}, "2001:db8::abcd:ef"},
      {{0, 0, 0, 0, 0, 0xFFFF, 0xC0A8, 0x0001}, "::ffff:c0a8:1"},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(url::serialize_ipv6(address), expected);
  }
}

// https://url.spec.whatwg.org/#concept-host-parser
TEST(ParseHost, KindAndSerializationBySchemeKind) {
  const struct {
    std::string_view input;
    HostContext context;
    // The expected text is the normalized one: brackets are kept around IPv6, and "0x7f.1" comes
    // back as four decimal parts.
    Outcome<url::Host> expected;
  } cases[] = {
      {"EXAMPLE.com", HostContext::special, ok(url::Host{HostKind::domain, "example.com"})},
      {"example.com.", HostContext::special, ok(url::Host{HostKind::domain, "example.com."})},
      {"B%C3%BCcher.de", HostContext::special, ok(url::Host{HostKind::domain, "xn--bcher-kva.de"})},
      {"foo.1a", HostContext::special, ok(url::Host{HostKind::domain, "foo.1a"})},
      {"192.168.0.1", HostContext::special, ok(url::Host{HostKind::ipv4, "192.168.0.1"})},
      {"0x7f.1", HostContext::special, ok(url::Host{HostKind::ipv4, "127.0.0.1"})},
      {"1.2.3.4.", HostContext::special, ok(url::Host{HostKind::ipv4, "1.2.3.4"})},
      {"[0:0::1]", HostContext::special, ok(url::Host{HostKind::ipv6, "[::1]"})},
      {"[::1]", HostContext::not_special, ok(url::Host{HostKind::ipv6, "[::1]"})},
      // Hosts of other schemes are opaque: no lower-casing, no IPv4, no IDNA.
      {"EXAMPLE.com", HostContext::not_special, ok(url::Host{HostKind::opaque, "EXAMPLE.com"})},
      {"1.2.3.4", HostContext::not_special, ok(url::Host{HostKind::opaque, "1.2.3.4"})},
      {"b\u00FCcher", HostContext::not_special, ok(url::Host{HostKind::opaque, "b%C3%BCcher"})},
      {"a%20b", HostContext::not_special, ok(url::Host{HostKind::opaque, "a%20b"})},
      {"a b", HostContext::special, fails<url::Host>(ValidationError::domain_invalid_code_point)},
      {"a%3Cb", HostContext::special, fails<url::Host>(ValidationError::domain_invalid_code_point)},
      {"a b", HostContext::not_special, fails<url::Host>(ValidationError::host_invalid_code_point)},
      {"a<b", HostContext::not_special, fails<url::Host>(ValidationError::host_invalid_code_point)},
      {"[::1", HostContext::special, fails<url::Host>(ValidationError::ipv6_unclosed)},
      {"[::1", HostContext::not_special, fails<url::Host>(ValidationError::ipv6_unclosed)},
      {"1.2.3.4.5", HostContext::special, fails<url::Host>(ValidationError::ipv4_too_many_parts)},
      {"foo.09", HostContext::special, fails<url::Host>(ValidationError::ipv4_non_numeric_part)},
  };
  for (const auto& [input, context, expected] : cases) {
    SCOPED_TRACE(wpt::quote(input));
    const wpt::ExactCopy copy(input);
    expect_outcome(url::parse_host(copy.view(), context), expected);
  }
}

// https://url.spec.whatwg.org/#concept-domain-to-ascii
TEST(DomainToAscii, LowerCasesAndEncodesLabels) {
  const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"EXAMPLE.COM", "example.com"},
      {"b\u00FCcher.de", "xn--bcher-kva.de"},
      {"fa\u00DF.de", "xn--fa-hia.de"},  // ß is kept (non-transitional processing)
      {"xn--zca.de", "xn--zca.de"},      // already encoded labels stay
      {"\u212A.example", "k.example"},   // KELVIN SIGN maps to k
      {"a\u3002b", "a.b"},               // IDEOGRAPHIC FULL STOP separates labels
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(wpt::quote(input));
    const wpt::ExactCopy copy(input);
    const auto ascii = url::domain_to_ascii(copy.view());
    // Here the ASSERT sits in the test body, so a failing row ends the whole test and later rows
    // do not run.
    ASSERT_TRUE(ascii.has_value()) << url::name(ascii.error());
    EXPECT_EQ(*ascii, expected);
  }
}

TEST(DomainToAscii, EmptyResultIsFailure) {
  // The first input is empty from the start. The second has two bytes and becomes empty through
  // mapping, so the emptiness check has to look at the result, not the input.
  for (const std::string_view input : {std::string_view{}, std::string_view{"\xC2\xAD"}}) {
    SCOPED_TRACE(wpt::quote(input));  // U+00AD SOFT HYPHEN maps to nothing
    const wpt::ExactCopy copy(input);
    const auto ascii = url::domain_to_ascii(copy.view());
    // The streamed *ascii is evaluated only when the assertion fails, which is exactly when there
    // is a value to read.
    ASSERT_FALSE(ascii.has_value()) << *ascii;
    EXPECT_EQ(ascii.error(), ValidationError::domain_to_ascii);
  }
}

}  // namespace
