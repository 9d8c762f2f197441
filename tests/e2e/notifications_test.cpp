// Notifications as the desktop gets them: a page's `new Notification(...)` becomes one Notify call
// at the recording notification server on the session bus, while the page stays where it is.
// Also what the desktop must not notice: no bus, a server that fails or never answers, a page that
// floods the program with requests.

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

using NotifyMode = Session::NotifyMode;

// What the desktop shows of one notification.
struct Shown {
  std::string summary;
  std::string body;
  friend bool operator==(const Shown&, const Shown&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << Json(shown.summary).dump() << " / " << Json(shown.body).dump();
  }
};

std::vector<Shown> shown(const std::vector<Json>& calls, std::size_t from = 0) {
  std::vector<Shown> result;
  for (std::size_t i = from; i < calls.size(); ++i) {
    result.push_back({calls[i].value("summary", ""), calls[i].value("body", "")});
  }
  return result;
}

std::string repeat(std::string_view text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

std::string js_string(const std::string& text) { return Json(text).dump(); }

// The report `event` of document `doc` at or after report `from`, if it has come.
std::optional<Json> find_report(Session& session, std::string_view event, const std::string& doc,
                                std::size_t from) {
  const auto& reports = session.server().reports();
  for (std::size_t i = from; i < reports.size(); ++i) {
    if (reports[i].value("event", "") == event && reports[i].value("doc", "") == doc) {
      return reports[i];
    }
  }
  return std::nullopt;
}

class Notifications : public E2eTest {
 protected:
  // Starts a client and waits for its page, or for its end.
  Doc open_page(const ClientOptions& options = ClientOptions()) {
    client_ = &session().start_client(options);
    std::optional<Doc> page;
    session().wait_until([&] {
      for (const Json& report : session().server().reports()) {
        if (report.value("event", "") == "load" && report.value("top", false)) {
          page = Doc{report.value("doc", ""), report};
          return true;
        }
      }
      return !client_->running();
    });
    if (!page) {
      ADD_FAILURE() << "the application page never loaded"
                    << (client_->running() ? "" : ": the client ended");
      return {};
    }
    return *page;
  }

  // The page is still the same document at the same address, and was never left.
  void expect_page_stayed(const Doc& page, std::size_t reports_from) {
    EXPECT_EQ(session().run(page, "return location.href;"), Json(page.href()))
        << "the page did not stay where it was";
    for (std::size_t i = reports_from; i < session().server().reports().size(); ++i) {
      const Json& report = session().server().reports()[i];
      EXPECT_FALSE(report.value("event", "") == "pagehide" && report.value("doc", "") == page.id)
          << "the page was left";
    }
  }

  Session::Client* client_ = nullptr;
};

TEST_F(Notifications, OneNotificationIsOneNotifyWithTheEightArgumentsAndThePageStays) {
  session().start_notification_server();
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  const std::size_t reports = session().report_mark();

  ASSERT_TRUE(session().run(page, "new Notification('t', {body: 'b'}); return true;"));
  const auto calls = session().wait_for_notifications(1);
  ASSERT_FALSE(calls.empty()) << "no Notify arrived";
  const Json& call = calls[0];
  EXPECT_EQ(call["signature"], Json("(susssasa{sv}i)"));
  EXPECT_EQ(call["app_name"], Json("brightdock-desktop"));
  EXPECT_EQ(call["replaces_id"], Json(0));
  EXPECT_EQ(call["app_icon"], Json("brightdock-desktop"));
  EXPECT_EQ(call["summary"], Json("t"));
  EXPECT_EQ(call["body"], Json("b"));
  EXPECT_EQ(call["actions"], Json(0));
  EXPECT_EQ(call["hints"], Json(0));
  EXPECT_EQ(call["expire_timeout"], Json(-1));

  // A second later it is still the only one, and the page never moved.
  ASSERT_TRUE(session().run(page, "await probe.sleep(1000); return true;"));
  EXPECT_EQ(session().notifications().size(), 1u);
  expect_page_stayed(page, reports);
}

TEST_F(Notifications, SeveralCreatedAtOnceArriveInCreationOrderAQuarterSecondApart) {
  session().start_notification_server();
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  // A page's first navigation takes the engine tens of milliseconds longer than later ones: one
  // notification ahead keeps that out of the spacing measured.
  ASSERT_TRUE(
      session().run(page, "new Notification('antes'); await probe.sleep(300); return true;"));
  ASSERT_EQ(session().wait_for_notifications(1).size(), 1u);

  ASSERT_TRUE(session().run(page, R"js(
    ['uno', 'dos', 'tres'].forEach(function (t) { new Notification(t, {body: t + '!'}); });
    return true;)js"));
  const auto calls = session().wait_for_notifications(4);
  ASSERT_EQ(shown(calls, 1),
            (std::vector<Shown>{{"uno", "uno!"}, {"dos", "dos!"}, {"tres", "tres!"}}));
  for (std::size_t i = 2; i < calls.size(); ++i) {
    EXPECT_GE(calls[i].value("time_ms", 0.0) - calls[i - 1].value("time_ms", 0.0), 240.0)
        << "notification " << i << " came too soon after the one before";
  }
}

struct EdgeCase {
  const char* name;
  std::string code;  // run in the page, a moment after the previous case's notifications arrived
  std::vector<Shown> expected;
  bool first_dropped = false;  // then the first to arrive leaves a spacing after the code ran
};

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

const EdgeCase kEdgeCases[] = {
    {"no arguments: the display name and an empty body", "new Notification();", {{kTitle, ""}}},
    {"a title of 121 and a body of 401 characters are cut to 120 and 400, by characters",
     "new Notification('é'.repeat(60) + '😀'.repeat(61), {body: 'ü'.repeat(200) + "
     "'漢'.repeat(201)});",
     {{repeat("é", 60) + repeat("😀", 60), repeat("ü", 200) + repeat("漢", 200)}}},
    {"a title of 120 and a body of 400 characters arrive whole",
     "new Notification('ñ'.repeat(119) + '😀', {body: 'a'.repeat(399) + '€'});",
     {{repeat("ñ", 119) + "😀", repeat("a", 399) + "€"}}},
    {"a request navigated to directly is decoded, and its last title wins",
     "location.href = 'brightdock-notify://show?title=%zz&title=%41+b&body=%FF';",
     {{"A b", kReplacement}}},
    {"a bad escape stays as it is, %2B is a plus, host and path do not matter",
     "location.href = 'brightdock-notify://otro/camino?body=%2B1&title=%zz';",
     {{"%zz", "+1"}}},
    {"a blank title gives the display name; a title with words keeps its spaces",
     "new Notification(' \\t\\n'); new Notification('  hola  ', {body: 0});",
     {{kTitle, ""}, {"  hola  ", "0"}}},
    {"a title with an unpaired surrogate is dropped, and the next one still arrives",
     "new Notification('\\uD800 roto', {body: 'perdida'}); new Notification('después', {body: "
     "'sigue'});",
     {{"después", "sigue"}},
     true},
};

TEST_F(Notifications, EdgeCasesShowAtTheDesktopAsThePageMeantThem) {
  session().start_notification_server();
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  const std::size_t reports = session().report_mark();

  std::size_t expected_total = 0;
  for (const EdgeCase& row : kEdgeCases) {
    SCOPED_TRACE(row.name);
    // Past the page script's spacing of the case before, so that this one leaves at once.
    const auto created = session().run(
        page, "await probe.sleep(300); var t = Date.now(); " + row.code + " return t;");
    ASSERT_TRUE(created);
    const std::size_t from = expected_total;
    expected_total += row.expected.size();
    const auto calls = session().wait_for_notifications(expected_total, 10s);
    EXPECT_EQ(shown(calls, from), row.expected);
    // The notification after a dropped one leaves when the spacing of the dropped one ends.
    if (row.first_dropped && calls.size() > from) {
      const double after = calls[from].value("time_ms", 0.0) - created->get<double>();
      EXPECT_GE(after, 240.0);
      EXPECT_LT(after, 1000.0);
    }
    if (calls.size() != expected_total) return;
  }
  // Nothing came late, and the page never moved.
  ASSERT_TRUE(session().run(page, "await probe.sleep(500); return true;"));
  EXPECT_EQ(session().notifications().size(), expected_total);
  expect_page_stayed(page, reports);
}

// Where the client finds the bus: DBUS_SESSION_BUS_ADDRESS, else the socket "bus" in
// XDG_RUNTIME_DIR.
TEST_F(Notifications, WithoutABusAddressTheBusInTheRuntimeFolderIsUsed) {
  session().start_notification_server();
  const std::string& address = session().bus_address();
  const std::size_t path_at = address.find("path=");
  ASSERT_NE(path_at, std::string::npos) << address;
  const std::string socket = address.substr(path_at + 5, address.find(',', path_at) - path_at - 5);
  const std::filesystem::path runtime = session().root() / "runtime-with-bus";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  std::filesystem::create_symlink(socket, runtime / "bus");

  const Doc page = open_page(ClientOptions()
                                 .with("DBUS_SESSION_BUS_ADDRESS", "")
                                 .with("XDG_RUNTIME_DIR", runtime.string()));
  ASSERT_FALSE(page.id.empty());
  ASSERT_TRUE(session().run(page, "new Notification('por la carpeta'); return true;"));
  EXPECT_EQ(shown(session().wait_for_notifications(1)),
            (std::vector<Shown>{{"por la carpeta", ""}}));
}

// --- faults at the desktop's side

enum class Fault {
  kNoBus,         // the bus address names a socket that does not exist
  kNoBusAddress,  // no bus address, and no runtime folder to find the bus in
  kErrorReplies,  // the server answers every call with an error
  kNoReplies      // the server never answers
};

void PrintTo(Fault fault, std::ostream* out) {
  *out << (fault == Fault::kNoBus          ? "NoBus"
           : fault == Fault::kNoBusAddress ? "NoBusAddress"
           : fault == Fault::kErrorReplies ? "ErrorReplies"
                                           : "NoReplies");
}

class NotificationFaults : public Notifications, public ::testing::WithParamInterface<Fault> {};

// Twenty notifications, while a 50 ms interval timer ticks in the page: reports the largest gap
// between ticks, in ms.
constexpr const char* kTwentyWhileTicking = R"js(
  var ticks = [];
  var timer = setInterval(function () { ticks.push(performance.now()); }, 50);
  for (var i = 0; i < 20; i++) {
    new Notification('aviso ' + i, {body: 'cuerpo ' + i});
  }
  await probe.sleep(20 * 250 + 500);
  clearInterval(timer);
  var gap = 0;
  for (var k = 1; k < ticks.length; k++) { gap = Math.max(gap, ticks[k] - ticks[k - 1]); }
  probe.send({event: 'ticked', gap: gap, ticks: ticks.length});)js";

TEST_P(NotificationFaults, TheClientStaysUpThePageKeepsRunningAndNavigationWorks) {
  const Fault fault = GetParam();
  ClientOptions options;
  if (fault == Fault::kNoBus) {
    options
        .with("DBUS_SESSION_BUS_ADDRESS",
              "unix:path=" + (session().root() / "no-bus-socket").string())
        .with("XDG_RUNTIME_DIR", (session().root() / "no-runtime").string());
  } else if (fault == Fault::kNoBusAddress) {
    options.with("DBUS_SESSION_BUS_ADDRESS", "")
        .with("XDG_RUNTIME_DIR", (session().root() / "no-runtime").string());
  } else {
    session().start_notification_server(fault == Fault::kErrorReplies ? NotifyMode::kError
                                                                      : NotifyMode::kSilent);
  }
  const Doc page = open_page(options);
  ASSERT_FALSE(page.id.empty());
  const auto windows = session().wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u);

  // While the page sends, the window's user-interface thread keeps answering the window
  // manager's ping (the page's own timers run in another process, and would not notice). The
  // window is busy for a moment after the page has loaded: that is waited out first.
  int quick = 0;
  session().wait_until(
      [&] {
        quick = session().x().ping(windows[0], 5s).value_or(5s) < 20ms ? quick + 1 : 0;
        return quick == 5;
      },
      10s, 20ms);
  const std::size_t reports = session().report_mark();
  session().post(page, kTwentyWhileTicking);
  std::optional<Json> ticked;
  auto slowest_ping = 0ms;
  int pings = 0;
  ASSERT_TRUE(session().wait_until(
      [&] {
        const auto answer = session().x().ping(windows[0], 5s);
        slowest_ping = std::max(slowest_ping, answer.value_or(5s));
        ++pings;
        ticked = find_report(session(), "ticked", page.id, reports);
        return ticked.has_value();
      },
      kPatience, 50ms))
      << "the page stopped answering";
  RecordProperty("measured", ticked->dump() + ", slowest ping " +
                                 std::to_string(slowest_ping.count()) + " ms of " +
                                 std::to_string(pings));
  EXPECT_LT((*ticked)["gap"].get<double>(), 250.0) << ticked->dump();
  EXPECT_GT((*ticked)["ticks"].get<int>(), 60) << ticked->dump();
  EXPECT_LT(slowest_ping, 250ms) << "the window stopped answering for a while";
  ASSERT_TRUE(client_->running());
  if (fault == Fault::kErrorReplies || fault == Fault::kNoReplies) {
    // The notifications did reach the failing server.
    EXPECT_EQ(session().notifications().size(), 20u);
  }

  // An allowed host still loads in the window, and another site still goes to the browser.
  const std::string address = "http://localhost:" + std::to_string(kPort) + "/tras-el-fallo";
  const std::size_t loads = session().report_mark();
  session().post(page, "location.href = " + js_string(address) + ";");
  const auto next =
      session().wait_for_doc([&](const Doc& d) { return d.top() && d.href() == address; }, loads);
  ASSERT_TRUE(next) << "the allowed navigation did not load";
  session().post(*next, "probe.follow('https://example.org/tras-el-fallo');");
  EXPECT_TRUE(session().wait_for_browser("https://example.org/tras-el-fallo"));
  EXPECT_TRUE(client_->running());

  if (fault == Fault::kNoBus || fault == Fault::kNoBusAddress) return;
  // A server that works takes the name over: what the page creates now arrives there.
  const int answering = session().start_notification_server(NotifyMode::kAnswer);
  EXPECT_TRUE(session().wait_until([&] { return !session().notification_server_running(0); }))
      << "the failing server kept running";
  ASSERT_TRUE(session().run(*next, "new Notification('de nuevo', {body: 'ya'}); return true;"));
  EXPECT_TRUE(session().wait_until(
      [&] {
        return shown(session().notifications(answering)) == std::vector<Shown>{{"de nuevo", "ya"}};
      },
      15s))
      << "nothing arrived at the server that took over";
}

// A bus address whose folder is gone (a bus that ended with its folder) is no bus either; the
// web process sandbox, which binds that folder for its bus proxy, must still start.
TEST_F(Notifications, TheClientStartsWhenTheBusAddressNamesAMissingFolder) {
  const Doc page =
      open_page(ClientOptions()
                    .with("DBUS_SESSION_BUS_ADDRESS",
                          "unix:path=" + (session().root() / "gone" / "bus").string())
                    .with("XDG_RUNTIME_DIR", (session().root() / "no-runtime").string()));
  ASSERT_FALSE(page.id.empty());
  ASSERT_TRUE(
      session().run(page, "new Notification('sin bus'); await probe.sleep(500); return true;"));
  EXPECT_TRUE(client_->running());
}

INSTANTIATE_TEST_SUITE_P(Fault, NotificationFaults,
                         ::testing::Values(Fault::kNoBus, Fault::kNoBusAddress,
                                           Fault::kErrorReplies, Fault::kNoReplies),
                         [](const auto& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

// --- a page that floods the program with requests

enum class Flood {
  kConstructor,   // new Notification: the page script queues them and sends one every 250 ms
  kDirect,        // location.href assignments in one tight loop: each supersedes the one before
  kDirectPerTask  // one assignment per task, so that each gets to the window's decision
};

struct FloodCase {
  const char* name;
  Flood how;
  NotifyMode server;
};

const FloodCase kFloods[] = {
    {"ConstructorAnsweringServer", Flood::kConstructor, NotifyMode::kAnswer},
    {"DirectAnsweringServer", Flood::kDirect, NotifyMode::kAnswer},
    {"DirectSilentServer", Flood::kDirect, NotifyMode::kSilent},
    {"DirectPerTaskAnsweringServer", Flood::kDirectPerTask, NotifyMode::kAnswer},
    {"DirectPerTaskSilentServer", Flood::kDirectPerTask, NotifyMode::kSilent},
};

void PrintTo(const FloodCase& row, std::ostream* out) { *out << row.name; }

class NotificationFlood : public Notifications, public ::testing::WithParamInterface<FloodCase> {};

// Five hundred requests as fast as the page can make them, each with a title of its own.
std::string flood_code(Flood how) {
  const std::string direct =
      "location.href = 'brightdock-notify://show?title=avalancha%20' + i + '&body=' + i;";
  switch (how) {
    case Flood::kConstructor:
      return "for (var i = 0; i < 500; i++) { new Notification('avalancha ' + i, {body: "
             "String(i)}); "
             "} probe.send({event: 'flood-done'});";
    case Flood::kDirect:
      return "for (var i = 0; i < 500; i++) { " + direct + " } probe.send({event: 'flood-done'});";
    case Flood::kDirectPerTask:
      return "for (var i = 0; i < 500; i++) { " + direct +
             " await new Promise(function (r) { setTimeout(r, 0); }); } "
             "probe.send({event: 'flood-done'});";
  }
  return {};
}

TEST_P(NotificationFlood, TheClientSurvivesWithBoundedThreadsAndNoDuplicates) {
  const FloodCase& row = GetParam();
  session().start_notification_server(row.server);
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  // Settled first: one notification through, so that whatever the service starts is running.
  ASSERT_TRUE(
      session().run(page, "new Notification('antes'); await probe.sleep(1000); return true;"));
  ASSERT_FALSE(session().wait_for_notifications(1).empty());
  const auto before = client_->threads();
  ASSERT_TRUE(before);

  const std::size_t reports = session().report_mark();
  session().post(page, flood_code(row.how));
  int most = *before;
  const auto sample = [&] {
    if (const auto now = client_->threads()) most = std::max(most, *now);
  };
  EXPECT_TRUE(session().wait_until(
      [&] {
        sample();
        return find_report(session(), "flood-done", page.id, reports).has_value();
      },
      kPatience, 10ms))
      << "the page never finished its requests";
  // Three more seconds, while the requests that reached the program are delivered.
  session().wait_until(
      [&] {
        sample();
        return false;
      },
      3s, 10ms);
  ASSERT_TRUE(client_->running());
  const auto after = client_->threads();
  ASSERT_TRUE(after);
  // A few threads come and go with the engine's own work; a thread per request would be hundreds.
  EXPECT_LE(most, *before + 4) << "threads before " << *before << ", at most " << most;
  EXPECT_LE(*after, *before + 4) << "threads before " << *before << ", after " << *after;
  RecordProperty("threads", std::to_string(*before) + " before, " + std::to_string(most) +
                                " at most, " + std::to_string(*after) + " after");

  // The service is still good for the next notification: with an answering server behind it, at
  // once; after a silent one, once a server that answers has taken the name. It comes from the
  // page's frame, which the page script's own sending cannot supersede.
  if (row.server == NotifyMode::kSilent) {
    // What the service still held goes to the new server first: while it is full, a new
    // notification would be dropped.
    const int answering = session().start_notification_server(NotifyMode::kAnswer);
    EXPECT_TRUE(session().wait_until([&] { return !session().notification_server_running(0); }));
    std::size_t delivered = 0;
    auto still = std::chrono::steady_clock::now();
    session().wait_until([&] {
      const std::size_t now = session().notifications(answering).size();
      if (now != delivered) {
        delivered = now;
        still = std::chrono::steady_clock::now();
      }
      return std::chrono::steady_clock::now() - still > 500ms;
    });
  }
  ASSERT_TRUE(session().run(page,
                            "document.querySelector('iframe').contentWindow.location.href = "
                            "'brightdock-notify://show?title=fin'; return true;"));
  EXPECT_TRUE(session().wait_until(
      [&] {
        const auto all = session().notifications();
        return std::any_of(all.begin(), all.end(),
                           [](const Json& c) { return c.value("summary", "") == "fin"; });
      },
      15s))
      << "a notification after the flood never arrived";
  EXPECT_TRUE(client_->running());

  // Each request reached the desktop at most once, as it was made, whichever server took it.
  std::map<std::string, int> seen;
  for (const Json& call : session().notifications()) {
    const std::string summary = call.value("summary", "");
    ++seen[summary];
    if (summary == "antes" || summary == "fin") continue;
    ASSERT_TRUE(summary.starts_with("avalancha ")) << summary;
    EXPECT_EQ(call.value("body", ""), summary.substr(10)) << summary;
  }
  for (const auto& [summary, times] : seen) {
    EXPECT_EQ(times, 1) << summary << " came " << times << " times";
  }
  EXPECT_GT(seen.size(), 2u) << "no request of the flood reached the desktop";
  RecordProperty("delivered", static_cast<int>(seen.size()) - 2);
}

INSTANTIATE_TEST_SUITE_P(Flood, NotificationFlood, ::testing::ValuesIn(kFloods),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame can ask for notifications by navigating to the notification scheme itself, as fast as
// it likes: the service takes a burst and then a few a second, from all frames together.
TEST_F(Notifications, AFrameFloodingTheSchemeGetsAtMostTwelveThroughInASecond) {
  session().start_notification_server();
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  const auto frame = session().wait_for_doc([](const Doc& d) { return !d.top(); });
  ASSERT_TRUE(frame) << "the page's frame never loaded";

  const std::size_t reports = session().report_mark();
  session().post(*frame, R"js(
    var until = Date.now() + 1000;
    for (var i = 0; i < 200; i++) {
      location.href = 'brightdock-notify://show?title=riada%20' + i;
      await new Promise(function (r) { setTimeout(r, Math.max(0, (until - Date.now()) / (200 - i))); });
    }
    probe.send({event: 'flood-done'});)js");
  ASSERT_TRUE(session().wait_until([&] {
    return find_report(session(), "flood-done", frame->id, reports).has_value();
  })) << "the frame never finished its requests";
  // What was let through has time to arrive.
  session().wait_until([] { return false; }, 2s);

  std::vector<std::int64_t> times;
  for (const Json& call : session().notifications()) {
    if (call.value("summary", "").starts_with("riada ")) times.push_back(call["time_ms"]);
  }
  ASSERT_FALSE(times.empty()) << "no request of the flood reached the desktop";
  std::sort(times.begin(), times.end());
  const auto in_first_second = std::count_if(times.begin(), times.end(),
                                             [&](std::int64_t t) { return t < times[0] + 1000; });
  RecordProperty("delivered", std::to_string(times.size()) + ", " +
                                  std::to_string(in_first_second) + " in the first second");
  EXPECT_LE(in_first_second, 12) << times.size() << " delivered in all";
  EXPECT_TRUE(client_->running());
}

// Notification called as a function, bare or as the window's method, is refused as the
// constructor it is: a TypeError, nothing sent, nothing of the window changed.
TEST_F(Notifications, CalledWithoutNewItThrowsATypeErrorAndLeavesTheWindowAlone) {
  session().start_notification_server();
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  const auto outcome = session().run(page, R"js(
    var handler = function () {};
    window.onerror = handler;
    var outcomes = [];
    var calls = [function () { window.Notification('x'); }, function () { Notification('x'); }];
    calls.forEach(function (call) {
      try {
        call();
        outcomes.push('no error');
      } catch (e) {
        outcomes.push(e instanceof TypeError ? 'TypeError' : String(e));
      }
    });
    return { outcomes: outcomes, onerror: window.onerror === handler,
             title: 'title' in window, body: 'body' in window };)js");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, Json::parse(R"({"outcomes": ["TypeError", "TypeError"], "onerror": true,
                                      "title": false, "body": false})"));
  // A notification made properly afterwards is the only one.
  ASSERT_TRUE(session().run(page, "new Notification('bien'); return true;"));
  const auto calls = session().wait_for_notifications(1);
  session().wait_until([] { return false; }, 1s);
  ASSERT_EQ(session().notifications().size(), 1u);
  EXPECT_EQ(session().notifications()[0].value("summary", ""), "bien");
}

// A server that renders markup gets the body escaped, so that it shows as the page wrote it; one
// that does not gets it as it is.
struct MarkupCase {
  const char* name;
  Session::BodyMarkup markup;
  const char* arrives;
};
void PrintTo(const MarkupCase& row, std::ostream* out) { *out << row.name; }

class BodyMarkup : public Notifications, public ::testing::WithParamInterface<MarkupCase> {};

TEST_P(BodyMarkup, IsEscapedOnlyForServersThatRenderIt) {
  session().start_notification_server(Session::NotifyMode::kAnswer, GetParam().markup);
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  ASSERT_TRUE(session().run(
      page, R"js(new Notification('marcas', {body: 'a < b & c > d "e"'}); return true;)js"));
  const auto calls = session().wait_for_notifications(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].value("summary", ""), "marcas");
  EXPECT_EQ(calls[0].value("body", ""), GetParam().arrives);
}

INSTANTIATE_TEST_SUITE_P(
    Server, BodyMarkup,
    ::testing::Values(MarkupCase{"RendersMarkup", Session::BodyMarkup::kAnnounced,
                                 "a &lt; b &amp; c &gt; d \"e\""},
                      MarkupCase{"PlainText", Session::BodyMarkup::kNotAnnounced,
                                 "a < b & c > d \"e\""}),
    ::testing::PrintToStringParamName());

// The server behind the name changes while the client runs: one crashes and another is started,
// or another takes the name from the one running (the user switching servers), or there was none
// until one came. What the new server renders decides how the next body is sent.
enum class Takeover {
  kAfterACrash,    // the first server is killed, then the second started
  kWhileItRuns,    // the second takes the name from the first, which then ends
  kNoServerFirst,  // no server when the client starts; one comes later
};

struct ReplacementCase {
  const char* name;
  Takeover how;
  Session::BodyMarkup first;
  Session::BodyMarkup second;
};
void PrintTo(const ReplacementCase& row, std::ostream* out) { *out << row.name; }

class ReplacedServer : public Notifications,
                       public ::testing::WithParamInterface<ReplacementCase> {};

constexpr const char* kMarkupBody = "a < b & c";

std::string arriving_body(Session::BodyMarkup markup) {
  return markup == Session::BodyMarkup::kAnnounced ? "a &lt; b &amp; c" : kMarkupBody;
}

TEST_P(ReplacedServer, TheNextBodyIsEscapedExactlyWhenTheNewServerRendersMarkup) {
  const ReplacementCase& row = GetParam();
  const std::string notify =
      "new Notification('marcas', {body: " + js_string(kMarkupBody) + "}); return true;";
  int first = -1;
  if (row.how != Takeover::kNoServerFirst) {
    first = session().start_notification_server(NotifyMode::kAnswer, row.first);
  }
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  if (first >= 0) {
    // The client has learned what the first server renders.
    ASSERT_TRUE(session().run(page, notify));
    const auto calls = session().wait_for_notifications(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value("body", ""), arriving_body(row.first));
  } else {
    // It has looked for a server and found none.
    ASSERT_TRUE(session().run(page, "new Notification('nadie'); return true;"));
  }

  if (row.how == Takeover::kAfterACrash) session().stop_notification_server(first);
  const int second = session().start_notification_server(NotifyMode::kAnswer, row.second);
  if (row.how == Takeover::kWhileItRuns) {
    EXPECT_TRUE(session().wait_until([&] { return !session().notification_server_running(first); }))
        << "the first server kept running";
  }

  // Past the page script's spacing of the one before.
  ASSERT_TRUE(session().run(page, "await probe.sleep(300); " + notify));
  // Where there was no server, the first notification may still be on its way when the new one
  // comes, and reach it: only the next one is judged.
  const auto next_calls = [&] {
    auto calls = session().notifications(second);
    std::erase_if(calls, [](const auto& call) { return call.value("summary", "") != "marcas"; });
    return calls;
  };
  ASSERT_TRUE(session().wait_until([&] { return !next_calls().empty(); }))
      << "nothing arrived at the new server";
  const auto calls = next_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].value("body", ""), arriving_body(row.second));
}

using Markup = Session::BodyMarkup;
INSTANTIATE_TEST_SUITE_P(
    Takeover, ReplacedServer,
    ::testing::Values(ReplacementCase{"CrashThenMarkup", Takeover::kAfterACrash,
                                      Markup::kNotAnnounced, Markup::kAnnounced},
                      ReplacementCase{"CrashThenPlain", Takeover::kAfterACrash, Markup::kAnnounced,
                                      Markup::kNotAnnounced},
                      ReplacementCase{"TakenByMarkup", Takeover::kWhileItRuns,
                                      Markup::kNotAnnounced, Markup::kAnnounced},
                      ReplacementCase{"TakenByPlain", Takeover::kWhileItRuns, Markup::kAnnounced,
                                      Markup::kNotAnnounced},
                      ReplacementCase{"NoneThenMarkup", Takeover::kNoServerFirst,
                                      Markup::kNotAnnounced, Markup::kAnnounced}),
    ::testing::PrintToStringParamName());

}  // namespace
}  // namespace e2e
