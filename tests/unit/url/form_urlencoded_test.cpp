/*
 * Tests the form-urlencoded parser, its visitor form, the component decoder and the serializer
 * against exact expected strings. One table drives both the list parser and the visitor, so the
 * two have to agree on splitting, decoding and order. The serializer has a table of its own, and a
 * last test feeds its output back into the parser.
 */
#include "url/form_urlencoded.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "wpt_check.hpp"
#include "wpt_data.hpp"

namespace {

using namespace std::string_view_literals;
using url::NameValueList;

// https://url.spec.whatwg.org/#concept-urlencoded-parser
struct ParseCase {
  std::string_view input;
  NameValueList expected;
};

// Splitting comes before decoding: in "%26=%3D&x" the escaped "&" and "=" end up inside the pair
// instead of dividing it. A plus becomes a space before escapes are decoded, so "%2b+%20" gives
// one plus and two spaces, not three spaces.
const ParseCase kParseCases[] = {
    {"", {}},
    {"a=b", {{"a", "b"}}},
    {"a+b=c+d", {{"a b", "c d"}}},
    {"a=%2B", {{"a", "+"}}},  // an encoded plus is a plus
    {"a=%2b+%20", {{"a", "+  "}}},
    {"a=%zz", {{"a", "%zz"}}},  // a bad escape stays as written
    {"a=%", {{"a", "%"}}},
    {"a=%FF", {{"a", "\xEF\xBF\xBD"}}},  // decoded bytes that are not UTF-8 become U+FFFD
    {"%C3%A9=%E2%82%AC", {{"\xC3\xA9", "\xE2\x82\xAC"}}},
    {"a", {{"a", ""}}},  // no "=": the value is empty
    {"a=", {{"a", ""}}},
    {"=b", {{"", "b"}}},
    {"=", {{"", ""}}},
    {"a==b", {{"a", "=b"}}},                     // only the first "=" splits
    {"&&a=1&&&b=2&", {{"a", "1"}, {"b", "2"}}},  // empty pieces are skipped
    {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},       // repeats are kept, in order
    {"%26=%3D&x", {{"&", "="}, {"x", ""}}},
    {"a=%00", {{"a", std::string(1, '\0')}}},
    {"?a=b", {{"?a", "b"}}},  // a leading "?" is part of the name
};

TEST(ParseFormUrlencoded, SplitsDecodesAndReplaces) {
  for (const auto& [input, expected] : kParseCases) {
    SCOPED_TRACE(wpt::quote(input));
    // A string_view promises no terminator, but the literal behind input has one, which could hide
    // a read past the end if input were passed directly.
    const wpt::ExactCopy copy(input);
    EXPECT_EQ(url::parse_form_urlencoded(copy.view()), expected);
  }
}

TEST(ForEachFormUrlencoded, VisitsThePairsTheListHolds) {
  for (const auto& [input, expected] : kParseCases) {
    SCOPED_TRACE(wpt::quote(input));
    const wpt::ExactCopy copy(input);
    NameValueList seen;
    url::for_each_form_urlencoded(
        copy.view(),
        [&](const std::string& name, const std::string& value) { seen.emplace_back(name, value); });
    EXPECT_EQ(seen, expected);
  }
}

TEST(DecodeFormComponent, ReplacesWhatWasInTheBuffer) {
  // A decoder that appended would leave "left overa b" here.
  std::string out = "left over";
  url::decode_form_component("a+%62", out);
  EXPECT_EQ(out, "a b");
}

// https://url.spec.whatwg.org/#concept-urlencoded-serializer
TEST(SerializeFormUrlencoded, EncodesAllButTheUnreservedFew) {
  const struct {
    NameValueList pairs;
    std::string_view expected;
  } cases[] = {
      {{}, ""},
      {{{"a", "1"}, {"b", ""}}, "a=1&b="},
      {{{"", ""}}, "="},
      {{{"a b", "c+d"}}, "a+b=c%2Bd"},
      {{{"*-._", "AZaz09"}}, "*-._=AZaz09"},
      {{{"!'()~", "&=%#?/"}}, "%21%27%28%29%7E=%26%3D%25%23%3F%2F"},
      {{{"\xC3\xA9", "\xE2\x82\xAC"}}, "%C3%A9=%E2%82%AC"},
      {{{"\n\t", std::string(1, '\0')}}, "%0A%09=%00"},
  };
  for (const auto& [pairs, expected] : cases) {
    SCOPED_TRACE(wpt::quote(expected));
    EXPECT_EQ(url::serialize_form_urlencoded(pairs), expected);
  }
}

// Every list of well-formed UTF-8 pairs comes back from its serialization unchanged.
TEST(SerializeFormUrlencoded, ParsesBackToTheSamePairs) {
  // The pair of empty strings becomes a lone "=", which the parser keeps as a pair, and "%25" is
  // written as "%2525" so that one decoding gives "%25" back.
  const NameValueList lists[] = {
      {{"a b", "c+d"}},
      {{"&=", "%25"}, {"", ""}, {"x", "y z"}},
      {{"\xF0\x9F\x98\x80", "\xC3\xA9 \xE2\x82\xAC"}},
      {{"a", std::string(1, '\0')}},
  };
  for (const NameValueList& pairs : lists) {
    const std::string text = url::serialize_form_urlencoded(pairs);
    SCOPED_TRACE(wpt::quote(text));
    EXPECT_EQ(url::parse_form_urlencoded(text), pairs);
  }
}

}  // namespace
