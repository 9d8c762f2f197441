#include "application/web_environment.hpp"

#include "bridge/command_channel.hpp"
#include "bridge/commands/dispatch.hpp"
#include "local_origin/local_scheme.hpp"
#include "shell_scripts.hpp"
#include "application/user_scripts.hpp"

namespace shell::detail {

namespace {

std::string user_data_directory(const std::string& identifier) {
  // GLib reads XDG_DATA_HOME, and falls back to ~/.local/share when it is unset or not absolute.
  const auto path = adopt(g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
  return path.get();
}

}  // namespace

WebEnvironment::WebEnvironment(const Config& config)
    : config_(config),
      commands_(std::make_shared<Commands>(config)),
      data_directory_(user_data_directory(config.identifier)) {
  const std::string cache_directory = data_directory_ + "/cache";
  data_manager_ = adopt(
      webkit_website_data_manager_new("base-data-directory", data_directory_.c_str(),
                                      "base-cache-directory", cache_directory.c_str(), nullptr));

  context_ = adopt(webkit_web_context_new_with_website_data_manager(data_manager_.get()));
  register_local_scheme(context_.get(), config);
  // The web process runs under bubblewrap: a page that breaks the engine is still fenced off
  // from the user's files.
  webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);

  WebKitCookieManager* cookies =
      webkit_website_data_manager_get_cookie_manager(data_manager_.get());
  const std::string cookie_file = data_directory_ + "/cookies";
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);

  settings_ = adopt(webkit_settings_new());
}

WebKitWebView* WebEnvironment::create_web_view(const std::vector<std::string>& scripts,
                                               const std::string& label) const {
  const auto content = adopt(webkit_user_content_manager_new());
  // In every document of every frame, before anything else: the prototype freeze, so that no
  // script that follows, the page's own included, runs before it; then the command channel.
  if (config_.freeze_prototype) {
    add_document_start_script(content.get(), scripts::freeze_prototype, Frames::all);
  }
  install_command_channel(content.get(), config_, commands_, label, label);
  for (const std::string& source : scripts) {
    add_document_start_script(content.get(), source, Frames::top);
  }
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                      "settings", settings_.get(), "user-content-manager",
                                      content.get(), nullptr));
}

}  // namespace shell::detail
