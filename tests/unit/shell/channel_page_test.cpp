// The page world's end of the command channel, run in JavaScriptCore against a fake window: it
// forwards a document's calls exactly where the shell puts the isolated world, and refuses all
// others itself with the shell's texts.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "bridge/command_call.hpp"
#include "script_context.hpp"

namespace {

using nlohmann::json;
using shell::detail::ChannelReach;

// A frame whose address has the scheme `protocol` (as location.protocol has it): its window keeps
// the listeners and what is posted to it; deliver() hands a message from the window itself to
// every listener.
std::string fake_frame(const std::string& protocol) {
  return "var location = { protocol: " + json(protocol).dump() + R"js( };
    var listeners = [], posted = [], sent = [];
    var document = {};
    var crypto = { getRandomValues: function (words) { return words; } };
    var window = {
      document: document,
      addEventListener: function (type, listener) { listeners.push(listener); },
      postMessage: function (message) { posted.push(message); },
      webkit: { messageHandlers: { brightdock: { postMessage: function (message) {
        sent.push(message.key);
        return new Promise(function () {});
      } } } }
    };
    function deliver(data) {
      listeners.forEach(function (listener) {
        listener({ source: window, origin: 'https://app.example', data: data });
      });
    }
    var outcome = null;
    function call(key) {
      window.__BRIGHTDOCK_INVOKE__(key, {}).then(
        function (value) { outcome = { value: value }; },
        function (error) { outcome = { error: error.message }; });
    }
  )js";
}

constexpr const char* kRemote = "https:";

TEST(ChannelPage, ForwardsExactlyWhereTheIsolatedWorldListensAndRefusesElsewhere) {
  constexpr ChannelReach kNone{};
  constexpr ChannelReach kLocalOnly{.local = true};
  constexpr ChannelReach kRemoteToo{.local = true, .remote = true};
  struct Case {
    const char* name;
    ChannelReach reach;
    const char* protocol;
    bool forwards;
  };
  const Case cases[] = {
      {"local grants, local document", kLocalOnly, "brightdock:", true},
      {"local grants, http document", kLocalOnly, "http:", false},
      {"local grants, https document", kLocalOnly, "https:", false},
      // Its origin may be the local origin: the isolated world is there and judges by it.
      {"local grants, about:blank", kLocalOnly, "about:", true},
      {"local grants, blob:", kLocalOnly, "blob:", true},
      {"no grants, local document", kNone, "brightdock:", false},
      {"remote grants, https document", kRemoteToo, "https:", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScriptContext script;
    script.run(fake_frame(c.protocol));
    script.run(shell::detail::page_world_script(c.reach) + "; null");
    script.run("call('app:version'); null");
    const json posted = script.run("posted");
    if (c.forwards) {
      ASSERT_EQ(posted.size(), 1u);
      EXPECT_EQ(posted[0]["__brightdockInvoke"]["key"], "app:version");
      EXPECT_EQ(script.run("outcome"), json()) << "settled before any reply";
      // A reply settles the call it names.
      script.run("deliver({ __brightdockReply: { id: posted[0].__brightdockInvoke.id, ok: true, "
                 "value: '1.0' } }); null");
      EXPECT_EQ(script.run("outcome"), json({{"value", "1.0"}}));
    } else {
      EXPECT_EQ(posted, json::array()) << "a refused call left the page world";
      EXPECT_EQ(script.run("outcome"), json({{"error", "Command app:version not allowed by ACL"}}));
    }
  }
}

TEST(ChannelPage, RefusesLongKeysFirstAndAnswersCallMessagesWhereNothingElseListens) {
  test_support::ScriptContext script;
  script.run(fake_frame(kRemote));
  script.run(shell::detail::page_world_script({.local = true}) + "; null");
  std::string e_acute_128;
  for (int i = 0; i < 128; ++i) e_acute_128 += "\u00e9";
  const auto long_key = [](const std::string& shown) {
    return "Command " + shown + "\u2026 refused: its name is longer than 256 bytes";
  };
  script.run("call('k'.repeat(10 << 20)); null");
  EXPECT_EQ(script.run("outcome"), json({{"error", long_key(std::string(256, 'k'))}}));
  script.run("call('\\u00e9'.repeat(129)); null");
  EXPECT_EQ(script.run("outcome"), json({{"error", long_key(e_acute_128)}}));
  script.run("call('k'.repeat(256)); null");
  EXPECT_EQ(script.run("outcome"),
            json({{"error", "Command " + std::string(256, 'k') + " not allowed by ACL"}}));
  // A key that cannot be made a string rejects the call; nothing throws at the caller.
  script.run("call(Symbol('x')); null");
  EXPECT_EQ(script.run("typeof outcome.error"), "string");

  // A call message posted to the window, by the page or anyone, is answered once, refused.
  script.run("posted.length = 0; deliver({ __brightdockInvoke: { id: 'forjada', key: "
             "'window:title', args: {} } }); null");
  EXPECT_EQ(script.run("posted"),
            json::parse(R"([{"__brightdockReply":{"id":"forjada","ok":false,)"
                        R"("error":"Command window:title not allowed by ACL"}}])"));
}

}  // namespace
