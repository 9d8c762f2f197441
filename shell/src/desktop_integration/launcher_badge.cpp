/*
 * Sends the badge and the download progress as one D-Bus signal, paced and over a connection made
 * on demand. A change is merged into wanted_ and offered to the pacer, which either releases it at
 * once or holds it until the timer behind due_cb takes it. A released entry sits in unsent_ until
 * emit_unsent writes it, directly or once connected_cb has delivered the connection.
 * clear_before_exit shuts this path, sends a last empty entry itself and runs the main context
 * until that is flushed or the deadline passes.
 */
#include "desktop_integration/launcher_badge.hpp"

#include <algorithm>
#include <memory>

#include "support/session_bus.hpp"

namespace shell::detail {

namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

// The Update signal's arguments: the entry's URI and its properties, (s a{sv}).
Owned<GVariant> update_arguments(const std::string& entry_uri, const LauncherEntry& entry) {
  const LauncherEntryProperties properties = launcher_entry_properties(entry);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "count", g_variant_new_int64(properties.count));
  g_variant_builder_add(&builder, "{sv}", "count-visible",
                        g_variant_new_boolean(properties.count_visible ? TRUE : FALSE));
  g_variant_builder_add(&builder, "{sv}", "progress", g_variant_new_double(properties.progress));
  g_variant_builder_add(&builder, "{sv}", "progress-visible",
                        g_variant_new_boolean(properties.progress_visible ? TRUE : FALSE));
  // The "a{sv}" format ends the builder, so it needs no clearing. g_variant_new returns a floating
  // reference; sinking it makes it one that the caller owns and that emitting the signal does not
  // consume.
  return adopt(g_variant_ref_sink(g_variant_new("(sa{sv})", entry_uri.c_str(), &builder)));
}

}  // namespace

LauncherBadge::LauncherBadge(const std::string& identifier)
    : bus_address_(session_bus_address()),
      entry_uri_("application://" + identifier + ".desktop"),
      object_path_(launcher_entry_path(identifier)) {}

LauncherBadge::~LauncherBadge() {
  if (due_source_ != 0) g_source_remove(due_source_);
  // connected_cb still runs after this, with a pointer to the destroyed badge; the cancelled error
  // makes it return before it uses that pointer.
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
}

void LauncherBadge::set(const AppBadge& badge) {
  // Starts from wanted_, not from what the dock shows, so that a progress still held by the pacer
  // is kept: a badge of 3 set while 0.5 waits asks for both.
  LauncherEntry entry = wanted_;
  entry.badge = badge;
  request(entry);
}

void LauncherBadge::set_progress(std::optional<double> progress) {
  LauncherEntry entry = wanted_;
  entry.progress = progress;
  request(entry);
}

void LauncherBadge::request(const LauncherEntry& entry) {
  if (closed_) return;
  wanted_ = entry;
  if (const auto now = pacer_.request(entry, Clock::now())) send(*now);
  schedule_due();
}

void LauncherBadge::send(const LauncherEntry& entry) {
  // Overwrites an entry that still waits for the bus: each one carries the whole state, so only
  // the newest matters.
  unsent_ = entry;
  if (connection_ && !g_dbus_connection_is_closed(connection_.get())) {
    emit_unsent();
  } else {
    connect();
  }
}

// A private connection of the badge's own: the bus going away then closes only it (a shared one
// would end the whole program), and it never waits on another user of the bus.
void LauncherBadge::connect() {
  if (cancellable_) return;  // already on its way; it sends what is unsent when it arrives
  connection_.reset();
  cancellable_ = adopt(g_cancellable_new());
  g_dbus_connection_new_for_address(
      bus_address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable_.get(), connected_cb, this);
}

void LauncherBadge::connected_cb(GObject*, GAsyncResult* result, gpointer data) noexcept {
  GErrorSlot error;
  auto connection = adopt(g_dbus_connection_new_for_address_finish(result, error.out()));
  // Cancelled only by the destructor: the badge is gone.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<LauncherBadge*>(data);
  // Cleared on failure too, since a set cancellable_ means that a connect is under way and would
  // stop connect() from trying again.
  self->cancellable_.reset();
  if (!connection) return;
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  self->connection_ = std::move(connection);
  guarded([self] { self->emit_unsent(); });
}

void LauncherBadge::emit_unsent() {
  if (!unsent_ || !connection_) return;
  const auto arguments = update_arguments(entry_uri_, *unsent_);
  GErrorSlot error;
  if (g_dbus_connection_emit_signal(connection_.get(), nullptr, object_path_.c_str(), kInterface,
                                    "Update", arguments.get(), error.out())) {
    // Moves only when the emit succeeded, unlike the pacer's own record, so clear_before_exit can
    // tell whether a dock was told anything.
    on_dock_ = unsent_;
    unsent_.reset();
  } else {
    // A closed connection: the next change connects again.
    connection_.reset();
  }
}

void LauncherBadge::schedule_due() {
  // One timer is enough: a newer value replaces the waiting one in the pacer without moving its
  // due time.
  if (due_source_ != 0) return;
  const auto due = pacer_.due();
  if (!due) return;
  // Rounded up so that the timer does not fire before the due time, when take_due would refuse:
  // 0.4 ms left waits 1 ms. A due time already past gives a negative wait, held at 0.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
  due_source_ =
      g_timeout_add(static_cast<guint>(std::max<std::int64_t>(0, wait.count())), due_cb, this);
}

gboolean LauncherBadge::due_cb(gpointer data) noexcept {
  auto* self = static_cast<LauncherBadge*>(data);
  self->due_source_ = 0;
  guarded([self] {
    // Nothing comes back if a request sent its value after the due time but before this timer ran.
    // Should a later value wait by then, schedule_due sets a new timer for it.
    if (const auto entry = self->pacer_.take_due(Clock::now())) self->send(*entry);
    self->schedule_due();
  });
  return G_SOURCE_REMOVE;
}

void LauncherBadge::clear_before_exit(Clock::time_point deadline) {
  // Set first, because the main context runs again below and its callbacks may still call set() or
  // set_progress().
  closed_ = true;
  if (due_source_ != 0) {
    g_source_remove(due_source_);
    due_source_ = 0;
  }
  // A dock that never showed a badge or a progress has nothing to clear.
  unsent_.reset();
  if (!on_dock_ || launcher_entry_properties(*on_dock_) == LauncherEntryProperties{}) return;
  // A connect still under way ends here too; when it arrives, connected_cb finds unsent_ empty and
  // sends nothing.
  if (!connection_ || g_dbus_connection_is_closed(connection_.get())) return;
  // Emitted directly, since request() now refuses changes and the pacer could hold this one back.
  unsent_ = LauncherEntry{};
  emit_unsent();
  if (!connection_) return;  // the bus went away meanwhile

  // The signal is queued for GDBus's own thread; the flush says when it has been written.
  auto flushed = std::make_shared<bool>(false);
  g_dbus_connection_flush(
      connection_.get(), nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        // Owns the callback's share of the flag, which may outlive the function when the deadline
        // passes before the flush ends. A failed flush sets the flag as well, so it ends the wait.
        const std::unique_ptr<std::shared_ptr<bool>> flag(
            static_cast<std::shared_ptr<bool>*>(data));
        g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
        **flag = true;
      },
      new std::shared_ptr<bool>(flushed));
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return;
  auto expired = std::make_shared<bool>(false);
  // Wakes the blocking iteration below at the deadline even if nothing else happens on the main
  // context.
  const guint wake = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(left.count()),
      +[](gpointer data) noexcept -> gboolean {
        **static_cast<std::shared_ptr<bool>*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<bool>(expired),
      +[](gpointer data) noexcept { delete static_cast<std::shared_ptr<bool>*>(data); });
  while (!*flushed && !*expired) g_main_context_iteration(nullptr, TRUE);
  // An expired timeout has already removed itself, so its id must not be removed a second time.
  if (!*expired) g_source_remove(wake);
}

}  // namespace shell::detail
