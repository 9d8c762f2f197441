/*
 * Turns D-Bus signals into a growing list that tests can poll from their own thread. The
 * constructor starts a thread that connects, subscribes and confirms the subscription before it
 * reports back, so signals emitted after construction are recorded. That thread then runs a GLib
 * main loop, whose callback decodes each signal into a record and appends it under a mutex.
 * Readers get copies of the list, and destruction queues a quit on the loop and joins the thread.
 */
#pragma once

// What a dock sees of the program's launcher entry: every com.canonical.Unity.LauncherEntry.Update
// signal on the session bus, with the properties the program sends (count, count-visible,
// progress, progress-visible), recorded by a watcher of the test's own.

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace e2e {

// One Update signal as a dock receives it.
struct Update {
  // The type string as received, such as (sa{sv}). With another type the update is still recorded,
  // but entry stays empty and the optionals stay unset.
  std::string signature;
  std::string path;
  std::string entry;  // the application URI
  // Unset when the property is absent or has another type than the one looked up: a count sent as
  // a 32-bit integer leaves this empty.
  std::optional<std::int64_t> count;
  std::optional<bool> count_visible;
  std::optional<double> progress;
  std::optional<bool> progress_visible;
  std::chrono::steady_clock::time_point at;  // when the watcher got it
};

// A missing count or count-visible prints as (none), while missing progress fields are left out: a
// count of 3 alone ends in "count=3 count-visible=(none)".
inline std::ostream& operator<<(std::ostream& out, const Update& update) {
  out << update.signature << " " << update.path << " " << update.entry << " count=";
  if (update.count)
    out << *update.count;
  else
    out << "(none)";
  out << " count-visible=";
  if (update.count_visible)
    out << (*update.count_visible ? "true" : "false");
  else
    out << "(none)";
  if (update.progress) out << " progress=" << *update.progress;
  if (update.progress_visible) {
    out << " progress-visible=" << (*update.progress_visible ? "true" : "false");
  }
  return out;
}

inline std::string describe(const std::vector<Update>& updates) {
  std::ostringstream out;
  for (const Update& update : updates) out << "\n  " << update;
  return out.str();
}

// Watches the session bus for com.canonical.Unity.LauncherEntry.Update from anyone, on a
// connection and a thread of its own, as a dock does.
class LauncherEntryWatcher {
 public:
  explicit LauncherEntryWatcher(const std::string& bus_address) {
    std::unique_lock lock(mutex_);
    thread_ = std::thread([this, bus_address] { run(bus_address); });
    // Waiting releases the mutex so that run() can set the flags; the predicate covers spurious
    // wakeups.
    ready_.wait(lock, [this] { return started_; });
    if (!subscribed_) throw std::runtime_error("cannot watch the session bus " + bus_address);
  }
  ~LauncherEntryWatcher() {
    // The watcher thread owns the context, so the quit is queued there and runs inside the loop,
    // even if the loop has yet to start.
    g_main_context_invoke(
        context_,
        +[](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }
  LauncherEntryWatcher(const LauncherEntryWatcher&) = delete;
  LauncherEntryWatcher& operator=(const LauncherEntryWatcher&) = delete;

  [[nodiscard]] std::vector<Update> updates() const {
    const std::lock_guard lock(mutex_);
    return updates_;
  }
  // Waits until at least `count` updates have come, and returns them all.
  std::vector<Update> wait_for(Session& session, std::size_t count) {
    // The result is not checked, so a wait that gives up returns fewer than `count` updates;
    // callers must check the size.
    session.wait_until([&] { return updates().size() >= count; });
    return updates();
  }

 private:
  void run(const std::string& bus_address) {
    context_ = g_main_context_new();
    // Must precede the subscription: GDBus delivers signals to the context that is the thread's
    // default when subscribing.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    bool subscribed = false;
    if (connection != nullptr) {
      g_dbus_connection_signal_subscribe(connection, nullptr, "com.canonical.Unity.LauncherEntry",
                                         "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                         update_cb, this, nullptr);
      // A round trip after the match rule: the bus has taken it when the answer comes.
      GVariant* id = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
      // No answer, through an error or the 10-second timeout, counts as not subscribed.
      subscribed = id != nullptr;
      if (id != nullptr) g_variant_unref(id);
    }
    {
      const std::lock_guard lock(mutex_);
      started_ = true;
      subscribed_ = subscribed;
    }
    ready_.notify_all();
    // Blocks until the destructor's quit; without a subscription it goes straight to the cleanup.
    if (subscribed) g_main_loop_run(loop_);
    if (connection != nullptr) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  static void update_cb(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                        const gchar*, GVariant* parameters, gpointer data) {
    Update update{g_variant_get_type_string(parameters),
                  path,
                  "",
                  std::nullopt,
                  std::nullopt,
                  std::nullopt,
                  std::nullopt,
                  std::chrono::steady_clock::now()};
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) {
      const char* entry = nullptr;
      GVariant* properties = nullptr;
      // `entry` borrows from `parameters` and is copied below; `properties` is a new reference,
      // released at the end of the block.
      g_variant_get(parameters, "(&s@a{sv})", &entry, &properties);
      update.entry = entry;
      gint64 count = 0;
      gboolean visible = FALSE;
      if (g_variant_lookup(properties, "count", "x", &count)) update.count = count;
      if (g_variant_lookup(properties, "count-visible", "b", &visible)) {
        update.count_visible = visible != FALSE;
      }
      gdouble progress = 0;
      if (g_variant_lookup(properties, "progress", "d", &progress)) update.progress = progress;
      if (g_variant_lookup(properties, "progress-visible", "b", &visible)) {
        update.progress_visible = visible != FALSE;
      }
      g_variant_unref(properties);
    }
    auto* self = static_cast<LauncherEntryWatcher*>(data);
    const std::lock_guard lock(self->mutex_);
    self->updates_.push_back(std::move(update));
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  bool subscribed_ = false;
  std::vector<Update> updates_;
  // Set by the watcher thread before started_, whose locked handover makes both pointers visible
  // to the destructor.
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace e2e
