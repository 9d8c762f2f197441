#pragma once

// The program's badge and its downloads' progress on the desktop's docks and task managers: the
// Update signal of the launcher entry interface (com.canonical.Unity.LauncherEntry) on the
// session bus, which they read for the desktop entry it names
// ("application://<identifier>.desktop", with "count", "count-visible", "progress" and
// "progress-visible"). Every signal carries all four, so a dock that keeps only the last signal
// shows the same as one that merges them. Runs on the main thread; nothing here ever waits for
// the bus.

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

  // At most this often a signal, however often documents set the badge or downloads move.
  static constexpr std::chrono::milliseconds kInterval{250};

  // Reads the session bus's address now: construct it before the program changes its environment.
  // It connects only when a document first sets a badge or a download first runs, privately
  // and without waiting.
  explicit LauncherBadge(const std::string& identifier);
  ~LauncherBadge();
  LauncherBadge(const LauncherBadge&) = delete;
  LauncherBadge& operator=(const LauncherBadge&) = delete;

  // A document of the application set the badge. A bus that is missing or broken drops it; the
  // next change tries again.
  void set(const AppBadge& badge);

  // The joint progress of the downloads that run, from 0 to 1; nothing hides the progress bar
  // (no download runs any more).
  void set_progress(std::optional<double> progress);

  // The window has closed: a dock that was shown a badge or a progress is told there is none, and
  // the signal is written to the bus, waiting at most until `deadline` while the main context
  // runs. Later changes are not sent.
  void clear_before_exit(Clock::time_point deadline);

 private:
  struct Operation;

  void request(const LauncherEntry& entry);
  void send(const LauncherEntry& entry);
  void connect();
  void emit_unsent();
  void schedule_due();
  static void connected_cb(GObject* source, GAsyncResult* result, gpointer data) noexcept;
  static gboolean due_cb(gpointer data) noexcept;

  std::string bus_address_;
  std::string entry_uri_;  // application://<identifier>.desktop
  std::string object_path_;
  Pacer<LauncherEntry> pacer_{kInterval};
  LauncherEntry wanted_;  // what the program last asked for
  Owned<GDBusConnection> connection_;
  Owned<GCancellable> cancellable_;       // while connecting
  std::optional<LauncherEntry> unsent_;   // paced out, waiting for the bus
  std::optional<LauncherEntry> on_dock_;  // what the last signal written said
  bool closed_ = false;                   // the window has closed
  guint due_source_ = 0;
};

}  // namespace shell::detail
