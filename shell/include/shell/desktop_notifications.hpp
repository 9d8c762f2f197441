#pragma once

// Desktop notifications through the freedesktop.org notification server
// (org.freedesktop.Notifications), sent over the user's D-Bus session bus by a worker thread of
// the service's own. Whether the server renders markup in bodies is asked when the worker
// connects and again, once, whenever the name gets a new owner (a server restarted or replaced);
// bodies are escaped for such a server only. So is whether it offers actions: only then do
// notifications carry them, and the worker listens for the server's ActionInvoked and
// NotificationClosed while one of its notifications with actions may still be chosen.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/config.hpp"

namespace shell {

namespace detail {
class TokenBucket;
}  // namespace detail

class DesktopNotifications final : public NotificationService {
 public:
  // Reads the bus address and the executable's name now, on the calling thread:
  // DBUS_SESSION_BUS_ADDRESS, else the socket "bus" in XDG_RUNTIME_DIR, else in
  // /run/user/<effective uid>.
  DesktopNotifications();
  ~DesktopNotifications() override;
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Takes the product name as the title of a notification that has none.
  void attach(const Config& config) override;
  // Starts the worker, which connects to the bus and asks what the server renders, so that the
  // first notification does not wait for that; the first show() starts it when this has not.
  void prepare() override;

  // Queues one Notify call and returns at once. A notification that cannot be delivered (no
  // bus, no server, an error reply, too many already waiting) is dropped without a word.
  void show(std::string title, std::string body) override;
  // The same with actions, for a server that offers them (see NotificationService); the action
  // the user chooses is handed to the main thread's main context.
  void show_with_actions(std::string title, std::string body,
                         std::vector<NotificationAction> actions,
                         NotificationActionHandler on_action) override;

  // Waits until every notification queued so far has been written to the bus (or dropped), at
  // most `limit`.
  void finish(std::chrono::milliseconds limit) override;

  // Pages get a Notification of this service's own; the program's page script may replace it.
  [[nodiscard]] std::string page_script() const override;

  // How many notifications may wait to be sent, and how many may wait for their reply; past
  // these, new ones are dropped, so a page cannot make the service grow.
  static constexpr std::size_t kMaxQueued = 64;
  static constexpr std::size_t kMaxAwaitingReply = 32;
  // How many requests are taken, from all frames together: a burst, then one every interval
  // (the page script's own spacing of 250 ms stays inside it); the rest are dropped.
  static constexpr int kBurst = 8;
  static constexpr std::chrono::milliseconds kInterval{250};

 private:
  struct Notification {
    std::string title;
    std::string body;
    std::vector<NotificationAction> actions;
    NotificationActionHandler on_action;
  };
  class Worker;

  void queue(Notification notification);
  void run_worker();
  void wake_worker();

  std::string bus_address_;
  std::string app_name_;
  std::string default_title_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;  // the queue is empty and nothing is being sent
  std::deque<Notification> queue_;
  bool sending_ = false;
  std::unique_ptr<detail::TokenBucket> requests_;  // under mutex_
  bool stopping_ = false;
  // Written to wake the worker while it waits for the bus (an eventfd).
  int wake_fd_ = -1;
  std::thread worker_;
};

}  // namespace shell
