#pragma once

// The web view's context menu, made to keep its word in this client (menu_policy.hpp): nothing
// offers a new window; an address outside the window's own goes to the default browser instead,
// through the window's navigation hook as a click on it would.

#include <webkit2/webkit2.h>

#include <functional>

#include "shell/window.hpp"

namespace shell::detail {

// Connects the view's `context-menu` signal; what it needs lives as long as the view.
void keep_context_menu_truthful(WebKitWebView* view, NavigationHook navigation,
                                std::function<bool(const url::Url&)> stays_in_window);

}  // namespace shell::detail
