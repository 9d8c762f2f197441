// The window as a user meets it when its page stops answering, and its keys on any layout (X11):
// - a page stuck in a script loop, once loaded or while it loads: the window asks whether to wait
//   or reload, in a dialog attached to it, and the rest of the window keeps answering; reload (from
//   the dialog or the keys) ends the stuck web process and brings the page back at once; waiting
//   asks again later; a page that answers again, or a web process that ends, removes the dialog; a
//   page busy for a little less than the delay, again and again, is not asked about; the window
//   closes cleanly with the dialog up;
// - the keys with a Russian layout active: Ctrl+R, Ctrl+plus and Ctrl+Q act by the key's place,
//   as in every GTK program, while the same keys without Ctrl type Cyrillic into the page.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "harness.hpp"

// After the tests' headers: Xlib's macros (None, Bool) would clash with their names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Bool

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kAppTarget = "/?bd_client=desktop";
const std::string kAppHost = "localhost:" + std::to_string(kPort);
const std::string kAppAddress = "http://" + kAppHost + kAppTarget;

// The hung-page dialog's whole title, as a window search takes it.
constexpr const char* kDialogTitlePattern = "^La página no responde$";

// The delay: the window finds a page not answering once it has left the window's pulse (sent
// every second) or an input event unanswered for 3 s, and asks 2 s after that, at most 6 s after
// the page stopped; after "Esperar" it asks again after the whole 5 s. The dialog is to come
// within the delay plus 2 s.
constexpr auto kDelay = 3s + 2s;
constexpr auto kLongestDelay = 1s + kDelay;
constexpr auto kDialogComes = kLongestDelay + 2s;

// How long a test waits for what should come at once (a reload, a key's effect) before it calls
// it missing.
constexpr auto kPrompt = 15s;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

class Window : public E2eTest {
 protected:
  // Starts a client and waits for its application page with its identity record, and its window.
  void open_page() {
    client_ = &session().start_client();
    const auto page = wait_for_page(0);
    ASSERT_TRUE(page) << "the application page never loaded; " << session().client_states();
    page_ = *page;
    const auto windows = session().wait_for_windows(1);
    ASSERT_EQ(windows.size(), 1u) << "no single window";
    window_ = windows[0];
  }

  // The next application page with its identity record, from report `from` on.
  std::optional<Doc> wait_for_page(std::size_t from,
                                   std::chrono::milliseconds timeout = kPatience) {
    return session().wait_for_page(kAppAddress, from, timeout);
  }

  // The client's windows titled as the dialog, mapped.
  std::vector<unsigned long> dialogs() { return session().find_windows(kDialogTitlePattern); }

  // Waits for the one dialog; 0 when it does not come within `timeout`.
  unsigned long wait_for_dialog(std::chrono::milliseconds timeout) {
    return session().wait_for_window(kDialogTitlePattern, timeout);
  }

  bool wait_for_no_dialog(std::chrono::milliseconds timeout) {
    return session().wait_for_no_window(kDialogTitlePattern, timeout);
  }

  // Makes the page run `for (;;) {}` and waits until the window asks about it; returns the dialog.
  unsigned long hang_and_wait_for_dialog() {
    session().post(page_, "for (;;) {}");
    const auto stuck_at = Clock::now();
    const unsigned long dialog = wait_for_dialog(kPatience);
    if (dialog != 0) {
      asked_after_ = Clock::now() - stuck_at;
      RecordProperty("asked_after_s", std::to_string(seconds(asked_after_)));
    }
    return dialog;
  }

  // Waits for the page to come back in a fresh document, and for a notification from it to reach
  // the desktop's server: its scripts run.
  void expect_page_back(std::size_t reports, std::chrono::milliseconds timeout) {
    const auto back = wait_for_page(reports, timeout);
    ASSERT_TRUE(back) << "the page did not come back";
    EXPECT_NE(back->id, page_.id);
    page_ = *back;
    const std::size_t before = session().notifications().size();
    ASSERT_TRUE(session().run(page_,
                              "new Notification('de vuelta', {body: 'otra vez'}); "
                              "return true;"));
    const auto calls = session().wait_for_notifications(before + 1, kPrompt);
    ASSERT_EQ(calls.size(), before + 1) << "no notification from the page that came back";
    EXPECT_EQ(calls.back().value("summary", ""), "de vuelta");
  }

  // Keeps the page answering for `duration` and checks that the window asks nothing meanwhile.
  void expect_not_asked_while_answering(std::chrono::milliseconds duration) {
    const auto until = Clock::now() + duration;
    while (Clock::now() < until) {
      ASSERT_EQ(session().run(page_, "return 1 + 1;", kPrompt), Json(2)) << "the page is gone";
      ASSERT_TRUE(dialogs().empty()) << "asked about a page that answers";
    }
  }

  Session::Client* client_ = nullptr;
  unsigned long window_ = 0;
  Doc page_;
  Clock::duration asked_after_{};
};

// --- a page that does not answer

class HungPage : public Window {
 protected:
  void SetUp() override {
    Window::SetUp();
    session().start_notification_server();
    open_page();
  }
};

TEST_F(HungPage, TheWindowAsksAndReloadBringsThePageBack) {
  const unsigned long dialog = hang_and_wait_for_dialog();
  ASSERT_NE(dialog, 0u) << "no dialog about the stuck page";
  EXPECT_LE(asked_after_, kDialogComes) << "asked only after " << seconds(asked_after_) << " s";

  // Attached to the window, modal to it.
  EXPECT_TRUE(is_modal_dialog_of(session(), dialog, window_));
  // The window itself keeps answering the window manager while its page does not.
  EXPECT_TRUE(session().x().ping(window_, 2s)) << "the window does not answer the ping";
  EXPECT_TRUE(session().x().ping(dialog, 2s)) << "the dialog does not answer the ping";

  // "Volver a cargar", as a user picks it from the keyboard: past "Esperar", the default.
  const std::size_t reports = session().report_mark();
  const auto answered_at = Clock::now();
  ASSERT_TRUE(session().press_keys(dialog, {"Tab", "Return"}));
  EXPECT_TRUE(wait_for_no_dialog(kPrompt)) << "the dialog stayed";
  expect_page_back(reports, kPrompt);
  RecordProperty("back_after_s", std::to_string(seconds(Clock::now() - answered_at)));
  // Back within 3 s of the answer: the reload the user asked for does not wait.
  EXPECT_LT(Clock::now() - answered_at, 3s);
  // The fresh web process answers: nothing is asked about it.
  expect_not_asked_while_answering(kDialogComes);
  EXPECT_TRUE(client_->running());
}

TEST_F(HungPage, AReloadTheUserAsksForNeverWaitsOutTheCrashPauses) {
  // Three stuck pages reloaded one after the other are no crash loop: each comes back at once
  // (the third end of a web process in a row would otherwise wait 2 s), and a crash after them
  // is the first of its row.
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const unsigned long dialog = hang_and_wait_for_dialog();
    ASSERT_NE(dialog, 0u) << "no dialog about the stuck page";
    const std::size_t requests = session().request_mark();
    const std::size_t reports = session().report_mark();
    ASSERT_TRUE(session().press_keys(dialog, {"alt+v"}));
    const auto answered_at = Clock::now();
    ASSERT_TRUE(session().wait_until(
        [&] { return session().count_requests(kAppTarget, kAppHost, requests) > 0; }, kPrompt))
        << "the page was not asked for again";
    const auto& all = session().server().requests();
    const auto asked = std::find_if(
        all.begin() + static_cast<std::ptrdiff_t>(requests), all.end(),
        [](const loopback::Request& r) { return r.target == kAppTarget && r.host == kAppHost; });
    EXPECT_LT(asked->at - answered_at, 1500ms)
        << "asked for again " << seconds(asked->at - answered_at) << " s after the answer";
    expect_page_back(reports, kPrompt);
  }
  // Nor do they count toward them: a crash now is the first in its row, and reloads at once.
  const std::size_t requests = session().request_mark();
  const auto killed_at = Clock::now();
  ASSERT_FALSE(client_->kill_web_processes().empty());
  ASSERT_TRUE(session().wait_until(
      [&] { return session().count_requests(kAppTarget, kAppHost, requests) > 0; }, kPrompt))
      << "the page was not asked for again after the crash";
  const auto& all = session().server().requests();
  const auto asked = std::find_if(
      all.begin() + static_cast<std::ptrdiff_t>(requests), all.end(),
      [](const loopback::Request& r) { return r.target == kAppTarget && r.host == kAppHost; });
  EXPECT_LT(asked->at - killed_at, 1500ms)
      << "asked for again " << seconds(asked->at - killed_at) << " s after the crash";
}

TEST_F(HungPage, WaitingAsksAgainAndThePageAnsweringRemovesTheDialog) {
  // Busy long enough to be asked about twice, then answering again.
  session().post(page_, "const end = Date.now() + 30000; while (Date.now() < end) {}");
  const unsigned long first = wait_for_dialog(kPatience);
  ASSERT_NE(first, 0u) << "no dialog about the busy page";
  ASSERT_TRUE(session().press_keys(first, {"Return"}));  // "Esperar", the default
  const auto waited_at = Clock::now();
  ASSERT_TRUE(wait_for_no_dialog(kPrompt)) << "waiting did not remove the dialog";

  const unsigned long second = wait_for_dialog(kPatience);
  ASSERT_NE(second, 0u) << "not asked again while the page stayed busy";
  const auto again_after = Clock::now() - waited_at;
  EXPECT_GE(again_after, kDelay - 200ms) << "asked again after " << seconds(again_after) << " s";
  EXPECT_LE(again_after, kDelay + 2s) << "asked again after " << seconds(again_after) << " s";

  // The loop ends: the dialog goes by itself and the same document answers.
  EXPECT_TRUE(wait_for_no_dialog(kPatience)) << "the dialog stayed after the page answered";
  EXPECT_EQ(session().run(page_, "return 1 + 1;"), Json(2)) << "the page does not answer";
  EXPECT_TRUE(dialogs().empty());
}

// Escape, or the dialog's own close button, is no answer to reload: the window waits, and the
// page, whose work may not be saved, is the same document when it answers again.
enum class Dismiss { kEscape, kCloseDialog };

class DismissingTheDialog : public HungPage, public ::testing::WithParamInterface<Dismiss> {};

TEST_P(DismissingTheDialog, WaitsAndNeverReloads) {
  // Busy for long enough to be asked about, then answering again.
  session().post(page_, "const end = Date.now() + 14000; while (Date.now() < end) {}");
  const unsigned long dialog = wait_for_dialog(kPatience);
  ASSERT_NE(dialog, 0u) << "no dialog about the busy page";
  const std::size_t requests = session().request_mark();
  if (GetParam() == Dismiss::kEscape) {
    ASSERT_TRUE(session().press_keys(dialog, {"Escape"}));
  } else {
    session().x().request_close(dialog);
  }
  ASSERT_TRUE(wait_for_no_dialog(kPrompt)) << "the dialog stayed";

  // The same document answers once its loop ends; a reload would have replaced it.
  EXPECT_EQ(session().run(page_, "return 1 + 1;", kPatience), Json(2))
      << "the page that was waited for is gone";
  EXPECT_EQ(session().count_requests(kAppTarget, kAppHost, requests), 0u)
      << "the page was loaded again";
  EXPECT_TRUE(client_->running());
}

INSTANTIATE_TEST_SUITE_P(How, DismissingTheDialog,
                         ::testing::Values(Dismiss::kEscape, Dismiss::kCloseDialog),
                         [](const auto& info) {
                           return std::string(info.param == Dismiss::kEscape ? "Escape"
                                                                             : "CloseDialog");
                         });

TEST_F(HungPage, APageBusyForLessThanTheDelayIsNotAskedAbout) {
  // Busy for a moment, then for a little less than the delay three times in a row with only a
  // moment between: never long enough at a time to be asked. No window comes up meanwhile, not
  // even for a moment.
  session().x().watch_top_level();
  const std::chrono::milliseconds spells[] = {1s, kDelay - 1s, kDelay - 1s, kDelay - 1s};
  for (const auto busy : spells) {
    const std::string busy_ms = std::to_string(busy.count());
    ASSERT_TRUE(session().run(
        page_, "const end = Date.now() + " + busy_ms + "; while (Date.now() < end) {} return true;",
        kPrompt))
        << "the page did not answer after its loop";
    EXPECT_TRUE(dialogs().empty()) << "asked about a page busy for " << busy_ms << " ms";
  }
  EXPECT_EQ(session().x().new_top_levels(), 0) << "a window came up";
}

TEST_F(HungPage, APageStuckWhileItLoadsIsAskedAboutLoadedAgainAndClosedCleanly) {
  // A page whose own script never lets it finish loading.
  session().serve_page("/atascada", "<!doctype html><title>x</title><script>for (;;) {}</script>");
  session().post(page_, "location.href = '/atascada';");
  const unsigned long dialog = wait_for_dialog(kPatience);
  ASSERT_NE(dialog, 0u) << "no dialog about the page stuck while it loads";

  const std::size_t requests = session().request_mark();
  ASSERT_TRUE(session().press_keys(dialog, {"alt+v"}));
  EXPECT_TRUE(session().wait_until(
      [&] { return session().count_requests("/atascada", kAppHost, requests) > 0; }, kPrompt))
      << "the page was not asked for again";
  // Stuck again: asked again.
  ASSERT_TRUE(wait_for_no_dialog(kPrompt));
  const unsigned long again = wait_for_dialog(kPatience);
  ASSERT_NE(again, 0u) << "not asked about the page stuck again";

  session().x().request_close(window_);
  const auto status = client_->wait_exit(kPrompt);
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_FALSE(status->signaled) << describe(*status);
  EXPECT_EQ(status->code, 0);
}

struct ReloadKey {
  const char* key;
};

void PrintTo(const ReloadKey& row, std::ostream* out) { *out << row.key; }

class StuckPageKeys : public HungPage, public ::testing::WithParamInterface<ReloadKey> {};

TEST_P(StuckPageKeys, TheReloadKeysEndTheStuckPageAndBringItBack) {
  const unsigned long dialog = hang_and_wait_for_dialog();
  ASSERT_NE(dialog, 0u) << "no dialog about the stuck page";
  const std::size_t reports = session().report_mark();
  const auto pressed_at = Clock::now();
  ASSERT_TRUE(session().press_keys(window_, {GetParam().key}));
  EXPECT_TRUE(wait_for_no_dialog(kPrompt)) << "the dialog stayed";
  expect_page_back(reports, kPrompt);
  RecordProperty("back_after_s", std::to_string(seconds(Clock::now() - pressed_at)));
}

INSTANTIATE_TEST_SUITE_P(Keys, StuckPageKeys,
                         ::testing::Values(ReloadKey{"F5"}, ReloadKey{"ctrl+r"},
                                           ReloadKey{"shift+F5"}, ReloadKey{"ctrl+shift+r"}),
                         [](const auto& info) {
                           std::string name = info.param.key;
                           std::erase(name, '+');
                           return name;
                         });

TEST_F(HungPage, AWebProcessThatEndsRemovesTheDialogAtOnce) {
  // Two crashes first: the third in a row waits 2 s before the page loads again, and the dialog
  // is to go when the process ends, not when the page loads.
  for (int crash = 1; crash <= 2; ++crash) {
    const std::size_t reports = session().report_mark();
    ASSERT_FALSE(client_->kill_web_processes().empty());
    expect_page_back(reports, kPrompt);
  }
  const unsigned long dialog = hang_and_wait_for_dialog();
  ASSERT_NE(dialog, 0u) << "no dialog about the stuck page";
  const std::size_t requests = session().request_mark();
  const std::size_t reports = session().report_mark();
  ASSERT_FALSE(client_->kill_web_processes().empty());
  ASSERT_TRUE(wait_for_no_dialog(kPrompt)) << "the dialog stayed after the web process ended";
  EXPECT_EQ(session().count_requests(kAppTarget, kAppHost, requests), 0u)
      << "the dialog stayed until the page loaded again";
  expect_page_back(reports, kPrompt);
  EXPECT_TRUE(dialogs().empty());
}

enum class Close { kCloseButton, kCtrlQ };

void PrintTo(Close how, std::ostream* out) {
  *out << (how == Close::kCloseButton ? "CloseButton" : "CtrlQ");
}

class ClosingWithTheDialogUp : public HungPage, public ::testing::WithParamInterface<Close> {};

TEST_P(ClosingWithTheDialogUp, EndsTheProgramCleanly) {
  const unsigned long dialog = hang_and_wait_for_dialog();
  ASSERT_NE(dialog, 0u) << "no dialog about the stuck page";
  if (GetParam() == Close::kCloseButton) {
    session().x().request_close(window_);
  } else {
    ASSERT_TRUE(session().press_keys(window_, {"ctrl+q"}));
  }
  const auto status = client_->wait_exit(kPrompt);
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_FALSE(status->signaled) << describe(*status);
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(session().find_windows().empty());
  EXPECT_TRUE(dialogs().empty());
}

INSTANTIATE_TEST_SUITE_P(How, ClosingWithTheDialogUp,
                         ::testing::Values(Close::kCloseButton, Close::kCtrlQ),
                         [](const auto& info) {
                           return std::string(info.param == Close::kCloseButton ? "CloseButton"
                                                                                : "CtrlQ");
                         });

// --- keys on a Russian layout

// The session's keyboard, through a connection of the test's own: its layout group, and keys
// pressed by their place (keycode) through XTEST, so that the group the user has active is the
// one they are typed in (xdotool's key names would switch to the group of the symbol named).
class Keyboard {
 public:
  explicit Keyboard(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~Keyboard() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  [[nodiscard]] bool open() const { return display_ != nullptr; }

  // Locks the layout group, as a group switch does; returns the group that is active then.
  int lock_group(int group) {
    XkbLockGroup(display_, XkbUseCoreKbd, static_cast<unsigned>(group));
    XSync(display_, False);
    return active_group();
  }

  int active_group() {
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    return state.group;
  }

  // Presses the key that types `us_key` in the first (US) group with `held` held down.
  bool press(const std::vector<KeySym>& held, KeySym us_key) {
    const KeyCode key = XKeysymToKeycode(display_, us_key);
    if (key == 0) return false;
    for (const KeySym modifier : held) {
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, modifier), True, CurrentTime);
    }
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *it), False, CurrentTime);
    }
    XSync(display_, False);
    return true;
  }

 private:
  Display* display_;
};

class RussianLayout : public Window {
 protected:
  void SetUp() override {
    Window::SetUp();
    ASSERT_EQ(session().tool({"setxkbmap", "-layout", "us,ru"}).status, 0);
    open_page();
    keyboard_ = std::make_unique<Keyboard>(session().display());
    ASSERT_TRUE(keyboard_->open());
    ASSERT_EQ(session().tool({"xdotool", "windowfocus", "--sync", std::to_string(window_)}).status,
              0);
    ASSERT_EQ(keyboard_->lock_group(1), 1) << "the Russian group is not active";
    listen_for_keys();
    // The key of R without Ctrl types Cyrillic into the page: the keys really are typed with the
    // Russian group active.
    const std::size_t from = session().report_mark();
    ASSERT_TRUE(keyboard_->press({}, XK_r));
    const auto seen = session().server().wait_for_report(
        [&](const Json& r) {
          return r.value("event", "") == "key" && r.value("doc", "") == page_.id;
        },
        kPrompt, from);
    ASSERT_TRUE(seen) << "the page saw no key";
    ASSERT_EQ(seen->value("key", ""), "к") << "the key of R does not type Cyrillic";
  }

  // The test's own connection goes before the session's display does.
  void TearDown() override {
    keyboard_.reset();
    Window::TearDown();
  }

  void listen_for_keys() {
    ASSERT_TRUE(session().run(page_, R"js(
      window.addEventListener('keydown', function (e) {
        probe.send({event: 'key', key: e.key, ctrl: e.ctrlKey});
      });
      return true;)js"));
  }

  // Checks after a shortcut that the group is still the Russian one.
  void expect_still_russian() { EXPECT_EQ(keyboard_->active_group(), 1); }

  std::unique_ptr<Keyboard> keyboard_;
};

TEST_F(RussianLayout, CtrlRReloads) {
  const std::size_t requests = session().request_mark();
  const std::size_t reports = session().report_mark();
  ASSERT_TRUE(keyboard_->press({XK_Control_L}, XK_r));
  expect_still_russian();
  EXPECT_TRUE(session().wait_until(
      [&] { return session().count_requests(kAppTarget, kAppHost, requests) > 0; }, kPrompt))
      << "the page was not asked for again";
  EXPECT_TRUE(wait_for_page(reports, kPrompt)) << "the page did not load again";
}

TEST_F(RussianLayout, CtrlPlusZoomsIn) {
  ASSERT_EQ(session().run(page_, "return innerWidth;"), Json(1280));
  ASSERT_TRUE(keyboard_->press({XK_Control_L, XK_Shift_L}, XK_equal));
  expect_still_russian();
  double width = 0;
  EXPECT_TRUE(session().wait_until(
      [&] {
        width = session().run(page_, "return innerWidth;").value_or(Json(0)).get<double>();
        return std::abs(width - 1280 / 1.1) <= 2;
      },
      kPrompt, 100ms))
      << "the page is " << width << " pixels wide";
}

TEST_F(RussianLayout, CtrlQClosesTheWindow) {
  ASSERT_TRUE(keyboard_->press({XK_Control_L}, XK_q));
  const auto status = client_->wait_exit(kPrompt);
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_FALSE(status->signaled) << describe(*status);
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace e2e
