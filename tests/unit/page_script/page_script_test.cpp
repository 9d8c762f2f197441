// The page script run in JavaScriptCore: what the page sees of window.__BRIGHTDOCK_DESKTOP__ and
// window.Notification, and the notification requests that leave through location.href, one every
// 250 ms on the fake clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_page.hpp"
#include "huella.hpp"

namespace page_script_test {
namespace {

using nlohmann::json;
using ::testing::IsEmpty;

// Spelled out here, while FakePage::Open passes the scheme from the build settings: the expected
// URLs hold only while that setting gives this prefix.
constexpr const char* kRequest = "brightdock-notify://show?";

// The attributes of window[key], or null when window has no such own property.
std::string AttributesOf(std::string_view key) {
  // The opening parenthesis makes the function an expression, so that its result is the script's
  // last value, which Json can read. A Proxy window without a trap for descriptors answers with
  // those of its target.
  return "(function (d) { return d ? { writable: d.writable, enumerable: d.enumerable, "
         "configurable: d.configurable } : null; })(Object.getOwnPropertyDescriptor(window, '" +
         std::string(key) + "'))";
}

// The keys must be the ones AttributesOf writes; their order does not matter when JSON objects are
// compared.
json Attributes(bool writable, bool enumerable, bool configurable) {
  return {{"writable", writable}, {"enumerable", enumerable}, {"configurable", configurable}};
}

// A JavaScript string literal holding `text` (a JSON string is one).
std::string Literal(const std::string& text) { return json(text).dump(); }

// For tests that need one page with the plain window. Those that need another window, or a fresh
// page for each case, make their own FakePage.
class PageScriptTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running on a page whose script did not finish.
  void SetUp() override { ASSERT_EQ(page.Open(), std::nullopt); }

  FakePage page;
};

// The harness reads promise results right after an evaluation: JavaScriptCore runs the jobs that
// an API call queued before that call returns, so no extra turn of a loop is needed.
TEST(FakePageTest, PromiseJobsHaveRunWhenEvaluateReturns) {
  // Open is not called: only the engine's handling of promise jobs is under test, not the page
  // script.
  FakePage page;
  const Outcome outcome = page.Evaluate(
      "var settled = 'pending';"
      "Promise.resolve('done').then(function (value) { settled = value; });"
      "settled");
  ASSERT_EQ(outcome.report, std::nullopt);
  // Global runs no script, so the reaction can only have run during the Evaluate above. Reading
  // the variable through Json would evaluate again and could run the job itself.
  const GObjectPtr<JSCValue> settled = page.Global("settled");
  ASSERT_TRUE(jsc_value_is_string(settled.get()));
  const GCharPtr text(jsc_value_to_string(settled.get()));
  EXPECT_STREQ(text.get(), "done");
  // The script's own completion value was taken before the jobs ran.
  const GCharPtr completion(jsc_value_to_string(outcome.value.get()));
  EXPECT_STREQ(completion.get(), "pending");
}

// Each way a page could list the window's properties has its own check, because a property can be
// missing from keys and still show up in a for-in loop, which also visits inherited names.
TEST_F(PageScriptTest, PublishesTheRecordFrozenReadOnlyAndHidden) {
  EXPECT_EQ(page.Json(AttributesOf("__BRIGHTDOCK_DESKTOP__")), Attributes(false, false, false));
  EXPECT_EQ(page.Json("Object.isFrozen(window.__BRIGHTDOCK_DESKTOP__)"), true);
  EXPECT_EQ(page.Json("window.__BRIGHTDOCK_DESKTOP__"), huella::recolectar());
  EXPECT_EQ(page.Json("Object.keys(window).indexOf('__BRIGHTDOCK_DESKTOP__')"), -1);
  // Notification is absent as well: on a window that had none, it is defined as not enumerable.
  EXPECT_EQ(page.Json("var seen = []; for (var key in window) seen.push(key); seen"),
            json::array({"location"}));
}

TEST_F(PageScriptTest, KeepsItsStateOutOfThePage) {
  // getOwnPropertyNames also lists properties that are not enumerable. The default sort goes by
  // code unit, which puts 'N' (0x4E) before '_' (0x5F) and 'l' (0x6C).
  EXPECT_EQ(page.Json("Object.getOwnPropertyNames(window).sort()"),
            json::array({"Notification", "__BRIGHTDOCK_DESKTOP__", "location"}));
  // Evaluate runs in the same global scope as the page script, so a name declared at its top level
  // would be visible here. typeof gives "undefined" for an undeclared name where a plain read
  // would throw.
  EXPECT_EQ(page.Json("[typeof DATOS, typeof ESQUEMA, typeof cola, typeof enviando,"
                      " typeof bombear, typeof AvisoNativo]"),
            json(std::vector<std::string>(6, "undefined")));
}

TEST(PageScriptRecordTest, CannotBeChangedOrDeleted) {
  const char* const statements[] = {
      "window.__BRIGHTDOCK_DESKTOP__ = { osVersion: 'other' }",
      "window.__BRIGHTDOCK_DESKTOP__.osVersion = 'other'",
      "window.__BRIGHTDOCK_DESKTOP__.addedField = 'other'",
      "delete window.__BRIGHTDOCK_DESKTOP__.osVersion",
      "delete window.__BRIGHTDOCK_DESKTOP__",
  };
  for (const char* statement : statements) {
    // JavaScript ignores a forbidden write or delete in sloppy mode and throws a TypeError in
    // strict mode. The record must be unchanged after both.
    for (const bool strict : {false, true}) {
      SCOPED_TRACE(std::string(strict ? "strict: " : "sloppy: ") + statement);
      // A new page for each run, so that damage done by one statement cannot show up under the
      // next.
      FakePage page;
      ASSERT_EQ(page.Open(), std::nullopt);

      // The directive counts only as the first statement of a script, hence its place before the
      // tested one.
      EXPECT_EQ(page.ErrorName(std::string(strict ? "'use strict';\n" : "") + statement),
                strict ? "TypeError" : "");
      EXPECT_EQ(page.Json("window.__BRIGHTDOCK_DESKTOP__"), huella::recolectar());
      EXPECT_EQ(page.Json(AttributesOf("__BRIGHTDOCK_DESKTOP__")), Attributes(false, false, false));
    }
  }
}

// With no earlier Notification the new property is hidden; otherwise it takes over whether the old
// one was enumerable. It stays writable and configurable in each case.
TEST(PageScriptNotificationPropertyTest, KeepsTheEnumerabilityOfTheOneItReplaces) {
  struct Case {
    const char* window;
    bool enumerable;
  };
  const Case cases[] = {
      {"({ location: fakeLocation })", false},
      {"({ location: fakeLocation, Notification: function ShellNotification() {} })", true},
      {"Object.defineProperty({ location: fakeLocation }, 'Notification', {"
       " value: function ShellNotification() {}, writable: true, enumerable: false,"
       " configurable: true })",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    FakePage page;
    ASSERT_EQ(page.Open(c.window), std::nullopt);

    EXPECT_EQ(page.Json(AttributesOf("Notification")), Attributes(true, c.enumerable, true));
    // In the last two cases the old property already had the expected attributes, so only the
    // function's name proves that it was replaced.
    EXPECT_EQ(page.Json("window.Notification.name"), "AvisoNativo");
  }
}

// A window whose defineProperty refuses the given keys while plain assignment still works;
// assignedKeys lists what reached the set trap, in order.
std::string RefusingWindow(const std::string& refused_keys) {
  // `refused_keys` is pasted in as a JavaScript array literal. The set trap writes to the target
  // itself, not through the proxy: a write through the proxy would end in the defineProperty trap
  // and be refused too. assignedKeys lives on globalThis so as not to add a property to the window
  // under test.
  return "(function () {"
         "  globalThis.assignedKeys = [];"
         "  var refused = " +
         refused_keys +
         ";"
         "  return new Proxy({ location: fakeLocation }, {"
         "    defineProperty: function (target, key, descriptor) {"
         "      if (refused.indexOf(key) !== -1) throw new TypeError('refused: ' + key);"
         "      return Reflect.defineProperty(target, key, descriptor);"
         "    },"
         "    set: function (target, key, value) {"
         "      assignedKeys.push(key);"
         "      target[key] = value;"
         "      return true;"
         "    }"
         "  });"
         "})()";
}

// A property created by plain assignment is writable, enumerable and configurable, so three true
// values mark the fallback. The key that is not refused keeps the attributes of a normal
// definition, which shows that each property falls back on its own.
TEST(PageScriptFallbackTest, AssignsWhatDefinePropertyRefuses) {
  struct Case {
    const char* refused;
    json record_attributes;
    json notification_attributes;
  };
  const Case cases[] = {
      {R"(["__BRIGHTDOCK_DESKTOP__", "Notification"])", Attributes(true, true, true),
       Attributes(true, true, true)},
      {R"(["__BRIGHTDOCK_DESKTOP__"])", Attributes(true, true, true),
       Attributes(true, false, true)},
      {R"(["Notification"])", Attributes(false, false, false), Attributes(true, true, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    FakePage page;
    ASSERT_EQ(page.Open(RefusingWindow(c.refused)), std::nullopt);

    // The refused list is both JavaScript and JSON, so it serves as the expected value too. With
    // both keys refused it also fixes the order: the record first, then Notification.
    EXPECT_EQ(page.Json("assignedKeys"), json::parse(c.refused));
    EXPECT_EQ(page.Json(AttributesOf("__BRIGHTDOCK_DESKTOP__")), c.record_attributes);
    // Freezing must not depend on how the property was set: the page can replace an assigned
    // record, but still not alter its fields.
    EXPECT_EQ(page.Json("Object.isFrozen(window.__BRIGHTDOCK_DESKTOP__)"), true);
    EXPECT_EQ(page.Json("window.__BRIGHTDOCK_DESKTOP__"), huella::recolectar());
    EXPECT_EQ(page.Json(AttributesOf("Notification")), c.notification_attributes);

    ASSERT_EQ(page.Evaluate("new window.Notification('t', { body: 'b' })").report, std::nullopt);
    EXPECT_EQ(page.urls(), std::vector<std::string>{std::string(kRequest) + "title=t&body=b"});
  }
}

// Both ways of setting a property throw here. The report carries the message of the set trap, not
// that of defineProperty, which shows that the script had gone on to the fallback before it
// failed.
TEST(PageScriptFallbackTest, FailingFallbackAssignmentEndsTheScript) {
  FakePage page;
  const std::optional<std::string> report = page.Open(
      "new Proxy({ location: fakeLocation }, {"
      "  defineProperty: function () { throw new TypeError('no definitions'); },"
      "  set: function () { throw new TypeError('no assignments either'); }"
      "})");
  ASSERT_NE(report, std::nullopt);
  EXPECT_THAT(*report, ::testing::HasSubstr("no assignments either"));
  EXPECT_EQ(page.Json("typeof window.Notification"), "undefined");
}

// Each case gives the constructor's arguments, the text fields of the instance and the query sent.
// The tag is kept on the instance but is never part of the query.
TEST(PageScriptConstructorTest, ConvertsItsArguments) {
  struct Case {
    const char* arguments;
    const char* title;
    const char* body;
    const char* tag;
    const char* query;
  };
  // Only null and undefined count as a missing title or body: a body of 0 becomes "0" and false
  // becomes "false". Options that are not an object give an empty body and tag. The Symbol case
  // needs String(), since joining a symbol to a string throws.
  const Case cases[] = {
      {"", "", "", "", "title=&body="},
      {"'T', { body: 0 }", "T", "0", "", "title=T&body=0"},
      {"'T', { body: null }", "T", "", "", "title=T&body="},
      {"'T', { body: undefined }", "T", "", "", "title=T&body="},
      {"'T', 'a non-empty string'", "T", "", "", "title=T&body="},
      {"'T', null", "T", "", "", "title=T&body="},
      {"'T', false", "T", "", "", "title=T&body="},
      {"'T', 0", "T", "", "", "title=T&body="},
      {"'T', ''", "T", "", "", "title=T&body="},
      {"null, { body: 'b' }", "", "b", "", "title=&body=b"},
      {"undefined, { body: 'b' }", "", "b", "", "title=&body=b"},
      {"{}", "[object Object]", "", "", "title=%5Bobject%20Object%5D&body="},
      {"{ toString: function () { return 'own text'; } }", "own text", "", "",
       "title=own%20text&body="},
      {"0, { body: false }", "0", "false", "", "title=0&body=false"},
      {"42, { body: true, tag: 7 }", "42", "true", "7", "title=42&body=true"},
      {"Symbol('t'), { body: Symbol('b') }", "Symbol(t)", "Symbol(b)", "",
       "title=Symbol(t)&body=Symbol(b)"},
      // String() asks toString first; concatenation would ask valueOf.
      {"{ toString: function () { return 'text'; }, valueOf: function () { return 'value'; } },"
       " { body: { toString: function () { return 'b'; }, valueOf: function () { return 1; } } }",
       "text", "b", "", "title=text&body=b"},
      {"'T', { body: 'b', tag: 'group', icon: 'i.png', data: { x: 1 } }", "T", "b", "group",
       "title=T&body=b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("new Notification(") + c.arguments + ")");
    FakePage page;
    ASSERT_EQ(page.Open(), std::nullopt);

    // A handler left undefined would vanish from the JSON, so the comparison also requires each
    // one to be present and null. An additional field with a JSON form would fail it as well.
    const json expected = {{"title", c.title},   {"body", c.body},     {"tag", c.tag},
                           {"onclick", nullptr}, {"onclose", nullptr}, {"onerror", nullptr},
                           {"onshow", nullptr}};
    EXPECT_EQ(page.Json(std::string("new window.Notification(") + c.arguments + ")"), expected);
    EXPECT_EQ(page.urls(), std::vector<std::string>{std::string(kRequest) + c.query});
  }
}

// The first request has already left when the fields change, so the second is the one that tests
// the copy: it is still in the queue at that moment and must go out with its old text.
TEST_F(PageScriptTest, QueuesACopyOfTitleAndBody) {
  ASSERT_EQ(page.Evaluate("var first = new window.Notification('one', { body: 'a' });"
                          "var second = new window.Notification('two', { body: 'b' });"
                          "first.title = second.title = 'changed';"
                          "first.body = second.body = 'changed';")
                .report,
            std::nullopt);
  page.AdvanceBy(250);
  EXPECT_EQ(page.urls(), (std::vector<std::string>{std::string(kRequest) + "title=one&body=a",
                                                   std::string(kRequest) + "title=two&body=b"}));
}

TEST_F(PageScriptTest, SendsTheFirstRequestInsideTheConstructorAndTheRestEvery250ms) {
  const std::string one = std::string(kRequest) + "title=one&body=first";
  const std::string two = std::string(kRequest) + "title=two&body=second";
  const std::string three = std::string(kRequest) + "title=three&body=";

  // Read back in the same script, before any job or timer could have run.
  EXPECT_EQ(page.Json("new window.Notification('one', { body: 'first' });"
                      "var sentAtOnce = window.location.href;"
                      "new window.Notification('two', { body: 'second' });"
                      "new window.Notification('three');"
                      "sentAtOnce"),
            one);
  EXPECT_EQ(page.navigations(), (std::vector<Navigation>{{one, 0}}));

  // One millisecond short of the interval nothing more may leave; the next step reaches 250
  // exactly.
  page.AdvanceBy(249);
  EXPECT_EQ(page.navigations().size(), 1u);
  page.AdvanceBy(1);
  EXPECT_EQ(page.navigations().size(), 2u);
  page.AdvanceBy(1000);

  EXPECT_EQ(page.navigations(), (std::vector<Navigation>{{one, 0}, {two, 250}, {three, 500}}));
  // Each of the three sends is followed by a timer. The last one, due at 750, finds the queue
  // empty and sets no other, so none is pending at the end.
  EXPECT_EQ(page.timer_delays(), (std::vector<double>{250, 250, 250}));
  EXPECT_EQ(page.pending_timers(), 0u);
}

TEST_F(PageScriptTest, DeliversABurstInFullInCreationOrder) {
  constexpr int kBurst = 300;
  ASSERT_EQ(page.Evaluate("for (var i = 0; i < " + std::to_string(kBurst) +
                          "; i++) new window.Notification('n' + i);")
                .report,
            std::nullopt);
  // The last of the 300 requests is due at 299 * 250 = 74750 ms, within the 75000 ms the clock
  // moves.
  page.AdvanceBy(kBurst * 250);

  std::vector<Navigation> expected;
  for (int i = 0; i < kBurst; ++i) {
    expected.push_back({std::string(kRequest) + "title=n" + std::to_string(i) + "&body=", i * 250});
  }
  EXPECT_EQ(page.navigations(), expected);
}

// 'a' leaves at 0 and sets a timer for 250; 'b', created at 100, waits for it. The timer set at
// 250 fires at 500, finds nothing and lets the pump stop. 'c', created at 600, therefore leaves at
// once instead of waiting for a multiple of 250.
TEST_F(PageScriptTest, PumpGoesIdleWhenTheQueueIsEmptyAndWakesOnTheNextNotification) {
  const std::string a = std::string(kRequest) + "title=a&body=";
  const std::string b = std::string(kRequest) + "title=b&body=";
  const std::string c = std::string(kRequest) + "title=c&body=";

  ASSERT_EQ(page.Evaluate("new window.Notification('a')").report, std::nullopt);
  page.AdvanceBy(100);
  ASSERT_EQ(page.Evaluate("new window.Notification('b')").report, std::nullopt);
  // The queue was empty when 'b' came, but the interval after 'a' was still running, so 'b' may
  // not leave yet.
  EXPECT_EQ(page.navigations().size(), 1u);
  page.AdvanceBy(500);
  EXPECT_EQ(page.pending_timers(), 0u);
  ASSERT_EQ(page.Evaluate("new window.Notification('c')").report, std::nullopt);
  page.AdvanceBy(250);

  EXPECT_EQ(page.navigations(), (std::vector<Navigation>{{a, 0}, {b, 250}, {c, 600}}));
  EXPECT_EQ(page.timer_delays(), (std::vector<double>{250, 250, 250}));
  EXPECT_EQ(page.pending_timers(), 0u);
}

TEST_F(PageScriptTest, CallWithoutNewThrowsTypeErrorAndQueuesNothing) {
  // Bare, as a method of the window (where `this` is the window), and with another `this`.
  const char* const calls[] = {
      "var N = window.Notification; N('plain call', { body: 'b' })",
      "window.Notification('as a method', { body: 'b', tag: 't' })",
      "window.Notification.call({}, 'with another this')",
  };
  // If a plain call filled in its `this`, it would overwrite these handlers on the window. The
  // check below would then see "object", the typeof of null, in place of "function" for onerror.
  ASSERT_EQ(page.Evaluate("window.onerror = function () {}; window.onclick = null;").report,
            std::nullopt);
  for (const char* call : calls) EXPECT_EQ(page.ErrorName(call), "TypeError") << call;
  // The window kept what the page had set, and got nothing of a notification's.
  EXPECT_EQ(page.Json("({ onerror: typeof window.onerror, title: 'title' in window,"
                      "   body: 'body' in window, tag: 'tag' in window })"),
            nlohmann::json::parse(
                R"({"onerror": "function", "title": false, "body": false, "tag": false})"));
  EXPECT_THAT(page.navigations(), IsEmpty());
  page.AdvanceBy(1000);
  EXPECT_THAT(page.navigations(), IsEmpty());
  // A rejected call must not start the pump either: a timer left running would delay the next real
  // notification, which has to leave at 1000, the moment it is created.
  EXPECT_THAT(page.timer_delays(), IsEmpty());

  ASSERT_EQ(page.Evaluate("new window.Notification('after')").report, std::nullopt);
  EXPECT_EQ(page.navigations(),
            (std::vector<Navigation>{{std::string(kRequest) + "title=after&body=", 1000}}));
}

TEST_F(PageScriptTest, RequestPermissionCallsTheCallbackOnceBeforeItReturns) {
  EXPECT_EQ(page.Json("var seen = [];"
                      "window.Notification.requestPermission(function (p) { seen.push(p); });"
                      "seen.push('returned');"
                      "seen"),
            json::array({"granted", "returned"}));
  // Read again in a second script, after the promise jobs of the first have run: a callback also
  // called from a job would show up as a third entry.
  EXPECT_EQ(page.Json("seen"), json::array({"granted", "returned"}));
}

// The permission is granted whatever the argument, including values that cannot be called. A
// callback that throws must neither let its error out of the call nor turn the promise into a
// rejection.
TEST_F(PageScriptTest, RequestPermissionResolvesToGrantedWhateverItIsGiven) {
  const char* const arguments[] = {
      "",
      "undefined",
      "null",
      "'granted'",
      "42",
      "{ then: 1 }",
      "function () { throw new Error('the page callback failed'); }",
  };
  // All rounds share one page; each script sets `result` back to 'unsettled', so an earlier answer
  // cannot pass for the current one.
  for (const char* argument : arguments) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(page.Json(std::string("var result = 'unsettled';"
                                    "var promise = window.Notification.requestPermission(") +
                        argument +
                        ");"
                        "promise.then(function (p) { result = p; });"
                        "promise instanceof Promise"),
              true);
    // The reaction runs only after the script above has ended, so its result needs a second
    // evaluation.
    EXPECT_EQ(page.Json("result"), "granted");
  }
}

TEST_F(PageScriptTest, MembersThatDoNothing) {
  // typeof turns the missing return values into text, because undefined inside an array would
  // become null in JSON and could not be told from a real null.
  EXPECT_EQ(
      page.Json("var n = new window.Notification('t');"
                "var f = function () {};"
                "[window.Notification.permission, window.Notification.maxActions,"
                " typeof n.close(), typeof n.addEventListener('show', f),"
                " typeof n.removeEventListener('show', f), n.dispatchEvent({ type: 'show' })]"),
      json::array({"granted", 0, "undefined", "undefined", "undefined", false}));
  // `n` is still there from the previous script, as a global variable. The four methods must sit
  // on the prototype, not on each instance, where they would be own properties.
  EXPECT_EQ(page.Json("['close', 'addEventListener', 'removeEventListener', 'dispatchEvent']"
                      ".filter(function (k) { return Object.getPrototypeOf(n).hasOwnProperty(k) &&"
                      " !n.hasOwnProperty(k); }).length"),
            4);
  // An accessor has no `writable` attribute, so this also shows that permission is a plain data
  // property.
  EXPECT_EQ(
      page.Json("Object.getOwnPropertyDescriptor(window.Notification, 'permission').writable"),
      true);

  // No event ever reaches an instance, whatever the page hangs on it.
  ASSERT_EQ(page.Evaluate("var calls = [];"
                          "var m = new window.Notification('u');"
                          "['onclick', 'onclose', 'onerror', 'onshow'].forEach(function (k) {"
                          "  n[k] = m[k] = function () { calls.push(k); };"
                          "});"
                          "m.addEventListener('show', function () { calls.push('listener'); });"
                          "m.close();")
                .report,
            std::nullopt);
  // 'u' waits behind 't' and leaves at 250, so this gives it time to be sent, and a late event
  // time to arrive.
  page.AdvanceBy(1000);
  EXPECT_EQ(page.Json("calls"), json::array());
}

// A request can fail while it is encoded, as encodeURIComponent throws on an unpaired surrogate,
// or while location.href is assigned. The page sees no error in either case, and the lost request
// still takes up its 250 ms.
TEST(PageScriptDropTest, UnsendableRequestIsLostAndTheNextLeaves250msLater) {
  struct Case {
    const char* what;
    int refused_navigations;
    const char* arguments;
  };
  const Case cases[] = {
      {"unpaired high surrogate in the title", 0, R"('\uD800', { body: 'lost' })"},
      {"unpaired low surrogate in the body", 0, R"('lost', { body: 'x\uDC00y' })"},
      {"location.href throws", 1, R"('lost', { body: 'lost' })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePage page;
    ASSERT_EQ(page.Open(), std::nullopt);
    // Set after Open, so that the refusal is spent on the first notification; a count of 0 refuses
    // nothing.
    page.RefuseNextNavigations(c.refused_navigations);

    ASSERT_EQ(page.Evaluate(std::string("new window.Notification(") + c.arguments + ");" +
                            "new window.Notification('next', { body: 'kept' });")
                  .report,
              std::nullopt);
    EXPECT_THAT(page.navigations(), IsEmpty());
    page.AdvanceBy(1000);
    EXPECT_EQ(page.navigations(),
              (std::vector<Navigation>{{std::string(kRequest) + "title=next&body=kept", 250}}));
    // One timer follows the failed attempt and one follows the request that was sent. Had the
    // failure stopped the pump, 'next' would have had no timer to send it.
    EXPECT_EQ(page.timer_delays(), (std::vector<double>{250, 250}));
  }
}

// Letters, digits and -_.!~*'() pass unchanged; other characters become the bytes of their UTF-8
// form, so the euro sign gives %E2%82%AC. The emoji is two code units in JavaScript but must be
// encoded as one character of four bytes.
TEST(PageScriptEncodingTest, EscapesTitleAndBodyAsEncodeURIComponentDoes) {
  struct Case {
    std::string title;
    std::string body;
    const char* query;
  };
  const Case cases[] = {
      {"a b", "c  d", "title=a%20b&body=c%20%20d"},
      {"-_.!~*'()", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "title=-_.!~*'()&body=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"},
      {"&=#+%/", "?:@;,$", "title=%26%3D%23%2B%25%2F&body=%3F%3A%40%3B%2C%24"},
      {"[]{}|^`", "\"<>\\", "title=%5B%5D%7B%7D%7C%5E%60&body=%22%3C%3E%5C"},
      {"line\nbreak\ttab", "\x7f", "title=line%0Abreak%09tab&body=%7F"},
      {"é€", "😀", "title=%C3%A9%E2%82%AC&body=%F0%9F%98%80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    FakePage page;
    ASSERT_EQ(page.Open(), std::nullopt);

    // Literal escapes quotes, backslashes and line breaks, which would end or break the script's
    // string if pasted in as they are.
    ASSERT_EQ(page.Evaluate("new window.Notification(" + Literal(c.title) +
                            ", { body: " + Literal(c.body) + " })")
                  .report,
              std::nullopt);
    // A page for each case lets its request leave at once, with no need to move the clock.
    EXPECT_EQ(page.urls(), std::vector<std::string>{std::string(kRequest) + c.query});
  }
}

}  // namespace
}  // namespace page_script_test
