// What the shell makes of a command call before it runs: bounds on its key and arguments, the
// access check, and reading its arguments.

#include "bridge/command_call.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace {

using shell::Caller;
using shell::Grant;
using shell::GrantContent;
using shell::GrantEntry;
using shell::detail::call_arguments;
using shell::detail::key_refusal;
using shell::detail::kMaxArgumentBytes;
using shell::detail::kMaxKeyBytes;
using shell::detail::shown_key;

// Every list of labels here has one entry, so a call matches a grant or misses it with no second
// label to blur which one counted.
constexpr std::array<std::string_view, 1> kMain = {"main"};
// The first list holds window labels and the second web view labels, as the channel test below
// shows. With the second empty, this grant is reached through the window label "main" alone, and
// by local content only.
constexpr std::array<Grant, 1> kLocalOnly = {Grant{kMain, {}, {GrantContent::Kind::local, {}}}};
// One key with one local grant gives both ways to fail the access check: "app:version" from a
// remote caller has an entry that does not fit, and "app:name" has no entry.
constexpr std::array<GrantEntry, 1> kGrants = {GrantEntry{"app:version", kLocalOnly}};

// Both callers carry the same labels and differ only in the local flag and the origin, so a
// different answer for them comes from where the document was loaded and not from its window.
constexpr Caller kLocalCaller{"main", "main", true, "brightdock://localhost"};
constexpr Caller kRemoteCaller{"main", "main", false, "https://app.example"};

// Counts pieces, not bytes: "é" takes two bytes in UTF-8, so 200 of them make a key of 400 bytes.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// The bound is in bytes but the cut falls between characters. After 254 bytes a four-byte
// character would end at 258, so it is dropped whole and 254 remain; after 253 a three-byte one
// ends at 256 and stays.
TEST(ShownKey, IsTheFirst256BytesCutBeforeACharacterThatDoesNotFit) {
  struct Case {
    const char* name;
    std::string key;
    std::string shown;
  };
  const Case cases[] = {
      {"short key whole", "window:title", "window:title"},
      {"exactly 256 bytes whole", std::string(256, 'k'), std::string(256, 'k')},
      {"ASCII cut at 256", std::string(300, 'k'), std::string(256, 'k')},
      {"two-byte characters: 128 fit", repeated("é", 200), repeated("é", 128)},
      {"a four-byte character across the bound is left out", std::string(254, 'k') + "😀x",
       std::string(254, 'k')},
      {"a three-byte character ending on the bound stays", std::string(253, 'k') + "€x",
       std::string(253, 'k') + "€"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown_key(c.key), c.shown);
    EXPECT_LE(shown_key(c.key).size(), kMaxKeyBytes);
  }
}

// An empty optional means the call may go on; otherwise the text is the refusal. The size is
// checked before the grants, so an overlong key gets the size message even from a caller that has
// no grant.
TEST(KeyRefusal, RefusesLongKeysFirstThenUngrantedOnes) {
  EXPECT_EQ(key_refusal(kGrants, "app:version", kLocalCaller), std::nullopt);
  EXPECT_EQ(key_refusal(kGrants, "app:version", kRemoteCaller),
            "Command app:version not allowed by ACL");
  EXPECT_EQ(key_refusal(kGrants, "app:name", kLocalCaller), "Command app:name not allowed by ACL");

  // A key over the bound is refused with only its beginning, for every caller.
  const std::string huge(10u << 20, 'k');
  // The local caller is tried as well because its grants must not lift the bound.
  for (const Caller& caller : {kLocalCaller, kRemoteCaller}) {
    const auto refused = key_refusal(kGrants, huge, caller);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused,
              "Command " + std::string(256, 'k') + "… refused: its name is longer than 256 bytes");
  }
  // The key starts with a granted name and is 11 + 256 = 267 bytes long, so neither its beginning
  // nor trimming the spaces may let it through.
  EXPECT_TRUE(key_refusal(kGrants, "app:version" + std::string(kMaxKeyBytes, ' '), kLocalCaller)
                  ->ends_with("longer than 256 bytes"));
}

// A grant counts when either the window label or the web view label matches. Without remote reach
// the isolated world is blocked for all http and https addresses; with it the blocked list is
// empty.
TEST(ChannelReach, FollowsTheGrantsOfTheWindowsLabelsAndKeepsRemoteDocumentsOutOfTheWorld) {
  using shell::detail::channel_reach;
  using shell::detail::isolated_world_blocked;
  static constexpr std::array<std::string_view, 1> kOther = {"other"};
  // Both grants belong to the same key, so the reach has to be worked out grant by grant: taking
  // the entry as a whole would give each window the other's reach.
  static constexpr std::array<Grant, 2> kRemote = {
      Grant{kMain, {}, {GrantContent::Kind::local, {}}},
      Grant{{}, kOther, {GrantContent::Kind::remote, "https://app.example"}}};
  static constexpr std::array<GrantEntry, 1> kMixed = {GrantEntry{"app:version", kRemote}};

  const auto main = channel_reach(kMixed, "main", "main");
  EXPECT_TRUE(main.local);
  EXPECT_FALSE(main.remote) << "another window's remote grant counted";
  EXPECT_EQ(isolated_world_blocked(main), (std::vector<std::string>{"http://*/*", "https://*/*"}));

  // No grant names the window "x", so the remote reach found here can come only from the web view
  // label.
  const auto other = channel_reach(kMixed, "x", "other");
  EXPECT_FALSE(other.local);
  EXPECT_TRUE(other.remote) << "a grant by web view label";
  EXPECT_EQ(isolated_world_blocked(other), std::vector<std::string>{});

  const auto none = channel_reach(kMixed, "x", "y");
  EXPECT_FALSE(none.local || none.remote);
}

TEST(CallArguments, AreParsedWithinTheirBoundAndRefusedOtherwise) {
  const auto parsed = call_arguments("k", R"({"a":[1,"b"]})");
  // Asserted before std::get, which throws when the variant holds the refusal text instead.
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(parsed));
  EXPECT_EQ(std::get<nlohmann::json>(parsed), nlohmann::json::parse(R"({"a":[1,"b"]})"));

  // Exactly at the bound is read.
  const std::string at_bound = "\"" + std::string(kMaxArgumentBytes - 2, 'x') + "\"";
  EXPECT_TRUE(std::holds_alternative<nlohmann::json>(call_arguments("k", at_bound)));

  struct Case {
    const char* name;
    // Empty optional and empty text are different inputs, no JSON form against zero bytes, though
    // both end in the same refusal.
    std::optional<std::string> text;
    std::string refusal;
  };
  const Case cases[] = {
      // Not valid JSON and over the bound: the size is what refuses it, nothing was parsed.
      {"over the bound", "[" + std::string(kMaxArgumentBytes, '['),
       "Command k refused: its arguments are larger than 1 MiB"},
      {"one byte over", "\"" + std::string(kMaxArgumentBytes - 1, 'x') + "\"",
       "Command k refused: its arguments are larger than 1 MiB"},
      {"no JSON form", std::nullopt, "the arguments of k cannot be read"},
      {"not JSON", "{", "the arguments of k cannot be read"},
      {"empty", "", "the arguments of k cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The view points into c.text, which outlives the call; a missing text is passed on as
    // missing, not as an empty string.
    const auto result =
        call_arguments("k", c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), c.refusal);
  }
}

}  // namespace
