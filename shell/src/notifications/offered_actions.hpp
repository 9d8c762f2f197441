#pragma once

// The program's notifications that offer actions, and which ActionInvoked signals act on them
// (https://specifications.freedesktop.org/notification-spec/latest/protocol.html). Only the
// server that owns org.freedesktop.Notifications can act, on an id it returned for one of these
// notifications, with a key that notification offered, once. Plain C++ (no bus), tested and
// fuzzed on its own; lives on the notification worker's thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

class OfferedActions {
 public:
  // What an action runs, given its key.
  using Handler = std::function<void(const std::string& key)>;

  struct Invocation {
    Handler handler;
    std::string key;
  };

  // At most this many notifications are remembered; past it the oldest is forgotten.
  static constexpr std::size_t kMaxOffered = 64;

  // The name org.freedesktop.Notifications is owned by `owner` (a unique name; empty: nobody).
  // Notifications of any other server are forgotten: none of their actions can come any more.
  void owner_is(std::string_view owner);

  // `server` answered a Notify that offered `keys` with `id`. Kept only when `server` owns the
  // name.
  void offered(std::string_view server, std::uint32_t id, std::vector<std::string> keys,
               Handler handler);

  // ActionInvoked(id, key) came from `sender`: what to run, when `sender` owns the name and
  // returned `id` for a notification that offered `key`. The notification is forgotten then, so
  // that its action runs once.
  [[nodiscard]] std::optional<Invocation> invoked(std::string_view sender, std::uint32_t id,
                                                  std::string_view key);

  // NotificationClosed(id, reason) came from `sender`: the notification is forgotten.
  void closed(std::string_view sender, std::uint32_t id);

  void clear();
  [[nodiscard]] bool empty() const noexcept { return offered_.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return offered_.size(); }

 private:
  struct Offered {
    std::vector<std::string> keys;
    Handler handler;
    std::uint64_t order = 0;  // when it was offered, for forgetting the oldest
  };

  std::string owner_;
  std::map<std::uint32_t, Offered> offered_;  // by id, all from owner_
  std::uint64_t next_order_ = 0;
};

}  // namespace shell::detail
