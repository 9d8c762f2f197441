/*
 * Tests url::parse through the record it returns: normalized parts, credentials, ill-formed input,
 * equality, serialization, origin and the special schemes. Each test gets its record from
 * parse_copy and checks that parsing succeeded before it reads any part. Expected values are
 * written out in normalized form, so a row shows both what the parser accepts and how it rewrites
 * it.
 */
#include "url/url.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/host.hpp"
#include "wpt_check.hpp"
#include "wpt_data.hpp"

namespace {

using url::Host;
using url::HostKind;

// The copy is destroyed on return, so the Url has to own its text; a view into the input would
// dangle by the time a test reads it. The tests here leave base null and therefore pass absolute
// URLs.
url::Result<url::Url> parse_copy(std::string_view input, const url::Url* base = nullptr) {
  const wpt::ExactCopy copy(input);
  return url::parse(copy.view(), base);
}

// What the parsed record holds, as code outside the library reads it: the scheme in lower
// case, a default port dropped, the path in its serialized form, and an empty query or fragment
// kept apart from a missing one.
TEST(ParsedUrl, HoldsNormalizedParts) {
  // In the first row "." vanishes and ".." removes "b", leaving "/a/c", and 443 is dropped as the
  // default of https. The same 443 stays for ws, whose default is 80.
  const struct {
    std::string_view input;
    std::string_view scheme;
    std::optional<Host> host;
    std::optional<std::uint16_t> port;
    std::string_view path;
    // True where no slash follows a non-special scheme. Such a path is one plain string, and the
    // space inside "x y" is not escaped.
    bool opaque_path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
  } cases[] = {
      {"HTTPS://Example.COM:443/a/./b/../c?#", "https", Host{HostKind::domain, "example.com"},
       std::nullopt, "/a/c", false, "", ""},
      {"http://[0::1]:8080", "http", Host{HostKind::ipv6, "[::1]"}, 8080, "/", false, std::nullopt,
       std::nullopt},
      {"http://0x7f.1:80/", "http", Host{HostKind::ipv4, "127.0.0.1"}, std::nullopt, "/", false,
       std::nullopt, std::nullopt},
      {"ws://h:443/", "ws", Host{HostKind::domain, "h"}, 443, "/", false, std::nullopt,
       std::nullopt},
      {"http://h/%7e?q=a b#f g", "http", Host{HostKind::domain, "h"}, std::nullopt, "/%7e", false,
       "q=a%20b", "f%20g"},
      {"mailto:Someone@Example.com", "mailto", std::nullopt, std::nullopt, "Someone@Example.com",
       true, std::nullopt, std::nullopt},
      {"sc:x y#", "sc", std::nullopt, std::nullopt, "x y", true, std::nullopt, ""},
      {"sc:/a/b", "sc", std::nullopt, std::nullopt, "/a/b", false, std::nullopt, std::nullopt},
      {"sc://H", "sc", Host{HostKind::opaque, "H"}, std::nullopt, "", false, std::nullopt,
       std::nullopt},
      {"sc://", "sc", Host{HostKind::empty, ""}, std::nullopt, "", false, std::nullopt,
       std::nullopt},
      {"file:///tmp/x", "file", Host{HostKind::empty, ""}, std::nullopt, "/tmp/x", false,
       std::nullopt, std::nullopt},
      {"file://LOCALHOST/x", "file", Host{HostKind::empty, ""}, std::nullopt, "/x", false,
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wpt::quote(c.input));
    const auto parsed = parse_copy(c.input);
    ASSERT_TRUE(parsed.has_value()) << url::name(parsed.error());
    EXPECT_EQ(parsed->scheme, c.scheme);
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
    EXPECT_EQ(parsed->path, c.path);
    EXPECT_EQ(parsed->has_opaque_path, c.opaque_path);
    EXPECT_EQ(parsed->query, c.query);
    EXPECT_EQ(parsed->fragment, c.fragment);
  }
}

// The last "@" ends the credentials and the first ":" divides them, so the user is "Us er" and the
// password "p@ss:w". The "@" and ":" left in the password are then escaped.
TEST(ParsedUrl, KeepsCredentialsPercentEncoded) {
  const auto parsed = parse_copy("http://Us er:p@ss:w@h/");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->username, "Us%20er");
  EXPECT_EQ(parsed->password, "p%40ss%3Aw");
}

// The input is UTF-8 and may be ill formed; each bad sequence reads as U+FFFD, as it would in a
// USVString. The exact-size copy catches a read past a sequence cut short at the end.
TEST(ParsedUrl, ReadsIllFormedUtf8AsReplacementCharacter) {
  // A cut-off sequence counts once: E2 82 gives a single U+FFFD, written %EF%BF%BD. ED A0 80 would
  // encode a surrogate; A0 may not follow ED, so each of the three bytes is replaced on its own.
  const struct {
    std::string_view input;
    std::string_view href;
  } cases[] = {
      {"http://h/\xFF", "http://h/%EF%BF%BD"},
      {"http://h/\xE2\x82", "http://h/%EF%BF%BD"},
      {"http://h/?\xC3", "http://h/?%EF%BF%BD"},
      {"http://h/#\xED\xA0\x80", "http://h/#%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"sc://\xF0\x9F\x98/", "sc://%EF%BF%BD/"},
      {"sc:\xC0", "sc:%EF%BF%BD"},
  };
  for (const auto& [input, href] : cases) {
    SCOPED_TRACE(wpt::quote(input));
    const auto parsed = parse_copy(input);
    ASSERT_TRUE(parsed.has_value()) << url::name(parsed.error());
    EXPECT_EQ(parsed->href(), href);
  }
}

// An opaque host accepts the replacement character and escapes it, but the host of a special
// scheme goes through domain-to-ASCII, which rejects it.
TEST(ParsedUrl, ReplacementCharacterIsNoValidDomain) {
  const auto parsed = parse_copy("http://\xFF/");
  ASSERT_FALSE(parsed.has_value()) << parsed->href();
  EXPECT_EQ(parsed.error(), url::ValidationError::domain_to_ascii);
}

// The trailing "#" gives c an empty fragment, which is not the same as none, so it differs from b.
TEST(ParsedUrl, EqualWhenTheyNormalizeAlike) {
  const auto a = parse_copy("HTTP://EXAMPLE.com:80/a/../b");
  const auto b = parse_copy("http://example.com/b");
  const auto c = parse_copy("http://example.com/b#");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*b, *c);
}

// The "#" has to go along with the fragment, and a URL that has none must come out the same with
// or without the option.
TEST(Serialize, CanLeaveOutTheFragment) {
  const auto with_fragment = parse_copy("http://h/p?q#f");
  const auto without_fragment = parse_copy("http://h/p?q");
  ASSERT_TRUE(with_fragment && without_fragment);
  EXPECT_EQ(with_fragment->serialize(url::ExcludeFragment::yes), "http://h/p?q");
  EXPECT_EQ(without_fragment->serialize(url::ExcludeFragment::yes), "http://h/p?q");
  EXPECT_EQ(with_fragment->serialize(), "http://h/p?q#f");
}

// https://url.spec.whatwg.org/#concept-url-origin: a tuple origin for the special schemes but
// file, the origin of the inner URL for blob, an opaque origin ("null") otherwise.
TEST(Origin, TupleOnlyForWebSchemes) {
  // A blob URL's path is parsed as a URL of its own. If that fails, as with "not a url", or gives
  // a scheme like sc, the origin is opaque, though the outer URL still parses.
  const struct {
    std::string_view input;
    std::string_view origin;
  } cases[] = {
      {"HTTP://A.example:80/x", "http://a.example"},
      {"https://a.example:8443/x", "https://a.example:8443"},
      {"ws://[::1]:81/", "ws://[::1]:81"},
      {"blob:https://a.example:8443/uuid", "https://a.example:8443"},
      {"blob:sc://h/uuid", "null"},
      {"blob:not a url", "null"},
      {"file:///tmp/x", "null"},
      {"sc://h/", "null"},
      {"about:blank", "null"},
  };
  for (const auto& [input, origin] : cases) {
    SCOPED_TRACE(wpt::quote(input));
    const auto parsed = parse_copy(input);
    ASSERT_TRUE(parsed.has_value()) << url::name(parsed.error());
    EXPECT_EQ(parsed->origin(), origin);
  }
}

TEST(IsSpecial, TheSixSchemes) {
  for (const std::string_view input :
       {"http://h/", "https://h/", "ws://h/", "wss://h/", "ftp://h/", "file:///"}) {
    const auto parsed = parse_copy(input);
    ASSERT_TRUE(parsed.has_value()) << input;
    EXPECT_TRUE(parsed->is_special()) << input;
  }
  // The scheme of the outer URL decides, so a blob URL is not special even with an https URL
  // inside.
  for (const std::string_view input : {"sc://h/", "blob:https://h/", "mailto:x", "about:blank"}) {
    const auto parsed = parse_copy(input);
    ASSERT_TRUE(parsed.has_value()) << input;
    EXPECT_FALSE(parsed->is_special()) << input;
  }
}

}  // namespace
