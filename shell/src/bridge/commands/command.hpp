#pragma once

// What every command group shares: a call's origin (CallSite), its answer (CommandResult), the
// state the groups keep between calls (CommandState), and the helpers that read arguments and
// write answers. The groups are in the *_commands.cpp files beside this one; dispatch.cpp hands
// each call to its group. The access check has already allowed a call when it runs here.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/commands/event_mailboxes.hpp"
#include "shell/config.hpp"
#include "support/c_boundary.hpp"

namespace shell::detail {

// A command's answer, or the error its Promise rejects with.
struct CommandError {
  std::string message;
};
using CommandResult = std::variant<nlohmann::json, CommandError>;

// The window and web view a call came from. Both may be gone by the time the call runs.
struct CallSite {
  WeakRef<GtkWindow> window;
  WeakRef<WebKitWebView> view;
  std::string window_label;
  std::string webview_label;
  // The calling document's id, known to the channel and the shell only (empty: none).
  std::string document;
};

// An image a document made, held by id until the document closes it.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

struct CommandState {
  explicit CommandState(const Config& config) : config(config) {}

  // One sequence for every id handed to documents (images and listeners).
  std::int64_t new_id() noexcept { return next_id++; }

  const Config& config;
  std::map<std::int64_t, Image> images;
  EventMailboxes events;
  std::int64_t next_id = 1;
};

// One group of commands ("window" for "window:title"), called with the command's name.
using CommandGroupFunction = CommandResult(CommandState& state, std::string_view command,
                                           const nlohmann::json& args, const CallSite& site);
using CommandGroup = CommandGroupFunction*;

// The groups, one file each.
CommandGroupFunction app_commands, event_commands, image_commands, path_commands,
    resources_commands, webview_commands, window_commands;

// The answer to a command its group does not know.
inline CommandError unknown_command(std::string_view group, std::string_view command) {
  return {"unknown command " + std::string(group) + ":" + std::string(command)};
}

// A string argument; throws (and the call is answered "invalid arguments") when it is missing
// or not a string.
inline std::string text_arg(const nlohmann::json& args, const char* name) {
  const auto it = args.find(name);
  if (it == args.end() || !it->is_string()) throw std::invalid_argument(name);
  return it->get<std::string>();
}

inline nlohmann::json size_json(int width, int height) {
  return {{"width", width}, {"height", height}};
}
inline nlohmann::json position_json(int x, int y) { return {{"x", x}, {"y", y}}; }

}  // namespace shell::detail
