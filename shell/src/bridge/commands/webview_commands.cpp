// The webview group: the calling web view's labels, size and position, and its inspector.

#include "bridge/commands/command.hpp"

namespace shell::detail {

// Answers from the live widget, so even the labels, which are plain strings in the call site, are
// refused once the view is gone.
CommandResult webview_commands(CommandState& /*state*/, std::string_view command,
                               const nlohmann::json& /*args*/, const CallSite& site) {
  using nlohmann::json;
  const Owned<WebKitWebView> view = site.view.get();
  if (!view) return CommandError{"the web view is gone"};
  GtkWidget* widget = GTK_WIDGET(view.get());
  // GTK measures in logical pixels; multiplying by the scale gives device pixels. At scale 2, an
  // 800 × 600 view reports 1600 × 1200.
  const int scale = gtk_widget_get_scale_factor(widget);
  if (command == "get_all_webviews") {
    return json::array({{{"label", site.webview_label}, {"windowLabel", site.window_label}}});
  }
  if (command == "webview_size") {
    return size_json(gtk_widget_get_allocated_width(widget) * scale,
                     gtk_widget_get_allocated_height(widget) * scale);
  }
  // This is the place the parent gave the widget, not a position on the screen.
  if (command == "webview_position") {
    GtkAllocation allocation{};
    gtk_widget_get_allocation(widget, &allocation);
    return position_json(allocation.x * scale, allocation.y * scale);
  }
  if (command == "internal_toggle_devtools") {
    WebKitSettings* settings = webkit_web_view_get_settings(view.get());
    // The inspector is available only with this setting on, so it comes before show. It stays on
    // after closing.
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view.get());
    // Null until the inspector has loaded and again after it closes, which makes it the test for
    // open.
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return json(nullptr);
  }
  return unknown_command("webview", command);
}

}  // namespace shell::detail
