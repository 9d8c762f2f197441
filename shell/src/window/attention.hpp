#pragma once

// The window asks for the user's attention when a notification is shown while it is not the
// active window: its urgency hint (X11 WM_HINTS), which docks and task bars show. Activating the
// window takes it back.

#include <gtk/gtk.h>

#include <memory>

#include "shell/app_handle.hpp"

namespace shell::detail {

// From now on, the window's urgency hint goes when the window becomes the active one.
void clear_attention_when_active(GtkWindow* window);

// Every window of the application that is not the active one asks for attention. Main thread.
void ask_for_attention(GtkApplication* application);

// A notification service that does what `shown` does and then asks for attention on the main
// thread, whichever thread show() is called on.
class NotificationsAskingAttention final : public NotificationService {
 public:
  explicit NotificationsAskingAttention(std::shared_ptr<NotificationService> shown)
      : shown_(std::move(shown)) {}

  void attach(const Config& config) override { shown_->attach(config); }
  void prepare() override { shown_->prepare(); }
  void show(std::string title, std::string body) override;
  void show_with_actions(std::string title, std::string body,
                         std::vector<NotificationAction> actions,
                         NotificationActionHandler on_action) override;
  void finish(std::chrono::milliseconds limit) override { shown_->finish(limit); }
  [[nodiscard]] std::string page_script() const override { return shown_->page_script(); }

 private:
  static void ask_for_attention_soon();

  std::shared_ptr<NotificationService> shown_;
};

}  // namespace shell::detail
