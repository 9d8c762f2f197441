// Where navigations go, driven from a real page: at top level and from a same-origin frame.
// Allowed hosts load in the window; other web links go to the default browser while the page
// stays; other schemes are cancelled; about:blank loads; new windows open nothing.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

// The test builds allow localhost (the app host) and 127.0.0.1 (the API host).
std::string with_ports(std::string text) {
  for (const auto& [mark, port] : {std::pair{"{port}", kPort}, std::pair{"{other}", kOtherPort}}) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
      text.replace(at, std::string_view(mark).size(), std::to_string(port));
    }
  }
  return text;
}

std::string js_string(const std::string& text) { return Json(text).dump(); }

// How the page sets off the navigation.
enum class How { kLink, kLocation };

std::string navigation_code(How how, const std::string& url) {
  return how == How::kLink ? "probe.follow(" + js_string(url) + ");"
                           : "location.href = " + js_string(url) + ";";
}

enum class From { kTopLevel, kFrame };

void PrintTo(From from, std::ostream* out) {
  *out << (from == From::kTopLevel ? "TopLevel" : "Frame");
}

class Navigation : public E2eTest, public ::testing::WithParamInterface<From> {
 protected:
  // Starts the program and waits for its page.
  void SetUp() override {
    E2eTest::SetUp();
    session().start_client();
    auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
    ASSERT_TRUE(page) << "the application page never loaded";
    page_ = *page;
  }

  // The document that navigates: the page itself, or a new frame in it.
  std::optional<Doc> actor() {
    if (GetParam() == From::kTopLevel) return page_;
    const std::string src = "/marco?n=" + std::to_string(++frames_);
    const std::size_t mark = session().report_mark();
    session().post(page_, "await probe.newFrame(" + js_string(src) + ");");
    return session().wait_for_doc([&](const Doc& d) { return !d.top() && d.href().ends_with(src); },
                                  mark);
  }

  // Whether the page is still the same document at the same address.
  bool page_unchanged() {
    return session().run(page_, "return location.href;") == Json(page_.href());
  }

  Doc page_;
  int frames_ = 0;
};

struct Allowed {
  const char* name;
  const char* url;
  How how;
  const char* target;  // what the server sees: path and query, and the Host header
  const char* host;
  const char* href;  // where the document is then
};

const Allowed kAllowed[] = {
    {"app host with path, query and fragment", "http://localhost:{port}/destino?a=1&b=dos#parte",
     How::kLink, "/destino?a=1&b=dos", "localhost:{port}",
     "http://localhost:{port}/destino?a=1&b=dos#parte"},
    {"API host", "http://127.0.0.1:{port}/api.html?x", How::kLocation, "/api.html?x",
     "127.0.0.1:{port}", "http://127.0.0.1:{port}/api.html?x"},
    {"app host on another port", "http://localhost:{other}/otro-puerto", How::kLink, "/otro-puerto",
     "localhost:{other}", "http://localhost:{other}/otro-puerto"},
    {"API host on another port", "http://127.0.0.1:{other}/#solo-fragmento", How::kLink, "/",
     "127.0.0.1:{other}", "http://127.0.0.1:{other}/#solo-fragmento"},
    {"app host in upper case", "http://LOCALHOST:{port}/Mayusculas", How::kLocation, "/Mayusculas",
     "localhost:{port}", "http://localhost:{port}/Mayusculas"},
};

TEST_P(Navigation, AllowedHostsLoadInTheWindow) {
  for (const Allowed& row : kAllowed) {
    SCOPED_TRACE(row.name);
    const auto doc = actor();
    ASSERT_TRUE(doc);
    const std::size_t requests = session().request_mark();
    const std::size_t reports = session().report_mark();
    session().post(*doc, navigation_code(row.how, with_ports(row.url)));

    ASSERT_TRUE(session().wait_for_request(with_ports(row.target), with_ports(row.host), requests))
        << "the server never saw " << with_ports(row.target);
    const bool top = GetParam() == From::kTopLevel;
    const auto arrived = session().wait_for_doc(
        [&](const Doc& d) { return d.top() == top && d.href() == with_ports(row.href); }, reports);
    ASSERT_TRUE(arrived) << "no document loaded at " << with_ports(row.href);
    if (top) {
      page_ = *arrived;
    } else {
      ASSERT_TRUE(page_unchanged()) << "the page did not stay where it was";
    }
  }
  EXPECT_TRUE(session().browser_log().empty());
}

struct Outside {
  const char* name;
  const char* url;
  How how;
  const char* launched;  // what the default browser is started with
};

const Outside kOutside[] = {
    {"another site with path, query and fragment", "http://example.org/x?y#z", How::kLink,
     "http://example.org/x?y#z"},
    {"a subdomain of the app host", "https://sub.localhost/", How::kLink, "https://sub.localhost/"},
    {"the app host with a trailing dot", "http://localhost./", How::kLocation,
     "http://localhost./"},
    {"the IPv6 loopback address", "http://[::1]:{port}/", How::kLink, "http://[::1]:{port}/"},
    {"another loopback IPv4 address", "http://127.0.0.2:{port}/p", How::kLocation,
     "http://127.0.0.2:{port}/p"},
    {"the local suffix without a label", "http://brightdock.localhost/", How::kLink,
     "http://brightdock.localhost/"},
    {"upper case, default port and a space", "HTTPS://Example.ORG:443/a b?c d", How::kLink,
     "https://example.org/a%20b?c%20d"},
};

TEST_P(Navigation, OtherWebLinksOpenInTheBrowserAndThePageStays) {
  std::vector<std::string> launched;
  auto last_launch = std::chrono::steady_clock::now();
  for (const Outside& row : kOutside) {
    SCOPED_TRACE(row.name);
    // The browser is started at most five times at once, then once every two seconds: past the
    // fifth, the links come at a person's pace.
    if (launched.size() >= 5) {
      session().wait_until(
          [&] { return std::chrono::steady_clock::now() - last_launch >= 2100ms; });
    }
    const auto doc = actor();
    ASSERT_TRUE(doc);
    session().post(*doc, navigation_code(row.how, with_ports(row.url)));

    const std::string expected = with_ports(row.launched);
    ASSERT_TRUE(session().wait_for_browser(expected)) << "the browser never got " << expected;
    last_launch = std::chrono::steady_clock::now();
    launched.push_back(expected);
    ASSERT_EQ(session().run(*doc, "return location.href;"), Json(doc->href()))
        << "the document that followed the link did not stay where it was";
    if (GetParam() == From::kFrame) {
      ASSERT_TRUE(page_unchanged()) << "the page did not stay where it was";
    }
  }
  // Each link once, nothing else.
  EXPECT_EQ(session().browser_log(), launched);
}

struct Cancelled {
  const char* name;
  const char* url;
  How how;
};

const Cancelled kCancelled[] = {
    {"mail", "mailto:alguien@example.org?subject=hola", How::kLink},
    {"telephone", "tel:+34600000000", How::kLink},
    {"data", "data:text/html,<p>hola</p>", How::kLocation},
    {"file", "file:///etc/hostname", How::kLink},
};

TEST_P(Navigation, OtherSchemesAreCancelledAndStartNothing) {
  // After each link, a web link shows that the page is still there and that the browser
  // launches work: the log must hold these and nothing else.
  std::vector<std::string> sentinels;
  for (const Cancelled& row : kCancelled) {
    SCOPED_TRACE(row.name);
    const auto doc = actor();
    ASSERT_TRUE(doc);
    const std::string sentinel =
        "https://example.org/centinela-" + std::to_string(sentinels.size());
    session().post(*doc, navigation_code(row.how, row.url) +
                             " await probe.sleep(500); probe.follow(" + js_string(sentinel) + ");");

    ASSERT_TRUE(session().wait_for_browser(sentinel))
        << "the document did not go on after the link";
    sentinels.push_back(sentinel);
    EXPECT_EQ(session().browser_log(), sentinels);
    ASSERT_EQ(session().run(*doc, "return location.href;"), Json(doc->href()));
    if (GetParam() == From::kFrame) {
      ASSERT_TRUE(page_unchanged()) << "the page did not stay where it was";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(From, Navigation, ::testing::Values(From::kTopLevel, From::kFrame),
                         [](const auto& info) {
                           return std::string(info.param == From::kTopLevel ? "TopLevel" : "Frame");
                         });

using AboutBlank = E2eTest;

bool any_of_colour(const std::vector<std::uint32_t>& pixels, std::uint32_t colour) {
  return std::find(pixels.begin(), pixels.end(), colour) != pixels.end();
}

TEST_F(AboutBlank, AtTopLevelShowsABlankDocument) {
  session().start_client();
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page);
  const auto windows = session().wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u);
  // The page's own colour is on screen first.
  constexpr std::uint32_t kPageColour = 0x2a6f97;
  ASSERT_TRUE(session().wait_until(
      [&] {
        return any_of_colour(
            session().x().pixels(windows[0]).value_or(std::vector<std::uint32_t>{}), kPageColour);
      },
      kPatience, 200ms))
      << "the page never showed";

  const std::size_t requests = session().request_mark();
  const std::size_t reports = session().report_mark();
  session().post(*page, "location.href = 'about:blank';");
  EXPECT_TRUE(session().server().wait_for_report(
      [&](const Json& r) {
        return r.value("event", "") == "pagehide" && r.value("doc", "") == page->id;
      },
      kPatience, reports))
      << "the page was never left";
  std::optional<std::vector<std::uint32_t>> pixels;
  EXPECT_TRUE(session().wait_until(
      [&] {
        pixels = session().x().pixels(windows[0]);
        return pixels && !pixels->empty() &&
               std::all_of(pixels->begin(), pixels->end(),
                           [](std::uint32_t p) { return p == 0xffffff; });
      },
      kPatience, 200ms))
      << "the window does not show a blank document";
  // Nothing was asked of the server for it, and nothing of the browser.
  for (std::size_t i = requests; i < session().server().requests().size(); ++i) {
    const auto& request = session().server().requests()[i];
    EXPECT_TRUE(request.path == "/command" || request.path == "/report")
        << request.method << " " << request.target;
  }
  EXPECT_TRUE(session().browser_log().empty());
}

TEST_F(AboutBlank, LoadsInAFrame) {
  session().start_client();
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page);
  const std::string frame_address =
      "return document.querySelector('iframe').contentWindow.location.href;";

  // A frame whose source is about:blank.
  EXPECT_EQ(session().run(*page, "await probe.newFrame('about:blank'); " + frame_address),
            Json("about:blank"));

  // A frame that navigates itself there, by a link and by its location.
  for (const How how : {How::kLink, How::kLocation}) {
    SCOPED_TRACE(how == How::kLink ? "link" : "location");
    const std::size_t mark = session().report_mark();
    ASSERT_TRUE(session().run(*page, "await probe.newFrame('/marco?blanco'); return true;"));
    const auto frame = session().wait_for_doc(
        [](const Doc& d) { return !d.top() && d.href().ends_with("/marco?blanco"); }, mark);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(session().run(*page, "window.siguiente = probe.frameLoaded(); return true;"));
    session().post(*frame, navigation_code(how, "about:blank"));
    ASSERT_EQ(session().run(*page, "await window.siguiente; " + frame_address),
              Json("about:blank"));
  }
  EXPECT_EQ(session().run(*page, "return location.href;"), Json(page->href()));
}

// New windows: by a real click of the user, so that the engine's own pop-up blocking is not
// what stops them.
struct NewWindow {
  const char* name;
  bool script;  // window.open(url), or a link with target=_blank
  const char* url;
  const char* local_target;  // what the server would see, for a local url
};

const NewWindow kNewWindows[] = {
    {"window.open on the app host", true, "/ventana-nueva?por=script", "/ventana-nueva?por=script"},
    {"window.open to another site", true, "https://example.org/ventana", nullptr},
    {"target=_blank on the app host", false, "/ventana-nueva?por=enlace",
     "/ventana-nueva?por=enlace"},
    {"target=_blank to another site", false, "https://example.org/enlace", nullptr},
};

// Covers the page with one element that, clicked, opens the row's window and reports it.
std::string clickable(const NewWindow& row) {
  const std::string url = js_string(row.url);
  std::string code =
      "document.querySelectorAll('.cubierta').forEach(function (e) { e.remove(); });"
      "var e = document.createElement(" +
      std::string(row.script ? "'button'" : "'a'") +
      ");"
      "e.className = 'cubierta';"
      "e.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%;z-index:10;"
      "display:block;margin:0;border:0;background:#7a3b69';"
      "e.textContent = 'abrir';";
  if (row.script) {
    code +=
        "e.addEventListener('click', function () {"
        "  var activa = navigator.userActivation ? navigator.userActivation.isActive : null;"
        "  var w = window.open(" +
        url +
        ");"
        "  probe.send({ event: 'clicked', opened: w === null ? 'null' : typeof w, activa: activa "
        "});"
        "});";
  } else {
    code += "e.href = " + url +
            "; e.target = '_blank';"
            "e.addEventListener('click', function () {"
            "  probe.send({ event: 'clicked', opened: null, activa: null });"
            "});";
  }
  return code + "document.body.appendChild(e); return true;";
}

using NewWindows = E2eTest;

TEST_F(NewWindows, OpenNothing) {
  session().start_client();
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page);
  const auto windows = session().wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_EQ(session().x().viewable_top_levels(), 1);

  for (const NewWindow& row : kNewWindows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(session().run(*page, clickable(row)), Json(true));
    const std::size_t requests = session().request_mark();
    const std::size_t reports = session().report_mark();
    // A click in the middle of the window, as the user makes it.
    ASSERT_EQ(session()
                  .tool({"xdotool", "mousemove", "--window", std::to_string(windows[0]), "640",
                         "416", "click", "1"})
                  .status,
              0);
    const auto clicked = session().server().wait_for_report(
        [&](const Json& r) {
          return r.value("event", "") == "clicked" && r.value("doc", "") == page->id;
        },
        kPatience, reports);
    ASSERT_TRUE(clicked) << "the click never reached the page";
    if (row.script) {
      EXPECT_EQ((*clicked)["opened"], Json("null")) << "window.open did not return null";
      EXPECT_NE((*clicked)["activa"], Json(false)) << "the click was no user gesture";
    }
    // A second later the page is still there, alone, and nothing was fetched or launched.
    ASSERT_EQ(session().run(*page, "await probe.sleep(1000); return location.href;"),
              Json(page->href()));
    if (row.local_target != nullptr) {
      EXPECT_EQ(session().count_requests(row.local_target, std::nullopt, requests), 0u);
    }
    EXPECT_EQ(session().find_windows().size(), 1u);
    EXPECT_EQ(session().x().viewable_top_levels(), 1);
    EXPECT_TRUE(session().browser_log().empty());
  }
}

// A frame that navigates to other sites in a loop starts the browser a few times, not once per
// navigation, and the window stays responsive throughout.
using BrowserLaunchBound = E2eTest;

TEST_F(BrowserLaunchBound, AFrameLoopingToOtherSitesStartsTheBrowserAtMostFiveTimesAtOnce) {
  session().start_client();
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page) << "the application page never loaded";
  const auto frame = session().wait_for_doc([](const Doc& d) { return !d.top(); });
  ASSERT_TRUE(frame) << "the page's frame never loaded";
  const auto windows = session().wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u);

  const std::size_t reports = session().report_mark();
  const auto started = std::chrono::steady_clock::now();
  session().post(*frame, R"js(
    for (var i = 0; i < 200; i++) {
      location.href = 'https://lejos.example/vuelta/' + i;
      await new Promise(function (r) { setTimeout(r, 5); });
    }
    probe.send({event: 'flood-done'});)js");

  // Within the first two seconds: five launches at most, and the window answers its pings.
  auto slowest_ping = 0ms;
  session().wait_until(
      [&] {
        slowest_ping = std::max(slowest_ping, session().x().ping(windows[0], 5s).value_or(5s));
        return std::chrono::steady_clock::now() - started >= 1900ms;
      },
      kPatience, 50ms);
  EXPECT_LE(session().browser_log().size(), 5u) << "launches within the first 2 s";
  ASSERT_TRUE(session().wait_until([&] {
    const auto& all = session().server().reports();
    for (std::size_t i = reports; i < all.size(); ++i) {
      if (all[i].value("event", "") == "flood-done") return true;
    }
    return false;
  })) << "the frame never finished its navigations";
  EXPECT_LT(slowest_ping, 250ms) << "the window stopped answering for a while";

  // Later, one more launch every two seconds at most; the rest were dropped.
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto launches = session().browser_log().size();
  EXPECT_LE(launches, 5u + static_cast<std::size_t>(elapsed / 2) + 1) << elapsed << " s";
  EXPECT_GE(launches, 1u) << "no navigation reached the browser";
  for (const auto& line : session().browser_log()) {
    EXPECT_TRUE(line.starts_with("https://lejos.example/vuelta/")) << line;
  }
  EXPECT_EQ(session().run(*page, "return location.href;"), Json(page->href()));
  EXPECT_EQ(session().find_windows().size(), 1u);
}

}  // namespace
}  // namespace e2e
