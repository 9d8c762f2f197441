/*
 * Sets the urgency hint on inactive windows after a notification is shown, and clears it when a
 * window becomes active. The notification wrapper passes each call on first, then schedules the
 * request on the main context, because GTK windows may be touched only on the main thread.
 */
#include "window/attention.hpp"

#include <utility>

#include "support/c_boundary.hpp"

namespace shell::detail {

namespace {

void is_active_cb(GtkWindow* window, GParamSpec*, gpointer) noexcept {
  // The property also changes when the window loses focus, hence the test.
  if (gtk_window_is_active(window)) gtk_window_set_urgency_hint(window, FALSE);
}

}  // namespace

void clear_attention_when_active(GtkWindow* window) {
  g_signal_connect(window, "notify::is-active", G_CALLBACK(is_active_cb), nullptr);
}

void ask_for_attention(GtkApplication* application) {
  // The list belongs to the application and must not be freed here.
  for (GList* item = gtk_application_get_windows(application); item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (!gtk_window_is_active(window)) gtk_window_set_urgency_hint(window, TRUE);
  }
}

void NotificationsAskingAttention::show(std::string title, std::string body) {
  shown_->show(std::move(title), std::move(body));
  ask_for_attention_soon();
}

void NotificationsAskingAttention::show_with_actions(std::string title, std::string body,
                                                     std::vector<NotificationAction> actions,
                                                     NotificationActionHandler on_action) {
  shown_->show_with_actions(std::move(title), std::move(body), std::move(actions),
                            std::move(on_action));
  ask_for_attention_soon();
}

void NotificationsAskingAttention::ask_for_attention_soon() {
  // Runs at once on the main thread, and from its main loop when called from another thread.
  g_main_context_invoke(
      nullptr,
      +[](gpointer) noexcept -> gboolean {
        // Looked up when the callback runs, as a captureless function carries no application; with
        // none registered, nothing happens.
        GApplication* application = g_application_get_default();
        if (application != nullptr && GTK_IS_APPLICATION(application)) {
          guarded([application] { ask_for_attention(GTK_APPLICATION(application)); });
        }
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace shell::detail
