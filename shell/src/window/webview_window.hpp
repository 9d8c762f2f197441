#pragma once

// The GTK side of a web-view window: the window, its one web view, and their signals (the
// navigation decisions, new-window requests, the recovery from failures, and the window's keys).

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/web_environment.hpp"
#include "shell/window.hpp"
#include "window/close_sequence.hpp"

namespace shell::detail {

class LauncherBadge;

// Shows the window `options` describe in the application; its web view runs `shell_scripts` and
// then the window's own scripts at document start, and starts loading the window's address. The
// documents of the window's application hosts set `badge`. Its close begins the program's
// `wind_down`.
[[nodiscard]] std::optional<Error> open_webview_window(
    GtkApplication* application, const WebEnvironment& web,
    const std::vector<std::string>& shell_scripts, std::shared_ptr<LauncherBadge> badge,
    std::shared_ptr<WindDown> wind_down, WindowOptions options);

}  // namespace shell::detail
