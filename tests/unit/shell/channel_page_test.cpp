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
    var listeners = [], posted = [], sent = [], dispatched = [];
    var document = {};
    var crypto = { getRandomValues: function (words) { return words; } };
    function CustomEvent(type, init) { this.type = type; this.detail = init.detail; }
    var window = {
      document: document,
      addEventListener: function (type, listener) { listeners.push(listener); },
      postMessage: function (message) { posted.push(message); },
      dispatchEvent: function (event) { dispatched.push({ type: event.type, detail: event.detail }); },
      webkit: { messageHandlers: { brightdock: { postMessage: function (message) {
        sent.push(message.key);
        return new Promise(function () {});
      } } } }
    };
    function deliver(data) { deliverFrom(window, data); }
    // A message from another window: a frame's, or the parent's.
    var frame = {};
    function deliverFrom(source, data) {
      listeners.forEach(function (listener) {
        listener({ source: source, origin: 'https://app.example', data: data });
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

// A document: the reach of the channel's grants for its window, the scheme of its address, and
// whether the isolated world serves it (its calls are forwarded there).
struct Document {
  const char* name;
  ChannelReach reach;
  const char* protocol;
  bool forwards;
};

// Makes `document` with the page world's half in `script`, and calls app:version there.
void call_version_in(test_support::ScriptContext& script, const Document& document) {
  script.run(fake_frame(document.protocol));
  script.run(shell::detail::page_world_script(document.reach) + "; null");
  script.run("call('app:version'); null");
}

TEST(ChannelPage, ForwardsExactlyWhereTheIsolatedWorldListensAndRefusesElsewhere) {
  constexpr ChannelReach kNone{};
  constexpr ChannelReach kLocalOnly{.local = true};
  constexpr ChannelReach kRemoteToo{.local = true, .remote = true};
  const Document cases[] = {
      {"local grants, local document", kLocalOnly, "brightdock:", true},
      {"local grants, http document", kLocalOnly, "http:", false},
      {"local grants, https document", kLocalOnly, "https:", false},
      // Its origin may be the local origin: the isolated world is there and judges by it.
      {"local grants, about:blank", kLocalOnly, "about:", true},
      {"local grants, blob:", kLocalOnly, "blob:", true},
      {"no grants, local document", kNone, "brightdock:", false},
      {"remote grants, https document", kRemoteToo, "https:", true},
  };
  for (const Document& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScriptContext script;
    call_version_in(script, c);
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

// A frame of any origin can post to the top window what the isolated world posts there: a reply
// to each id a call may have, and an event. The page world takes neither from it; the call settles
// with what its own window then brings (a genuine reply where calls are forwarded, the refusal
// elsewhere), and only an event from its own window is dispatched.
TEST(ChannelPage, TakesRepliesAndEventsFromItsOwnWindowOnly) {
  const Document cases[] = {
      {"forwarded: local document", {.local = true}, "brightdock:", true},
      {"not served: remote document", {.local = true}, kRemote, false},
      {"not served: no grants", {}, "brightdock:", false},
  };
  const std::string forgeries = R"js(
    [frame, { parent: true }].forEach(function (source) {
      for (var id = 0; id <= 3; id++) {
        deliverFrom(source, { __brightdockReply: { id: id, ok: true, value: 'forged' } });
        deliverFrom(source, { __brightdockReply: { id: id, ok: false, error: 'forged' } });
      }
      deliverFrom(source, { __brightdockEvent: { event: 'aviso', id: 1, payload: 'forged' } });
    });
    null)js";
  const std::string refusal = "Command app:version not allowed by ACL";
  for (const Document& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScriptContext script;
    call_version_in(script, c);
    script.run(forgeries);
    // The genuine outcome: a reply to what the page world posted, else whatever it posted to its
    // own window, from its own window.
    script.run(R"js(
      posted.slice().forEach(function (message) {
        if (message.__brightdockInvoke) {
          deliver({ __brightdockReply: { id: message.__brightdockInvoke.id, ok: true,
                                         value: '1.0' } });
        } else {
          deliver(message);
        }
      });
      null)js");
    EXPECT_EQ(script.run("outcome"),
              c.forwards ? json({{"value", "1.0"}}) : json({{"error", refusal}}));
    script.run(forgeries);
    EXPECT_EQ(script.run("dispatched"), json::array()) << "an event of another window";
    if (c.forwards) {
      script.run("deliver({ __brightdockEvent: { event: 'aviso', id: 1, payload: 2 } }); null");
      EXPECT_EQ(script.run("dispatched"),
                json::parse(R"([{"type":"brightdock:aviso","detail":{"id":1,"payload":2}}])"));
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

// A key over the bound is refused with the same text by the page world's half, the isolated
// world's and the shell, wherever the bound falls within a character.
TEST(ChannelPage, CutsALongKeyAsTheIsolatedWorldAndTheShellDo) {
  struct Case {
    const char* name;
    std::string key;  // UTF-8
  };
  const auto repeated = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  const Case cases[] = {
      {"257 ASCII", std::string(257, 'k')},
      {"two-byte characters", repeated("\u00e9", 129)},
      {"three-byte characters", repeated("\u20ac", 86)},
      {"four-byte characters", repeated("\U0001F600", 65)},
      {"the bound inside a four-byte character", std::string(254, 'k') + "\U0001F600"},
      {"the bound inside a two-byte character", std::string(255, 'k') + "\u00e9k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = shell::detail::long_key_refusal(c.key);
    const std::string key = json(c.key).dump();

    test_support::ScriptContext page;
    page.run(fake_frame(kRemote));
    page.run(shell::detail::page_world_script({.local = true}) + "; null");
    page.run("call(" + key + "); null");
    EXPECT_EQ(page.run("outcome"), json({{"error", expected}}));

    test_support::ScriptContext isolated;
    isolated.run(fake_frame("brightdock:"));
    isolated.run(shell::detail::isolated_world_script({}, "main", "main") + "; null");
    isolated.run("deliver({ __brightdockInvoke: { id: 1, key: " + key + ", args: {} } }); null");
    EXPECT_EQ(
        isolated.run("posted"),
        json::array({{{"__brightdockReply", {{"id", 1}, {"ok", false}, {"error", expected}}}}}));
  }
}

}  // namespace
