// The isolated world's script, run in JavaScriptCore against a fake window and handler: it refuses
// the calls the shell would refuse for their size or their document's origin before they leave the
// web process, and its origin patterns agree with the shell's matcher.

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_call.hpp"
#include "shell/access.hpp"
#include "script_context.hpp"

namespace {

using shell::Grant;
using shell::GrantContent;
using shell::GrantEntry;


using Script = test_support::ScriptContext;

// The window the script listens on, the handler it posts to (whose promises never settle) and
// what each received.
constexpr std::string_view kFakeFrame = R"js(
  var listeners = [], replies = [], sent = [];
  var document = {};
  var crypto = { getRandomValues: function (words) { return words; } };
  var window = {
    document: document,
    addEventListener: function (type, listener) { listeners.push(listener); },
    postMessage: function (message) { replies.push(message.__brightdockReply); },
    webkit: { messageHandlers: { brightdock: { postMessage: function (message) {
      sent.push(message.key);
      return new Promise(function () {});
    } } } }
  };
  function call(origin, key, args) {
    replies.length = 0;
    sent.length = 0;
    listeners.forEach(function (listener) {
      listener({ source: window, origin: origin,
                 data: { __brightdockInvoke: { id: 7, key: key, args: args } } });
    });
    return { replies: replies.slice(), sent: sent.slice() };
  }
)js";

constexpr std::array<std::string_view, 1> kMain = {"main"};
constexpr std::array<std::string_view, 1> kOther = {"other"};
constexpr std::array<Grant, 3> kVersionGrants = {
    Grant{kMain, {}, {GrantContent::Kind::local, {}}},
    Grant{kMain, {}, {GrantContent::Kind::remote, "https://*.granted.example"}},
    Grant{kOther, {}, {GrantContent::Kind::remote, "https://other-window.example"}}};
constexpr std::array<GrantEntry, 1> kGrants = {GrantEntry{"app:version", kVersionGrants}};

class IsolatedWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    script_.run(std::string(kFakeFrame));
    script_.run(shell::detail::isolated_world_script(kGrants, "main", "main") + "; null");
  }
  nlohmann::json Call(const std::string& origin, const std::string& key_code,
                      const std::string& args_code = "{}") {
    return script_.run("call(" + nlohmann::json(origin).dump() + ", " + key_code + ", " +
                        args_code + ")");
  }
  Script script_;
};

TEST_F(IsolatedWorld, PassesCallsOfDocumentsThatMayBeGrantedSomething) {
  struct Case {
    const char* origin;
    const char* key;
  };
  // The shell decides on the key itself: any key of a document with a grant goes to it.
  const Case cases[] = {{"brightdock://localhost", "app:version"},
                        {"brightdock://localhost", "window:close"},
                        {"https://a.granted.example", "app:version"},
                        {"https://a.granted.example", "nope"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " " + c.key);
    const auto outcome = Call(c.origin, nlohmann::json(c.key).dump());
    EXPECT_EQ(outcome["sent"], nlohmann::json::array({c.key}));
    EXPECT_EQ(outcome["replies"], nlohmann::json::array());
  }
}

TEST_F(IsolatedWorld, RefusesDocumentsWithNoGrantWithoutAskingTheShell) {
  // Granted to another window only, a look-alike host, a port, the null origin.
  for (const char* origin :
       {"https://other-window.example", "https://granted.example", "https://a.granted.example.evil",
        "https://a.granted.example:8443", "null", "brightdock://localhost.evil"}) {
    SCOPED_TRACE(origin);
    const auto outcome = Call(origin, "'app:version'");
    EXPECT_EQ(outcome["sent"], nlohmann::json::array());
    EXPECT_EQ(outcome["replies"],
              nlohmann::json::parse(
                  R"([{"id":7,"ok":false,"error":"Command app:version not allowed by ACL"}])"));
  }
}

TEST_F(IsolatedWorld, RefusesCallsOverTheBoundsForEveryOrigin) {
  const auto long_key = [](const std::string& shown) {
    return "Command " + shown + "\u2026 refused: its name is longer than 256 bytes";
  };
  std::string e_acute_128;
  for (int i = 0; i < 128; ++i) e_acute_128 += "\u00e9";
  const std::string large_args = "Command app:version refused: its arguments are larger than 1 MiB";
  struct Case {
    const char* name;
    const char* key;
    const char* args;
    std::string error;  // empty: sent to the shell
  };
  const Case cases[] = {
      {"10 MiB key", "'k'.repeat(10 << 20)", "{}", long_key(std::string(256, 'k'))},
      {"257-byte key", "'k'.repeat(257)", "{}", long_key(std::string(256, 'k'))},
      {"256-byte key is not too long", "'k'.repeat(256)", "{}", ""},
      {"129 two-byte characters: 128 shown", "'\\u00e9'.repeat(129)", "{}", long_key(e_acute_128)},
      {"10 MiB argument", "'app:version'", "{a: 'x'.repeat(10 << 20)}", large_args},
      {"arguments just over 1 MiB in UTF-8", "'app:version'", "['\\u00e9'.repeat(1 << 19)]",
       large_args},
      {"arguments of 1 MiB", "'app:version'", "['x'.repeat((1 << 20) - 4)]", ""},
      {"arguments with no JSON form are the shell's to answer", "'app:version'", "[10n]", ""},
  };
  for (const char* origin : {"brightdock://localhost", "https://a.granted.example"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(origin) + ": " + c.name);
      const auto outcome = Call(origin, c.key, c.args);
      if (c.error.empty()) {
        EXPECT_EQ(outcome["sent"].size(), 1u);
        EXPECT_EQ(outcome["replies"], nlohmann::json::array());
      } else {
        EXPECT_EQ(outcome["sent"], nlohmann::json::array());
        ASSERT_EQ(outcome["replies"].size(), 1u);
        EXPECT_EQ(outcome["replies"][0].value("error", ""), c.error);
      }
    }
  }
}

// The expressions the script gets for remote patterns match the same ASCII texts as the shell's
// matcher, on patterns made of the characters that mean something to either and a few bytes
// beyond ASCII, valid or not.
TEST(PatternAsRegexp, AgreesWithTheMatcherOnAsciiTexts) {
  const std::string pattern_bytes = "ab.:/-*?[]!^\\\xc3\xff";
  const std::string text_bytes = "ab.:/-[]!^\\*?";
  std::mt19937 random(20261215);
  const auto pick = [&](const std::string& from, std::size_t most) {
    std::string out(std::uniform_int_distribution<std::size_t>(0, most)(random), ' ');
    for (char& c : out)
      c = from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    return out;
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 4000; ++i) {
    const std::string pattern = pick(pattern_bytes, 8);
    for (int j = 0; j < 4; ++j) pairs.emplace_back(pattern, pick(text_bytes, 8));
  }
  // A few that were wrong once in a hand-written translation.
  for (const auto& [pattern, text] :
       std::vector<std::pair<std::string, std::string>>{{"[z-a]", "m"},
                                                        {"[!z-a]", "m"},
                                                        {"[]]", "]"},
                                                        {"[!]]", "a"},
                                                        {"[a-]", "-"},
                                                        {"[\\]]", "]"},
                                                        {"[a\\-z]", "b"},
                                                        {"a[", "a["},
                                                        {"]", "]"},
                                                        {"\\", "\\"},
                                                        {"*.example", "https://a.example"},
                                                        {"[\xc3-\xff]", "a"},
                                                        {"[!\xc3]", "a"}}) {
    pairs.emplace_back(pattern, text);
  }

  nlohmann::json cases = nlohmann::json::array();
  for (const auto& [pattern, text] : pairs) {
    cases.push_back({shell::pattern_as_regexp(pattern), text});
  }
  Script script;
  const auto answers =
      script.run("var cases = " + cases.dump() +
                  "; cases.map(function (c) { return new RegExp(c[0]).test(c[1]); })");
  ASSERT_EQ(answers.size(), pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(answers[i].get<bool>(), shell::pattern_matches(pairs[i].first, pairs[i].second))
        << "pattern \"" << pairs[i].first << "\" text \"" << pairs[i].second << "\" expression "
        << cases[i][0];
  }
}

}  // namespace
