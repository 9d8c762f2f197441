// How a window closes, as a sequence of what happens (a close asked for, the page's answer, the
// user's choice, round trips coming back, time running out) and what the window is told to do at
// each: the page is asked once, the user only when the page objects, nothing is destroyed before
// the round trip sent after the decision is back or its wait runs out, and the session's end never
// asks.

#include "window/close_sequence.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using shell::detail::CloseSequence;
using shell::detail::kWindDown;
using shell::detail::WindDown;
using By = CloseSequence::By;
using Choice = CloseSequence::Choice;
using Stage = CloseSequence::Stage;
using Step = CloseSequence::Step;
using Steps = CloseSequence::Steps;
using Kind = Step::Kind;

// Steps without a number leave round_trip at its default. The tests compare whole steps, so a
// number on any of these would count as a difference.
const Step kAskPage{Kind::ask_page};
const Step kAskUser{Kind::ask_user};
const Step kLetGo{Kind::let_page_go};
const Step kKeep{Kind::keep_page};
const Step kHide{Kind::hide_window};
const Step kDestroy{Kind::destroy_window};
// Numbers start at 1 and go up by one with each trip sent in a sequence. They do not start again
// when the window stays open: a close after a kept page sends trip 2.
Step trip(unsigned number) { return {Kind::send_round_trip, number}; }

// What can happen to a closing window, as data for the table. Some values share a method of the
// sequence and differ in its argument: the two closes in who asks, the two user answers in the
// choice.
enum class Event {
  close_by_user,
  close_by_session_end,
  page_may_close,
  page_objects,
  user_leaves,
  user_stays,
  page_answer_overdue,
  round_trip_back,  // with the number in `round_trip`
  round_trip_overdue,
  page_gone,
};

// One turn of a scenario and the answer expected to it. An empty Steps means the sequence took the
// event and the window has nothing to do, which is not the same as no value at all. The trip's
// number comes last and has a default, so rows for other events can leave it out.
struct Happening {
  Event event;
  // What the window is told; nothing: the page's question is not the sequence's (the engine's own).
  std::optional<Steps> steps;
  unsigned round_trip = 0;
};

// The stage is compared after the last happening only; the turns before it are judged by their
// steps. A scenario may stop midway, as the one for repeated requests does in Stage::ending.
struct Scenario {
  const char* name;
  std::vector<Happening> happenings;
  Stage stage_after;
};

// Turns a row's event into the one call it stands for. The result is optional because of
// page_objects(), the one event for which the table expects no value, both before a close has
// begun and after the window is gone.
std::optional<Steps> happen(CloseSequence& sequence, const Happening& happening) {
  switch (happening.event) {
    case Event::close_by_user:
      return sequence.close_requested(By::user);
    case Event::close_by_session_end:
      return sequence.close_requested(By::session_end);
    case Event::page_may_close:
      return sequence.page_may_close();
    case Event::page_objects:
      return sequence.page_objects();
    case Event::user_leaves:
      return sequence.user_chose(Choice::leave);
    case Event::user_stays:
      return sequence.user_chose(Choice::stay);
    case Event::page_answer_overdue:
      return sequence.page_answer_overdue();
    case Event::round_trip_back:
      return sequence.round_trip_back(happening.round_trip);
    case Event::round_trip_overdue:
      return sequence.round_trip_overdue();
    case Event::page_gone:
      return sequence.page_gone();
  }
  // Each enumerator returns inside the switch, so this serves a value outside the enumeration.
  // With no default case there, a compiler can warn when a new event is left unhandled.
  return std::nullopt;
}

// Builds a row for a returning trip. The number is written first, next to the name, while the
// aggregate wants it last, after the steps.
Happening back(unsigned number, Steps steps) {
  return {Event::round_trip_back, std::move(steps), number};
}

// The window goes when the decision is made and the trip that counts is back. If the page agrees,
// the trip sent with the question counts: trip 1 back after the hiding destroys, and if it came
// back earlier the page's answer both hides and destroys. If the user leaves, a new trip counts:
// trip 2 is sent, a late trip 1 gives nothing, and trip 2 destroys. A session's end during the
// question also sends a new trip, but after the page has agreed it sends none and trip 1 still
// counts.
const Scenario kScenarios[] = {
    {"a page without a handler goes once its round trip is back",
     {{Event::close_by_user, Steps{kAskPage, trip(1)}},
      {Event::page_may_close, Steps{kHide}},
      back(1, {kDestroy})},
     Stage::gone},
    {"the engine lets a slow page go, and the page objects before its round trip is back",
     {{Event::close_by_user, Steps{kAskPage, trip(1)}},
      {Event::page_may_close, Steps{kHide}},
      {Event::page_objects, Steps{kAskUser}},
      {Event::user_stays, Steps{kKeep}},
      back(1, {}),
      {Event::close_by_user, Steps{kAskPage, trip(2)}},
      {Event::page_may_close, Steps{kHide}},
      {Event::page_objects, Steps{kAskUser}},
      {Event::user_leaves, Steps{kLetGo, trip(3), kHide}},
      {Event::page_may_close, Steps{}},
      {Event::page_objects, Steps{kLetGo}},
      back(2, {}),
      back(3, {kDestroy})},
     Stage::gone},
    {"a round trip back before the page's answer: the window goes with the answer",
     {{Event::close_by_user, Steps{kAskPage, trip(1)}},
      back(1, {}),
      {Event::page_may_close, Steps{kHide, kDestroy}}},
     Stage::gone},
    {"the page objects and the user leaves: a new round trip is waited for",
     {{Event::close_by_user, Steps{kAskPage, trip(1)}},
      {Event::page_objects, Steps{kAskUser}},
      back(1, {}),
      {Event::user_leaves, Steps{kLetGo, trip(2), kHide}},
      {Event::page_may_close, Steps{}},
      back(1, {}),
      back(2, {kDestroy})},
     Stage::gone},
    {"the page objects and the user stays; a later close asks again",
     {{Event::close_by_user, Steps{kAskPage, trip(1)}},
      {Event::page_objects, Steps{kAskUser}},
      {Event::user_stays, Steps{kKeep}},
      back(1, {}),
      {Event::page_answer_overdue, Steps{}},
      {Event::close_by_user, Steps{kAskPage, trip(2)}},
      {Event::page_may_close, Steps{kHide}},
      back(2, {kDestroy})},
     Stage::gone},
    {"the user stays: the window is open as before",
     {{Event::close_by_user, Steps{kAskPage, trip(1)}},
      {Event::page_objects, Steps{kAskUser}},
      {Event::user_stays, Steps{kKeep}},
      {Event::user_leaves, Steps{}},
      {Event::page_may_close, Steps{}},
      {Event::round_trip_overdue, Steps{}}},
     Stage::open},
    {"a page that does not answer in time does not keep the window",
     {{Event::close_by_user, Steps{kAskPage, trip(1)}},
      {Event::page_answer_overdue, Steps{kDestroy}},
      {Event::page_may_close, Steps{}},
      {Event::page_objects, std::nullopt},
      back(1, {})},
     Stage::gone},
    {"a page that answers but whose round trip does not come back goes at the bound",
     {{Event::close_by_user, Steps{kAskPage, trip(1)}},
      {Event::page_may_close, Steps{kHide}},
      {Event::page_answer_overdue, Steps{}},
      {Event::round_trip_overdue, Steps{kDestroy}},
      back(1, {})},
     Stage::gone},
    {"repeated close requests ask once",
     {{Event::close_by_user, Steps{kAskPage, trip(1)}},
      {Event::close_by_user, Steps{}},
      {Event::page_objects, Steps{kAskUser}},
      {Event::close_by_user, Steps{}},
      {Event::user_leaves, Steps{kLetGo, trip(2), kHide}},
      {Event::close_by_user, Steps{}}},
     Stage::ending},
    {"the session's end asks nothing",
     {{Event::close_by_session_end, Steps{trip(1), kHide}},
      {Event::close_by_session_end, Steps{}},
      {Event::close_by_user, Steps{}},
      back(1, {kDestroy})},
     Stage::gone},
    {"the session's end while the page is asked: its objection is overruled",
     {{Event::close_by_user, Steps{kAskPage, trip(1)}},
      {Event::close_by_session_end, Steps{trip(2), kHide}},
      {Event::page_objects, Steps{kLetGo}},
      {Event::page_may_close, Steps{}},
      back(1, {}),
      back(2, {kDestroy})},
     Stage::gone},
    {"the session's end after the engine let a slow page go: its late objection is overruled",
     {{Event::close_by_user, Steps{kAskPage, trip(1)}},
      {Event::page_may_close, Steps{kHide}},
      {Event::close_by_session_end, Steps{}},
      {Event::page_objects, Steps{kLetGo}},
      {Event::user_stays, Steps{}},
      back(1, {kDestroy})},
     Stage::gone},
    {"the session's end while the user is asked: the question goes, the page is let go",
     {{Event::close_by_user, Steps{kAskPage, trip(1)}},
      {Event::page_objects, Steps{kAskUser}},
      {Event::close_by_session_end, Steps{kLetGo, trip(2), kHide}},
      {Event::user_stays, Steps{}},
      {Event::round_trip_overdue, Steps{kDestroy}}},
     Stage::gone},
    {"before a close, the page's questions are the engine's and its own close does nothing",
     {{Event::page_objects, std::nullopt},
      {Event::page_may_close, Steps{}},
      {Event::user_leaves, Steps{}},
      {Event::page_answer_overdue, Steps{}},
      {Event::page_gone, Steps{}}},
     Stage::open},
    {"the page's process ends while the user is asked: the close goes ahead",
     {{Event::close_by_user, Steps{kAskPage, trip(1)}},
      {Event::page_objects, Steps{kAskUser}},
      {Event::page_gone, Steps{kLetGo, kDestroy}},
      {Event::user_stays, Steps{}}},
     Stage::gone},
    {"the page's process ends while it is asked",
     {{Event::close_by_user, Steps{kAskPage, trip(1)}}, {Event::page_gone, Steps{kDestroy}}},
     Stage::gone},
    {"the page's process ends while its round trip is awaited",
     {{Event::close_by_session_end, Steps{trip(1), kHide}}, {Event::page_gone, Steps{kDestroy}}},
     Stage::gone},
};

// Text for failure messages. Steps{kAskPage, trip(1)} reads "[ ask_page round_trip#1 ]" and an
// empty list reads "[ ]", so it cannot be confused with the missing value, which gets words of its
// own. The number is printed for round trips alone, as the other kinds carry none.
std::string describe(const std::optional<Steps>& steps) {
  if (!steps) return "(not the sequence's)";
  std::string text = "[";
  for (const Step& step : *steps) {
    switch (step.kind) {
      case Kind::ask_page:
        text += " ask_page";
        break;
      case Kind::send_round_trip:
        text += " round_trip#" + std::to_string(step.round_trip);
        break;
      case Kind::ask_user:
        text += " ask_user";
        break;
      case Kind::let_page_go:
        text += " let_page_go";
        break;
      case Kind::keep_page:
        text += " keep_page";
        break;
      case Kind::hide_window:
        text += " hide_window";
        break;
      case Kind::destroy_window:
        text += " destroy_window";
        break;
    }
  }
  return text + " ]";
}

// Replays each scenario on a new sequence and compares the answer at every turn. The sequence
// remembers earlier events, so a turn means something only after those before it, and one wrong
// answer may bring more failures in the later turns of the same scenario.
TEST(CloseSequence, TellsTheWindowWhatToDoAtEachTurn) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    CloseSequence sequence;
    EXPECT_EQ(sequence.stage(), Stage::open);
    // Counted by index so that a failure can name its turn, starting from 1.
    for (std::size_t i = 0; i < scenario.happenings.size(); ++i) {
      const Happening& happening = scenario.happenings[i];
      const auto steps = happen(sequence, happening);
      // The comparison covers the order of the steps as well as their kinds and numbers: {kHide,
      // kDestroy} does not equal {kDestroy, kHide}. No value differs from an empty list too. The
      // descriptions are built only when the comparison fails.
      EXPECT_EQ(steps, happening.steps) << "at turn " << i + 1 << ": got " << describe(steps)
                                        << ", expected " << describe(happening.steps);
    }
    EXPECT_EQ(sequence.stage(), scenario.stage_after);
  }
}

// Every way of ending destroys the window once and only once.
TEST(CloseSequence, DestroysTheWindowOnce) {
  // Uses the same scenarios but ignores the steps written in them, counting what the sequence
  // really returns. Many go on after the window is gone, with a late answer or a trip coming back,
  // and those turns must not destroy it again.
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    CloseSequence sequence;
    int destroyed = 0;
    for (const Happening& happening : scenario.happenings) {
      // The condition asks whether there is a value, not whether there are steps: an empty list
      // enters and adds nothing, while an event left to the engine is skipped.
      if (const auto steps = happen(sequence, happening)) {
        for (const Step& step : *steps) destroyed += step.kind == Kind::destroy_window ? 1 : 0;
      }
    }
    // Scenarios that end open or still ending must not have destroyed anything, so the count
    // agrees with the stage in both directions.
    EXPECT_EQ(destroyed, scenario.stage_after == Stage::gone ? 1 : 0);
  }
}

// begin() both sets the deadline and returns it, and a later call gets the one already set. With
// the second window 700ms behind the first, both are given start + kWindDown; adding the wait to
// the later time would let each new window push the end further away.
TEST(WindDown, TheFirstWindowToBeginTheCloseSetsTheDeadlineForAll) {
  WindDown wind_down;
  EXPECT_FALSE(wind_down.deadline());
  // The clock's epoch serves as the start. Times are passed in by the caller, so the test neither
  // reads a clock nor waits.
  const WindDown::Clock::time_point start{};
  EXPECT_EQ(wind_down.begin(start), start + kWindDown);
  EXPECT_EQ(wind_down.begin(start + 700ms), start + kWindDown);
  EXPECT_EQ(wind_down.deadline(), start + kWindDown);
}

}  // namespace
