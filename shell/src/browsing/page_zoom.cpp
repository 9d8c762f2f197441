#include "browsing/page_zoom.hpp"

#include "bridge/command_channel.hpp"
#include "support/c_boundary.hpp"
#include "support/data_file.hpp"

namespace shell::detail {

namespace {

// What a view zooms with, kept on the view.
struct PageZoom {
  std::shared_ptr<ZoomFile> file;
  std::function<bool(const url::Url&)> is_application;
  // A step in the history the window has asked for, until the engine lets it go on: its address
  // and its level.
  std::optional<std::pair<std::string, double>> step;
};

constexpr const char* kPageZoomKey = "brightdock-page-zoom";

PageZoom* page_zoom_of(WebKitWebView* view) {
  return static_cast<PageZoom*>(g_object_get_data(G_OBJECT(view), kPageZoomKey));
}

// The host a page at `address` keeps its zoom under: none for a page outside the application.
std::optional<std::string> application_host(std::string_view address, const PageZoom& zoom) {
  const auto parsed = url::parse(address);
  if (!parsed || !zoom.is_application || !zoom.is_application(*parsed)) return std::nullopt;
  return std::string(parsed->hostname());
}

std::string_view uri_of(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

// The level a page at `address` is drawn at: its host's, for a page of the application; the view's
// own for any other.
double level_for(WebKitWebView* view, PageZoom& zoom, std::string_view address) {
  const auto host = application_host(address, zoom);
  return host ? zoom.file->find(*host).value_or(1.0) : webkit_web_view_get_zoom_level(view);
}

void zoom_to(WebKitWebView* view, double level) {
  if (webkit_web_view_get_zoom_level(view) != level) webkit_web_view_set_zoom_level(view, level);
}

// The round trip is back: the web process has taken the level sent before it (it takes the view's
// messages in the order sent), and the response may go on. Any outcome is the answer, an error too
// (the process ended meanwhile); its value is not read, which would start a JavaScript engine in
// this process.
void level_taken_cb(GObject*, GAsyncResult*, gpointer data) noexcept {
  const Owned<WebKitPolicyDecision> response(static_cast<WebKitPolicyDecision*>(data));
  webkit_policy_decision_use(response.get());
}

void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  PageZoom* zoom = page_zoom_of(view);
  if (zoom == nullptr) return;
  zoom->step.reset();
  guarded([&] { zoom_to(view, level_for(view, *zoom, uri_of(view))); });
}

}  // namespace

ZoomLevels read_zoom_levels(const std::string& path) {
  const auto text = read_data_file(path, kLargestZoomFile);
  return text ? ZoomLevels::parse(*text) : ZoomLevels{};
}

const ZoomLevels& ZoomFile::levels() {
  if (!levels_) levels_ = read_zoom_levels(path_);
  return *levels_;
}

std::optional<double> ZoomFile::find(std::string_view host) { return levels().find(host); }

void ZoomFile::remember(const std::string& host, double level) {
  (void)levels();
  if (levels_->remember(host, level)) (void)write_data_file(path_, levels_->serialize());
}

void remember_zoom(WebKitWebView* view, std::shared_ptr<ZoomFile> file,
                   std::function<bool(const url::Url&)> is_application, std::string_view first) {
  auto* zoom = new PageZoom{std::move(file), std::move(is_application), {}};
  g_object_set_data_full(G_OBJECT(view), kPageZoomKey, zoom,
                         [](gpointer data) { delete static_cast<PageZoom*>(data); });
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), nullptr);
  // The first page's web process is made with the level the view has when the load begins.
  zoom_to(view, level_for(view, *zoom, first));
}

void use_at_its_level(WebKitWebView* view, WebKitResponsePolicyDecision* decision) {
  PageZoom* zoom = page_zoom_of(view);
  const double shown = webkit_web_view_get_zoom_level(view);
  const char* uri =
      webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(decision));
  const double level = guarded(shown, [&] {
    return zoom != nullptr && uri != nullptr &&
                   webkit_response_policy_decision_is_main_frame_main_resource(decision)
               ? level_for(view, *zoom, uri)
               : shown;
  });
  if (level == shown) {
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    return;
  }
  webkit_web_view_set_zoom_level(view, level);
  webkit_web_view_evaluate_javascript(view, "0", 1, kShellWorld, nullptr, nullptr, level_taken_cb,
                                      take_ref(WEBKIT_POLICY_DECISION(decision)).release());
}

void go_at_its_level(WebKitWebView* view, WebKitBackForwardListItem* item) {
  PageZoom* zoom = page_zoom_of(view);
  const double shown = webkit_web_view_get_zoom_level(view);
  const char* uri = webkit_back_forward_list_item_get_uri(item);
  const double level = guarded(
      shown, [&] { return zoom != nullptr && uri != nullptr ? level_for(view, *zoom, uri) : shown; });
  if (zoom != nullptr && uri != nullptr && level != shown) zoom->step.emplace(uri, level);
  webkit_web_view_go_to_back_forward_list_item(view, item);
}

void use_at_its_level(WebKitWebView* view, WebKitNavigationPolicyDecision* decision) {
  PageZoom* zoom = page_zoom_of(view);
  if (zoom != nullptr && zoom->step) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && zoom->step->first == uri) {
      // The level reaches the web process right before the answer that lets the step go on: the
      // page being left has no time to be drawn at it.
      webkit_web_view_set_zoom_level(view, zoom->step->second);
      zoom->step.reset();
    }
  }
  webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
}

void set_zoom(WebKitWebView* view, double level) {
  webkit_web_view_set_zoom_level(view, level);
  PageZoom* zoom = page_zoom_of(view);
  if (zoom == nullptr) return;
  if (const auto host = application_host(uri_of(view), *zoom)) {
    zoom->file->remember(*host, level);
  }
}

}  // namespace shell::detail
