// Build-time generator: turns the program's configuration and capability files, with the
// shell's permission vocabulary, into one constant record compiled into the program.
//
//   gen_config CONFIG.json CAPABILITIES_DIR VOCABULARY.json OUTPUT.cpp
//
// It fails (exit 1, with the reason) on anything the program must not be built with: a version
// that is not a semantic version, a window or web-view pattern that is not a valid wildcard
// pattern, a permission the vocabulary does not know, a capability the configuration names but
// the folder lacks.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpp_literal.hpp"
#include "shell/access.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

[[noreturn]] void fail(const std::string& reason) { throw std::runtime_error(reason); }

json read_json(const fs::path& path) {
  std::ifstream in(path);
  if (!in) fail(path.string() + ": cannot be read");
  try {
    return json::parse(in);
  } catch (const json::exception& error) {
    fail(path.string() + ": " + error.what());
  }
}

std::string string_list(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i ? ", " : "") + tools::cpp_literal(items[i]);
  return out + "}";
}

struct GrantSpec {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::string remote;  // empty: local content
  auto operator<=>(const GrantSpec&) const = default;
};

struct Vocabulary {
  // "core:window:default" -> commands; "core:window:allow-title" -> {title}
  std::map<std::string, std::vector<std::string>> allows;
  std::set<std::string> denies;               // "core:window:deny-title" -> key
  std::map<std::string, std::string> key_of;  // allow/deny permission -> "window:title"
};

Vocabulary read_vocabulary(const json& document) {
  Vocabulary vocabulary;
  const auto add_group = [&](const std::string& prefix, const std::string& group,
                             const json& definition) {
    std::vector<std::string> defaults;
    for (const auto& command : definition.at("commands")) {
      const std::string name = command.get<std::string>();
      const std::string key = group + ":" + name;
      vocabulary.allows[prefix + "allow-" + name] = {key};
      vocabulary.key_of[prefix + "allow-" + name] = key;
      vocabulary.denies.insert(prefix + "deny-" + name);
      vocabulary.key_of[prefix + "deny-" + name] = key;
    }
    for (const auto& command : definition.at("default"))
      defaults.push_back(group + ":" + command.get<std::string>());
    vocabulary.allows[prefix + "default"] = defaults;
  };
  for (const auto& [group, definition] : document.at("core").items()) {
    add_group("core:" + group + ":", group, definition);
  }
  add_group("notification:", "notification", document.at("notification"));
  return vocabulary;
}

void check_patterns(const std::vector<std::string>& patterns, const std::string& where) {
  for (const std::string& pattern : patterns) {
    if (const auto problem = shell::window_pattern_problem(pattern)) fail(where + ": " + *problem);
  }
}

std::string generate(const fs::path& config_path, const fs::path& capabilities_dir,
                     const fs::path& vocabulary_path) {
  const json config = read_json(config_path);
  const Vocabulary vocabulary = read_vocabulary(read_json(vocabulary_path));

  const std::string version = config.at("version").get<std::string>();
  const auto semver = shell::parse_semver(version);
  if (!semver)
    fail(config_path.string() + ": version \"" + version + "\" is not a semantic version");

  // The capabilities in force: all of the folder's, or the ones the configuration lists.
  std::map<std::string, json> capabilities;
  for (const auto& entry : fs::directory_iterator(capabilities_dir)) {
    if (entry.path().extension() != ".json") continue;
    json capability = read_json(entry.path());
    const std::string id = capability.at("identifier").get<std::string>();
    capabilities[id] = std::move(capability);
  }
  const json& in_force = config.at("security").at("capabilities");
  std::vector<const json*> active;
  if (in_force.is_string() && in_force.get<std::string>() == "all") {
    for (const auto& [id, capability] : capabilities) active.push_back(&capability);
  } else {
    for (const auto& id : in_force) {
      const auto it = capabilities.find(id.get<std::string>());
      if (it == capabilities.end()) fail("capability \"" + id.get<std::string>() + "\" not found");
      active.push_back(&it->second);
    }
  }

  std::map<std::string, std::set<GrantSpec>> table;
  std::set<std::string> denied;
  for (const json* capability : active) {
    const std::string where = "capability " + capability->at("identifier").get<std::string>();
    GrantSpec grant;
    grant.windows = capability->value("windows", std::vector<std::string>{});
    grant.webviews = capability->value("webviews", std::vector<std::string>{});
    check_patterns(grant.windows, where);
    check_patterns(grant.webviews, where);
    const json& content = capability->at("content");
    if (!(content.is_string() && content.get<std::string>() == "local")) {
      grant.remote = content.at("remote").get<std::string>();
      if (!shell::is_valid_pattern(grant.remote)) fail(where + ": bad remote pattern");
    }
    for (const auto& permission_json : capability->at("permissions")) {
      const std::string permission = permission_json.get<std::string>();
      if (const auto it = vocabulary.allows.find(permission); it != vocabulary.allows.end()) {
        for (const std::string& key : it->second) table[key].insert(grant);
      } else if (vocabulary.denies.contains(permission)) {
        denied.insert(vocabulary.key_of.at(permission));
      } else {
        fail(where + ": unknown permission \"" + permission + "\"");
      }
    }
  }
  for (const std::string& key : denied) table.erase(key);

  // Identical grant lists are written once.
  std::map<std::set<GrantSpec>, std::size_t> lists;
  std::ostringstream grants;
  for (const auto& [key, list] : table) {
    if (lists.contains(list)) continue;
    const std::size_t n = lists.size();
    lists[list] = n;
    std::size_t g = 0;
    for (const GrantSpec& grant : list) {
      grants << "constexpr std::string_view kWindows" << n << "_" << g << "[] = "
             << string_list(grant.windows.empty() ? std::vector<std::string>{""} : grant.windows)
             << ";\n";
      grants << "constexpr std::string_view kWebviews" << n << "_" << g << "[] = "
             << string_list(grant.webviews.empty() ? std::vector<std::string>{""} : grant.webviews)
             << ";\n";
      ++g;
    }
    grants << "constexpr shell::Grant kGrants" << n << "[] = {\n";
    g = 0;
    for (const GrantSpec& grant : list) {
      // An empty list is written as an empty span over a one-element array.
      grants << "    {std::span(kWindows" << n << "_" << g << ", " << grant.windows.size()
             << "), std::span(kWebviews" << n << "_" << g << ", " << grant.webviews.size()
             << "), {shell::GrantContent::Kind::" << (grant.remote.empty() ? "local" : "remote")
             << ", " << tools::cpp_literal(grant.remote) << "}},\n";
      ++g;
    }
    grants << "};\n";
  }

  std::ostringstream out;
  const json& package = config.at("package");
  const json& security = config.at("security");
  const json& application = config.at("application");
  std::vector<std::string> authors = package.at("authors").get<std::vector<std::string>>();
  std::vector<std::string> icons = config.at("icons").get<std::vector<std::string>>();
  out << "// Generated at build time from the configuration and capability files; do not edit.\n"
      << "#include \"configuracion_generada.hpp\"\n\n"
      << "namespace configuracion_generada {\n\nnamespace {\n\n"
      << grants.str() << "\nconstexpr shell::GrantEntry kTable[] = {\n";
  for (const auto& [key, list] : table) {
    out << "    {" << tools::cpp_literal(key) << ", kGrants" << lists.at(list) << "},\n";
  }
  out << "};\n\n"
      << "constexpr std::string_view kAuthors[] = " << string_list(authors) << ";\n"
      << "constexpr std::string_view kIcons[] = " << string_list(icons) << ";\n\n"
      << "}  // namespace\n\n"
      << "const Registro REGISTRO = {\n"
      << "    .identificador = " << tools::cpp_literal(config.at("identifier").get<std::string>())
      << ",\n"
      << "    .nombre_producto = "
      << tools::cpp_literal(config.at("productName").get<std::string>()) << ",\n"
      << "    .version = " << tools::cpp_literal(version) << ",\n"
      << "    .nombre_paquete = " << tools::cpp_literal(package.at("name").get<std::string>())
      << ",\n"
      << "    .autores = kAuthors,\n"
      << "    .descripcion = " << tools::cpp_literal(package.at("description").get<std::string>())
      << ",\n"
      << "    .iconos = kIcons,\n"
      << "    .politica_de_contenido = "
      << tools::cpp_literal(security.at("contentSecurityPolicy").get<std::string>()) << ",\n"
      << "    .extender_politica_local = "
      << (security.at("extendLocalPolicy").get<bool>() ? "true" : "false") << ",\n"
      << "    .congelar_prototipo = "
      << (security.at("freezePrototype").get<bool>() ? "true" : "false") << ",\n"
      << "    .objeto_global_de_comandos = "
      << (application.at("globalCommandObject").get<bool>() ? "true" : "false") << ",\n"
      << "    .permisos = kTable,\n"
      << "};\n\n}  // namespace configuracion_generada\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s CONFIG.json CAPABILITIES_DIR VOCABULARY.json OUTPUT.cpp\n",
                 argv[0]);
    return 2;
  }
  try {
    const std::string source = generate(argv[1], argv[2], argv[3]);
    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    out << source;
    if (!out) fail(std::string(argv[4]) + ": cannot be written");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "gen_config: %s\n", error.what());
    std::remove(argv[4]);
    return 1;
  }
  return 0;
}
