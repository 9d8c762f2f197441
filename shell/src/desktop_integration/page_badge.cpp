#include "desktop_integration/page_badge.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "application/user_scripts.hpp"
#include "bridge/command_channel.hpp"
#include "desktop_integration/app_badge.hpp"
#include "desktop_integration/launcher_badge.hpp"
#include "shell_scripts.hpp"
#include "support/c_boundary.hpp"

namespace shell::detail {

namespace {

constexpr const char* kHandler = "brightdockBadge";

struct BadgeChannel {
  std::vector<std::string> hosts;
  std::shared_ptr<LauncherBadge> badge;
};

// `parts` joined by the check of the document's origin against `hosts`, in place of the
// script's __APPLICATION_ORIGIN__; the hosts go into the check as an array literal.
template <class Parts>
std::string with_origin_check(const Parts& parts, const std::vector<std::string>& hosts) {
  const auto& [check_before, check_after] = scripts::application_origin;
  const auto& [before, after] = parts;
  std::string script(before);
  script += check_before;
  script += nlohmann::json(hosts).dump(-1, ' ', true);
  script += check_after;
  script += after;
  return script;
}

// {origin, contents} from the isolated world: contents null for the flag, else a number.
void badge_message_cb(WebKitUserContentManager*, WebKitJavascriptResult* result,
                      gpointer data) noexcept {
  const auto* channel = static_cast<const BadgeChannel*>(data);
  guarded([&] {
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_object(message)) return;
    const auto origin = adopt(jsc_value_object_get_property(message, "origin"));
    if (!origin || !jsc_value_is_string(origin.get())) return;
    const auto origin_text = adopt(jsc_value_to_string(origin.get()));
    if (!origin_text || !may_set_badge(origin_text.get(), channel->hosts)) return;
    const auto contents = adopt(jsc_value_object_get_property(message, "contents"));
    std::optional<double> number;
    if (contents && jsc_value_is_number(contents.get())) {
      number = jsc_value_to_double(contents.get());
    } else if (!contents || !jsc_value_is_null(contents.get())) {
      return;
    }
    if (const auto badge = badge_from_contents(number)) channel->badge->set(*badge);
  });
}

}  // namespace

std::string badge_page_script(const std::vector<std::string>& hosts) {
  return with_origin_check(scripts::app_badge, hosts);
}

std::string badge_isolated_script(const std::vector<std::string>& hosts) {
  return with_origin_check(scripts::app_badge_isolated, hosts);
}

void install_page_badge(WebKitUserContentManager* content, const std::vector<std::string>& hosts,
                        std::shared_ptr<LauncherBadge> badge) {
  if (hosts.empty() || !badge) return;
  add_document_start_script(content, badge_page_script(hosts), Frames::all);
  add_document_start_script(content, badge_isolated_script(hosts), Frames::all, kShellWorld);
  g_signal_connect_data(
      content, "script-message-received::brightdockBadge", G_CALLBACK(badge_message_cb),
      new BadgeChannel{hosts, std::move(badge)},
      [](gpointer data, GClosure*) { delete static_cast<BadgeChannel*>(data); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_in_world(content, kHandler,
                                                                       kShellWorld);
}

}  // namespace shell::detail
