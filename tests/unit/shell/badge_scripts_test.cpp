// The badge's scripts, run in JavaScriptCore against a fake document: which documents get
// navigator.setAppBadge() and clearAppBadge() and listen for their badge, what the page's calls
// post, and when they reject.

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_integration/page_badge.hpp"
#include "script_context.hpp"

namespace {

using Json = nlohmann::json;

const std::vector<std::string> kHosts = {"app.brightdock.example", "127.0.0.1", "[::1]"};

// A document of `origin`: its window (the top one unless told otherwise), what it posts to itself,
// and the isolated world's message handler. The promise jobs a run() queues go when it ends, as a
// task's do when the task ends.
std::string fake_document(const std::string& origin, bool secure) {
  // Json(...).dump() turns the origin into a quoted and escaped JavaScript string, so the opaque
  // origin arrives as the string "null" and not as the value null. In the script, record() writes
  // undefined as the string 'undefined', since undefined has no JSON form of its own to compare
  // with. The closing null makes the run's result null.
  return "var self = { origin: " + Json(origin).dump() +
         ", isSecureContext: " + (secure ? "true" : "false") + R"js( };
    var posted = [], listeners = [], sent = [];
    function Navigator() {}
    var navigator = new Navigator();
    function DOMException(message, name) { this.message = message; this.name = name; }
    var window = {
      postMessage: function (message, target) { posted.push({ message: message, target: target }); },
      addEventListener: function (type, listener) { listeners.push(listener); },
      webkit: { messageHandlers: { brightdockBadge: { postMessage: function (m) { sent.push(m); } } } }
    };
    window.top = window;
    var settled = [];
    function record(promise) {
      promise.then(function (value) { settled.push(value === undefined ? 'undefined' : value); },
                   function (error) { settled.push(error.name); });
    }
    null;
  )js";
}

using Script = test_support::ScriptContext;

class BadgeScripts : public ::testing::Test {
 protected:
  // The fake document goes in first because the script finds its globals there. Only the page's
  // half is loaded; a test that needs the isolated world's listener runs that script itself
  // afterwards.
  void Open(const std::string& origin, bool secure = true) {
    script_.run(fake_document(origin, secure));
    script_.run(shell::detail::badge_page_script(kHosts) + "; null");
  }
  Script script_;
};

TEST_F(BadgeScripts, OnlySecureDocumentsOfTheApplicationsHostsGetTheMembers) {
  // The two expectations are separate because the halves judge differently: they disagree in the
  // row for plain http on a named host, where the members are absent but the isolated world still
  // listens.
  struct Case {
    const char* origin;
    bool secure;
    bool members;
    bool listens;  // the isolated world, which leaves the secure context to the page's half
  };
  const Case cases[] = {
      {"https://app.brightdock.example", true, true, true},
      {"http://app.brightdock.example:8080", true, true, true},
      {"http://127.0.0.1:18467", true, true, true},
      {"http://[::1]:18467", true, true, true},
      // Not a secure context: [SecureContext] members are not there.
      {"http://app.brightdock.example", false, false, true},
      {"https://evil.example", true, false, false},
      {"https://app.brightdock.example.evil.example", true, false, false},
      {"https://xapp.brightdock.example", true, false, false},
      {"http://127.0.0.10", true, false, false},
      {"ftp://app.brightdock.example", true, false, false},
      {"brightdock://localhost", true, false, false},
      {"null", true, false, false},
      {"http://[::1]", true, true, true},
      {"https://app.brightdock.example:", true, false, false},
      {"https://app.brightdock.example:80x", true, false, false},
      {"https://app.brightdock.example/", true, false, false},
      {"https://app.brightdock.example@evil.example", true, false, false},
      {"http://app.brightdock.exampl", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    // A fresh context for each row: listeners and members added to Navigator.prototype would
    // otherwise carry over into the next one.
    Script script;
    script.run(fake_document(c.origin, c.secure));
    script.run(shell::detail::badge_page_script(kHosts) + "; null");
    // The operator "in" follows the prototype chain, so the first check looks at the interface's
    // prototype and the second at what the page reaches through navigator itself.
    EXPECT_EQ(script.run("['setAppBadge' in Navigator.prototype, 'clearAppBadge' in navigator]"),
              Json::array({c.members, c.members}));
    // Both halves now share one context, so a count of 1 also shows that the page's half adds no
    // message listener of its own.
    script.run(shell::detail::badge_isolated_script(kHosts) + "; null");
    EXPECT_EQ(script.run("listeners.length"), Json(c.listens ? 1 : 0));
  }
}

TEST_F(BadgeScripts, ALoopOfCallsPostsItsLastBadgeOnceToTheDocumentItself) {
  Open("https://app.brightdock.example");
  // The calls and the reading of posted.length share one run, so no promise job has gone yet and
  // the count is still 0. The message leaves in such a job, which is how a loop of 1000 calls
  // becomes one message with contents 1000.
  EXPECT_EQ(script_.run(R"js(
      for (var i = 1; i <= 1000; i++) { record(navigator.setAppBadge(i)); }
      posted.length)js"),
            Json(0));
  EXPECT_EQ(script_.run("posted"),
            Json::parse(R"([{"message": {"__brightdockBadge": {"contents": 1000}},
                             "target": "https://app.brightdock.example"}])"));
  // Calls whose badge was replaced by a later one are fulfilled too: 1000 outcomes for one
  // message.
  EXPECT_EQ(script_.run("settled.length + ' ' + settled[999]"), Json("1000 undefined"));
  // Each call has a run to itself, because calls within one run would merge into their last. No
  // argument posts null, clearing posts 0, and fractions are cut towards zero: -0.5 gives 0 and is
  // no negative badge, 7.9 gives 7.
  script_.run("posted = []; record(navigator.setAppBadge()); null");
  script_.run("record(navigator.clearAppBadge()); null");
  script_.run("record(navigator.setAppBadge(-0.5)); null");
  script_.run("record(navigator.setAppBadge(7.9)); null");
  EXPECT_EQ(
      script_.run("posted.map(function (p) { return p.message.__brightdockBadge.contents; })"),
      Json::parse("[null, 0, 0, 7]"));
}

TEST_F(BadgeScripts, TheMembersAreOperationsThatScriptsOfThePageCannotDivert) {
  Open("https://app.brightdock.example");
  // As an interface's operations: enumerable, writable, configurable, not constructors, length 0.
  EXPECT_EQ(script_.run(R"js(
      ['setAppBadge', 'clearAppBadge'].map(function (name) {
        var d = Object.getOwnPropertyDescriptor(Navigator.prototype, name);
        var constructs = true;
        try { new d.value(); } catch (e) { constructs = false; }
        return [d.enumerable, d.writable, d.configurable, d.value.length, constructs];
      }))js"),
            Json::parse("[[true, true, true, 0, false], [true, true, true, 0, false]]"));
  // A page that replaces Promise still gets the language's promises.
  script_.run("var Promise = function () { throw new Error('replaced'); }; null");
  // An async function's promise comes from the engine's own Promise whatever the global name
  // holds, so its prototype is the reference here. The replacement throws when called, and
  // record() needs nothing but the answer's then().
  EXPECT_EQ(script_.run(R"js(
      var answer = navigator.setAppBadge(2);
      record(answer);
      Object.getPrototypeOf(answer) === Object.getPrototypeOf((async function () {})()))js"),
            Json(true));
  EXPECT_EQ(script_.run("[settled, posted.length]"), Json::parse(R"([["undefined"], 1])"));
}

TEST_F(BadgeScripts, ValuesOutsideTheRangeRejectWithATypeErrorAndPostNothing) {
  Open("https://app.brightdock.example");
  // Values are converted to numbers before the range is checked: '-1' becomes -1, 'x' becomes NaN,
  // the object gives -2 through valueOf, and a Symbol or 10n fails in the conversion. 2 ** 53 is
  // one more than the largest safe integer. A call that threw instead of rejecting would end the
  // forEach early.
  EXPECT_EQ(script_.run(R"js(
      [-1, NaN, Infinity, -Infinity, 2 ** 53, '-1', 'x', Symbol('s'), 10n, { valueOf: function () { return -2; } }]
          .forEach(function (value) { record(navigator.setAppBadge(value)); });
      null)js"),
            Json());
  EXPECT_EQ(script_.run("posted.length"), Json(0));
  EXPECT_EQ(script_.run("settled"), Json(std::vector<std::string>(10, "TypeError")));
}

// Only the top-level document sets the badge: a frame is refused whatever its origin, and the
// isolated world of a frame passes nothing on, whatever the frame posts to itself.
TEST_F(BadgeScripts, AFrameOfAnyOriginIsRefused) {
  struct Case {
    const char* name;
    // JavaScript source, pasted unquoted after "window.top =", so that a row can hold a getter
    // that throws.
    const char* top;  // the frame's top window
  };
  const Case cases[] = {
      {"the top-level origin", "{ location: { origin: 'https://app.brightdock.example' } }"},
      {"another application origin", "{ location: { origin: 'http://127.0.0.1:18467' } }"},
      {"a cross-origin top, which throws",
       "{ location: { get origin() { throw new DOMException('', 'SecurityError'); } } }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.run(fake_document("https://app.brightdock.example", true));
    // The top window is changed before either script runs, so the outcome does not depend on
    // whether they look at it on loading or at each call.
    script.run(std::string("window.top = ") + c.top + "; null");
    script.run(shell::detail::badge_page_script(kHosts) + "; null");
    script.run(shell::detail::badge_isolated_script(kHosts) + "; null");
    EXPECT_EQ(script.run(R"js(
        record(navigator.setAppBadge(1));
        record(navigator.clearAppBadge());
        window.postMessage({ __brightdockBadge: { contents: 5 } }, '*');
        listeners.forEach(function (l) {
          l({ source: window, origin: 'https://app.brightdock.example',
              data: { __brightdockBadge: { contents: 5 } } });
        });
        null)js"),
              Json());
    // The single posted message is the frame's own postMessage call, not one from the members.
    // With no listener registered, the forEach above delivers to nobody and nothing reaches the
    // message handler.
    EXPECT_EQ(script.run("[posted.length, settled, listeners.length, sent.length]"),
              Json::parse(R"([1, ["SecurityError", "SecurityError"], 0, 0])"));
  }
}

TEST_F(BadgeScripts, TheIsolatedWorldPassesOnlyWhatTheDocumentPostedToItself) {
  Open("https://app.brightdock.example");
  script_.run(shell::detail::badge_isolated_script(kHosts) + "; null");
  // The fake postMessage only records, so deliver() plays the browser's part and calls the
  // listeners directly. The source must be the window object itself, and contents must be a number
  // or null. Data that is null or a plain string has to be passed over without throwing, or the
  // script would not get as far as returning sent.
  EXPECT_EQ(script_.run(R"js(
      function deliver(source, data) {
        listeners.forEach(function (l) {
          l({ source: source, origin: 'https://app.brightdock.example', data: data });
        });
      }
      deliver(window, { __brightdockBadge: { contents: 4 } });
      deliver(window, { __brightdockBadge: { contents: null } });
      deliver({}, { __brightdockBadge: { contents: 5 } });         // a frame's or a parent's
      deliver(window, { __brightdockBadge: { contents: '6' } });   // not a number
      deliver(window, { __brightdockBadge: 7 });
      deliver(window, null);
      deliver(window, 'texto');
      sent)js"),
            Json::parse(R"([{"origin": "https://app.brightdock.example", "contents": 4},
                            {"origin": "https://app.brightdock.example", "contents": null}])"));
}

}  // namespace
