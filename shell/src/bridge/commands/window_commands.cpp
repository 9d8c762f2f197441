// The window group: the calling window's state, geometry and monitors, and maximising it.

#include "bridge/commands/command.hpp"

namespace shell::detail {

namespace {

using nlohmann::json;

// Answers one window command per call by comparing its name down a chain of ifs, reading GTK and
// GDK state afresh and keeping nothing between calls. GTK measures in logical pixels, so positions
// and sizes are multiplied by a scale factor on the way out: a monitor's own for its geometry, the
// window's for the rest. A monitor at x 1920 with scale 2 is thus reported at 3840. A monitor that
// GDK does not find becomes JSON null, not an error. Only internal_toggle_maximize changes the
// window.
json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model != nullptr ? json(model) : json(nullptr)},
          {"position", position_json(area.x * scale, area.y * scale)},
          {"size", size_json(area.width * scale, area.height * scale)},
          {"scaleFactor", scale}};
}

}  // namespace

CommandResult window_commands(CommandState& /*state*/, std::string_view command, const json& args,
                              const CallSite& site) {
  // Held until the function returns, so that the raw pointers taken from it below stay valid.
  const Owned<GtkWindow> owned = site.window.get();
  if (!owned) return CommandError{"the window is gone"};
  GtkWindow* window = owned.get();
  GtkWidget* widget = GTK_WIDGET(window);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const int scale = gtk_widget_get_scale_factor(widget);
  // A window not yet realized has no GdkWindow; its flags then read as zero, so the state
  // questions answer false instead of failing.
  const GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
  const auto has = [state](GdkWindowState flag) { return json((state & flag) != 0); };
  GdkDisplay* display = gtk_widget_get_display(widget);

  if (command == "get_all_windows") return json::array({site.window_label});
  if (command == "title") {
    const char* title = gtk_window_get_title(window);
    return json(title != nullptr ? title : "");
  }
  if (command == "scale_factor") return json(scale);
  if (command == "inner_size") {
    // The child's allocation leaves out a title bar drawn by GTK itself, which the window's own
    // would include.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    GtkWidget* inner = child != nullptr ? child : widget;
    return size_json(gtk_widget_get_allocated_width(inner) * scale,
                     gtk_widget_get_allocated_height(inner) * scale);
  }
  if (command == "outer_size" || command == "outer_position" || command == "inner_position") {
    if (gdk == nullptr) return CommandError{"the window is not shown"};
    GdkRectangle frame{};
    // The frame takes in the window manager's title bar and borders, the origin below does not:
    // with a frame at y 100, a title bar of 30 and scale 2, outer y is 200 and inner y 260.
    gdk_window_get_frame_extents(gdk, &frame);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    if (command == "outer_size") return size_json(frame.width * scale, frame.height * scale);
    if (command == "outer_position") return position_json(frame.x * scale, frame.y * scale);
    return position_json(x * scale, y * scale);
  }
  if (command == "is_fullscreen") return has(GDK_WINDOW_STATE_FULLSCREEN);
  if (command == "is_minimized") return has(GDK_WINDOW_STATE_ICONIFIED);
  if (command == "is_maximized") return has(GDK_WINDOW_STATE_MAXIMIZED);
  if (command == "is_focused") return json(gtk_window_is_active(window) != FALSE);
  if (command == "is_decorated") return json(gtk_window_get_decorated(window) != FALSE);
  // GTK 3 has no separate maximizable property; internal_toggle_maximize tests the same one.
  if (command == "is_resizable" || command == "is_maximizable") {
    return json(gtk_window_get_resizable(window) != FALSE);
  }
  if (command == "is_minimizable") return json(true);
  if (command == "is_closable") return json(gtk_window_get_deletable(window) != FALSE);
  if (command == "is_visible") return json(gtk_widget_get_visible(widget) != FALSE);
  if (command == "is_enabled") return json(gtk_widget_get_sensitive(widget) != FALSE);
  if (command == "is_always_on_top") return has(GDK_WINDOW_STATE_ABOVE);
  if (command == "is_always_on_bottom") return has(GDK_WINDOW_STATE_BELOW);
  if (command == "is_visible_on_all_workspaces") return has(GDK_WINDOW_STATE_STICKY);
  if (command == "current_monitor") {
    return monitor_json(gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
  }
  if (command == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
  if (command == "monitor_from_point") {
    // The point comes in physical pixels and GDK wants logical ones; integer division drops the
    // remainder, so 3841 at scale 2 becomes 1920. A missing or non-numeric coordinate throws out
    // of this function.
    return monitor_json(gdk_display_get_monitor_at_point(display, args.at("x").get<int>() / scale,
                                                         args.at("y").get<int>() / scale));
  }
  if (command == "available_monitors") {
    json monitors = json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    return monitors;
  }
  if (command == "cursor_position") {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return position_json(x * scale, y * scale);
  }
  if (command == "theme") {
    // Must be a gboolean: g_object_get writes a whole int through the pointer, more than a bool
    // holds.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return json(dark != FALSE ? "dark" : "light");
  }
  if (command == "internal_toggle_maximize") {
    // A window of fixed size is left as it is, and the caller still gets a plain success.
    if (gtk_window_get_resizable(window) == FALSE) return json(nullptr);
    // Maximizing is a request to the window manager, so is_maximized may still give the old state
    // just afterwards.
    if (gtk_window_is_maximized(window) != FALSE) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
    return json(nullptr);
  }
  return unknown_command("window", command);
}

}  // namespace shell::detail
