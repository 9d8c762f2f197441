/*
 * Remembers, by notification id, the action keys and handler offered through the server that
 * currently owns the name. owner_is() has to name that server first, since offers and signals from
 * any other sender are dropped. invoked() hands the handler back without running it and spends the
 * entry.
 */
#include "notifications/offered_actions.hpp"

#include <algorithm>
#include <utility>

namespace shell::detail {

void OfferedActions::owner_is(std::string_view owner) {
  // Naming the same owner again keeps the entries; a new owner could reuse the old one's ids.
  if (owner != owner_) offered_.clear();
  owner_ = owner;
}

void OfferedActions::offered(std::string_view server, std::uint32_t id,
                             std::vector<std::string> keys, Handler handler) {
  if (server.empty() || server != owner_ || keys.empty() || !handler) return;
  // A reused id replaces its entry without growing the map, so only a new id arriving at 64
  // entries evicts one.
  if (!offered_.contains(id) && offered_.size() >= kMaxOffered) {
    const auto oldest = std::min_element(
        offered_.begin(), offered_.end(),
        [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
    offered_.erase(oldest);
  }
  // A server may hand an id out again once its notification has gone: the newer one counts.
  offered_[id] = Offered{std::move(keys), std::move(handler), next_order_++};
}

std::optional<OfferedActions::Invocation> OfferedActions::invoked(std::string_view sender,
                                                                  std::uint32_t id,
                                                                  std::string_view key) {
  if (sender.empty() || sender != owner_) return std::nullopt;
  const auto found = offered_.find(id);
  if (found == offered_.end()) return std::nullopt;
  const auto& keys = found->second.keys;
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) return std::nullopt;
  // Moved out before the erase, which destroys the entry that found and keys refer to.
  Invocation invocation{std::move(found->second.handler), std::string(key)};
  offered_.erase(found);
  return invocation;
}

void OfferedActions::closed(std::string_view sender, std::uint32_t id) {
  if (sender.empty() || sender != owner_) return;
  offered_.erase(id);
}

void OfferedActions::clear() { offered_.clear(); }

}  // namespace shell::detail
