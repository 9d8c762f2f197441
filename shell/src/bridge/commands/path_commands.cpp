// The path group: the user's folders by name, and path arithmetic.

#include <glib.h>

#include <filesystem>
#include <optional>

#include "bridge/commands/command.hpp"

namespace shell::detail {

namespace {

using nlohmann::json;

// The user's folders, as the path group names them.
std::optional<std::string> base_directory(std::string_view name, const Config& config) {
  // GLib returns null for a special folder that is not configured. That becomes nullopt, which the
  // caller answers in the same way as an unknown name.
  const auto user = [](GUserDirectory d) -> std::optional<std::string> {
    const char* path = g_get_user_special_dir(d);
    return path != nullptr ? std::optional<std::string>(path) : std::nullopt;
  };
  const std::string id = config.identifier;
  if (name == "home") return g_get_home_dir();
  if (name == "data" || name == "localData") return g_get_user_data_dir();
  if (name == "config") return g_get_user_config_dir();
  if (name == "cache") return g_get_user_cache_dir();
  if (name == "runtime") return g_get_user_runtime_dir();
  if (name == "temp") return g_get_tmp_dir();
  // The app folders are the user's folders with the program's identifier added. The path is only
  // built here; nothing creates the folder.
  if (name == "appData" || name == "appLocalData")
    return std::string(g_get_user_data_dir()) + "/" + id;
  if (name == "appConfig") return std::string(g_get_user_config_dir()) + "/" + id;
  if (name == "appCache") return std::string(g_get_user_cache_dir()) + "/" + id;
  // Logs sit below the app's data folder, not in a folder of their own.
  if (name == "appLog") return std::string(g_get_user_data_dir()) + "/" + id + "/logs";
  if (name == "desktop") return user(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return user(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return user(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "audio") return user(G_USER_DIRECTORY_MUSIC);
  if (name == "picture") return user(G_USER_DIRECTORY_PICTURES);
  if (name == "public") return user(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return user(G_USER_DIRECTORY_TEMPLATES);
  if (name == "video") return user(G_USER_DIRECTORY_VIDEOS);
  if (name == "font") return std::string(g_get_user_data_dir()) + "/fonts";
  return std::nullopt;
}

}  // namespace

// Apart from the current directory that resolve starts from, paths are handled as text:
// lexically_normal() folds "." and ".." without looking at the disk, so links are not followed and
// the path need not exist.
CommandResult path_commands(CommandState& state, std::string_view command, const json& args,
                            const CallSite& /*site*/) {
  namespace fs = std::filesystem;
  if (command == "resolve_directory") {
    const auto base = base_directory(text_arg(args, "directory"), state.config);
    if (!base) return CommandError{"unknown base directory"};
    fs::path result(*base);
    if (args.contains("path")) result /= text_arg(args, "path");
    return json(result.lexically_normal().string());
  }
  // Read on demand, because just resolve and join take "paths"; reading it up front would throw
  // for the commands that take a single "path".
  const auto paths = [&] { return args.at("paths").get<std::vector<std::string>>(); };
  if (command == "resolve") {
    fs::path result = fs::current_path();
    // An absolute part replaces all that came before it: from /home, the parts "a", "/b", "c" give
    // /b/c.
    for (const std::string& p : paths()) result /= p;
    return json(result.lexically_normal().string());
  }
  if (command == "join") {
    // Joined as text, unlike resolve, so an absolute part does not start over: "a", "", "/b"
    // becomes "a//b" and then "a/b". The empty part is skipped, and with nothing left the answer
    // is ".".
    std::string joined;
    for (const std::string& p : paths()) {
      if (p.empty()) continue;
      if (!joined.empty()) joined += '/';
      joined += p;
    }
    return json(joined.empty() ? std::string(".") : fs::path(joined).lexically_normal().string());
  }
  // From here on each command needs "path", so an unknown command without it is answered as
  // invalid arguments.
  const fs::path p(text_arg(args, "path"));
  if (command == "normalize") return json(p.lexically_normal().string());
  // For "/a/b.tar.gz" dirname gives "/a", basename "b.tar.gz" and extname ".gz".
  if (command == "dirname") return json(p.parent_path().string());
  if (command == "basename") return json(p.filename().string());
  if (command == "extname") return json(p.extension().string());
  if (command == "is_absolute") return json(p.is_absolute());
  return unknown_command("path", command);
}

}  // namespace shell::detail
