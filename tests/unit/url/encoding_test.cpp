#include "url/encoding.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "wpt_check.hpp"
#include "wpt_data.hpp"

namespace {

using namespace std::string_view_literals;

// https://url.spec.whatwg.org/#percent-decode
TEST(PercentDecode, DecodesOnlyPercentWithTwoHexDigits) {
  const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"", ""},        {"abc", "abc"},         {"%41", "A"},     {"%4a%4A", "JJ"},
      {"%", "%"},      {"%4", "%4"},           {"a%", "a%"},     {"%zz", "%zz"},
      {"%G1", "%G1"},  {"%%41", "%A"},         {"%2541", "%41"},  // decoded once only
      {"%00", "\0"sv}, {"%FF%fe", "\xFF\xFE"},                    // bytes, not checked as UTF-8
      {"a+b", "a+b"},  // "+" is the form decoder's business
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(wpt::quote(input));
    const wpt::ExactCopy copy(input);
    std::string out;
    url::percent_decode(copy.view(), out);
    EXPECT_EQ(out, expected);
  }
}

TEST(PercentDecode, AppendsToWhatIsThere) {
  std::string out = "x=";
  url::percent_decode("%31", out);
  EXPECT_EQ(out, "x=1");
}

#define U_FFFD "\xEF\xBF\xBD"  // U+FFFD REPLACEMENT CHARACTER

// https://encoding.spec.whatwg.org/#utf-8-decoder: each maximal subpart of an ill-formed
// sequence becomes one U+FFFD; a byte that cannot start or continue the sequence is not eaten.
struct Utf8Case {
  std::string_view input;
  std::string_view expected;
};

const Utf8Case kUtf8Cases[] = {
    {"", ""},
    {"abc", "abc"},
    {"\xE2\x82\xAC", "\xE2\x82\xAC"},          // U+20AC
    {"\xED\x9F\xBF", "\xED\x9F\xBF"},          // U+D7FF, last before the surrogates
    {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},          // U+FFFF, a noncharacter but well formed
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // U+1F600
    {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
    {"\x80", U_FFFD},                          // lone continuation byte
    {"\xBFz", U_FFFD "z"},
    {"\xC0\xAF", U_FFFD U_FFFD},  // overlong lead bytes are never valid
    {"\xC1\xBF", U_FFFD U_FFFD},
    {"\xC2", U_FFFD},                        // truncated at the end
    {"\xC3(", U_FFFD "("},                   // the "(" is read again as itself
    {"\xE0\x80\xAF", U_FFFD U_FFFD U_FFFD},  // E0 needs A0..BF next
    {"\xE0\xA0", U_FFFD},                    // a valid prefix cut short is one
    {"\xE2\x28\xA1", U_FFFD "(" U_FFFD},
    {"\xED\xA0\x80", U_FFFD U_FFFD U_FFFD},  // a surrogate: ED needs 80..9F next
    {"\xF0\x90\x80z", U_FFFD "z"},           // cut short by a byte that cannot continue it
    {"\xF0\x8F\xBF\xBF", U_FFFD U_FFFD U_FFFD U_FFFD},  // F0 needs 90..BF next
    {"\xF4\x90\x80\x80", U_FFFD U_FFFD U_FFFD U_FFFD},  // above U+10FFFF
    {"\xF5\x80", U_FFFD U_FFFD},
    {"\xFF", U_FFFD},
    {"a\xF0\x9F\x98", "a" U_FFFD},
    {"\xF0\x9F\x98\xF0\x9F\x98\x80", U_FFFD "\xF0\x9F\x98\x80"},
};

TEST(Utf8ReplaceInvalid, ReplacesEachMaximalSubpart) {
  for (const auto& [input, expected] : kUtf8Cases) {
    SCOPED_TRACE(wpt::quote(input));
    const bool well_formed = input == expected;
    std::string text(input);
    EXPECT_EQ(url::utf8_replace_invalid(text), well_formed);
    EXPECT_EQ(text, expected);
    const wpt::ExactCopy copy(input);
    EXPECT_EQ(url::is_valid_utf8(copy.view()), well_formed);
  }
}

// Reading code points one by one and writing them back gives the same text as replacing the
// ill-formed sequences in place; the input sits in an exact-size buffer, so a decoder that looks
// past a truncated sequence at the end is caught under AddressSanitizer.
TEST(NextCodePoint, AgreesWithReplaceInvalid) {
  for (const auto& [input, expected] : kUtf8Cases) {
    SCOPED_TRACE(wpt::quote(input));
    const wpt::ExactCopy copy(input);
    const std::string_view text = copy.view();
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t before = pos;
      url::append_utf8(url::next_code_point(text, pos), out);
      ASSERT_GT(pos, before);
      ASSERT_LE(pos, text.size());
    }
    EXPECT_EQ(out, expected);
  }
}

TEST(NextCodePoint, AdvancesPastOneSequence) {
  const struct {
    std::string_view input;
    std::vector<char32_t> code_points;
    std::vector<std::size_t> ends;
  } cases[] = {
      {"A\xE2\x82\xAC\xF0\x9F\x98\x80", {U'A', 0x20AC, 0x1F600}, {1, 4, 8}},
      {"\xF0\x90\x80z", {0xFFFD, U'z'}, {3, 4}},
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}, {1, 2, 3}},
      {"\xC3(", {0xFFFD, U'('}, {1, 2}},
  };
  for (const auto& [input, code_points, ends] : cases) {
    SCOPED_TRACE(wpt::quote(input));
    const wpt::ExactCopy copy(input);
    std::vector<char32_t> seen;
    std::vector<std::size_t> seen_ends;
    for (std::size_t pos = 0; pos < copy.view().size();) {
      seen.push_back(url::next_code_point(copy.view(), pos));
      seen_ends.push_back(pos);
    }
    EXPECT_EQ(seen, code_points);
    EXPECT_EQ(seen_ends, ends);
  }
}

TEST(AppendUtf8, UsesTheShortestFormAtEachBoundary) {
  const struct {
    char32_t code_point;
    std::string_view expected;
  } cases[] = {
      {0x00, "\0"sv},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, U_FFFD},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [code_point, expected] : cases) {
    std::string out = "x";
    url::append_utf8(code_point, out);
    EXPECT_EQ(out, "x" + std::string(expected))
        << "U+" << std::hex << static_cast<unsigned>(code_point);
  }
}

#undef U_FFFD

}  // namespace
