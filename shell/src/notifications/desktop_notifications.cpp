#include "shell/desktop_notifications.hpp"

#include <dbus/dbus.h>
#include <glib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <vector>

#include "notifications/offered_actions.hpp"
#include "shell_scripts.hpp"
#include "support/c_boundary.hpp"
#include "support/markup.hpp"
#include "support/session_bus.hpp"
#include "support/token_bucket.hpp"
#include "url/encoding.hpp"

namespace shell {

using detail::adopt;
using detail::DBusErrorSlot;
using detail::Owned;

namespace {

using Clock = std::chrono::steady_clock;

// How long a Notify call may wait for its reply before it is given up, and how often the worker
// looks for replies while some are due.
constexpr int kReplyTimeoutMs = 10'000;
constexpr auto kReplyPollInterval = std::chrono::milliseconds(20);
// How long the worker waits for the server's capabilities when it connects, and when another
// server has taken the name.
constexpr int kCapabilitiesTimeoutMs = 1'000;

constexpr const char* kServerName = "org.freedesktop.Notifications";
// The bus's signal that the server's name has a new owner, or none: a server that crashed and
// was restarted, or another server that took the name over.
constexpr const char* kOwnerChangedRule =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.freedesktop.Notifications'";
// The server's signals about its notifications, from whoever owns the name (the bus matches a
// well-known sender to its owner; the worker checks the sender again).
constexpr const char* kActionInvokedRule =
    "type='signal',sender='org.freedesktop.Notifications',path='/org/freedesktop/Notifications',"
    "interface='org.freedesktop.Notifications',member='ActionInvoked'";
constexpr const char* kNotificationClosedRule =
    "type='signal',sender='org.freedesktop.Notifications',path='/org/freedesktop/Notifications',"
    "interface='org.freedesktop.Notifications',member='NotificationClosed'";

// What a server announces it does (GetCapabilities), of what the worker uses.
struct Capabilities {
  bool body_markup = false;
  bool actions = false;
};

// Runs the chosen action on the main thread: the default main context, which only the main
// loop iterates (g_main_context_invoke could run it on this thread when the main loop is idle).
void run_on_main_thread(detail::OfferedActions::Invocation invocation) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) noexcept -> gboolean {
        auto* chosen = static_cast<detail::OfferedActions::Invocation*>(data);
        detail::guarded([chosen] { chosen->handler(chosen->key); });
        return G_SOURCE_REMOVE;
      },
      new detail::OfferedActions::Invocation(std::move(invocation)),
      +[](gpointer data) noexcept {
        delete static_cast<detail::OfferedActions::Invocation*>(data);
      });
}

std::string executable_name() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "brightdock-desktop";
  const std::string_view full(path, static_cast<std::size_t>(length));
  return std::string(full.substr(full.rfind('/') + 1));
}

// libdbus aborts the process on a string that is not valid UTF-8, and a D-Bus string cannot
// hold U+0000: both become U+FFFD.
std::string dbus_safe(std::string text) {
  url::utf8_replace_invalid(text);
  for (std::size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at)) {
    text.replace(at, 1, "\xEF\xBF\xBD");
  }
  return text;
}

}  // namespace

// Lives on the worker thread: the connection to the session bus, reused while it stays up, and
// the calls that wait for their reply.
class DesktopNotifications::Worker {
 public:
  explicit Worker(const std::string& address) : address_(address) {}
  ~Worker() { forget_awaiting(); }

  [[nodiscard]] std::size_t awaiting() const noexcept { return awaiting_.size(); }

  // Whether a notification with actions may still be chosen: the bus is to be watched.
  [[nodiscard]] bool listening() const noexcept { return connected() && !offered_.empty(); }

  // Waits until the bus has something to read or `wake_fd` is written, then reads what came.
  void wait_for_bus(int wake_fd) {
    int fd = -1;
    if (!connected() || !dbus_connection_get_unix_fd(connection_.get(), &fd)) return;
    pollfd fds[] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) != 0) {
      eventfd_t ignored = 0;
      eventfd_read(wake_fd, &ignored);
    }
    read_incoming();
    if (!connected()) {
      forget_awaiting();
      offered_.clear();
      connection_.reset();
    }
  }

  // Connects ahead of the first notification; a failure is retried with the next one.
  void prepare() {
    if (!connected()) connect();
  }

  void send(const std::string& app_name, const Notification& notification) {
    // What the bus has told since the last look: a new owner of the name is asked what it
    // renders before it gets a body, once.
    read_incoming();
    if (!connected() && !connect()) return;
    if (capabilities_outdated_) learn_capabilities();
    const auto message = adopt(dbus_message_new_method_call(
        kServerName, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify"));
    if (!message) return;
    // A server that renders markup would read the page's "<" and "&" as markup: they are
    // escaped so that the body shows as the page wrote it.
    const std::string body =
        body_markup_ ? detail::escaped_markup(notification.body) : notification.body;
    // Actions only for a server that shows them, and only with someone to run them.
    std::vector<NotificationAction> actions;
    if (actions_ && notification.on_action) actions = notification.actions;
    if (!append_arguments(message.get(), app_name, notification.title, body, actions)) return;
    // The server's signals are listened for before it hears of the notification: the bus then
    // has the rule before the server can emit anything for it.
    if (!actions.empty()) update_subscription(true);
    DBusPendingCall* pending = nullptr;
    const bool sent = dbus_connection_send_with_reply(connection_.get(), message.get(), &pending,
                                                      kReplyTimeoutMs) != 0;
    Owned<DBusPendingCall> call = adopt(pending);
    if (!sent || !call) return;
    Awaiting awaiting{
        std::move(call), Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs), {}, {}};
    if (!actions.empty()) {
      for (const NotificationAction& action : actions) awaiting.keys.push_back(action.key);
      awaiting.on_action = notification.on_action;
    }
    awaiting_.push_back(std::move(awaiting));
    dbus_connection_flush(connection_.get());
  }

  // Reads what the bus has sent, and lets go of calls that got their reply or ran out of time.
  // The reply of a notification with actions gives its id, whose actions are listened for from
  // then on; other replies (an id, or an error) are not looked at.
  void collect_replies() {
    read_incoming();
    if (!connected()) {
      forget_awaiting();
      offered_.clear();
      connection_.reset();
      return;
    }
    take_replies(Clock::now());
    update_subscription(false);
  }

 private:
  struct Awaiting {
    Owned<DBusPendingCall> pending;
    Clock::time_point deadline;
    // For a notification with actions: their keys, and what runs when one is chosen.
    std::vector<std::string> keys;
    NotificationActionHandler on_action;
  };

  // Lets go of the calls that got their reply, taking the ids of notifications with actions, and
  // of those that ran out of time at `now`.
  void take_replies(Clock::time_point now) {
    std::erase_if(awaiting_, [this, now](Awaiting& call) {
      const bool done = dbus_pending_call_get_completed(call.pending.get()) != 0;
      if (!done && now < call.deadline) return false;
      if (!done) {
        dbus_pending_call_cancel(call.pending.get());
      } else if (call.on_action) {
        take_offered_id(call);
      }
      return true;
    });
  }

  // The id the server returned for a notification with actions, from the server that answered.
  void take_offered_id(Awaiting& call) {
    const auto reply = adopt(dbus_pending_call_steal_reply(call.pending.get()));
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return;
    const char* sender = dbus_message_get_sender(reply.get());
    dbus_uint32_t id = 0;
    DBusErrorSlot error;
    if (sender == nullptr || !dbus_message_get_args(reply.get(), error.out(), DBUS_TYPE_UINT32, &id,
                                                    DBUS_TYPE_INVALID)) {
      return;
    }
    offered_.offered(sender, id, std::move(call.keys), std::move(call.on_action));
  }

  // The server's signals are listened for only while a notification with actions may be chosen:
  // the bus then sends this connection every notification's ActionInvoked and NotificationClosed.
  // `sending_actions`: a notification with actions is about to be sent.
  void update_subscription(bool sending_actions) {
    if (!connected()) return;
    const bool wanted =
        sending_actions || !offered_.empty() ||
        std::any_of(awaiting_.begin(), awaiting_.end(),
                    [](const Awaiting& call) { return static_cast<bool>(call.on_action); });
    if (wanted == subscribed_) return;
    for (const char* rule : {kActionInvokedRule, kNotificationClosedRule}) {
      if (wanted) {
        dbus_bus_add_match(connection_.get(), rule, nullptr);
      } else {
        dbus_bus_remove_match(connection_.get(), rule, nullptr);
      }
    }
    subscribed_ = wanted;
    dbus_connection_flush(connection_.get());
  }

  bool connected() const noexcept {
    return connection_ && dbus_connection_get_is_connected(connection_.get());
  }

  bool connect() {
    forget_awaiting();
    offered_.clear();
    subscribed_ = false;
    connection_.reset();
    DBusErrorSlot error;
    auto connection = adopt(dbus_connection_open_private(address_.c_str(), error.out()));
    if (!connection) return false;
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    if (!dbus_bus_register(connection.get(), error.out())) return false;
    if (!dbus_connection_add_filter(connection.get(), owner_changed_cb, this, nullptr) ||
        !dbus_connection_add_filter(connection.get(), server_signal_cb, this, nullptr)) {
      return false;
    }
    // Without waiting for the bus's answer: it takes the rule before the question below, which
    // comes after it on the same connection, so no change of owner falls between the two.
    dbus_bus_add_match(connection.get(), kOwnerChangedRule, nullptr);
    connection_ = std::move(connection);
    learn_capabilities();
    return true;
  }

  // Reads what the bus has sent, without waiting: replies to Notify, and the owner changes that
  // owner_changed_cb takes note of.
  void read_incoming() {
    if (!connected()) return;
    dbus_connection_read_write(connection_.get(), 0);
    while (dbus_connection_dispatch(connection_.get()) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    update_subscription(false);
  }

  // The name changed hands. The server whose capabilities are known taking it back (or keeping
  // it) changes nothing; any other owner, or none, is asked again before the next notification.
  static DBusHandlerResult owner_changed_cb(DBusConnection*, DBusMessage* message,
                                            void* data) noexcept {
    if (!dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged") ||
        !dbus_message_has_sender(message, DBUS_SERVICE_DBUS)) {
      return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                              &old_owner, DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID) &&
        std::string_view(name) == kServerName) {
      auto* self = static_cast<Worker*>(data);
      if (self->capabilities_from_ != new_owner) self->capabilities_outdated_ = true;
      // The old owner's notifications cannot be chosen any more; no other server may act on them.
      self->offered_.owner_is(new_owner);
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }

  // ActionInvoked(u id, s key) and NotificationClosed(u id, u reason) of the server: acted on only
  // for this program's notifications with actions, when they come from the name's owner.
  static DBusHandlerResult server_signal_cb(DBusConnection*, DBusMessage* message,
                                            void* data) noexcept {
    const bool invoked = dbus_message_is_signal(message, kServerName, "ActionInvoked");
    const bool closed = dbus_message_is_signal(message, kServerName, "NotificationClosed");
    const char* sender = dbus_message_get_sender(message);
    if ((!invoked && !closed) || sender == nullptr) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    auto* self = static_cast<Worker*>(data);
    // The reply that gave the id came before this signal, which may be read in the same pass:
    // its id is taken first (a time-out is left for collect_replies()).
    detail::guarded([&] { self->take_replies(Clock::time_point::min()); });
    dbus_uint32_t id = 0;
    if (invoked) {
      const char* key = nullptr;
      if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &key,
                                DBUS_TYPE_INVALID)) {
        detail::guarded([&] {
          if (auto chosen = self->offered_.invoked(sender, id, key)) {
            run_on_main_thread(std::move(*chosen));
          }
        });
      }
    } else {
      dbus_uint32_t reason = 0;
      if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                                DBUS_TYPE_INVALID)) {
        self->offered_.closed(sender, id);
      }
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }

  // Asks the name's owner what it renders and whether it shows actions, and remembers who
  // answered: the owner whose notifications' actions count.
  void learn_capabilities() {
    capabilities_outdated_ = false;
    const Capabilities announced = announced_capabilities(connection_.get(), capabilities_from_);
    body_markup_ = announced.body_markup;
    actions_ = announced.actions;
    offered_.owner_is(capabilities_from_);
  }

  // Whether the notification server renders markup in bodies (its capability "body-markup") and
  // shows actions ("actions"), asked when connecting and again whenever the name has a new owner;
  // `answered_by` becomes the answering server's unique name. No server, an error or no answer in
  // time: it does neither, and `answered_by` is empty.
  static Capabilities announced_capabilities(DBusConnection* connection, std::string& answered_by) {
    answered_by.clear();
    Capabilities capabilities;
    const auto call = adopt(dbus_message_new_method_call(
        kServerName, "/org/freedesktop/Notifications", kServerName, "GetCapabilities"));
    if (!call) return capabilities;
    DBusErrorSlot error;
    const auto reply = adopt(dbus_connection_send_with_reply_and_block(
        connection, call.get(), kCapabilitiesTimeoutMs, error.out()));
    if (!reply) return capabilities;
    if (const char* sender = dbus_message_get_sender(reply.get())) answered_by = sender;
    DBusMessageIter args;
    DBusMessageIter list;
    if (!dbus_message_iter_init(reply.get(), &args) ||
        dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&args) != DBUS_TYPE_STRING) {
      return capabilities;
    }
    dbus_message_iter_recurse(&args, &list);
    for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING;
         dbus_message_iter_next(&list)) {
      const char* capability = nullptr;
      dbus_message_iter_get_basic(&list, &capability);
      if (capability == nullptr) continue;
      if (std::string_view(capability) == "body-markup") capabilities.body_markup = true;
      if (std::string_view(capability) == "actions") capabilities.actions = true;
    }
    return capabilities;
  }

  // org.freedesktop.Notifications.Notify takes app_name, replaces_id, app_icon, summary, body,
  // actions (key and label after each other), hints, expire_timeout.
  static bool append_arguments(DBusMessage* message, const std::string& app_name,
                               const std::string& title, const std::string& text,
                               const std::vector<NotificationAction>& offered) {
    DBusMessageIter args;
    dbus_message_iter_init_append(message, &args);
    const char* name = app_name.c_str();
    const char* summary = title.c_str();
    const char* body = text.c_str();
    const dbus_uint32_t replaces_id = 0;
    const dbus_int32_t expire_timeout = -1;
    DBusMessageIter actions;
    DBusMessageIter hints;
    return dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &name) &&
           dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces_id) &&
           dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &name) &&
           dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summary) &&
           dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &body) &&
           dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions) &&
           append_actions(&actions, offered) &&
           dbus_message_iter_close_container(&args, &actions) &&
           dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints) &&
           dbus_message_iter_close_container(&args, &hints) &&
           dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &expire_timeout);
  }

  static bool append_actions(DBusMessageIter* actions,
                             const std::vector<NotificationAction>& offered) {
    for (const NotificationAction& action : offered) {
      const char* key = action.key.c_str();
      const char* label = action.label.c_str();
      if (!dbus_message_iter_append_basic(actions, DBUS_TYPE_STRING, &key) ||
          !dbus_message_iter_append_basic(actions, DBUS_TYPE_STRING, &label)) {
        return false;
      }
    }
    return true;
  }

  void forget_awaiting() {
    for (const Awaiting& call : awaiting_) dbus_pending_call_cancel(call.pending.get());
    awaiting_.clear();
  }

  const std::string& address_;
  Owned<DBusConnection> connection_;
  bool body_markup_ = false;
  bool actions_ = false;
  // The unique name of the server that told body_markup_ (empty: nobody did), and whether the
  // name has changed hands since.
  std::string capabilities_from_;
  bool capabilities_outdated_ = false;
  std::vector<Awaiting> awaiting_;
  // This program's notifications whose actions may still be chosen, and whether the bus sends
  // this connection the server's signals about them.
  detail::OfferedActions offered_;
  bool subscribed_ = false;
};

DesktopNotifications::DesktopNotifications()
    : bus_address_(detail::session_bus_address()),
      app_name_(dbus_safe(executable_name())),
      requests_(std::make_unique<detail::TokenBucket>(kBurst, kInterval)),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  dbus_threads_init_default();
}

DesktopNotifications::~DesktopNotifications() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_worker();
  if (worker_.joinable()) worker_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void DesktopNotifications::wake_worker() {
  wake_.notify_one();
  if (wake_fd_ >= 0) eventfd_write(wake_fd_, 1);
}

void DesktopNotifications::attach(const Config& config) {
  const std::lock_guard lock(mutex_);
  default_title_ = dbus_safe(config.product_name);
}

void DesktopNotifications::prepare() {
  const std::lock_guard lock(mutex_);
  // The worker connects to the bus off the user-interface thread, so that the first
  // notification does not wait for the connection.
  if (!worker_.joinable()) worker_ = std::thread([this] { run_worker(); });
}

void DesktopNotifications::show(std::string title, std::string body) {
  queue({std::move(title), std::move(body), {}, {}});
}

void DesktopNotifications::show_with_actions(std::string title, std::string body,
                                             std::vector<NotificationAction> actions,
                                             NotificationActionHandler on_action) {
  for (NotificationAction& action : actions) {
    action.key = dbus_safe(std::move(action.key));
    action.label = dbus_safe(std::move(action.label));
  }
  queue({std::move(title), std::move(body), std::move(actions), std::move(on_action)});
}

void DesktopNotifications::queue(Notification notification) {
  {
    const std::lock_guard lock(mutex_);
    if (!requests_->take(detail::TokenBucket::Clock::now())) return;
    if (queue_.size() >= kMaxQueued) return;
    notification.title =
        notification.title.empty() ? default_title_ : dbus_safe(std::move(notification.title));
    notification.body = dbus_safe(std::move(notification.body));
    queue_.push_back(std::move(notification));
    if (!worker_.joinable()) worker_ = std::thread([this] { run_worker(); });
  }
  wake_worker();
}

void DesktopNotifications::finish(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!worker_.joinable()) return;
  idle_.wait_for(lock, limit, [this] { return queue_.empty() && !sending_; });
}

void DesktopNotifications::run_worker() {
  Worker worker(bus_address_);
  worker.prepare();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!queue_.empty() && worker.awaiting() < kMaxAwaitingReply) {
      const Notification next = std::move(queue_.front());
      queue_.pop_front();
      sending_ = true;
      lock.unlock();
      worker.send(app_name_, next);
      worker.collect_replies();
      lock.lock();
      sending_ = false;
      if (queue_.empty()) idle_.notify_all();
      continue;
    }
    if (worker.awaiting() == 0 && worker.listening() && wake_fd_ >= 0) {
      // Nothing to send or to wait for, but a notification's action may come.
      lock.unlock();
      worker.wait_for_bus(wake_fd_);
      lock.lock();
      continue;
    }
    if (worker.awaiting() == 0) {
      wake_.wait(lock);
      continue;
    }
    wake_.wait_for(lock, kReplyPollInterval);
    lock.unlock();
    worker.collect_replies();
    lock.lock();
  }
}

std::string DesktopNotifications::page_script() const {
  // The service's own Notification: it asks the shell to notify through the command channel,
  // where the shell's access check decides whether the document may.
  return std::string(detail::scripts::notification);
}

}  // namespace shell
