// The resources group: documents let go of what the shell holds for them.

#include "bridge/commands/command.hpp"

namespace shell::detail {

CommandResult resources_commands(CommandState& state, std::string_view command,
                                 const nlohmann::json& args, const CallSite& /*site*/) {
  if (command == "close") {
    return nlohmann::json(state.images.erase(args.at("id").get<std::int64_t>()) == 1);
  }
  return unknown_command("resources", command);
}

}  // namespace shell::detail
