// The app group: what the program is.

#include <filesystem>

#include "bridge/commands/command.hpp"

namespace shell::detail {

namespace {

constexpr const char* kShellVersion = "1.0.0";

}  // namespace

CommandResult app_commands(CommandState& state, std::string_view command,
                           const nlohmann::json& args, const CallSite& /*site*/) {
  using nlohmann::json;
  const Config& config = state.config;
  if (command == "name") return json(config.product_name);
  if (command == "version") return json(config.version);
  if (command == "identifier") return json(config.identifier);
  if (command == "shell_version") return json(kShellVersion);
  if (command == "supports_multiple_windows") return json(true);
  if (command == "bundle_type") {
    // A program installed by the package manager lives in /usr/bin.
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error || !exe.string().starts_with("/usr/bin/") ? json(nullptr) : json("deb");
  }
  if (command == "register_listener") {
    const std::int64_t id = state.new_id();
    // The program sends no application events; the listener is kept until it is removed.
    state.events.keep_listener(id, text_arg(args, "event"), "app");
    return json(id);
  }
  if (command == "remove_listener") {
    return json(state.events.unlisten(args.at("id").get<std::int64_t>()));
  }
  return unknown_command("app", command);
}

}  // namespace shell::detail
