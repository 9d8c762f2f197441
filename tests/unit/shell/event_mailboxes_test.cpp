// The mailboxes where the events documents listen for wait: who hears an event, how a document's
// standing request is answered, and the bounds (documents, events per document) with what is
// dropped first.

#include "bridge/commands/event_mailboxes.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using shell::detail::EventMailboxes;
using shell::detail::EventWaiter;

// What one standing request was answered with: the events, or the reason it was refused.
struct Answer {
  // Set by a delivery and by a refusal alike; a test tells them apart by the events or the refusal
  // text.
  bool answered = false;
  json events;
  std::string refusal;
};

// The mailboxes take ownership of the waiter, so it writes to an Answer shared with the test,
// which can still read the result once the waiter is gone.
class RecordingWaiter final : public EventWaiter {
 public:
  explicit RecordingWaiter(std::shared_ptr<Answer> answer) : answer_(std::move(answer)) {}
  void deliver(const json& events) override {
    // Checked before the flag is set, so a second answer of either kind fails the test.
    EXPECT_FALSE(answer_->answered) << "a standing request is answered once";
    answer_->answered = true;
    answer_->events = events;
  }
  void refuse(std::string_view reason) override {
    EXPECT_FALSE(answer_->answered) << "a standing request is answered once";
    answer_->answered = true;
    answer_->refusal = reason;
  }

 private:
  std::shared_ptr<Answer> answer_;
};

// The answer may come back already filled, when events were waiting or the request was refused, or
// still open, to be filled by a later emit, replacement or eviction.
std::shared_ptr<Answer> wait(EventMailboxes& boxes, const std::string& document) {
  auto answer = std::make_shared<Answer>();
  boxes.wait(document, std::make_unique<RecordingWaiter>(answer));
  return answer;
}

std::string document(std::size_t n) { return "doc-" + std::to_string(n); }

// Events queue up while no request stands, and a request takes the whole queue as one array, in
// the order emitted.
TEST(EventMailboxes, AnEventWaitsForItsDocumentsRequestAndIsHandedOverOnce) {
  EventMailboxes boxes;
  boxes.listen(1, "saved", "main", "doc-a");
  // emit returns how many listeners were told. The empty target names no web view, but only
  // listeners in the emitting one, the last argument, hear the event.
  EXPECT_EQ(boxes.emit("saved", "", json{{"n", 1}}, "main"), 1u);
  EXPECT_EQ(boxes.emit("saved", "", json{{"n", 2}}, "main"), 1u);
  EXPECT_EQ(boxes.waiting_events("doc-a"), 2u);

  const auto first = wait(boxes, "doc-a");
  ASSERT_TRUE(first->answered);
  EXPECT_EQ(first->events, json::parse(R"([{"event":"saved","id":1,"payload":{"n":1}},
                                           {"event":"saved","id":1,"payload":{"n":2}}])"));
  EXPECT_EQ(boxes.waiting_events("doc-a"), 0u);

  // The next request waits until an event comes, and takes only that one.
  const auto second = wait(boxes, "doc-a");
  // The first request emptied the queue, so this one has nothing to take and stays open.
  EXPECT_FALSE(second->answered);
  boxes.emit("saved", "", json(3), "main");
  ASSERT_TRUE(second->answered);
  EXPECT_EQ(second->events, json::parse(R"([{"event":"saved","id":1,"payload":3}])"));
}

TEST(EventMailboxes, OnlyListenersOfTheEventInTheEmittingWebViewHearIt) {
  struct Case {
    const char* name;
    const char* event;
    const char* target;
    const char* from;
    std::size_t told;
  };
  // The event name and the emitting web view must both match, and a target, when given, can only
  // narrow that further.
  const Case cases[] = {
      {"same event, same web view", "saved", "", "main", 2},
      {"another event", "closed", "", "main", 0},
      {"emitted from another web view", "saved", "", "other", 0},
      {"to the listeners' web view", "saved", "main", "main", 2},
      {"to another web view", "saved", "other", "main", 0},
  };
  for (const Case& c : cases) {
    // New mailboxes for each case, so events queued by one case do not count in the next.
    EventMailboxes boxes;
    boxes.listen(1, "saved", "main", "doc-a");
    boxes.listen(2, "saved", "main", "doc-b");
    boxes.keep_listener(3, "saved", "main");  // no document: hears nothing
    EXPECT_EQ(boxes.emit(c.event, c.target, json(nullptr), c.from), c.told) << c.name;
    EXPECT_EQ(boxes.waiting_events("doc-a") + boxes.waiting_events("doc-b"), c.told) << c.name;
  }
}

TEST(EventMailboxes, AnUnlistenedListenerHearsNothingMore) {
  EventMailboxes boxes;
  boxes.listen(1, "saved", "main", "doc-a");
  EXPECT_TRUE(boxes.unlisten(1));
  EXPECT_FALSE(boxes.unlisten(1));
  EXPECT_EQ(boxes.emit("saved", "", json(nullptr), "main"), 0u);
  // The mailbox outlives its last listener.
  EXPECT_TRUE(boxes.has_mailbox("doc-a"));
}

// A document has one standing request at most: a newer one takes its place, and the older is
// answered with a refusal instead of being left open.
TEST(EventMailboxes, RequestsAreRefusedWithoutAMailboxAndWhenReplaced) {
  EventMailboxes boxes;
  const auto stranger = wait(boxes, "doc-never-listened");
  EXPECT_EQ(stranger->refusal, "no events for this document");

  boxes.listen(1, "saved", "main", "doc-a");
  const auto older = wait(boxes, "doc-a");
  const auto newer = wait(boxes, "doc-a");
  EXPECT_EQ(older->refusal, "replaced");
  EXPECT_FALSE(newer->answered);
  // The event goes to the request that replaced the other; the older one has had its answer, and a
  // second would fail in RecordingWaiter.
  boxes.emit("saved", "", json(1), "main");
  EXPECT_EQ(newer->events.size(), 1u);
}

TEST(EventMailboxes, AFullMailboxDropsItsOldestEvents) {
  EventMailboxes boxes;
  boxes.listen(1, "tick", "main", "doc-a");
  // With 44 events too many, payloads 0 to 43 are dropped, so 44 comes first and the last one
  // emitted is kept.
  const std::size_t emitted = EventMailboxes::kMaxEventsPerDocument + 44;
  // No request stands during the loop; one would take the first event at once and the queue would
  // not overflow as counted here.
  for (std::size_t n = 0; n < emitted; ++n) boxes.emit("tick", "", json(n), "main");
  EXPECT_EQ(boxes.waiting_events("doc-a"), EventMailboxes::kMaxEventsPerDocument);

  const auto answer = wait(boxes, "doc-a");
  ASSERT_EQ(answer->events.size(), EventMailboxes::kMaxEventsPerDocument);
  EXPECT_EQ(answer->events.front()["payload"], 44);
  EXPECT_EQ(answer->events.back()["payload"], emitted - 1);
}

TEST(EventMailboxes, PastTheDocumentBoundTheFirstOpenedMailboxIsForgottenWithItsListeners) {
  EventMailboxes boxes;
  // Fills the mailboxes exactly to the bound, so the next new document pushes one out. Each
  // listener's id equals its document's number.
  for (std::size_t n = 0; n < EventMailboxes::kMaxDocuments; ++n) {
    boxes.listen(static_cast<std::int64_t>(n), "saved", "main", document(n));
  }
  // This document has no events yet, so the request is still open when its mailbox is dropped and
  // has to be refused then.
  const auto waiting_in_first = wait(boxes, document(0));
  // Listening again does not make the first document younger: mailboxes go in the order they
  // were opened.
  boxes.listen(1000, "closed", "main", document(0));

  // The one document past the bound; document 0 goes, although it listened more recently than
  // document 1.
  boxes.listen(2000, "saved", "main", "doc-new");
  EXPECT_FALSE(boxes.has_mailbox(document(0)));
  EXPECT_EQ(waiting_in_first->refusal, "forgotten");
  EXPECT_TRUE(boxes.has_mailbox(document(1)));
  EXPECT_TRUE(boxes.has_mailbox("doc-new"));
  // Ids 1000 and 0 both belonged to document 0, one added late and one at the start, and neither
  // may be left behind.
  EXPECT_FALSE(boxes.unlisten(1000)) << "the forgotten document's listeners go with it";
  EXPECT_FALSE(boxes.unlisten(0));
  // Every document still open hears the event: the 63 that are left and the new one.
  EXPECT_EQ(boxes.emit("saved", "", json(nullptr), "main"), EventMailboxes::kMaxDocuments);
}

}  // namespace
