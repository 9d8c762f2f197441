/*
 * Gathers pieces of script text into groups and turns each group into one WebKit user script that
 * runs at document start. Two pieces share a group when their world, frames and blocked patterns
 * are equal. Adding only stores a copy of the text; the engine sees nothing until install() sorts
 * the groups, registers them and empties the list, so a piece added afterwards needs another
 * install().
 */
#include "document_start/document_start.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell_scripts.hpp"

#include "support/c_boundary.hpp"

namespace shell::detail {

namespace {

// The page world's scripts first; in each world, those for every frame before the top frame's.
int install_rank(const std::string& world, Frames frames) {
  // The page world gives 0 for every frame and 1 for the top one; isolated worlds give 2 and 3.
  return (world.empty() ? 0 : 2) + (frames == Frames::all ? 0 : 1);
}

}  // namespace

std::string with_application_origin(std::string_view before, std::string_view after,
                                    const std::vector<std::string>& hosts) {
  const auto& [check_before, check_after] = scripts::application_origin;
  std::string script(before);
  script += check_before;
  // The last argument escapes non-ASCII characters, so the array literal is plain ASCII; a host
  // that is not valid UTF-8 makes dump() throw.
  script += nlohmann::json(hosts).dump(-1, ' ', true);
  script += check_after;
  script += after;
  return script;
}

DocumentStart::Script& DocumentStart::script_for(std::string world, Frames frames,
                                                  std::vector<std::string> blocked) {
  for (Script& script : scripts_) {
    // Patterns are compared in order: the same ones listed differently make a second script.
    if (script.world == world && script.frames == frames && script.blocked == blocked) {
      return script;
    }
  }
  // The reference holds only until scripts_ grows again, so callers append to it at once.
  return scripts_.emplace_back(Script{std::move(world), frames, std::move(blocked), {}});
}

void DocumentStart::add(Frames frames, std::string_view source) {
  script_for({}, frames, {}).parts.emplace_back(source);
}

void DocumentStart::add_isolated(Frames frames, std::string_view source, std::string world,
                                 std::vector<std::string> blocked) {
  script_for(std::move(world), frames, std::move(blocked)).parts.emplace_back(source);
}

std::string DocumentStart::joined(const std::vector<std::string_view>& parts) {
  std::string script;
  for (const std::string_view part : parts) {
    script += part;
    script += "\n;\n";
  }
  return script;
}

void DocumentStart::install(WebKitUserContentManager* content) {
  // Stable, so groups of equal rank, such as two isolated worlds, keep the order they were first
  // added in.
  std::stable_sort(scripts_.begin(), scripts_.end(), [](const Script& a, const Script& b) {
    return install_rank(a.world, a.frames) < install_rank(b.world, b.frames);
  });
  for (const Script& script : scripts_) {
    const std::string source =
        joined(std::vector<std::string_view>(script.parts.begin(), script.parts.end()));
    const WebKitUserContentInjectedFrames injected = script.frames == Frames::all
                                                         ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                                         : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    std::vector<const char*> blocked;
    for (const std::string& pattern : script.blocked) blocked.push_back(pattern.c_str());
    // The engine reads the list up to a null pointer.
    blocked.push_back(nullptr);
    const auto user_script = adopt(
        script.world.empty()
            ? webkit_user_script_new(source.c_str(), injected,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(
                  source.c_str(), injected, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                  script.world.c_str(), nullptr,
                  script.blocked.empty() ? nullptr : blocked.data()));
    webkit_user_content_manager_add_script(content, user_script.get());
  }
  scripts_.clear();
}

}  // namespace shell::detail
