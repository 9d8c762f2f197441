/*
 * Matches emitted events to listeners and holds them per document until that document asks for
 * them. Listeners point to mailboxes by document id, and a separate queue remembers the order in
 * which mailboxes were opened. An emit and a wait may come in either order: both end in deliver(),
 * which answers once a box has events as well as a waiter.
 */
#include "bridge/commands/event_mailboxes.hpp"

#include <utility>
#include <vector>

namespace shell::detail {

void EventMailboxes::listen(std::int64_t id, std::string event, std::string webview,
                            std::string document) {
  // Must come before the next line, which moves the document id away.
  open_mailbox(document);
  listeners_[id] = {std::move(event), std::move(webview), std::move(document)};
}

void EventMailboxes::keep_listener(std::int64_t id, std::string event, std::string webview) {
  listeners_[id] = {std::move(event), std::move(webview), {}};
}

bool EventMailboxes::unlisten(std::int64_t id) { return listeners_.erase(id) == 1; }

std::size_t EventMailboxes::emit(std::string_view event, std::string_view target,
                                 const nlohmann::json& payload, std::string_view from) {
  // Events are queued for all listeners before any waiter is answered, so a document with two
  // matching listeners gets both events in one answer. Its box is then listed twice, and the
  // second deliver() finds no waiter and does nothing. The result counts listeners: three of them
  // in two documents give 3.
  std::vector<Mailbox*> told;
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event || (!target.empty() && listener.webview != target)) continue;
    // Each listener hears in the document that listened, and nowhere else.
    if (listener.webview != from || listener.document.empty()) continue;
    const auto found = mailboxes_.find(listener.document);
    if (found == mailboxes_.end()) continue;
    Mailbox& box = found->second;
    box.events.push_back({{"event", event}, {"id", id}, {"payload", payload}});
    // The 257th unread event pushes out the first.
    if (box.events.size() > kMaxEventsPerDocument) box.events.pop_front();
    told.push_back(&box);
  }
  for (Mailbox* box : told) deliver(*box);
  return told.size();
}

void EventMailboxes::wait(const std::string& document, std::unique_ptr<EventWaiter> waiter) {
  const auto found = mailboxes_.find(document);
  if (found == mailboxes_.end()) {
    waiter->refuse("no events for this document");
    return;
  }
  Mailbox& box = found->second;
  // The old waiter is answered before the assignment destroys it.
  if (box.waiter) box.waiter->refuse("replaced");
  box.waiter = std::move(waiter);
  deliver(box);
}

bool EventMailboxes::has_mailbox(std::string_view document) const {
  return mailboxes_.find(document) != mailboxes_.end();
}

std::size_t EventMailboxes::waiting_events(std::string_view document) const {
  const auto found = mailboxes_.find(document);
  return found == mailboxes_.end() ? 0 : found->second.events.size();
}

// Finding an existing mailbox leaves its place in the queue unchanged, so age counts from the
// first listen, not the latest.
EventMailboxes::Mailbox& EventMailboxes::open_mailbox(const std::string& document) {
  const auto found = mailboxes_.find(document);
  if (found != mailboxes_.end()) return found->second;
  if (documents_.size() == kMaxDocuments) forget_document(documents_.front());
  documents_.push_back(document);
  return mailboxes_[document];
}

void EventMailboxes::forget_document(const std::string& document) {
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.document == document; });
  if (const auto found = mailboxes_.find(document); found != mailboxes_.end()) {
    // Refused before the erase, which would otherwise destroy the waiter unanswered.
    if (found->second.waiter) found->second.waiter->refuse("forgotten");
    mailboxes_.erase(found);
  }
  std::erase(documents_, document);
}

void EventMailboxes::deliver(Mailbox& box) {
  if (!box.waiter || box.events.empty()) return;
  // Copied into a JSON array, so the box can be emptied before the waiter runs.
  const nlohmann::json events = box.events;
  box.events.clear();
  // Taken first: a waiter is answered once, whatever its answer does.
  const std::unique_ptr<EventWaiter> waiter = std::move(box.waiter);
  waiter->deliver(events);
}

}  // namespace shell::detail
