// The event group: documents listen for events and emit them to each other's listeners.

#include "bridge/commands/command.hpp"

namespace shell::detail {

CommandResult event_commands(CommandState& state, std::string_view command,
                             const nlohmann::json& args, const CallSite& site) {
  using nlohmann::json;
  if (command == "listen") {
    if (site.document.empty()) return CommandError{"event:listen needs a document"};
    std::string name = text_arg(args, "event");
    const std::int64_t id = state.new_id();
    state.events.listen(id, std::move(name), site.webview_label, site.document);
    return json(id);
  }
  if (command == "unlisten") return json(state.events.unlisten(args.at("id").get<std::int64_t>()));
  if (command == "emit" || command == "emit_to") {
    const std::string name = text_arg(args, "event");
    const std::string target = command == "emit_to" ? text_arg(args, "target") : std::string();
    const json payload = args.value("payload", json(nullptr));
    // Listeners live in the calling web view, the program's only one.
    return json(state.events.emit(name, target, payload, site.webview_label));
  }
  return unknown_command("event", command);
}

}  // namespace shell::detail
