#include "window/close_sequence.hpp"

#include <algorithm>
#include <utility>

namespace shell::detail {

using Kind = CloseSequence::Step::Kind;

CloseSequence::Step CloseSequence::send_round_trip() {
  awaited_ = ++sent_;
  return {Kind::send_round_trip, awaited_};
}

CloseSequence::Steps CloseSequence::close_requested(By by) {
  switch (stage_) {
    case Stage::open:
      if (by == By::user) {
        // The round trip goes right behind the question: it is back once the page has answered
        // and run what it had scheduled before the close.
        stage_ = Stage::asking_page;
        return {{Kind::ask_page}, send_round_trip()};
      }
      stage_ = Stage::ending;
      may_still_object_ = false;
      // Sent before the window hides: a hidden page's timers may be slowed.
      return {send_round_trip(), {Kind::hide_window}};
    case Stage::asking_page:
      if (by == By::user) return {};
      // The page's answer, when it comes, changes nothing.
      stage_ = Stage::ending;
      may_still_object_ = false;
      return {send_round_trip(), {Kind::hide_window}};
    case Stage::asking_user:
      if (by == By::user) return {};
      stage_ = Stage::ending;
      return {{Kind::let_page_go}, send_round_trip(), {Kind::hide_window}};
    case Stage::ending:
      if (by == By::session_end) may_still_object_ = false;
      return {};
    case Stage::gone:
      return {};
  }
  return {};
}

CloseSequence::Steps CloseSequence::page_may_close() {
  // Before a close was asked for, the page's own window.close(): the window is not the page's to
  // close.
  if (stage_ != Stage::asking_page) return {};
  stage_ = Stage::ending;
  may_still_object_ = true;
  if (returned_ >= awaited_) {
    stage_ = Stage::gone;
    return {{Kind::hide_window}, {Kind::destroy_window}};
  }
  return {{Kind::hide_window}};
}

std::optional<CloseSequence::Steps> CloseSequence::page_objects() {
  switch (stage_) {
    case Stage::asking_page:
      stage_ = Stage::asking_user;
      return Steps{{Kind::ask_user}};
    case Stage::ending:
      if (std::exchange(may_still_object_, false)) {
        // The engine let the page go before it had answered; the page objects now, and its round
        // trip, which follows the answer, is not back yet: the user is asked after all.
        stage_ = Stage::asking_user;
        return Steps{{Kind::ask_user}};
      }
      // The session ended while the page was being asked: it goes all the same.
      return Steps{{Kind::let_page_go}};
    case Stage::open:
    case Stage::asking_user:
    case Stage::gone:
      return std::nullopt;
  }
  return std::nullopt;
}

CloseSequence::Steps CloseSequence::user_chose(Choice choice) {
  if (stage_ != Stage::asking_user) return {};
  if (choice == Choice::stay) {
    stage_ = Stage::open;
    return {{Kind::keep_page}};
  }
  // What the page scheduled while the question was up counts too: a new round trip, sent once
  // the page has its answer.
  stage_ = Stage::ending;
  return {{Kind::let_page_go}, send_round_trip(), {Kind::hide_window}};
}

CloseSequence::Steps CloseSequence::page_answer_overdue() {
  if (stage_ != Stage::asking_page) return {};
  // A page that does not answer runs nothing else either: its round trip, sent with the
  // question, has had the same second.
  stage_ = Stage::gone;
  return {{Kind::destroy_window}};
}

CloseSequence::Steps CloseSequence::round_trip_back(unsigned round_trip) {
  returned_ = std::max(returned_, round_trip);
  if (stage_ != Stage::ending || returned_ < awaited_) return {};
  stage_ = Stage::gone;
  return {{Kind::destroy_window}};
}

CloseSequence::Steps CloseSequence::round_trip_overdue() {
  if (stage_ != Stage::ending) return {};
  stage_ = Stage::gone;
  return {{Kind::destroy_window}};
}

CloseSequence::Steps CloseSequence::page_gone() {
  switch (stage_) {
    case Stage::open:
    case Stage::gone:
      return {};
    case Stage::asking_user:
      // The page that objected is gone, with what was typed into it: the close the user asked
      // for goes ahead.
      stage_ = Stage::gone;
      return {{Kind::let_page_go}, {Kind::destroy_window}};
    case Stage::asking_page:
    case Stage::ending:
      stage_ = Stage::gone;
      return {{Kind::destroy_window}};
  }
  return {};
}

}  // namespace shell::detail
