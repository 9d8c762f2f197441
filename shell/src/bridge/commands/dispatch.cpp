/*
 * Routes a command key to the group that runs it. The part before the first colon picks an entry
 * of the group table, and the rest goes to that entry's function along with the state the groups
 * share. A key that finds no usable entry is answered with a CommandError.
 */
#include "bridge/commands/dispatch.hpp"

#include <exception>
#include <string>
#include <utility>

namespace shell::detail {

namespace {

struct GroupEntry {
  std::string_view name;
  CommandGroup run;  // nullptr: granted by the vocabulary, not built in this shell
};

// clang-format off
constexpr GroupEntry kGroups[] = {
    {"app", app_commands},
    {"event", event_commands},
    {"image", image_commands},
    {"menu", nullptr},
    {"path", path_commands},
    {"resources", resources_commands},
    {"tray", nullptr},
    {"webview", webview_commands},
    {"window", window_commands},
};
// clang-format on

}  // namespace

CommandResult Commands::run(std::string_view key, const nlohmann::json& args,
                            const CallSite& site) {
  // Just the first colon splits, so "app:a:b" reaches the app group as command "a:b".
  const std::size_t colon = key.find(':');
  if (colon == std::string_view::npos) return CommandError{"unknown command " + std::string(key)};
  const std::string_view group = key.substr(0, colon);
  for (const GroupEntry& entry : kGroups) {
    if (entry.name != group) continue;
    if (entry.run == nullptr) {
      return CommandError{"Command " + std::string(key) + " is not supported: this shell has no " +
                          std::string(group) + " yet"};
    }
    // Groups read arguments with calls that throw, such as at(), get() and text_arg(). Catching
    // here turns that into an answer for the caller. Other standard exceptions get the same text.
    try {
      return entry.run(state_, key.substr(colon + 1), args, site);
    } catch (const std::exception&) {
      return CommandError{"invalid arguments for " + std::string(key)};
    }
  }
  return CommandError{"unknown command " + std::string(key)};
}

}  // namespace shell::detail
