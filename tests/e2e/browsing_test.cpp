// A browser's everyday keys in the window (X11), typed as the user types them:
// - Ctrl+F opens the find bar: what is typed there finds a word far down the page and scrolls to
//   it, Enter, Shift+Enter and F3 move between the matches and the bar tells which of how many;
//   Escape closes it and the next keys go to the field the page had focused;
// - closing the bar ends the search: F3 then goes on to no next match, it opens the bar on a new
//   search, as Ctrl+F does, with the bar's text, its count and the match the page shows selected
//   in agreement;
// - Ctrl+P opens the toolkit's print dialog over the window, each time it is typed;
// - a page whose keydown handler takes Ctrl+F or Ctrl+P keeps the key: its handler runs, nothing
//   opens;
// - Alt+Left and Alt+Right, and the mouse's back and forward buttons, step through the history;
// - the zoom keys' level is kept for the application's host across runs, and Ctrl+0 forgets it; a
//   page of a host with a kept level is drawn at that level from its first frame, whether or not
//   its load ever finishes, and one of a host with none at 100 %, also after a zoomed page of the
//   other application host, whichever way it is reached (a link, a redirect, a reload, the
//   recovery's reload, back and forward); and no page changes its width while it is shown, the
//   one being left included.
// The find bar's state is read from a GTK module loaded into the program for these tests
// (find_bar_probe.cpp), which writes it to the program's standard error as it changes.

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

const std::string kAppHost = "localhost:" + std::to_string(kPort);
const std::string kAppAddress = "http://" + kAppHost + "/?bd_client=desktop";
const std::string kSecondAddress = "http://" + kAppHost + "/segunda?bd_client=desktop";
// A page of the other application host, the API host.
const std::string kApiAddress =
    "http://127.0.0.1:" + std::to_string(kPort) + "/api?bd_client=desktop";

// How long a test waits for what should come at once (a key's effect) before it calls it missing.
constexpr auto kPrompt = 15s;

constexpr const char* kFindBarProbe = "brightdock-find-bar-probe: ";
constexpr const char* kPrintDialog = "^Print$";

std::string js_string(const std::string& text) { return Json(text).dump(); }

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A field at the top of the page, focused, and a listener that reports each keydown the page
// sees (and whether the page took it); for the keys `taken` (e.g. "f" with Ctrl) the page's
// handler prevents the default.
std::string field_and_keys(const std::string& taken) {
  return R"js(
    const field = document.createElement('input');
    field.id = 'campo';
    document.body.prepend(field);
    field.focus();
    window.addEventListener('keydown', (e) => {
      const take = e.ctrlKey && )js" +
         js_string(taken) + R"js(.includes(e.key.toLowerCase()) && e.key.length === 1;
      if (take) e.preventDefault();
      probe.send({event: 'key', key: e.key, ctrl: e.ctrlKey, taken: take});
    });
    return document.activeElement === field;)js";
}

class Browsing : public E2eTest {
 protected:
  // Starts a client (with the find bar's probe) and waits for its application page and window.
  void open_page(ClientOptions options = ClientOptions()) {
    client_ = &session().start_client(options.with("GTK_MODULES", BRIGHTDOCK_E2E_FIND_BAR_PROBE));
    const auto page = session().wait_for_doc(
        [](const Doc& d) { return d.top() && d.href() == kAppAddress; }, mark_);
    ASSERT_TRUE(page) << "the application page never loaded; " << session().client_states();
    page_ = *page;
    const auto windows = session().wait_for_windows(1);
    ASSERT_EQ(windows.size(), 1u) << "no single window";
    window_ = windows[0];
  }

  // The find bar's states as the probe wrote them, oldest first.
  std::vector<Json> find_bar_states() const {
    std::vector<Json> states;
    std::istringstream lines(client_->error_output());
    for (std::string line; std::getline(lines, line);) {
      const auto at = line.find(kFindBarProbe);
      if (at == std::string::npos) continue;
      states.push_back(Json::parse(line.substr(at + std::string_view(kFindBarProbe).size()),
                                   nullptr, /*allow_exceptions=*/false));
    }
    return states;
  }

  // Waits until the bar's last state is open (or closed) and shows `matches` among its labels
  // and `text` in its entry (when given); the failure shows the last state.
  ::testing::AssertionResult wait_for_bar(bool open, std::optional<std::string> matches = {},
                                          std::optional<std::string> text = {}) {
    Json last;
    const bool seen = session().wait_until(
        [&] {
          const auto states = find_bar_states();
          if (states.empty()) return false;
          last = states.back();
          if (last.value("open", !open) != open) return false;
          if (text && last.value("text", "") != *text) return false;
          if (!matches) return true;
          const Json labels = last.value("labels", Json::array());
          return std::find(labels.begin(), labels.end(), Json(*matches)) != labels.end();
        },
        kPrompt, 50ms);
    if (seen) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the find bar's last state: " << last.dump();
  }

  // Where the page's selection, which shows the match the find selected, starts in its text; -1
  // when nothing is selected.
  Json selected_at() {
    return session()
        .run(page_, R"js(
          const selection = getSelection();
          return selection.rangeCount && String(selection) ? selection.getRangeAt(0).startOffset
                                                           : -1;)js")
        .value_or(Json());
  }

  // Waits until the bar is open with `text` and tells "1 de 2" (or `matches`), and the page has
  // the match at `offset` selected.
  ::testing::AssertionResult wait_for_match(const std::string& matches, int offset) {
    if (auto bar = wait_for_bar(true, matches, "girasol"); !bar) return bar;
    Json at;
    if (session().wait_until([&] { return (at = selected_at()) == Json(offset); }, kPrompt, 50ms)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the bar tells " << matches << ", the page's selection is at " << at;
  }

  bool ever_opened() const {
    const auto states = find_bar_states();
    return std::any_of(states.begin(), states.end(),
                       [](const Json& s) { return s.value("open", false); });
  }

  double scroll_y() {
    return session().run(page_, "return scrollY;").value_or(Json(-1)).get<double>();
  }

  // The page's field's text.
  Json field_text() { return session().run(page_, "return campo.value;").value_or(Json()); }

  // Waits until the page has seen a keydown of `key`; returns the report.
  std::optional<Json> wait_for_page_key(const std::string& key, std::size_t from) {
    return session().server().wait_for_report(
        [&](const Json& r) {
          return r.value("event", "") == "key" && r.value("doc", "") == page_.id &&
                 r.value("key", "") == key;
        },
        kPrompt, from);
  }

  Session::Client* client_ = nullptr;
  unsigned long window_ = 0;
  Doc page_;
  std::size_t mark_ = 0;
};

// --- find in page

using FindInPage = Browsing;

TEST_F(FindInPage, FindsAWordFarDownMovesBetweenMatchesAndEscapeGivesTheKeysBackToThePage) {
  open_page();
  EXPECT_EQ(session().run(page_, "return [innerWidth, innerHeight];"), Json({1280, 832}))
      << "the page has not the whole window";
  ASSERT_EQ(session().run(page_, field_and_keys("")), Json(true));
  ASSERT_EQ(session().run(page_, R"js(
      for (const top of [6000, 9000]) {
        const block = document.createElement('div');
        block.style.cssText = 'position: absolute; left: 0; top: ' + top + 'px; height: 40px';
        block.textContent = 'Aquí crece un girasol.';
        document.body.append(block);
      }
      document.body.style.height = '10000px';
      return scrollY;)js"),
            Json(0));

  ASSERT_TRUE(session().press_keys(window_, {"ctrl+f"}));
  ASSERT_TRUE(wait_for_bar(true));
  ASSERT_TRUE(session().type_text(window_, "GIRASOL"));
  ASSERT_TRUE(wait_for_bar(true, "1 de 2"));
  double first = 0;
  EXPECT_TRUE(session().wait_until([&] { return (first = scroll_y()) > 5000; }, kPrompt, 100ms))
      << "the page is at " << first;

  ASSERT_TRUE(session().press_keys(window_, {"Return"}));
  EXPECT_TRUE(wait_for_bar(true, "2 de 2"));
  double second = 0;
  EXPECT_TRUE(
      session().wait_until([&] { return (second = scroll_y()) > first + 2000; }, kPrompt, 100ms))
      << "the page is at " << second << " after " << first;

  ASSERT_TRUE(session().press_keys(window_, {"shift+Return"}));
  EXPECT_TRUE(wait_for_bar(true, "1 de 2"));
  double back = 0;
  EXPECT_TRUE(
      session().wait_until([&] { return (back = scroll_y()) < second - 2000; }, kPrompt, 100ms))
      << "the page is at " << back << " after " << second;

  // F3 goes on round the end: the second, then the first again.
  ASSERT_TRUE(session().press_keys(window_, {"F3"}));
  EXPECT_TRUE(wait_for_bar(true, "2 de 2"));
  ASSERT_TRUE(session().press_keys(window_, {"F3"}));
  EXPECT_TRUE(wait_for_bar(true, "1 de 2"));

  ASSERT_TRUE(session().press_keys(window_, {"Escape"}));
  EXPECT_TRUE(wait_for_bar(false));
  ASSERT_TRUE(session().type_text(window_, "hola"));
  EXPECT_TRUE(session().wait_until([&] { return field_text() == Json("hola"); }, kPrompt, 100ms))
      << "the page's field holds " << field_text();
  Json size;
  EXPECT_TRUE(session().wait_until(
      [&] {
        size = session().run(page_, "return [innerWidth, innerHeight];").value_or(Json());
        return size == Json({1280, 832});
      },
      kPrompt, 100ms))
      << "the closed bar takes room from the page: " << size.dump();
}

TEST_F(FindInPage, AWordThatIsNotThereIsNoResult) {
  open_page();
  ASSERT_TRUE(session().press_keys(window_, {"ctrl+f"}));
  ASSERT_TRUE(wait_for_bar(true));
  ASSERT_TRUE(session().type_text(window_, "xilofono"));
  EXPECT_TRUE(wait_for_bar(true, "Sin resultados"));
}

TEST_F(FindInPage, ClosingTheBarEndsTheSearch) {
  open_page();
  ASSERT_EQ(session().run(page_, R"js(
      const text = document.createElement('p');
      text.textContent = 'Un girasol y otro girasol.';
      document.body.prepend(text);
      return true;)js"),
            Json(true));
  constexpr int kFirst = 3;
  constexpr int kSecond = 18;
  ASSERT_TRUE(session().press_keys(window_, {"ctrl+f"}));
  ASSERT_TRUE(wait_for_bar(true));
  ASSERT_TRUE(session().type_text(window_, "girasol"));
  ASSERT_TRUE(wait_for_match("1 de 2", kFirst));
  ASSERT_TRUE(session().press_keys(window_, {"Return"}));
  ASSERT_TRUE(wait_for_match("2 de 2", kSecond));

  // F3 with the bar closed does not go on to a next match behind it: it opens the bar on a new
  // search, from the first match.
  ASSERT_TRUE(session().press_keys(window_, {"Escape"}));
  ASSERT_TRUE(wait_for_bar(false));
  ASSERT_TRUE(session().press_keys(window_, {"F3"}));
  EXPECT_TRUE(wait_for_match("1 de 2", kFirst));

  // Ctrl+F: the bar's text, its count and the page's selected match agree.
  ASSERT_TRUE(session().press_keys(window_, {"Return"}));
  ASSERT_TRUE(wait_for_match("2 de 2", kSecond));
  ASSERT_TRUE(session().press_keys(window_, {"Escape"}));
  ASSERT_TRUE(wait_for_bar(false));
  ASSERT_TRUE(session().press_keys(window_, {"ctrl+f"}));
  EXPECT_TRUE(wait_for_match("1 de 2", kFirst));
}

// The page's handler runs; the keys after it go on to the page's field, and no bar ever opened.
TEST_F(FindInPage, APageThatTakesCtrlFKeepsIt) {
  open_page();
  ASSERT_EQ(session().run(page_, field_and_keys("f")), Json(true));
  std::size_t from = session().report_mark();
  ASSERT_TRUE(session().press_keys(window_, {"ctrl+f"}));
  const auto taken = wait_for_page_key("f", from);
  ASSERT_TRUE(taken) << "the page's handler did not run";
  EXPECT_EQ(taken->value("taken", false), true);
  // The page's keys come in order, each after the one before has been dealt with.
  from = session().report_mark();
  ASSERT_TRUE(session().type_text(window_, "x"));
  ASSERT_TRUE(wait_for_page_key("x", from)) << "the page saw no key after Ctrl+F";
  EXPECT_TRUE(session().wait_until([&] { return field_text() == Json("x"); }, kPrompt, 100ms))
      << "the page's field holds " << field_text();
  EXPECT_FALSE(ever_opened()) << "a find bar opened";
}

// --- print

using Print = Browsing;

TEST_F(Print, CtrlPOpensThePrintDialogOverTheWindowEachTime) {
  open_page();
  for (int time = 1; time <= 3; ++time) {
    SCOPED_TRACE("Ctrl+P number " + std::to_string(time));
    ASSERT_TRUE(session().press_keys(window_, {"ctrl+p"}));
    const unsigned long dialog = session().wait_for_window(kPrintDialog);
    ASSERT_NE(dialog, 0u) << "no print dialog opened";
    EXPECT_TRUE(is_modal_dialog_of(session(), dialog, window_));
    ASSERT_TRUE(session().press_keys(dialog, {"Escape"}));
    ASSERT_TRUE(session().wait_for_no_window(kPrintDialog, kPrompt)) << "the dialog did not close";
  }
  // The page goes on as before.
  EXPECT_EQ(session().run(page_, "return 1 + 1;", kPrompt), Json(2));
}

TEST_F(Print, APageThatTakesCtrlPKeepsIt) {
  open_page();
  ASSERT_EQ(session().run(page_, field_and_keys("p")), Json(true));
  std::size_t from = session().report_mark();
  ASSERT_TRUE(session().press_keys(window_, {"ctrl+p"}));
  const auto taken = wait_for_page_key("p", from);
  ASSERT_TRUE(taken) << "the page's handler did not run";
  EXPECT_EQ(taken->value("taken", false), true);
  from = session().report_mark();
  ASSERT_TRUE(session().type_text(window_, "x"));
  ASSERT_TRUE(wait_for_page_key("x", from)) << "the page saw no key after Ctrl+P";
  EXPECT_TRUE(session().wait_until([&] { return field_text() == Json("x"); }, kPrompt, 100ms))
      << "the page's field holds " << field_text();
  EXPECT_TRUE(session().find_windows(kPrintDialog).empty()) << "a print dialog opened";
}

// --- history

// Two pages of the application, the second reached by a link from the first.
class History : public Browsing {
 protected:
  void SetUp() override {
    Browsing::SetUp();
    open_page();
    ASSERT_TRUE(report_when_shown(page_));
    const std::size_t from = session().report_mark();
    session().post(page_, "probe.follow(" + js_string(kSecondAddress) + ");");
    const auto second = session().wait_for_doc(
        [](const Doc& d) { return d.top() && d.href() == kSecondAddress; }, from);
    ASSERT_TRUE(second) << "the second page never loaded";
    ASSERT_TRUE(report_when_shown(*second));
  }

  // A document shown again from the engine's back/forward cache runs no new probe: it tells
  // that it is shown.
  bool report_when_shown(const Doc& doc) {
    return session().run(doc, R"js(
      window.addEventListener('pageshow', (e) => {
        if (e.persisted) probe.send({event: 'shown', href: location.href});
      });
      return true;)js") == Json(true);
  }

  // Does `step` and waits until the window shows `href` again, as a new document or one from
  // the cache.
  ::testing::AssertionResult steps_to(const std::string& href, const std::function<bool()>& step) {
    const std::size_t from = session().report_mark();
    if (!step()) return ::testing::AssertionFailure() << "the step could not be made";
    const auto shown = session().server().wait_for_report(
        [&](const Json& r) {
          const std::string event = r.value("event", "");
          return r.value("href", "") == href &&
                 (event == "shown" || (event == "load" && r.value("top", false)));
        },
        kPrompt, from);
    if (!shown) return ::testing::AssertionFailure() << "the window did not go to " << href;
    if (shown->value("event", "") == "load") {
      const auto doc =
          session().wait_for_doc([&](const Doc& d) { return d.top() && d.href() == href; }, from);
      if (!doc || !report_when_shown(*doc)) {
        return ::testing::AssertionFailure() << "the new document at " << href << " is gone";
      }
    }
    return ::testing::AssertionSuccess();
  }

  bool keys(const std::string& key) { return session().press_keys(window_, {key}); }

  // The mouse's button `button` over the page.
  bool click(int button) {
    return session()
               .tool({"xdotool", "mousemove", "--window", std::to_string(window_), "400", "400",
                      "click", std::to_string(button)})
               .status == 0;
  }
};

TEST_F(History, AltLeftAndRightStepBackAndForward) {
  EXPECT_TRUE(steps_to(kAppAddress, [&] { return keys("alt+Left"); }));
  EXPECT_TRUE(steps_to(kSecondAddress, [&] { return keys("alt+Right"); }));
}

TEST_F(History, TheMouseBackAndForwardButtonsStepBackAndForward) {
  EXPECT_TRUE(steps_to(kAppAddress, [&] { return click(8); }));
  EXPECT_TRUE(steps_to(kSecondAddress, [&] { return click(9); }));
}

// --- zoom

// Reports, from the page's head, the width it has as the engine is about to draw its first frame
// (and its first frame again when it is shown from the back-forward cache), and every change of
// its width while it is shown: a page drawn at another level, or one that jumps on its way out.
constexpr const char* kWidthReports = R"html(<script>
  let width = innerWidth;
  const report = (event) => fetch('/report', {method: 'POST', keepalive: true, body: JSON.stringify(
      {event: event, href: location.href, from: width, width: width = innerWidth})});
  requestAnimationFrame(() => report('first-frame'));
  addEventListener('pageshow', (e) => {
    if (e.persisted) requestAnimationFrame(() => report('first-frame'));
  });
  addEventListener('resize', () => report('resized'));
</script>)html";

class Zoom : public Browsing {
 protected:
  // Serves at `path` a page that reports its widths, and never finishes loading: the server keeps
  // back the end of its body.
  void serve_page_that_never_loads(const std::string& path) {
    // Enough text for the engine to draw the page before it has loaded.
    std::string kWaitingText;
    for (int i = 0; i < 40; ++i) kWaitingText += "Cargando… ";
    const std::string start = std::string(R"html(<!doctype html>
<html><head><meta charset="utf-8">)html") +
                              kWidthReports + "</head><body>" + kWaitingText +
                              // The engine waits for 512 bytes to sniff the type before it parses.
                              std::string(1024, ' ');
    loopback::Response response;
    response.body = start + std::string(4096, ' ');
    response.hold_after = start.size();
    session().serve_response(path, response);
  }

  // The width the page at `href` had at its first frame, reported from `from` on.
  double first_frame_width(const std::string& href, std::size_t from) {
    const auto report = session().server().wait_for_report(
        [&](const Json& r) {
          return r.value("event", "") == "first-frame" && r.value("href", "") == href;
        },
        kPatience, from);
    return report ? report->value("width", 0.0) : 0.0;
  }

  // The changes of width pages reported from `from` on, each as "href: width to width".
  std::vector<std::string> resizes(std::size_t from) {
    std::vector<std::string> seen;
    const auto& reports = session().server().reports();
    for (std::size_t i = from; i < reports.size(); ++i) {
      if (reports[i].value("event", "") != "resized" ||
          reports[i].value("from", 0.0) == reports[i].value("width", 0.0)) {
        continue;
      }
      seen.push_back(reports[i].value("href", "") + ": " +
                     std::to_string(reports[i].value("from", 0.0)) + " to " +
                     std::to_string(reports[i].value("width", 0.0)));
    }
    return seen;
  }
};

TEST_F(Zoom, TheLevelIsKeptForTheHostAcrossRunsAndCtrl0ForgetsIt) {
  const auto width = [&] {
    return session().run(page_, "return innerWidth;").value_or(Json(0)).get<double>();
  };
  // Closes the window as Ctrl+Q does and starts again on the same data folder.
  const auto start_again = [&] {
    ASSERT_TRUE(session().press_keys(window_, {"ctrl+q"}));
    const auto status = client_->wait_exit();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_FALSE(status->signaled) << describe(*status);
    mark_ = session().report_mark();
    open_page(ClientOptions().data_home(client_->data_home()));
  };

  open_page();
  ASSERT_EQ(width(), 1280);
  ASSERT_TRUE(session().press_keys(window_, {"ctrl+plus", "ctrl+plus"}));
  double seen = 0;
  ASSERT_TRUE(
      session().wait_until([&] { return std::abs((seen = width()) - 1024) <= 1; }, kPrompt, 100ms))
      << "the page is " << seen << " pixels wide";
  const auto file = client_->data_home() / "my.velmora.brightdock" / "zoom.json";
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0) << file << " was not written";
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  start_again();
  EXPECT_NEAR(width(), 1024, 1) << "the zoom was not kept; " << file << " holds " << contents(file);

  ASSERT_TRUE(session().press_keys(window_, {"ctrl+0"}));
  ASSERT_TRUE(session().wait_until([&] { return (seen = width()) == 1280; }, kPrompt, 100ms))
      << "the page is " << seen << " pixels wide";

  start_again();
  EXPECT_EQ(width(), 1280) << file << " holds " << contents(file);
}

// The first page of the run, of the host with a kept level, is at that level in its first frame.
TEST_F(Zoom, AKeptLevelHoldsFromThePagesFirstFrameThoughItsLoadNeverEnds) {
  const auto data_home = session().root() / "datos";
  std::filesystem::create_directories(data_home / "my.velmora.brightdock");
  std::ofstream(data_home / "my.velmora.brightdock" / "zoom.json")
      << R"({"version": 1, "hosts": {"localhost": 1.25}})";
  serve_page_that_never_loads("/");
  session().start_client(ClientOptions().data_home(data_home));
  ASSERT_EQ(session().wait_for_windows(1).size(), 1u);
  EXPECT_NEAR(first_frame_width(kAppAddress, 0), 1024, 1) << "not drawn at the kept 125 %";
}

TEST_F(Zoom, AHostWithNoKeptLevelIsAt100AlsoRightAfterAZoomedPageOfTheOtherHost) {
  open_page();
  ASSERT_TRUE(session().press_keys(window_, {"ctrl+plus", "ctrl+plus"}));
  Json width;
  ASSERT_TRUE(session().wait_until(
      [&] {
        width = session().run(page_, "return innerWidth;").value_or(Json());
        return width.is_number() && std::abs(width.get<double>() - 1024) <= 1;
      },
      kPrompt, 100ms))
      << "the page is " << width << " pixels wide";
  serve_page_that_never_loads("/api");
  const std::size_t from = session().report_mark();
  session().post(page_, "probe.follow(" + js_string(kApiAddress) + ");");
  EXPECT_EQ(first_frame_width(kApiAddress, from), 1280) << "not drawn at 100 %";
}

// Each way from a page of the application host, kept at 125 %, to a page of the API host, which
// has no level kept: every page is drawn at its own host's level from its first frame, and no page
// changes its width while it is shown, the one being left included.
enum class Way { kLink, kRedirect, kReload, kRecovery, kBack, kForward };

struct WayToTheOtherHost {
  const char* name;
  Way way;
};

void PrintTo(const WayToTheOtherHost& row, std::ostream* out) { *out << row.name; }

const WayToTheOtherHost kWaysToTheOtherHost[] = {
    {"Link", Way::kLink},
    {"RedirectFromTheApplicationHost", Way::kRedirect},
    {"Reload", Way::kReload},
    {"RecoveryAfterTheWebProcessEnded", Way::kRecovery},
    {"BackToTheApplicationHost", Way::kBack},
    {"ForwardToTheApiHost", Way::kForward},
};

class ZoomOnTheWay : public Zoom, public ::testing::WithParamInterface<WayToTheOtherHost> {
 protected:
  void SetUp() override {
    Zoom::SetUp();
    const auto data_home = session().root() / "datos";
    std::filesystem::create_directories(data_home / "my.velmora.brightdock");
    std::ofstream(data_home / "my.velmora.brightdock" / "zoom.json")
        << R"({"version": 1, "hosts": {"localhost": 1.25}})";
    session().serve_page("/", Session::probe_page_with(kWidthReports));
    serve_page_that_never_loads("/api");
    loopback::Response redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", kApiAddress}};
    session().serve_response("/a-la-api", redirect);
    open_page(ClientOptions().data_home(data_home));
  }

  // Follows a link from the application's page to `href`; true once the page at `drawn` has
  // drawn its first frame since, at `width`.
  bool follow(const std::string& href, const std::string& drawn, double width) {
    const std::size_t from = session().report_mark();
    session().post(page_, "probe.follow(" + js_string(href) + ");");
    return first_frame_width(drawn, from) == width;
  }

  // Types `key` at the window; true once the page at `drawn` has drawn a first frame since, at
  // `width`.
  bool key(const std::string& key, const std::string& drawn, double width) {
    const std::size_t from = session().report_mark();
    return session().press_keys(window_, {key}) && first_frame_width(drawn, from) == width;
  }
};

TEST_P(ZoomOnTheWay, EachPageIsDrawnAtItsHostsLevelAndNoneJumps) {
  ASSERT_EQ(first_frame_width(kAppAddress, 0), 1024) << "not drawn at the kept 125 %";
  switch (GetParam().way) {
    case Way::kLink:
      EXPECT_TRUE(follow(kApiAddress, kApiAddress, 1280));
      break;
    case Way::kRedirect:
      EXPECT_TRUE(follow("http://" + kAppHost + "/a-la-api", kApiAddress, 1280));
      break;
    case Way::kReload:
      ASSERT_TRUE(follow(kApiAddress, kApiAddress, 1280));
      EXPECT_TRUE(key("F5", kApiAddress, 1280));
      break;
    case Way::kRecovery: {
      ASSERT_TRUE(follow(kApiAddress, kApiAddress, 1280));
      const std::size_t from = session().report_mark();
      ASSERT_FALSE(client_->kill_web_processes().empty());
      EXPECT_EQ(first_frame_width(kApiAddress, from), 1280);
      break;
    }
    case Way::kBack:
      ASSERT_TRUE(follow(kApiAddress, kApiAddress, 1280));
      EXPECT_TRUE(key("alt+Left", kAppAddress, 1024));
      break;
    case Way::kForward:
      ASSERT_TRUE(follow(kApiAddress, kApiAddress, 1280));
      ASSERT_TRUE(key("alt+Left", kAppAddress, 1024));
      EXPECT_TRUE(key("alt+Right", kApiAddress, 1280));
      break;
  }
  EXPECT_EQ(resizes(0), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(By, ZoomOnTheWay, ::testing::ValuesIn(kWaysToTheOtherHost),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
