#pragma once

// The page-to-shell command channel. A page calls window.__BRIGHTDOCK_INVOKE__(key, args), which
// returns a Promise. The call travels by window.postMessage to a script in an isolated world of
// the same frame, which forwards it together with event.origin (set by the engine, so a page
// cannot claim another origin) to the shell; the handler is registered in that isolated world
// only, so page scripts cannot reach it directly. The shell checks the call against the grant
// table, runs the command, and answers the same way back. Events a document listens for reach
// that document the same way: its isolated world keeps a request open at the shell, which the
// shell answers with the document's events.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/config.hpp"

namespace shell::detail {

class Commands;

// Wires the channel into a web view's content manager: the page-world and isolated-world
// scripts for every frame, and the handler. `window_label` and `webview_label` name the caller
// for the access check.
void install_command_channel(WebKitUserContentManager* content, const Config& config,
                             std::shared_ptr<Commands> commands, std::string window_label,
                             std::string webview_label);

// Tells the channel of a content manager which window and web view it serves, once they exist.
void bind_command_channel(WebKitUserContentManager* content, GtkWindow* window,
                          WebKitWebView* view);

// True when a document address belongs to the shell's local origin, brightdock://localhost.
[[nodiscard]] bool is_local_origin(std::string_view origin) noexcept;

}  // namespace shell::detail
