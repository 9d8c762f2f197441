#pragma once

// The commands a document may call through the command channel, by key ("window:title"): each
// key's group is looked up in one table and its handler runs the command.

#include <nlohmann/json.hpp>
#include <string_view>

#include "bridge/commands/command.hpp"
#include "shell/config.hpp"

namespace shell::detail {

class Commands {
 public:
  explicit Commands(const Config& config) : state_(config) {}

  // Runs an allowed call. Arguments a command cannot use give "invalid arguments for <key>".
  [[nodiscard]] CommandResult run(std::string_view key, const nlohmann::json& args,
                                  const CallSite& site);

  // Where the events that documents listen for wait for them.
  [[nodiscard]] EventMailboxes& events() noexcept { return state_.events; }

 private:
  CommandState state_;
};

}  // namespace shell::detail
