#pragma once

// The program's badge on the desktop's docks and task managers: the Update signal of the launcher
// entry interface (com.canonical.Unity.LauncherEntry) on the session bus, which they read for
// the desktop entry it names ("application://<identifier>.desktop", with "count" and
// "count-visible"). Runs on the main thread; nothing here ever waits for the bus.

#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <string>

#include "desktop_integration/app_badge.hpp"
#include "support/c_boundary.hpp"

namespace shell::detail {

class LauncherBadge {
 public:
  using Clock = std::chrono::steady_clock;

  // At most this often a signal, however often documents set the badge.
  static constexpr std::chrono::milliseconds kInterval{250};

  // Reads the session bus's address now: construct it before the program changes its environment.
  // It connects only when a document first sets a badge, privately and without waiting.
  explicit LauncherBadge(const std::string& identifier);
  ~LauncherBadge();
  LauncherBadge(const LauncherBadge&) = delete;
  LauncherBadge& operator=(const LauncherBadge&) = delete;

  // A document of the application set the badge. A bus that is missing or broken drops it; the
  // next change tries again.
  void set(const AppBadge& badge);

  // The window has closed: a dock that was shown a badge is told there is none, and the signal is
  // written to the bus, waiting at most until `deadline` while the main context runs.
  void clear_before_exit(Clock::time_point deadline);

 private:
  struct Operation;

  void send(const AppBadge& badge);
  void connect();
  void emit_unsent();
  void schedule_due();
  static void connected_cb(GObject* source, GAsyncResult* result, gpointer data) noexcept;
  static gboolean due_cb(gpointer data) noexcept;

  std::string bus_address_;
  std::string entry_uri_;  // application://<identifier>.desktop
  std::string object_path_;
  BadgePacer pacer_{kInterval};
  Owned<GDBusConnection> connection_;
  Owned<GCancellable> cancellable_;  // while connecting
  std::optional<AppBadge> unsent_;   // paced out, waiting for the bus
  std::optional<AppBadge> on_dock_;  // what the last signal written said
  guint due_source_ = 0;
};

}  // namespace shell::detail
