#pragma once

// How a window closes. The page has its say first: a page with a `beforeunload` handler may object
// (the engine asks only after the user has done something in it), and then the user decides in a
// question of the window's own. Once the window is to go, it hides and waits for a round trip to
// the page's event loop, behind the tasks and timers the page has already scheduled: a
// notification is a navigation that the engine starts from a timer, and the window must not take
// it away on its way. Plain C++ that only decides; the window (close_request.cpp) carries out each
// step and reports what happens. Time is never read here: the window's timers report it.

#include <chrono>
#include <optional>
#include <vector>

namespace shell::detail {

// How long a page has to answer whether it may close, and to hand over what it had scheduled: a
// page stuck in a script, or too busy, does not keep the window.
inline constexpr std::chrono::seconds kPageAnswersWithin{1};

// What the program still gives what is on its way once the close has begun (the page's scheduled
// work, the notifications it made, the engine's cache writes): one second for all of it.
inline constexpr std::chrono::seconds kWindDown{1};

// When the program's close began, shared by its windows and its exit path, so that everything
// waited for at the close shares kWindDown.
class WindDown {
 public:
  using Clock = std::chrono::steady_clock;

  // The close begins at `now`, unless it already has: the deadline of what is waited for.
  Clock::time_point begin(Clock::time_point now) {
    if (!deadline_) deadline_ = now + kWindDown;
    return *deadline_;
  }
  [[nodiscard]] std::optional<Clock::time_point> deadline() const noexcept { return deadline_; }
  // The close was called off (the page objected after all): the next one begins afresh.
  void call_off() noexcept { deadline_.reset(); }

 private:
  std::optional<Clock::time_point> deadline_;
};

class CloseSequence {
 public:
  // Who closes: the user (the close button, Ctrl+Q, the desktop asking the window to close) is
  // asked when the page objects; the session ending (a closing signal) is not.
  enum class By { user, session_end };
  enum class Choice { leave, stay };

  enum class Stage {
    open,         // nothing asked
    asking_page,  // the page is asked whether it may close, for at most kPageAnswersWithin
    asking_user,  // the page objected: the user is asked
    ending,       // hidden, waiting for the page's round trip, for at most the wind-down
    gone,         // the window is destroyed
  };

  // What the window does, in the order given.
  struct Step {
    enum class Kind {
      ask_page,         // asks the page (its beforeunload) and times its answer
      send_round_trip,  // sends round trip number `round_trip` to the page's event loop
      ask_user,         // stops timing the page's answer and shows the question
      let_page_go,      // takes the question down, if it is up, and lets the page close
      keep_page,        // takes the question down and tells the page it stays
      hide_window,      // hides the window and times the wait for the round trip
      destroy_window,
    };
    Kind kind;
    unsigned round_trip = 0;
    friend bool operator==(const Step&, const Step&) = default;
  };
  using Steps = std::vector<Step>;

  [[nodiscard]] Stage stage() const noexcept { return stage_; }

  // A close was asked for.
  Steps close_requested(By by);
  // The page may close (it has no handler, or its handler did not object): the view's `close`.
  // The engine also says so by itself when the page is slow to answer (a few tens of
  // milliseconds): a page that objects after that, before its round trip is back, is still heard.
  Steps page_may_close();
  // The page objects (its handler asked to stay): the steps, or nothing when the question is
  // not this close's to answer (before a close was asked for, the engine asks about a navigation).
  std::optional<Steps> page_objects();
  Steps user_chose(Choice choice);
  // The page did not answer within kPageAnswersWithin.
  Steps page_answer_overdue();
  // Round trip number `round_trip` came back: everything the page had scheduled before it was
  // sent has run.
  Steps round_trip_back(unsigned round_trip);
  // The wait for the round trip reached its bound.
  Steps round_trip_overdue();
  // The page's web process ended: nothing of it is waited for any more.
  Steps page_gone();

 private:
  Step send_round_trip();

  Stage stage_ = Stage::open;
  unsigned sent_ = 0;              // round trips sent so far, numbered from 1
  unsigned awaited_ = 0;           // the round trip the close waits for
  unsigned returned_ = 0;          // the latest that came back
  bool may_still_object_ = false;  // ending on the view's `close`, which may be the engine's own
};

}  // namespace shell::detail
