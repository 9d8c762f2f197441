// Keeping the window useful when things go wrong, as the user meets it:
// - the web process ends (killed as a crash kills it): the page comes back where it was, at once
//   the first two times, then after pauses that double from 2 s, until 30 s pass quietly;
// - the service is unreachable: a failure page of the window's own, retried with growing pauses
//   and without burning the processor, replaced by the page as soon as a retry reaches it; an
//   error status is a page like any other, shown and not retried;
// - a certificate that cannot be trusted: a failure page of its own, never the content, never
//   retried;
// - keys: reload (and reload past the cache), zoom in steps and back, quit;
// - any runtime folder (a long one, a missing one, a read-only one, none): the client starts, with
//   its sandbox, and works;
// - closing the window right after the page asked for a notification loses nothing;
// - the web process stays in its sandbox through reloads and recoveries.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kAppTarget = "/?bd_client=desktop";
const std::string kAppHost = "localhost:" + std::to_string(kPort);
const std::string kAppAddress = "http://" + kAppHost + kAppTarget;

// The probe page's background, and the backgrounds of the window's two failure pages.
constexpr std::uint32_t kProbeColour = 0x2a6f97;
constexpr std::uint32_t kUnreachableColour = 0x20242c;
constexpr std::uint32_t kCertificateColour = 0x3a1f24;

// "Fills most of the window": the failure pages' text and whatever else they show leave this much
// of the background at least.
constexpr double kMostOfTheWindow = 0.5;

// How long a test waits for what should come at once (a reload, a key's effect) before it calls
// it missing: far more than it takes, far less than kPatience.
constexpr auto kPrompt = 15s;

std::string js_string(const std::string& text) { return Json(text).dump(); }

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The share of the window's pixels that are exactly `colour`; 0 when they cannot be read.
double colour_share(Session& session, unsigned long window, std::uint32_t colour) {
  const auto pixels = session.x().pixels(window);
  if (!pixels || pixels->empty()) return 0.0;
  const auto matching = std::count(pixels->begin(), pixels->end(), colour);
  return static_cast<double>(matching) / static_cast<double>(pixels->size());
}

bool wait_for_colour(Session& session, unsigned long window, std::uint32_t colour,
                     std::chrono::milliseconds timeout = kPatience) {
  return session.wait_until(
      [&] { return colour_share(session, window, colour) >= kMostOfTheWindow; }, timeout, 200ms);
}

// Lets the server work until `when`.
void wait_until_time(Session& session, Clock::time_point when) {
  session.wait_until([&] { return Clock::now() >= when; }, kPatience);
}

// When the first request for `target` at `host` since request `from` arrived.
std::optional<Clock::time_point> first_request(Session& session, std::string_view target,
                                               std::string_view host, std::size_t from) {
  const auto& requests = session.server().requests();
  for (std::size_t i = from; i < requests.size(); ++i) {
    if (requests[i].target == target && requests[i].host == host) return requests[i].at;
  }
  return std::nullopt;
}

// The engine may open more than one connection for one load (it tries again on a fresh
// connection when the first one is closed): connections that follow each other within half a
// second are one attempt. Returns when each attempt began.
std::vector<Clock::time_point> attempts(const std::vector<loopback::Connection>& connections,
                                        bool tls) {
  std::vector<Clock::time_point> starts;
  Clock::time_point last{};
  for (const auto& connection : connections) {
    if (connection.tls != tls) continue;
    if (starts.empty() || connection.at - last > 500ms) starts.push_back(connection.at);
    last = connection.at;
  }
  return starts;
}

std::string describe_attempts(const std::vector<Clock::time_point>& starts) {
  std::ostringstream text;
  text << starts.size() << " attempts, at";
  for (const auto& start : starts) text << " " << seconds(start - starts.front()) << " s";
  return text.str();
}

class Recovery : public E2eTest {
 protected:
  // Starts a client and waits for its top document at `href` with its identity record, or for the
  // client's end; then for its window.
  std::optional<Doc> open_page(const ClientOptions& options = ClientOptions(),
                               const std::string& href = kAppAddress) {
    client_ = &session().start_client(options);
    const std::size_t from = session().report_mark();
    std::optional<Doc> page;
    session().wait_until([&] {
      const auto& reports = session().server().reports();
      for (std::size_t i = from; i < reports.size(); ++i) {
        const Doc doc{reports[i].value("doc", ""), reports[i]};
        if (reports[i].value("event", "") == "load" && doc.top() && doc.href() == href) {
          page = doc;
          return true;
        }
      }
      return !client_->running();
    });
    if (!page) {
      ADD_FAILURE() << "the application page never loaded"
                    << (client_->running() ? "" : ": the client ended");
      return std::nullopt;
    }
    EXPECT_EQ(page->load["desktop"], Json("object")) << "the page has no identity record";
    const auto windows = session().wait_for_windows(1);
    if (windows.size() != 1) {
      ADD_FAILURE() << "no single window";
      return std::nullopt;
    }
    window_ = windows[0];
    return page;
  }

  // Waits until the server has seen a request for `target` at `host` since request `from`.
  bool wait_for_request(const std::string& target, const std::string& host, std::size_t from,
                        std::chrono::milliseconds timeout) {
    return session().wait_until([&] { return session().count_requests(target, host, from) > 0; },
                                timeout);
  }

  // The client's web processes run under bubblewrap, each in a mount namespace that is not the
  // client's.
  void expect_sandboxed(const std::string& when) {
    SCOPED_TRACE(when);
    const std::string own = client_->mount_namespace();
    ASSERT_FALSE(own.empty());
    const auto web = client_->web_processes();
    ASSERT_FALSE(web.empty()) << "no web process";
    for (const WebProcess& process : web) {
      EXPECT_EQ(process.parent_command, "bwrap") << process;
      EXPECT_FALSE(process.mount_namespace.empty()) << process;
      EXPECT_NE(process.mount_namespace, own) << process << " shares the client's";
    }
  }

  Session::Client* client_ = nullptr;
  unsigned long window_ = 0;
};

// --- the web process ends

struct Whereabouts {
  const char* name;
  const char* go;    // where the page sends the window first (nothing: it stays)
  const char* back;  // where the window is to show the page again
  const char* back_target;
  const char* back_host;
};

// {port} stands for kPort.
const Whereabouts kWhereabouts[] = {
    // An address of an allowed host is kept as it was: path and query.
    {"AtAnAllowedAddress", "http://127.0.0.1:{port}/seccion?vista=2",
     "http://127.0.0.1:{port}/seccion?vista=2", "/seccion?vista=2", "127.0.0.1:{port}"},
    // A blank document is no address to go back to: the application's address is.
    {"AtABlankDocument", "about:blank", "http://localhost:{port}/?bd_client=desktop",
     "/?bd_client=desktop", "localhost:{port}"},
};

void PrintTo(const Whereabouts& row, std::ostream* out) { *out << row.name; }

std::string with_port(std::string text) {
  const std::string mark = "{port}";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
    text.replace(at, mark.size(), std::to_string(kPort));
  }
  return text;
}

class WebProcessEnd : public Recovery, public ::testing::WithParamInterface<Whereabouts> {};

TEST_P(WebProcessEnd, ThePageComesBackAtOnceWhereTheWindowWas) {
  const Whereabouts& row = GetParam();
  session().start_notification_server();
  const auto page = open_page();
  ASSERT_TRUE(page);

  const std::size_t left = session().report_mark();
  session().post(*page, "location.href = " + js_string(with_port(row.go)) + ";");
  if (std::string_view(row.go).starts_with("http")) {
    ASSERT_TRUE(session().wait_for_page(with_port(row.go), left))
        << "the page never got to " << row.go;
  } else {
    // The page is left before the blank document is there: the window's white is what shows
    // that it is.
    ASSERT_TRUE(session().wait_until(
        [&] { return colour_share(session(), window_, 0xffffff) == 1.0; }, kPatience, 100ms))
        << "the window does not show a blank document";
  }
  const auto web = client_->web_processes();
  ASSERT_FALSE(web.empty()) << "no web process to end";

  const std::size_t requests = session().request_mark();
  const std::size_t reports = session().report_mark();
  const auto killed_at = Clock::now();
  ASSERT_FALSE(client_->kill_web_processes().empty());

  const std::string target = row.back_target;
  const std::string host = with_port(row.back_host);
  ASSERT_TRUE(wait_for_request(target, host, requests, kPrompt))
      << "nothing was asked of the server after the web process ended";
  const auto asked_at = first_request(session(), target, host, requests);
  ASSERT_TRUE(asked_at);
  EXPECT_LT(*asked_at - killed_at, 2s)
      << "the page was asked for again only " << seconds(*asked_at - killed_at)
      << " s after the web process ended";
  const auto back = session().wait_for_page(with_port(row.back), reports);
  ASSERT_TRUE(back) << "the page did not come back at " << with_port(row.back);

  // The page's own script works there, and the recovery itself notified nothing and opened
  // nothing.
  EXPECT_TRUE(session().notifications().empty()) << "the recovery made a notification";
  ASSERT_TRUE(session().run(*back,
                            "new Notification('de vuelta', {body: 'tras el cierre'}); "
                            "return true;"));
  const auto calls = session().wait_for_notifications(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].value("summary", ""), "de vuelta");
  EXPECT_TRUE(session().browser_log().empty());
  EXPECT_TRUE(client_->running());
}

INSTANTIATE_TEST_SUITE_P(Where, WebProcessEnd, ::testing::ValuesIn(kWhereabouts),
                         [](const auto& info) { return std::string(info.param.name); });

using RepeatedWebProcessEnds = Recovery;

TEST_F(RepeatedWebProcessEnds, WaitLongerEachTimeWithoutBusyWaitingAndStartAfreshAfterAQuietSpell) {
  const auto page = open_page();
  ASSERT_TRUE(page);

  // The pause before each reload: none for the first two ends, then 2 s, doubling. The sixth end
  // comes after a quiet half minute, which makes it a first one again.
  const std::vector<std::chrono::seconds> pauses = {0s, 0s, 2s, 4s, 8s, 0s};
  constexpr std::size_t kQuietBefore = 5;
  constexpr auto kQuietSpell = 30s;
  Clock::time_point last_back = Clock::now();
  for (std::size_t round = 0; round < pauses.size(); ++round) {
    const auto pause = pauses[round];
    SCOPED_TRACE("end " + std::to_string(round + 1) + ", pause " + std::to_string(pause.count()) +
                 " s");
    if (round == kQuietBefore) wait_until_time(session(), last_back + kQuietSpell + 2s);

    const std::size_t requests = session().request_mark();
    const std::size_t reports = session().report_mark();
    const auto killed_at = Clock::now();
    ASSERT_FALSE(client_->kill_web_processes().empty()) << "no web process to end";

    if (pause > 0s) {
      // While it waits, the client idles: measured from just after the end (the engine's own
      // clean-up) to just before the reload may come (a new web process starting is work; a
      // reload that comes before its time is reported below, not as work while waiting).
      const auto from = killed_at + 300ms;
      const auto to = killed_at + pause - 200ms;
      wait_until_time(session(), from);
      const auto cpu_before = client_->tree_cpu_time();
      const auto own_before = client_->cpu_time();
      const auto measured_from = Clock::now();
      session().wait_until(
          [&] {
            return Clock::now() >= to ||
                   session().count_requests(kAppTarget, kAppHost, requests) > 0;
          },
          kPatience);
      const auto used = client_->tree_cpu_time() - cpu_before;
      const auto own = client_->cpu_time() - own_before;
      const auto wall = Clock::now() - measured_from;
      RecordProperty("cpu_while_waiting_" + std::to_string(round + 1),
                     std::to_string(used.count()) + " ms (own " + std::to_string(own.count()) +
                         " ms) in " + std::to_string(seconds(wall)) + " s");
      const bool early = session().count_requests(kAppTarget, kAppHost, requests) > 0;
      if (!early) {
        EXPECT_LT(seconds(used), 0.1 * seconds(wall))
            << "the client used " << used.count() << " ms of CPU (its own process " << own.count()
            << " ms) in " << seconds(wall) << " s of waiting";
      }
    }

    ASSERT_TRUE(wait_for_request(kAppTarget, kAppHost, requests, pause + kPrompt))
        << "the page was never asked for again";
    const auto asked_at = *first_request(session(), kAppTarget, kAppHost, requests);
    const auto waited = asked_at - killed_at;
    RecordProperty("reload_after_" + std::to_string(round + 1), std::to_string(seconds(waited)));
    if (pause == 0s) {
      EXPECT_LT(waited, 2s) << "the reload came " << seconds(waited) << " s after the end";
    } else {
      // The pause is a lower bound (a timer of the client's never fires early); the upper
      // bound only says that it came.
      EXPECT_GE(waited, pause - 50ms)
          << "the reload came " << seconds(waited) << " s after the end";
      EXPECT_LT(waited, pause + 10s) << "the reload came " << seconds(waited) << " s after the end";
    }
    ASSERT_TRUE(session().wait_for_page(kAppAddress, reports)) << "the page did not come back";
    last_back = Clock::now();
    ASSERT_TRUE(client_->running()) << session().client_states();
  }
}

// --- the service is unreachable

using Unreachable = Recovery;

TEST_F(Unreachable, AFailurePageRetriesWithGrowingPausesAndThePageArrivesByTheNextRetry) {
  // The service closes every connection unanswered for ten seconds from the first attempt.
  session().server().drop_connections(true);
  client_ = &session().start_client();
  ASSERT_TRUE(session().wait_until([&] { return !session().server().connections().empty(); }))
      << "the client never tried to connect";
  const auto first = session().server().connections().front().at;
  const auto windows = session().wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u);

  // While the service is down, the window shows its failure page, and the client retries
  // without burning the processor. (Reading the window's pixels is the X server's work.)
  wait_until_time(session(), first + 1s);
  const auto cpu_before = client_->tree_cpu_time();
  const auto own_before = client_->cpu_time();
  const auto measured_from = Clock::now();
  double most_shown = 0;
  session().wait_until(
      [&] {
        if (most_shown < kMostOfTheWindow) {
          most_shown =
              std::max(most_shown, colour_share(session(), windows[0], kUnreachableColour));
        }
        return Clock::now() >= first + 10s;
      },
      kPatience, 200ms);
  EXPECT_GE(most_shown, kMostOfTheWindow)
      << "no failure page: at most " << most_shown << " of the window had its colour";
  const auto used = client_->tree_cpu_time() - cpu_before;
  const auto own = client_->cpu_time() - own_before;
  const auto wall = Clock::now() - measured_from;
  RecordProperty("cpu_while_down", std::to_string(used.count()) + " ms (own " +
                                       std::to_string(own.count()) + " ms) in " +
                                       std::to_string(seconds(wall)) + " s");
  EXPECT_LT(seconds(used), 0.05 * seconds(wall))
      << "the client used " << used.count() << " ms of CPU (its own process " << own.count()
      << " ms) in " << seconds(wall) << " s while the service was down";
  EXPECT_TRUE(client_->running()) << session().client_states();

  const std::size_t reports = session().report_mark();
  session().server().drop_connections(false);
  const auto back_at = Clock::now();

  // Attempts so far: the first, then one after 1 s, 2 s and 4 s.
  const auto down = attempts(session().server().connections(), false);
  RecordProperty("attempts_while_down", describe_attempts(down));
  const std::vector<std::chrono::seconds> pauses = {1s, 2s, 4s};
  EXPECT_EQ(down.size(), pauses.size() + 1) << describe_attempts(down);
  for (std::size_t i = 1; i < down.size() && i <= pauses.size(); ++i) {
    const auto gap = down[i] - down[i - 1];
    EXPECT_GE(gap, pauses[i - 1] - 50ms) << "retry " << i << ": " << describe_attempts(down);
    EXPECT_LT(gap, pauses[i - 1] + 2s) << "retry " << i << ": " << describe_attempts(down);
  }

  // The next retry, 8 s after the one at 7 s, reaches the service, and the page replaces the
  // failure page.
  const auto page = session().wait_for_page(kAppAddress, reports, kPrompt);
  ASSERT_TRUE(page) << "the page did not come after the service was back";
  const auto asked_at = first_request(session(), kAppTarget, kAppHost, 0);
  ASSERT_TRUE(asked_at);
  EXPECT_LT(*asked_at - back_at, 6s) << "the page was asked for " << seconds(*asked_at - back_at)
                                     << " s after the service was back";
  EXPECT_TRUE(wait_for_colour(session(), windows[0], kProbeColour))
      << "the page does not fill the window";
  EXPECT_TRUE(client_->running());
}

// When each attempt at `target` began, from the requests dropped since `from`: the engine may send
// one load twice on fresh connections, and requests that follow each other within half a second
// are one attempt.
std::vector<Clock::time_point> dropped_attempts(Session& session, std::string_view target,
                                                std::size_t from) {
  std::vector<Clock::time_point> starts;
  Clock::time_point last{};
  const auto& dropped = session.server().dropped_requests();
  for (std::size_t i = from; i < dropped.size(); ++i) {
    if (dropped[i].target != target || dropped[i].host != kAppHost) continue;
    if (starts.empty() || dropped[i].at - last > 500ms) starts.push_back(dropped[i].at);
    last = dropped[i].at;
  }
  return starts;
}

TEST_F(Unreachable, ALaterOutageStartsItsRetriesFromTheFirstPauseAgain) {
  // A first outage, long enough for the pauses to have grown to 4 s: the attempt at start and
  // retries after 1 s and 2 s; the service is back for the next, 4 s later.
  session().server().drop_connections(true);
  client_ = &session().start_client();
  ASSERT_TRUE(session().wait_until([&] {
    return dropped_attempts(session(), kAppTarget, 0).size() >= 3;
  })) << describe_attempts(dropped_attempts(session(), kAppTarget, 0));
  const std::size_t reports = session().report_mark();
  session().server().drop_connections(false);
  const auto page = session().wait_for_page(kAppAddress, reports);
  ASSERT_TRUE(page) << "the page did not come after the first outage";

  // The second outage begins with a load of the page's own.
  const std::size_t dropped = session().server().dropped_requests().size();
  ASSERT_TRUE(session().run(*page, "setTimeout(() => location.reload(), 500); return true;"));
  session().server().drop_connections(true);
  ASSERT_TRUE(session().wait_until([&] {
    return dropped_attempts(session(), kAppTarget, dropped).size() >= 3;
  })) << describe_attempts(dropped_attempts(session(), kAppTarget, dropped));
  const auto down = dropped_attempts(session(), kAppTarget, dropped);
  RecordProperty("attempts_in_second_outage", describe_attempts(down));
  const std::vector<std::chrono::seconds> pauses = {1s, 2s};
  for (std::size_t i = 1; i <= pauses.size(); ++i) {
    const auto gap = down[i] - down[i - 1];
    EXPECT_GE(gap, pauses[i - 1] - 50ms) << "retry " << i << ": " << describe_attempts(down);
    EXPECT_LT(gap, pauses[i - 1] + 2s) << "retry " << i << ": " << describe_attempts(down);
  }

  const std::size_t later = session().report_mark();
  session().server().drop_connections(false);
  EXPECT_TRUE(session().wait_for_page(kAppAddress, later))
      << "the page did not come after the second outage";
  EXPECT_TRUE(client_->running());
}

// --- a load that a newer navigation replaces

using ReplacedLoad = Recovery;

TEST_F(ReplacedLoad, ShowsNoFailurePageAndIsNotRetried) {
  // The first address is never answered: its load is still on its way when the page navigates
  // again, and the engine cancels it.
  loopback::Response never;
  never.unanswered = true;
  session().serve_response("/lento", never);
  const auto page = open_page();
  ASSERT_TRUE(page);

  const std::size_t requests = session().request_mark();
  const std::size_t reports = session().report_mark();
  // The page's timers still run while its next document is on its way.
  session().post(
      *page, "location.href = '/lento'; setTimeout(() => { location.href = '/segunda'; }, 1500);");
  ASSERT_TRUE(wait_for_request("/lento", kAppHost, requests, kPrompt))
      << "the first load never reached the server";
  const std::string second_address = "http://" + kAppHost + "/segunda";
  const auto second = session().wait_for_page(second_address, reports);
  ASSERT_TRUE(second) << "the second page never loaded";

  // Retries after 1 s, 2 s and 4 s would all have come by now; the window shows the second page
  // throughout, never the failure page.
  double most_failure = 0;
  EXPECT_FALSE(session().wait_until(
      [&] {
        most_failure = std::max(most_failure, colour_share(session(), window_, kUnreachableColour));
        return session().count_requests("/lento", kAppHost, requests) > 1;
      },
      8s, 200ms))
      << "the replaced load was retried";
  EXPECT_LT(most_failure, kMostOfTheWindow) << "the failure page showed";
  EXPECT_GE(colour_share(session(), window_, kProbeColour), kMostOfTheWindow)
      << "the second page does not fill the window";
  EXPECT_EQ(session().run(*second, "return location.href;", kPrompt), Json(second_address));
  EXPECT_TRUE(client_->running());
}

class ErrorStatus : public Recovery, public ::testing::WithParamInterface<unsigned> {};

TEST_P(ErrorStatus, IsShownAsThePageAndNotRetried) {
  session().serve_status("/", GetParam());
  const auto page = open_page();
  ASSERT_TRUE(page);
  EXPECT_TRUE(wait_for_colour(session(), window_, kProbeColour))
      << "the response's page does not fill the window";
  // Retries after 1 s, 2 s and 4 s would all have come by now.
  EXPECT_FALSE(session().wait_until(
      [&] { return session().count_requests(kAppTarget, kAppHost) > 1; }, 8s, 100ms))
      << "the page was asked for again";
  EXPECT_EQ(session().run(*page, "return location.href;", kPrompt), Json(kAppAddress));
}

INSTANTIATE_TEST_SUITE_P(Status, ErrorStatus, ::testing::Values(503U, 500U),
                         [](const auto& info) { return std::to_string(info.param); });

// --- a certificate that cannot be trusted

using UntrustedCertificate = Recovery;

TEST_F(UntrustedCertificate, ShowsItsFailurePageNeverTheContentAndIsNotRetried) {
  session().serve_https();
  client_ = &session().start_client(ClientOptions().program(kTlsProgram));
  ASSERT_TRUE(session().wait_until([&] { return !session().server().connections().empty(); }))
      << "the client never tried to connect";
  const auto windows = session().wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_TRUE(wait_for_colour(session(), windows[0], kCertificateColour, kPrompt))
      << "no certificate failure page: " << colour_share(session(), windows[0], kCertificateColour)
      << " of the window has its colour";

  // Retries after 1 s, 2 s and 4 s would all have come by now.
  const auto first = session().server().connections().front().at;
  wait_until_time(session(), first + 8s);
  const auto tried = attempts(session().server().connections(), true);
  RecordProperty("attempts", describe_attempts(tried));
  EXPECT_LE(tried.size(), 2u) << describe_attempts(tried);
  for (const auto& request : session().server().requests()) {
    ADD_FAILURE() << "the content was asked for: " << request.method << " " << request.target;
  }
  EXPECT_TRUE(session().server().reports().empty()) << "a page ran";
  EXPECT_TRUE(client_->running()) << session().client_states();
}

// --- keys

class Keys : public Recovery {
 protected:
  void SetUp() override {
    Recovery::SetUp();
    page_ = open_page().value_or(Doc{});
    ASSERT_FALSE(page_.id.empty());
    // Keys that reach the page (those the window does not take) are reported, so that a test
    // knows its keys reach the window at all.
    listen_for_keys(page_);
    ASSERT_TRUE(type_and_see(page_, {})) << "typed keys do not reach the page";
  }

  void listen_for_keys(const Doc& doc) {
    ASSERT_TRUE(session().run(doc, R"js(
      window.addEventListener('keydown', function (e) {
        probe.send({event: 'key', key: e.key, ctrl: e.ctrlKey, shift: e.shiftKey});
      });
      return true;)js"));
  }

  // Types `keys` and then x, and waits until the page has seen the x: the keys before it have been
  // handled by then.
  bool type_and_see(const Doc& doc, std::vector<std::string> keys) {
    keys.emplace_back("x");
    const std::size_t from = session().report_mark();
    typed_from_ = from;
    if (!session().press_keys(window_, keys)) return false;
    return session()
        .server()
        .wait_for_report(
            [&](const Json& r) {
              return r.value("event", "") == "key" && r.value("doc", "") == doc.id &&
                     r.value("key", "") == "x";
            },
            kPatience, from)
        .has_value();
  }

  // The keys the page has seen since the last type_and_see(), e.g. "ctrl+shift+'+'": those the
  // window let through.
  std::string keys_seen() {
    std::string seen = "the page saw";
    const auto& reports = session().server().reports();
    for (std::size_t i = typed_from_; i < reports.size(); ++i) {
      if (reports[i].value("event", "") != "key") continue;
      seen += std::string(" ") + (reports[i].value("ctrl", false) ? "ctrl+" : "") +
              (reports[i].value("shift", false) ? "shift+" : "") + "'" +
              reports[i].value("key", "") + "'";
    }
    return seen;
  }

  Doc page_;
  std::size_t typed_from_ = 0;
};

struct Reload {
  const char* key;
  bool past_the_cache;
};

const Reload kReloads[] = {
    {"F5", false},
    {"ctrl+r", false},
    {"shift+F5", true},
    {"ctrl+shift+r", true},
};

TEST_F(Keys, ReloadAndReloadPastTheCacheAskTheServerAgain) {
  Doc page = page_;
  for (const Reload& row : kReloads) {
    SCOPED_TRACE(row.key);
    const std::size_t requests = session().request_mark();
    const std::size_t reports = session().report_mark();
    typed_from_ = reports;
    ASSERT_TRUE(session().press_keys(window_, {row.key}));
    ASSERT_TRUE(wait_for_request(kAppTarget, kAppHost, requests, kPrompt))
        << "no new request for the page; " << keys_seen();
    const auto& all = session().server().requests();
    const auto request = std::find_if(
        all.begin() + static_cast<std::ptrdiff_t>(requests), all.end(),
        [](const loopback::Request& r) { return r.target == kAppTarget && r.host == kAppHost; });
    const auto cache_control = request->headers.find("cache-control");
    const bool no_cache = cache_control != request->headers.end() &&
                          cache_control->second.find("no-cache") != std::string::npos;
    EXPECT_EQ(no_cache, row.past_the_cache)
        << "Cache-Control: "
        << (cache_control != request->headers.end() ? cache_control->second : "(none)");
    const auto again = session().wait_for_page(kAppAddress, reports);
    ASSERT_TRUE(again) << "the page did not load again";
    page = *again;
    listen_for_keys(page);
  }
}

struct Zoom {
  const char* key;
  int percent;  // the zoom level after it
};

// In, out, back to 100 %; down to the lowest step and no further; back; up to the highest and no
// further; back.
const Zoom kZooms[] = {
    {"ctrl+plus", 110}, {"ctrl+equal", 125}, {"ctrl+minus", 110}, {"ctrl+0", 100},
    {"ctrl+minus", 90}, {"ctrl+minus", 80},  {"ctrl+minus", 75},  {"ctrl+minus", 67},
    {"ctrl+minus", 67}, {"ctrl+0", 100},     {"ctrl+plus", 110},  {"ctrl+plus", 125},
    {"ctrl+plus", 150}, {"ctrl+plus", 175},  {"ctrl+plus", 200},  {"ctrl+plus", 250},
    {"ctrl+plus", 300}, {"ctrl+plus", 300},  {"ctrl+0", 100},
};

TEST_F(Keys, ZoomGoesThroughItsStepsAndBackTo100) {
  // The view is 1280 pixels wide: the page sees 1280 CSS pixels at 100 %, fewer when zoomed in.
  constexpr double kViewWidth = 1280;
  ASSERT_EQ(session().run(page_, "return innerWidth;"), Json(1280));
  for (std::size_t i = 0; i < std::size(kZooms); ++i) {
    const Zoom& row = kZooms[i];
    SCOPED_TRACE(std::to_string(i + 1) + ": " + row.key + " to " + std::to_string(row.percent) +
                 " %");
    ASSERT_TRUE(type_and_see(page_, {row.key}));
    const double expected = kViewWidth * 100 / row.percent;
    double width = 0;
    ASSERT_TRUE(session().wait_until(
        [&] {
          width = session().run(page_, "return innerWidth;").value_or(Json(0)).get<double>();
          return std::abs(width - expected) <= 2;
        },
        kPrompt, 100ms))
        << "the page is " << width << " pixels wide, expected about " << expected << "; "
        << keys_seen();
  }
}

TEST_F(Keys, CtrlQEndsTheProgramAsItsCloseButtonDoes) {
  typed_from_ = session().report_mark();
  ASSERT_TRUE(session().press_keys(window_, {"ctrl+q"}));
  const auto status = client_->wait_exit(kPrompt);
  ASSERT_TRUE(status) << "the program did not end; " << keys_seen();
  EXPECT_FALSE(status->signaled) << describe(*status);
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(session().find_windows().empty());
}

// --- the runtime folder

enum class Runtime { kLong, kMissing, kReadOnly, kUnset };

void PrintTo(Runtime runtime, std::ostream* out) {
  *out << (runtime == Runtime::kLong       ? "Long"
           : runtime == Runtime::kMissing  ? "Missing"
           : runtime == Runtime::kReadOnly ? "ReadOnly"
                                           : "Unset");
}

class RuntimeFolder : public Recovery, public ::testing::WithParamInterface<Runtime> {};

// Whether a file can be made in `folder` as process `pid` sees it: through /proc/PID/root, paths
// resolve in that process's mount namespace.
bool writable_for(pid_t pid, const std::filesystem::path& folder) {
  const auto file = std::filesystem::path("/proc") / std::to_string(pid) / "root" /
                    folder.relative_path() / "escrito-por-la-prueba";
  const bool written = std::ofstream(file).good();
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  return written;
}

TEST_P(RuntimeFolder, TheClientStartsSandboxedWorksAndClosesWithStatusZero) {
  const Runtime runtime = GetParam();
  ClientOptions options;
  std::filesystem::path folder;
  switch (runtime) {
    case Runtime::kLong: {
      // 150 characters: a bus proxy's socket in it would pass the 108 bytes a socket path may
      // have.
      folder = session().root() / "runtime-";
      folder += std::string(150 - folder.string().size(), 'r');
      std::filesystem::create_directories(folder);
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
      options.with("XDG_RUNTIME_DIR", folder.string());
      break;
    }
    case Runtime::kMissing:
      folder = session().root() / "no-such-folder" / "runtime";
      options.with("XDG_RUNTIME_DIR", folder.string());
      break;
    case Runtime::kReadOnly:
      // Tests run as root, whom permissions do not stop: the folder is a read-only mount in the
      // client's own mount namespace.
      folder = session().root() / "read-only-runtime";
      std::filesystem::create_directories(folder);
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
      options.with("XDG_RUNTIME_DIR", folder.string()).read_only(folder);
      break;
    case Runtime::kUnset:
      options.without("XDG_RUNTIME_DIR");
      break;
  }
  ASSERT_FALSE(session().bus_address().empty());
  session().start_notification_server();
  const auto page = open_page(options);
  if (runtime == Runtime::kReadOnly) {
    EXPECT_TRUE(!writable_for(client_->pid(), folder) || !client_->running())
        << folder << " is not read-only for the client";
    EXPECT_TRUE(writable_for(::getpid(), folder)) << folder << " is read-only for everyone";
  }
  ASSERT_TRUE(page) << client_->error_output();
  // Not by leaving the sandbox out.
  expect_sandboxed("with this runtime folder");

  ASSERT_TRUE(session().run(*page,
                            "new Notification('carpeta', {body: 'de ejecución'}); "
                            "return true;"));
  const auto calls = session().wait_for_notifications(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].value("summary", ""), "carpeta");

  session().x().request_close(window_);
  const auto status = client_->wait_exit();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_FALSE(status->signaled) << describe(*status);
  EXPECT_EQ(status->code, 0);
}

INSTANTIATE_TEST_SUITE_P(Runtime, RuntimeFolder,
                         ::testing::Values(Runtime::kLong, Runtime::kMissing, Runtime::kReadOnly,
                                           Runtime::kUnset),
                         [](const auto& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

// --- closing

struct Desktop {
  const char* name;
  Session::NotifyMode mode;
};

void PrintTo(const Desktop& desktop, std::ostream* out) { *out << desktop.name; }

class Closing : public Recovery, public ::testing::WithParamInterface<Desktop> {};

TEST_P(Closing, ANotificationCreatedJustBeforeTheWindowClosesStillArrives) {
  session().start_notification_server(GetParam().mode);
  const auto page = open_page();
  ASSERT_TRUE(page);
  ASSERT_TRUE(session().run(*page,
                            "new Notification('última', {body: 'antes de cerrar'}); "
                            "return true;"));
  // The close comes 50 ms after the page made the notification (the run's answer took a few of
  // them already): this is the scenario, not a wait for something.
  std::this_thread::sleep_for(50ms);
  session().x().request_close(window_);

  const auto status = client_->wait_exit();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_FALSE(status->signaled) << describe(*status);
  EXPECT_EQ(status->code, 0);
  const auto calls = session().wait_for_notifications(1, 10s);
  ASSERT_EQ(calls.size(), 1u) << "the notification was lost";
  EXPECT_EQ(calls[0].value("summary", ""), "última");
  EXPECT_EQ(calls[0].value("body", ""), "antes de cerrar");
}

// Also when the desktop never answers: the program does not wait for it to end.
INSTANTIATE_TEST_SUITE_P(Server, Closing,
                         ::testing::Values(Desktop{"Answering", Session::NotifyMode::kAnswer},
                                           Desktop{"Silent", Session::NotifyMode::kSilent}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the sandbox

using Sandbox = Recovery;

TEST_F(Sandbox, TheWebProcessRunsUnderBubblewrapInAMountNamespaceOfItsOwnThroughout) {
  const auto page = open_page();
  ASSERT_TRUE(page);
  expect_sandboxed("after start");

  std::size_t reports = session().report_mark();
  session().post(*page, "location.reload();");
  ASSERT_TRUE(session().wait_for_page(kAppAddress, reports)) << "the page did not reload";
  expect_sandboxed("after a reload");

  reports = session().report_mark();
  const auto killed = client_->kill_web_processes();
  ASSERT_FALSE(killed.empty());
  ASSERT_TRUE(session().wait_for_page(kAppAddress, reports, kPrompt))
      << "the page did not come back after its web process ended";
  for (const WebProcess& process : client_->web_processes()) {
    EXPECT_EQ(std::count(killed.begin(), killed.end(), process.pid), 0) << process;
  }
  expect_sandboxed("after the page came back from its web process's end");
}

}  // namespace
}  // namespace e2e
