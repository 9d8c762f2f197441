// Closing the window while its page holds unsaved work, as a user meets it (X11):
// - a page with a `beforeunload` handler, typed into: the close button and Ctrl+Q bring a question
//   attached to the window, "¿Salir de la página?"; "Salir" ends the program with status 0;
//   "Quedarse", Enter, Escape and the question's own close button keep the window and the text;
// - a page without a handler, or one the user never touched, closes at once without a question;
// - a page with a handler stuck in a script loop does not keep the program: it ends within 2 s;
// - a closing signal asks nothing, with the question up too, and ends with status 0, also when it
//   comes after the engine let a slow page go and that page then objects;
// - however long the user takes to answer the question, the page that waits for the answer is not
//   taken for a page that stopped answering;
// - a notification the page makes right before the close still reaches the desktop, however the
//   window closes, also when the page is busy after making it.

#include <signal.h>

#include <string>
#include <thread>

#include "harness.hpp"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kAppAddress = "http://localhost:" + std::to_string(kPort) + "/?bd_client=desktop";

// The question's whole title, as a window search takes it.
constexpr const char* kQuestionPattern = "^¿Salir de la página\\?$";

// The hung-page dialog's whole title.
constexpr const char* kHungPagePattern = "^La página no responde$";

// What the user types into the page.
constexpr const char* kTyped = "borrador sin guardar";

// The page's beforeunload handlers that object. The late one first keeps the page busy for 600 ms:
// the engine does not wait that long for an answer, and lets the page go before it objects.
constexpr const char* kObjects = "(event) => { event.preventDefault(); event.returnValue = ''; }";
constexpr const char* kObjectsLate =
    "(event) => {"
    "  const end = Date.now() + 600; while (Date.now() < end) {}"
    "  event.preventDefault(); event.returnValue = '';"
    "}";

// How long a test waits for what should come at once (a dialog, the end of the program) before it
// calls it missing: far more than it takes, far less than kPatience.
constexpr auto kPrompt = 15s;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

enum class Close { kCloseButton, kCtrlQ };

class ClosingWithUnsavedWork : public E2eTest {
 protected:
  // Starts a client and waits for its application page and its window.
  void open() {
    client_ = &session().start_client();
    const auto page = session().wait_for_page(kAppAddress, 0);
    ASSERT_TRUE(page) << "the application page never loaded; " << session().client_states();
    page_ = *page;
    const auto windows = session().wait_for_windows(1);
    ASSERT_EQ(windows.size(), 1u) << "no single window";
    window_ = windows[0];
  }

  // Gives the page a text field with the focus and, unless null, `handler` for beforeunload; then
  // types into the field as the user does (the engine asks only a page the user has done
  // something in).
  void type_unsaved_work(const char* handler = kObjects) {
    ASSERT_EQ(session().run(page_, std::string("document.body.insertAdjacentHTML('beforeend',"
                                               "  '<textarea id=\"texto\"></textarea>');"
                                               "document.getElementById('texto').focus();") +
                                       (handler != nullptr ? std::string("addEventListener("
                                                                         "'beforeunload', ") +
                                                                 handler + ");"
                                                           : std::string()) +
                                       "return true;"),
              Json(true));
    ASSERT_TRUE(session().type_text(window_, kTyped));
    EXPECT_TRUE(session().wait_until([&] { return typed() == Json(kTyped); }, kPrompt))
        << "the page has " << typed().value_or(Json()).dump();
  }

  // What the page's text field holds; nothing when the page does not answer.
  std::optional<Json> typed() {
    return session().run(page_, "return document.getElementById('texto').value;", kPrompt);
  }

  void close(Close how) {
    if (how == Close::kCloseButton) {
      session().x().request_close(window_);
    } else {
      ASSERT_TRUE(session().press_keys(window_, {"ctrl+q"}));
    }
  }

  // Waits for the question; 0 when it does not come.
  unsigned long wait_for_question() { return session().wait_for_window(kQuestionPattern, kPrompt); }

  void expect_ends_with_status_zero(std::chrono::milliseconds timeout = kPatience) {
    const auto status = client_->wait_exit(timeout);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_FALSE(status->signaled) << describe(*status);
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(session().find_windows().empty());
    EXPECT_TRUE(session().find_windows(kQuestionPattern).empty());
  }

  Session::Client* client_ = nullptr;
  Doc page_;
  unsigned long window_ = 0;
};

// --- the question

// How the window is closed, and how the user stays when asked.
struct Staying {
  const char* name;
  Close close;
  const char* key;  // pressed at the question; none: its own close button
};

void PrintTo(const Staying& row, std::ostream* out) { *out << row.name; }

class StayingAtTheQuestion : public ClosingWithUnsavedWork,
                             public ::testing::WithParamInterface<Staying> {};

TEST_P(StayingAtTheQuestion, KeepsTheWindowAndTheTextAndLeavingThenEndsTheProgram) {
  open();
  type_unsaved_work();
  close(GetParam().close);
  const unsigned long question = wait_for_question();
  ASSERT_NE(question, 0u) << "no question at the close";
  EXPECT_TRUE(is_modal_dialog_of(session(), question, window_));
  EXPECT_TRUE(client_->running());

  if (GetParam().key != nullptr) {
    ASSERT_TRUE(session().press_keys(question, {GetParam().key}));
  } else {
    session().x().request_close(question);
  }
  ASSERT_TRUE(session().wait_for_no_window(kQuestionPattern, kPrompt)) << "the question stayed";
  EXPECT_TRUE(client_->running()) << "the program ended";
  EXPECT_EQ(session().find_windows(), std::vector<unsigned long>{window_});
  EXPECT_EQ(typed(), Json(kTyped)) << "what was typed is gone";

  // Asked again at the next close, and "Salir" leaves.
  close(GetParam().close);
  const unsigned long again = wait_for_question();
  ASSERT_NE(again, 0u) << "no question at the second close";
  ASSERT_TRUE(session().press_keys(again, {"alt+s"}));
  expect_ends_with_status_zero(kPrompt);
}

INSTANTIATE_TEST_SUITE_P(
    By, StayingAtTheQuestion,
    ::testing::Values(Staying{"CloseButtonThenQuedarse", Close::kCloseButton, "alt+q"},
                      Staying{"CtrlQThenQuedarse", Close::kCtrlQ, "alt+q"},
                      Staying{"CloseButtonThenEnter", Close::kCloseButton, "Return"},
                      Staying{"CtrlQThenEscape", Close::kCtrlQ, "Escape"},
                      Staying{"CloseButtonThenTheQuestionsCloseButton", Close::kCloseButton,
                              nullptr}),
    ::testing::PrintToStringParamName());

// Pages the engine does not ask about close at once: no handler, or a handler in a page the user
// has done nothing in.
struct QuietPage {
  const char* name;
  bool handler;
  bool typed;
};

void PrintTo(const QuietPage& row, std::ostream* out) { *out << row.name; }

class ClosingAQuietPage : public ClosingWithUnsavedWork,
                          public ::testing::WithParamInterface<QuietPage> {};

TEST_P(ClosingAQuietPage, EndsTheProgramAtOnceWithoutAQuestion) {
  open();
  if (GetParam().typed) {
    type_unsaved_work(GetParam().handler ? kObjects : nullptr);
  } else if (GetParam().handler) {
    ASSERT_EQ(session().run(page_, std::string("addEventListener('beforeunload', ") + kObjects +
                                       "); return true;"),
              Json(true));
  }
  session().x().watch_top_level();
  const auto closed_at = Clock::now();
  close(Close::kCloseButton);
  expect_ends_with_status_zero(kPrompt);
  RecordProperty("ended_after_s", std::to_string(seconds(Clock::now() - closed_at)));
  EXPECT_EQ(session().x().new_top_levels(), 0) << "a window came up at the close";
}

INSTANTIATE_TEST_SUITE_P(Page, ClosingAQuietPage,
                         ::testing::Values(QuietPage{"WithoutAHandler", false, true},
                                           QuietPage{"WithAHandlerNeverTouched", true, false}),
                         ::testing::PrintToStringParamName());

// --- pages that cannot answer, and the session's end

TEST_F(ClosingWithUnsavedWork, APageStuckInALoopWithAHandlerEndsTheProgramWithinTwoSeconds) {
  open();
  type_unsaved_work();
  session().post(page_, "for (;;) {}");
  // Stuck once it no longer asks for commands (it asks every 100 ms while it runs).
  ASSERT_TRUE(session().wait_until([&] {
    const auto seen = session().last_seen(page_.id);
    return seen && Clock::now() - *seen > 1s;
  })) << "the page kept running";
  session().x().watch_top_level();

  const auto closed_at = Clock::now();
  session().x().request_close(window_);
  const auto status = client_->wait_exit(kPrompt);
  const auto took = Clock::now() - closed_at;
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_FALSE(status->signaled) << describe(*status);
  EXPECT_EQ(status->code, 0);
  EXPECT_LT(took, 2s) << "ended " << seconds(took) << " s after the close";
  RecordProperty("ended_after_s", std::to_string(seconds(took)));
  EXPECT_EQ(session().x().new_top_levels(), 0) << "a window came up at the close";
}

TEST_F(ClosingWithUnsavedWork, ASignalAsksNothing) {
  open();
  type_unsaved_work();
  session().x().watch_top_level();
  ASSERT_EQ(::kill(client_->pid(), SIGTERM), 0);
  expect_ends_with_status_zero(kPrompt);
  EXPECT_EQ(session().x().new_top_levels(), 0) << "a window came up at the close";
}

TEST_F(ClosingWithUnsavedWork, ASignalWhileTheQuestionIsUpEndsTheProgram) {
  open();
  type_unsaved_work();
  close(Close::kCloseButton);
  ASSERT_NE(wait_for_question(), 0u) << "no question at the close";
  ASSERT_EQ(::kill(client_->pid(), SIGTERM), 0);
  expect_ends_with_status_zero(kPrompt);
}

// The engine lets a page that is slow to answer go by itself, and the window hides; the page then
// objects after all. A closing signal that came meanwhile has the last word: nothing is asked.
TEST_F(ClosingWithUnsavedWork, ASignalAfterTheEngineLetASlowPageGoEndsTheProgramThoughItObjects) {
  open();
  type_unsaved_work(kObjectsLate);
  close(Close::kCloseButton);
  ASSERT_TRUE(session().wait_until([&] { return session().find_windows().empty(); }, kPrompt))
      << "the window did not hide";
  ASSERT_EQ(::kill(client_->pid(), SIGTERM), 0);
  expect_ends_with_status_zero(kPrompt);
}

// --- the question and a page that stops answering

// The window asks about a page that stopped answering at most 6 s after it stopped (the window's
// pulse goes every second, is late after 3 s, and the window asks 2 s after that). The page that
// objected waits for the user's answer: with the question up for well past that, nothing is asked.
TEST_F(ClosingWithUnsavedWork, TheQuestionIsNeverTakenForAHungPage) {
  open();
  type_unsaved_work();
  close(Close::kCloseButton);
  const unsigned long question = wait_for_question();
  ASSERT_NE(question, 0u) << "no question at the close";
  EXPECT_FALSE(session().wait_until(
      [&] { return !session().find_windows(kHungPagePattern).empty(); }, 1s + 3s + 2s + 4s))
      << "the hung-page dialog came over the question";

  // The user answers at last, and the page is as it was.
  ASSERT_TRUE(session().press_keys(question, {"alt+q"}));
  ASSERT_TRUE(session().wait_for_no_window(kQuestionPattern, kPrompt)) << "the question stayed";
  EXPECT_EQ(typed(), Json(kTyped)) << "what was typed is gone";
  EXPECT_TRUE(session().find_windows(kHungPagePattern).empty());
}

// --- what the page made right before the close

enum class Way { kCloseButton, kCtrlQ, kSigterm, kLeavingAtTheQuestion, kSigtermOnceHidden };

struct LastNotification {
  const char* name;
  Way way;
  // The page keeps its event loop busy for 600 ms right after making the notification, and the
  // close comes meanwhile: the program has surely not been handed the notification yet.
  bool busy_after = false;
};

void PrintTo(const LastNotification& row, std::ostream* out) { *out << row.name; }

class ANotificationRightBeforeTheClose : public ClosingWithUnsavedWork,
                                         public ::testing::WithParamInterface<LastNotification> {};

// The close comes as soon as the page has made the notification: after the page's answer, or,
// for a busy page, once the page has asked the server for /hecha right after making it.
TEST_P(ANotificationRightBeforeTheClose, ReachesTheDesktop) {
  session().start_notification_server();
  open();
  const Way way = GetParam().way;
  if (way == Way::kLeavingAtTheQuestion) type_unsaved_work();
  const std::string notify = "new Notification('última', {body: 'justo antes de cerrar'});";
  if (GetParam().busy_after) {
    const std::size_t requests = session().request_mark();
    session().post(page_, notify +
                              "fetch('/hecha');"
                              "const end = Date.now() + 600; while (Date.now() < end) {}");
    ASSERT_TRUE(session().wait_until(
        [&] { return session().count_requests("/hecha", std::nullopt, requests) > 0; }, kPrompt))
        << "the page made no notification";
  } else {
    ASSERT_TRUE(session().run(page_, notify + "return true;"));
  }
  switch (way) {
    case Way::kCloseButton:
    case Way::kLeavingAtTheQuestion:
      close(Close::kCloseButton);
      break;
    case Way::kCtrlQ:
      close(Close::kCtrlQ);
      break;
    case Way::kSigterm:
      ASSERT_EQ(::kill(client_->pid(), SIGTERM), 0);
      break;
    case Way::kSigtermOnceHidden:
      // The window hides once the engine lets the busy page go, and waits for the page.
      close(Close::kCloseButton);
      ASSERT_TRUE(session().wait_until([&] { return session().find_windows().empty(); }, kPrompt))
          << "the window did not hide";
      ASSERT_EQ(::kill(client_->pid(), SIGTERM), 0);
      break;
  }
  if (way == Way::kLeavingAtTheQuestion) {
    const unsigned long question = wait_for_question();
    ASSERT_NE(question, 0u) << "no question at the close";
    ASSERT_TRUE(session().press_keys(question, {"alt+s"}));
  }

  expect_ends_with_status_zero();
  const auto calls = session().wait_for_notifications(1, 10s);
  ASSERT_EQ(calls.size(), 1u) << "the notification was lost";
  EXPECT_EQ(calls[0].value("summary", ""), "última");
  EXPECT_EQ(calls[0].value("body", ""), "justo antes de cerrar");
}

INSTANTIATE_TEST_SUITE_P(
    By, ANotificationRightBeforeTheClose,
    ::testing::Values(LastNotification{"CloseButton", Way::kCloseButton},
                      LastNotification{"CtrlQ", Way::kCtrlQ},
                      LastNotification{"SIGTERM", Way::kSigterm},
                      LastNotification{"LeavingAtTheQuestion", Way::kLeavingAtTheQuestion},
                      LastNotification{"CloseButtonWhileThePageIsBusy", Way::kCloseButton, true},
                      LastNotification{"SIGTERMWhileThePageIsBusy", Way::kSigterm, true},
                      LastNotification{"SIGTERMWhileTheWindowWaitsForTheBusyPage",
                                       Way::kSigtermOnceHidden, true}),
    ::testing::PrintToStringParamName());

}  // namespace
}  // namespace e2e
