#pragma once

// The page-to-shell command channel. A page calls window.__BRIGHTDOCK_INVOKE__(key, args), which
// returns a Promise; the call reaches the shell through a script in an isolated world of the same
// frame, which adds the document's origin as the engine reports it. The shell checks the call
// against the grant table, runs the command, and answers the same way back. Events a document
// listens for reach it through a standing request of its isolated world.
//
// Every message, its fields, and what the shell checks before acting:
// docs/command-channel.md.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/config.hpp"

namespace shell::detail {

class Commands;
class DocumentStart;

// The shell's isolated world, beside the page's world in the documents that need it, where the
// shell's own scripts run and its message handlers live.
inline constexpr const char* kShellWorld = "brightdock-shell";

// Wires the channel into a web view's content manager: its handler, and its page-world and
// isolated-world parts of what runs at document start. `window_label` and `webview_label` name
// the caller for the access check.
void install_command_channel(WebKitUserContentManager* content, DocumentStart& document_start,
                             const Config& config, std::shared_ptr<Commands> commands,
                             std::string window_label, std::string webview_label);

// Tells the channel of a content manager which window and web view it serves, once they exist.
// It keeps weak references: a call that arrives after they are gone finds them gone.
void bind_command_channel(WebKitUserContentManager* content, GtkWindow* window,
                          WebKitWebView* view);

}  // namespace shell::detail
