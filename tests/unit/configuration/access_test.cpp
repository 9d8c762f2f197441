// The access check and the checks a configuration must pass: semantic versions, wildcard
// patterns, and the refusal of calls that no grant allows.

#include "shell/access.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/config.hpp"

namespace {

// One row of the version table. An empty `expected` means that parse_semver must refuse the text,
// while a value lists the three numbers, then the pre-release part, then the build part, both
// without their "-" or "+".
struct VersionCase {
  std::string text;
  std::optional<shell::SemVer> expected;
};

// Whole optionals are compared, so a wrong field fails a row just as a wrong refusal does. A
// leading zero is refused in the three numbers and in a numeric pre-release identifier
// ("1.1.0-01"), but a lone 0 passes ("1.0.0-0.3.7"). The last row is about 1e20, more than the
// 1.8e19 that 64 unsigned bits hold, and must be refused rather than wrapped.
TEST(ParseSemver, AcceptsOnlySemanticVersions) {
  const std::vector<VersionCase> cases = {
      {"1.1.0", shell::SemVer{1, 1, 0, "", ""}},
      {"0.0.0", shell::SemVer{0, 0, 0, "", ""}},
      {"10.20.30", shell::SemVer{10, 20, 30, "", ""}},
      {"1.0.0-alpha.1", shell::SemVer{1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", shell::SemVer{1, 0, 0, "0.3.7", ""}},
      {"1.0.0+20130313144700", shell::SemVer{1, 0, 0, "", "20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", shell::SemVer{1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0+001", shell::SemVer{1, 0, 0, "", "001"}},  // build identifiers may lead with 0
      {"1.1", std::nullopt},
      {"1.1.0.0", std::nullopt},
      {"01.1.0", std::nullopt},
      {"1.01.0", std::nullopt},
      {"1.1.0-01", std::nullopt},
      {"1.1.0-", std::nullopt},
      {"1.1.0+", std::nullopt},
      {"1.1.0-a..b", std::nullopt},
      {"1.1.0-a_b", std::nullopt},
      {"v1.1.0", std::nullopt},
      {" 1.1.0", std::nullopt},
      {"1.1.x", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999.0.0", std::nullopt},
  };
  for (const VersionCase& c : cases) {
    EXPECT_EQ(shell::parse_semver(c.text), c.expected) << c.text;
  }
}

struct PatternCase {
  std::string pattern;
  std::string text;
  bool matches;
};

// A pattern has to cover the whole text, with case respected. "*a*a*a" needs three a's, the last
// one at the end: in "aaaa" a star absorbs the spare a, while "aab" has only two and ends in b.
TEST(Pattern, MatchesLikeShellWildcards) {
  // Backslashes are doubled for C++, so "\\*" is the two-character pattern that matches a literal
  // star. In "[]]" the first "]" is a member of the set and the second closes it.
  const std::vector<PatternCase> cases = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "", false},
      {"*", "", true},
      {"*", "anything", true},
      {"ma*", "main", true},
      {"*n", "main", true},
      {"m*n", "mn", true},
      {"m*n", "mainx", false},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"[mn]ain", "nain", true},
      {"[!m]ain", "main", false},
      {"[^m]ain", "xain", true},
      {"[a-c]", "b", true},
      {"[a-c]", "d", false},
      {"[]]", "]", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"*.*.c", "a.b.c", true},
      {"*a*a*a", "aaaa", true},
      {"*a*a*a", "aab", false},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(shell::pattern_matches(c.pattern, c.text), c.matches)
        << "'" << c.pattern << "' on '" << c.text << "'";
  }
}

TEST(Pattern, ValidityOfPatterns) {
  for (const char* valid : {"main", "*", "m?in", "[ab]", "[!a]", "[]]", "\\[", "a-b", "w[0-9]*"}) {
    EXPECT_TRUE(shell::is_valid_pattern(valid)) << valid;
  }
  // "[]" is refused because a "]" right after the opening counts as a member, which leaves the set
  // unclosed. A final backslash has nothing to escape, and "a]" closes a set that was never
  // opened.
  for (const char* invalid : {"main[", "[", "a]", "\\", "x\\", "[!", "[]"}) {
    EXPECT_FALSE(shell::is_valid_pattern(invalid)) << invalid;
  }
}

// A table like the program's: one key granted to local documents of window "main", one to a
// remote address pattern.
constexpr std::string_view kMain[] = {"main"};
// C++ has no arrays of length zero, so this holds one unused element and the grants take a span of
// length 0 over it.
constexpr std::string_view kNone[] = {""};
constexpr shell::Grant kLocalMain[] = {{kMain, std::span(kNone, 0), {}}};
constexpr shell::Grant kRemoteMain[] = {
    {kMain, std::span(kNone, 0), {shell::GrantContent::Kind::remote, "https://app.example/*"}}};
constexpr shell::GrantEntry kTable[] = {
    {"window:title", kLocalMain},
    {"app:version", kRemoteMain},
};

struct CallCase {
  std::string key;
  shell::Caller caller;
  bool allowed;
};

// Keys must match exactly, so a trailing space or upper case is refused. A grant covers just its
// own kind of content: the remote grant on "app:version" does not admit the local caller, though
// its window is "main" too.
TEST(IsAllowed, FollowsTheGrants) {
  const shell::Caller local_main{"main", "main", true, "brightdock://localhost/"};
  const shell::Caller remote_main{"main", "main", false, "https://app.example/x"};
  const shell::Caller other_remote{"main", "main", false, "https://evil.example/"};
  const shell::Caller local_other_window{"settings", "settings", true, "brightdock://localhost/"};
  const std::vector<CallCase> cases = {
      {"window:title", local_main, true},
      {"window:title", remote_main, false},
      {"window:title", local_other_window, false},
      {"window:set_title", local_main, false},
      {"notification:notify", local_main, false},
      {"", local_main, false},
      {"window:title ", local_main, false},
      {"WINDOW:TITLE", local_main, false},
      {"app:version", remote_main, true},
      {"app:version", other_remote, false},
      {"app:version", local_main, false},
  };
  for (const CallCase& c : cases) {
    EXPECT_EQ(shell::is_allowed(kTable, c.key, c.caller), c.allowed)
        << c.key << " from " << c.caller.window << " " << c.caller.address;
  }
}

// The wording is the same for a key that the table above grants to some callers and for one it
// does not hold.
TEST(Refusal, NamesTheKeyAsSent) {
  EXPECT_EQ(shell::refusal("window:title"), "Command window:title not allowed by ACL");
  EXPECT_EQ(shell::refusal("nope"), "Command nope not allowed by ACL");
}

// Starts from a configuration that passes, then spoils one thing at a time, so each expected
// message has a single possible cause.
TEST(FindConfigProblem, RefusesWhatNoCorrectBuildCarries) {
  shell::Config config;
  config.version = "1.1.0";
  config.grants = kTable;
  EXPECT_EQ(shell::find_config_problem(config), std::nullopt);

  config.version = "1.1";
  EXPECT_EQ(shell::find_config_problem(config), "version \"1.1\" is not a semantic version");

  // The valid version has to be restored first, or the version problem would still be present
  // beside the pattern problem.
  config.version = "1.1.0";
  // These are static because a constexpr object may point only to static storage, and each table
  // refers to the one before it.
  static constexpr std::string_view kBad[] = {"main["};
  static constexpr shell::Grant kBadGrant[] = {{kBad, std::span(kNone, 0), {}}};
  static constexpr shell::GrantEntry kBadTable[] = {{"window:title", kBadGrant}};
  config.grants = kBadTable;
  EXPECT_EQ(shell::find_config_problem(config), "\"main[\" is not a valid window pattern");
}

}  // namespace
