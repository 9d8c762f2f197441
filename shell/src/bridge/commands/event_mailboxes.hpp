#pragma once

// Where the events that documents listen for wait until their document takes them. Plain C++, so
// that its bounds are tested without a display.
//
// A document listens through the command channel; from then on its isolated world keeps one
// standing request (an EventWaiter) at the shell, answered with the document's waiting events.
// Mailboxes are kept for a bounded number of documents, each holding a bounded number of events,
// so documents that are gone cost nothing for long.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace shell::detail {

// A document's standing request for its events. It is answered once, through one of the two
// calls, or dropped unanswered when the mailboxes go away.
class EventWaiter {
 public:
  virtual ~EventWaiter() = default;
  // A JSON array of {"event", "id", "payload"}, oldest first.
  virtual void deliver(const nlohmann::json& events) = 0;
  virtual void refuse(std::string_view reason) = 0;
};

class EventMailboxes {
 public:
  // Past these, the oldest document's mailbox (with its listeners) is forgotten, and a full
  // mailbox drops its oldest event.
  static constexpr std::size_t kMaxDocuments = 64;
  static constexpr std::size_t kMaxEventsPerDocument = 256;

  // Listener `id` of `document` in web view `webview` hears `event`; opens the document's mailbox.
  void listen(std::int64_t id, std::string event, std::string webview, std::string document);
  // A listener that belongs to no document, and so hears nothing, kept until it is removed.
  void keep_listener(std::int64_t id, std::string event, std::string webview);
  // False when there is no listener of that id.
  bool unlisten(std::int64_t id);

  // Queues the event for every listener of it in web view `from` (only those in web view `target`
  // when one is named), in the listener's document, and answers the documents' waiters. Returns
  // how many listeners were told.
  std::size_t emit(std::string_view event, std::string_view target, const nlohmann::json& payload,
                   std::string_view from);

  // A document's standing request: answered at once when events are waiting, else kept until one
  // comes. A newer request of the same document replaces the older one, which is refused. A
  // document that has no mailbox is refused.
  void wait(const std::string& document, std::unique_ptr<EventWaiter> waiter);

  [[nodiscard]] bool has_mailbox(std::string_view document) const;
  // Events waiting in the document's mailbox (0 when it has none).
  [[nodiscard]] std::size_t waiting_events(std::string_view document) const;

 private:
  struct Listener {
    std::string event;
    std::string webview;
    std::string document;  // empty: none
  };
  struct Mailbox {
    std::deque<nlohmann::json> events;
    std::unique_ptr<EventWaiter> waiter;
  };

  Mailbox& open_mailbox(const std::string& document);
  void forget_document(const std::string& document);
  static void deliver(Mailbox& box);

  std::map<std::int64_t, Listener> listeners_;
  std::map<std::string, Mailbox, std::less<>> mailboxes_;
  std::deque<std::string> documents_;  // those with mailboxes, oldest first
};

}  // namespace shell::detail
