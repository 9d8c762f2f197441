#include "engine/web_environment.hpp"

#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "bridge/command_channel.hpp"
#include "bridge/commands/dispatch.hpp"
#include "browsing/page_zoom.hpp"
#include "document_start/document_start.hpp"
#include "kept_text/kept_text.hpp"
#include "local_origin/local_scheme.hpp"
#include "permissions/remembered_answers.hpp"
#include "shell_scripts.hpp"

namespace shell::detail {

namespace {

using Clock = std::chrono::steady_clock;

// How long after a response the engine's disk cache has written it: its first write of a batch
// waits a second, and the write itself takes a moment more.
constexpr auto kCacheWriteDelay = std::chrono::milliseconds(1250);

// How long after a page has loaded it has surely been painted too.
constexpr guint kAfterFirstPageMs = 500;

void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(load_changed_cb), data);
  auto* pending = static_cast<std::function<void()>*>(data);
  if (!*pending) return;
  g_timeout_add_full(
      G_PRIORITY_LOW, kAfterFirstPageMs,
      +[](gpointer task) noexcept -> gboolean {
        guarded([task] { (*static_cast<std::function<void()>*>(task))(); });
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::exchange(*pending, {})),
      +[](gpointer task) noexcept { delete static_cast<std::function<void()>*>(task); });
}

// Whether the engine may keep the response in its disk cache: one that says how long it stays
// fresh or how to revalidate it.
bool may_be_cached(WebKitWebResource* resource) {
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  SoupMessageHeaders* headers =
      response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (headers == nullptr) return false;
  for (const char* name : {"Cache-Control", "Expires", "ETag", "Last-Modified"}) {
    if (soup_message_headers_get_one(headers, name) != nullptr) return true;
  }
  return false;
}

// Notes in `data` (a Clock::time_point) when the last response of the view that the cache may
// keep arrived whole. Only GET responses are cached.
void resource_load_started_cb(WebKitWebView*, WebKitWebResource* resource,
                              WebKitURIRequest* request, gpointer data) noexcept {
  const char* method = webkit_uri_request_get_http_method(request);
  if (method != nullptr && g_strcmp0(method, "GET") != 0) return;
  g_signal_connect(resource, "finished",
                   G_CALLBACK(+[](WebKitWebResource* finished, gpointer last) noexcept {
                     if (guarded(false, [&] { return may_be_cached(finished); })) {
                       *static_cast<Clock::time_point*>(last) = Clock::now();
                     }
                   }),
                   data);
}

// The program's data folder, made for the user alone before the engine writes into it: the
// engine makes its folders and files (cookies, local storage) with the umask's modes, which leave
// them readable to every local user unless the folder above them is closed. A folder an earlier
// run left open is closed too.
std::string private_data_directory(const std::string& identifier) {
  // GLib reads XDG_DATA_HOME, and falls back to ~/.local/share when it is unset or not absolute.
  const auto path = adopt(g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
  if (g_mkdir_with_parents(path.get(), 0700) == 0) {
    GStatBuf info;
    if (g_stat(path.get(), &info) == 0 && info.st_uid == getuid() && (info.st_mode & 077) != 0) {
      g_chmod(path.get(), 0700);
    }
  }
  return path.get();
}

}  // namespace

WebEnvironment::WebEnvironment(const Config& config)
    : config_(config),
      commands_(std::make_shared<Commands>(config)),
      data_directory_(private_data_directory(config.identifier)),
      permission_answers_(
          std::make_shared<AnswersFile>(data_directory_ + "/" + std::string(kAnswersFileName))),
      zoom_levels_(std::make_shared<ZoomFile>(data_directory_ + "/" + std::string(kZoomFileName))),
      kept_text_(std::make_shared<KeptTextFile>(data_directory_ + "/" +
                                                std::string(kKeptTextFileName))) {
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
  // Made-up cameras and microphones, for the builds the tests run only.
  if (config.fake_capture_devices) {
    webkit_settings_set_enable_mock_capture_devices(settings_.get(), TRUE);
  }
}

WebKitWebView* WebEnvironment::create_web_view(DocumentStart& document_start,
                                               const std::string& label) const {
  const auto content = adopt(webkit_user_content_manager_new());
  // In every document of every frame, before anything else: the prototype freeze, so that no
  // script that follows, the page's own included, runs before it; then the command channel.
  if (config_.freeze_prototype) document_start.add(Frames::all, scripts::freeze_prototype);
  install_command_channel(content.get(), document_start, config_, commands_, label, label);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                            "settings", settings_.get(), "user-content-manager",
                                            content.get(), nullptr));
  g_signal_connect(view, "resource-load-started", G_CALLBACK(resource_load_started_cb),
                   &last_response_);
  if (after_first_page_) {
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), &after_first_page_);
  }
  return view;
}

void WebEnvironment::let_cache_writes_finish(Clock::time_point deadline) const {
  const Clock::time_point until = std::min(last_response_ + kCacheWriteDelay, deadline);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
  if (left.count() <= 0) return;
  // The main loop keeps running meanwhile (a notification's reply, the engine's messages).
  bool due = false;
  g_timeout_add(
      static_cast<guint>(left.count()),
      +[](gpointer flag) noexcept -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &due);
  while (!due) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace shell::detail
