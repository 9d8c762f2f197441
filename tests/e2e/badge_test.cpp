// The launcher badge as a dock sees it: navigator.setAppBadge() and clearAppBadge() in the
// application's page become Update signals of the launcher entry interface on the session bus,
// paced however often the page calls, and cleared when the window closes. Also the window's
// urgency hint after a notification in the background.

#include <gio/gio.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "launcher_entry_watcher.hpp"

namespace e2e {
namespace {

constexpr const char* kEntry = "application://my.velmora.brightdock.desktop";
constexpr const char* kEntryPath = "/my/velmora/brightdock/LauncherEntry";
const std::string kAppAddress = "http://localhost:" + std::to_string(kPort) + "/?bd_client=desktop";

class LauncherBadge : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    watcher_ = std::make_unique<LauncherEntryWatcher>(session().bus_address());
  }
  void TearDown() override {
    watcher_.reset();
    E2eTest::TearDown();
  }

  Doc open_page(const ClientOptions& options = ClientOptions()) {
    client_ = &session().start_client(options);
    const auto page = session().wait_for_page(kAppAddress, 0);
    if (!page) {
      ADD_FAILURE() << "the application page never loaded; " << session().client_states();
      return {};
    }
    return *page;
  }

  // Puts a probe frame of the other application host in `page`, in place of its own frame.
  std::optional<Doc> open_frame_of_the_other_host(const Doc& page) {
    const std::size_t mark = session().report_mark();
    EXPECT_EQ(run(page, "await probe.newFrame('http://127.0.0.1:" + std::to_string(kPort) +
                            "/marco'); return true;"),
              Json(true));
    return session().wait_for_doc(
        [&](const Doc& doc) { return doc.href().starts_with("http://127.0.0.1:"); }, mark);
  }

  // Runs `code` in the page; its value, or the error it threw as {"error": name}.
  Json run(const Doc& doc, const std::string& code) {
    const auto result = session().run(
        doc,
        "try {\n" + code + "\n} catch (e) { return { error: e && e.name, message: String(e) }; }");
    EXPECT_TRUE(result) << "the page did not answer: " << code;
    return result.value_or(Json());
  }

  // The update at index `at` (oldest first), once it has come.
  std::optional<Update> update_at(std::size_t at) {
    const auto updates = watcher_->wait_for(session(), at + 1);
    if (updates.size() <= at) return std::nullopt;
    return updates[at];
  }

  // Waits for an update with `count`.
  bool wait_for_count(std::int64_t count) {
    return session().wait_until([&] {
      const auto updates = watcher_->updates();
      return std::any_of(updates.begin(), updates.end(),
                         [count](const Update& update) { return update.count == count; });
    });
  }

  // The page sets a count that nothing before it did, and the update that brings it is waited
  // for: the updates that came before it are everything the page's earlier calls sent, since the
  // program sends them in order. Returns those. (A badge still waiting for its turn would be
  // replaced by the marker: wait for it first.)
  std::vector<Update> updates_before_marker(const Doc& doc, std::int64_t marker) {
    EXPECT_EQ(run(doc, "await navigator.setAppBadge(" + std::to_string(marker) + "); return true;"),
              Json(true));
    std::optional<std::size_t> found;
    session().wait_until([&] {
      const auto updates = watcher_->updates();
      for (std::size_t i = 0; i < updates.size(); ++i) {
        if (updates[i].count == marker && updates[i].count_visible == true) found = i;
      }
      return found.has_value();
    });
    const auto updates = watcher_->updates();
    EXPECT_TRUE(found) << "the marker " << marker << " never came:" << describe(updates);
    return {updates.begin(),
            updates.begin() + static_cast<std::ptrdiff_t>(found.value_or(updates.size()))};
  }

  std::unique_ptr<LauncherEntryWatcher> watcher_;
  Session::Client* client_ = nullptr;
};

TEST_F(LauncherBadge, EachSettingOfThePageReachesTheDockAsOneUpdate) {
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  ASSERT_TRUE(watcher_->updates().empty()) << describe(watcher_->updates());

  struct Step {
    const char* code;
    std::int64_t count;
    bool visible;
  };
  // clang-format off
  const Step steps[] = {
      {"navigator.setAppBadge(3)", 3, true},
      {"navigator.clearAppBadge()", 0, false},
      // No contents: the flag, which a dock gets as a visible count of 0.
      {"navigator.setAppBadge()", 0, true},
      {"navigator.setAppBadge(0)", 0, false},
      {"navigator.setAppBadge(undefined)", 0, true},
      {"navigator.setAppBadge(2 ** 53 - 1)", 9007199254740991, true},
      // [EnforceRange] takes the whole part.
      {"navigator.setAppBadge(7.9)", 7, true},
      {"navigator.setAppBadge('12')", 12, true},
  };
  // clang-format on
  // Each step differs from the one before, so an update sent twice shows as the next step's
  // update being wrong.
  std::size_t at = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.code);
    const Json result = run(page, std::string("return await ") + step.code + " === undefined;");
    EXPECT_EQ(result, Json(true)) << "the promise did not resolve with undefined";
    const auto update = update_at(at++);
    ASSERT_TRUE(update) << describe(watcher_->updates());
    EXPECT_EQ(update->signature, "(sa{sv})");
    EXPECT_EQ(update->path, kEntryPath);
    EXPECT_EQ(update->entry, kEntry);
    EXPECT_EQ(update->count, step.count) << describe(watcher_->updates());
    EXPECT_EQ(update->count_visible, step.visible) << describe(watcher_->updates());
  }

  // The same badge again tells the dock nothing new.
  EXPECT_EQ(run(page, "await navigator.setAppBadge('12'); return true;"), Json(true));
  EXPECT_EQ(updates_before_marker(page, 99).size(), std::size(steps))
      << describe(watcher_->updates());
}

// The shell's world comes to a document with its first badge, not before: a badge message the
// page posts to itself before then goes nowhere (that world's half would pass it on), and after
// it, it does.
TEST_F(LauncherBadge, TheShellsWorldComesToADocumentWithItsFirstBadge) {
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  // The message, then a round of the window's own messages, after which a listener of it would
  // have run.
  EXPECT_EQ(run(page, R"js(
      window.postMessage({ __brightdockBadge: { contents: 5 } }, location.origin);
      await new Promise(function (resolve) {
        window.addEventListener('message', function (event) {
          if (event.data === 'después') {
            resolve();
          }
        });
        window.postMessage('después', '*');
      });
      return true;)js"),
            Json(true));
  const auto before = updates_before_marker(page, 7);
  EXPECT_TRUE(before.empty()) << "a badge reached the dock before the first one set:"
                              << describe(before);
  EXPECT_EQ(run(page, R"js(
      window.postMessage({ __brightdockBadge: { contents: 5 } }, location.origin);
      return true;)js"),
            Json(true));
  EXPECT_TRUE(wait_for_count(5)) << "the world was not there after the first badge:"
                                 << describe(watcher_->updates());
}

TEST_F(LauncherBadge, ValuesThatDoNotConvertRejectWithATypeErrorAndSendNothing) {
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  const char* values[] = {"-1",          "NaN",  "Infinity", "-Infinity",
                          "2 ** 53",     "'-5'", "'tres'",   "{ valueOf() { return -1; } }",
                          "Symbol('x')", "10n",  "[1, 2]"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    const Json result = run(page, std::string("const p = navigator.setAppBadge(") + value + R"js();
      if (!(p instanceof Promise)) { return 'not a promise'; }
      try { await p; return 'resolved'; } catch (e) { return e.name; })js");
    EXPECT_EQ(result, Json("TypeError"));
  }
  // What the page's own conversion throws is its rejection too.
  EXPECT_EQ(run(page, R"js(
      const thrown = new RangeError('de la página');
      try { await navigator.setAppBadge({ valueOf() { throw thrown; } }); return 'resolved'; }
      catch (e) { return e === thrown; })js"),
            Json(true));
  // The members as an interface's operations are: no constructors, no required argument.
  EXPECT_EQ(run(page, R"js(
      const badge = navigator.setAppBadge, clear = navigator.clearAppBadge;
      let constructs = false;
      try { new badge(1); constructs = true; } catch (e) {}
      return [badge.length, clear.length, constructs, 'setAppBadge' in Navigator.prototype];)js"),
            Json::array({0, 0, false, true}));
  const auto before = updates_before_marker(page, 99);
  EXPECT_TRUE(before.empty()) << describe(before);
}

TEST_F(LauncherBadge, AThousandCallsSendAHandfulOfUpdatesAndTheLastBadgeLast) {
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  EXPECT_EQ(run(page, R"js(
      const calls = [];
      for (let i = 1; i <= 1000; i++) { calls.push(navigator.setAppBadge(i)); }
      await Promise.all(calls);
      return true;)js"),
            Json(true));
  EXPECT_TRUE(wait_for_count(1000)) << describe(watcher_->updates());
  auto updates = updates_before_marker(page, 1001);
  ASSERT_FALSE(updates.empty());
  EXPECT_LE(updates.size(), 5u) << describe(updates);
  EXPECT_EQ(updates.back().count, 1000) << describe(updates);
  EXPECT_EQ(updates.back().count_visible, true);
  updates = watcher_->updates();

  // A page that posts the badge itself, every few milliseconds for two seconds, around its
  // navigator.setAppBadge(): the shell paces what reaches the bus all the same.
  const std::size_t from = updates.size();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(page, R"js(
      const until = Date.now() + 2000;
      let i = 0;
      while (Date.now() < until) {
        i++;
        window.postMessage({ __brightdockBadge: { contents: i } }, '*');
        if (i % 5 === 0) { await probe.sleep(5); }
      }
      window.postMessage({ __brightdockBadge: { contents: 424242 } }, '*');
      return i > 200;)js"),
            Json(true));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(wait_for_count(424242)) << describe(watcher_->updates());
  updates = updates_before_marker(page, 424243);
  ASSERT_GE(updates.size(), from);
  const auto paced =
      std::vector<Update>(updates.begin() + static_cast<std::ptrdiff_t>(from), updates.end());
  ASSERT_FALSE(paced.empty());
  EXPECT_EQ(paced.back().count, 424242) << describe(paced);
  // At most one update every 250 ms, and the trailing one: over the run's time, plus the slack
  // of the bus's delivery. (When each came is not compared: the watcher may read two at once.)
  const auto bound = static_cast<std::size_t>(elapsed / 250ms) + 3;
  EXPECT_LE(paced.size(), bound) << describe(paced);
}

// What a frame does to set the badge: the members, as the Badging API has them, and the message
// the members would post, posted by the frame itself.
constexpr const char* kFrameTriesTheBadge = R"js(
    const results = [typeof navigator.setAppBadge, typeof navigator.clearAppBadge];
    for (const call of [() => navigator.setAppBadge(5), () => navigator.clearAppBadge()]) {
      try { await call(); results.push('resolved'); } catch (e) { results.push(e.name); }
    }
    // Once this listener has seen the last message, every listener added before it (the shell's
    // at document start, were it there) has seen them all.
    const seen = new Promise((resolve) => window.addEventListener('message', (event) => {
      const badge = event.data && event.data.__brightdockBadge;
      if (badge && badge.contents === 0) { resolve(); }
    }));
    for (const contents of [6, null, 0]) {
      window.postMessage({ __brightdockBadge: { contents } }, '*');
    }
    await seen;
    return results;)js";

TEST_F(LauncherBadge, OnlyTheTopLevelDocumentSetsIt) {
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());

  // The page's own frame, of its origin, has the members, which refuse it.
  const auto frame = session().wait_for_doc(
      [&](const Doc& doc) { return !doc.top() && doc.href().starts_with("http://localhost:"); });
  ASSERT_TRUE(frame);
  EXPECT_EQ(run(*frame, kFrameTriesTheBadge),
            Json::array({"function", "function", "SecurityError", "SecurityError"}));

  // A document of no application host (a sandboxed frame: an opaque origin) has neither member,
  // and what it posts as a badge itself reaches no dock.
  EXPECT_EQ(run(page, R"js(
      const answer = new Promise(function (resolve) {
        window.addEventListener('message', function (event) {
          if (event.data && event.data.sandboxed) { resolve(event.data.sandboxed); }
        });
      });
      const frame = document.createElement('iframe');
      frame.sandbox = 'allow-scripts';
      frame.srcdoc = '<script>' +
          'for (let i = 1; i <= 3; i++) window.postMessage({ __brightdockBadge: { contents: i } }, "*");' +
          'parent.postMessage({ sandboxed: [self.origin, typeof navigator.setAppBadge,' +
          ' typeof navigator.clearAppBadge, "setAppBadge" in Navigator.prototype] }, "*");' +
          '</script>';
      document.body.appendChild(frame);
      return await answer;)js"),
            Json::array({"null", "undefined", "undefined", false}));

  // A frame of the other application host: refused as well, and its own message goes nowhere.
  const auto other = open_frame_of_the_other_host(page);
  ASSERT_TRUE(other);
  EXPECT_EQ(run(*other, kFrameTriesTheBadge),
            Json::array({"function", "function", "SecurityError", "SecurityError"}));

  const auto before = updates_before_marker(page, 99);
  EXPECT_TRUE(before.empty()) << describe(before);
}

// A frame may ask for the shell's world as often as it likes: while the one run is under way, the
// requests beyond a bound are answered at once rather than kept, so the last of thousands asked
// at once is answered before the first, which waits for the run. The page's badge still goes.
TEST_F(LauncherBadge, AFrameThatAsksForTheShellsWorldThousandsOfTimesIsAnsweredAtOnce) {
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  const auto frame = open_frame_of_the_other_host(page);
  ASSERT_TRUE(frame);
  EXPECT_EQ(run(*frame, R"js(
      const listen = window.webkit.messageHandlers.brightdockBadgeListen;
      const order = [];
      const requests = [];
      for (let i = 0; i < 5000; i++) {
        requests.push(listen.postMessage(null).then(function () { order.push(i); }));
      }
      await Promise.all(requests);
      return [order.length, order.indexOf(0) > 0];)js"),
            Json::array({5000, true}));
  EXPECT_EQ(run(page, "await navigator.setAppBadge(3); return true;"), Json(true));
  EXPECT_TRUE(wait_for_count(3)) << describe(watcher_->updates());
}

// How the window goes: its close button, or a closing signal.
struct Closing {
  const char* name;
  int signal;  // 0: the close button
};
void PrintTo(const Closing& closing, std::ostream* out) { *out << closing.name; }

class BadgeAtClose : public LauncherBadge, public ::testing::WithParamInterface<Closing> {};

TEST_P(BadgeAtClose, IsClearedBeforeTheProgramEnds) {
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  EXPECT_EQ(run(page, "await navigator.setAppBadge(4); return true;"), Json(true));
  ASSERT_TRUE(update_at(0));
  // A badge still waiting for its turn when the window goes is not sent after the clearing one.
  EXPECT_EQ(run(page, R"js(
      await navigator.setAppBadge(5);
      await probe.sleep(20);
      await navigator.setAppBadge(6);
      return true;)js"),
            Json(true));

  const auto windows = session().wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u);
  if (GetParam().signal == 0) {
    session().x().request_close(windows[0]);
  } else {
    ASSERT_EQ(::kill(client_->pid(), GetParam().signal), 0);
  }
  const auto status = client_->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->signaled) << describe(*status);
  EXPECT_EQ(status->code, 0);

  // The clearing signal was on the bus before the program ended; the watcher may take a moment.
  session().wait_until(
      [&] {
        const auto updates = watcher_->updates();
        return !updates.empty() && updates.back().count_visible == false;
      },
      5s);
  const auto updates = watcher_->updates();
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back().count_visible, false) << describe(updates);
  EXPECT_EQ(updates.back().entry, kEntry);
}

INSTANTIATE_TEST_SUITE_P(Closing, BadgeAtClose,
                         ::testing::Values(Closing{"CloseButton", 0}, Closing{"SIGTERM", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LauncherBadge, WithoutASessionBusThePageAndTheWindowCarryOn) {
  const Doc page = open_page(ClientOptions().with(
      "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (session().root() / "sin-bus").string()));
  ASSERT_FALSE(page.id.empty());
  // Over a second and more, so that the program tries the bus again for later badges.
  EXPECT_EQ(run(page, R"js(
      for (let i = 1; i <= 50; i++) { await navigator.setAppBadge(i); await probe.sleep(25); }
      await navigator.clearAppBadge();
      await navigator.setAppBadge(2);
      return true;)js"),
            Json(true));
  EXPECT_EQ(run(page, "return document.readyState;"), Json("complete"));
  EXPECT_TRUE(client_->running());
  const auto windows = session().wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u);
  session().x().request_close(windows[0]);
  const auto status = client_->wait_exit(10s);
  ASSERT_TRUE(status) << "the window did not close";
  EXPECT_EQ(status->code, 0) << describe(*status);
  EXPECT_TRUE(watcher_->updates().empty()) << describe(watcher_->updates());
}

// A notification shown while another window has the focus: the window asks for attention, and
// turning to it takes the request back.
TEST_F(LauncherBadge, ANotificationInTheBackgroundSetsTheUrgencyHintUntilTheWindowIsActive) {
  session().start_notification_server();
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  const auto windows = session().wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u);
  const unsigned long window = windows[0];
  const auto urgent = [&] { return has_urgency_hint(session(), window); };
  const auto active = [&] {
    const auto focus = session().tool({"xdotool", "getwindowfocus"});
    return focus.status == 0 && std::stoul(focus.out) == window;
  };

  // While the window is the active one, a notification asks for nothing.
  ASSERT_EQ(session().tool({"xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
  ASSERT_TRUE(session().wait_until(active));
  EXPECT_EQ(
      run(page, "new Notification('Primera', { body: 'con la ventana delante' }); return true;"),
      Json(true));
  ASSERT_EQ(session().wait_for_notifications(1).size(), 1u);
  ASSERT_TRUE(session().run(page, "return true;"));
  EXPECT_EQ(urgent(), std::optional<bool>(false));

  // Another window takes the focus; the next notification marks the window.
  session().x().focus_window_of_its_own();
  ASSERT_TRUE(session().wait_until([&] { return !active(); }));
  EXPECT_EQ(urgent(), std::optional<bool>(false)) << "marked before any notification";
  EXPECT_EQ(
      run(page, "new Notification('Segunda', { body: 'con otra ventana delante' }); return true;"),
      Json(true));
  ASSERT_EQ(session().wait_for_notifications(2).size(), 2u);
  EXPECT_TRUE(session().wait_until([&] { return urgent() == std::optional<bool>(true); }))
      << "the window never asked for attention";

  // The user turns to the window: the hint goes.
  ASSERT_EQ(session().tool({"xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
  EXPECT_TRUE(session().wait_until([&] { return urgent() == std::optional<bool>(false); }))
      << "the hint stayed after the window became active";
}

}  // namespace
}  // namespace e2e
