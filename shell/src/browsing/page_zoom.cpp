#include "browsing/page_zoom.hpp"

#include "support/c_boundary.hpp"
#include "support/data_file.hpp"

namespace shell::detail {

namespace {

// What a view zooms with, kept on the view.
struct PageZoom {
  std::shared_ptr<ZoomFile> file;
  std::function<bool(const url::Url&)> is_application;
};

constexpr const char* kPageZoomKey = "brightdock-page-zoom";

PageZoom* page_zoom_of(WebKitWebView* view) {
  return static_cast<PageZoom*>(g_object_get_data(G_OBJECT(view), kPageZoomKey));
}

// The host the view's page keeps its zoom under: none for a page outside the application.
std::optional<std::string> application_host(WebKitWebView* view, const PageZoom& zoom) {
  const char* uri = webkit_web_view_get_uri(view);
  const auto address = url::parse(uri != nullptr ? uri : "");
  if (!address || !zoom.is_application || !zoom.is_application(*address)) return std::nullopt;
  return std::string(address->hostname());
}

void take_remembered_level(WebKitWebView* view, PageZoom& zoom) {
  const auto host = application_host(view, zoom);
  if (!host) return;
  const double level = zoom.file->find(*host).value_or(1.0);
  if (webkit_web_view_get_zoom_level(view) != level) webkit_web_view_set_zoom_level(view, level);
}

void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  PageZoom* zoom = page_zoom_of(view);
  if (zoom == nullptr) return;
  guarded([&] { take_remembered_level(view, *zoom); });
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
                   std::function<bool(const url::Url&)> is_application) {
  g_object_set_data_full(G_OBJECT(view), kPageZoomKey,
                         new PageZoom{std::move(file), std::move(is_application)},
                         [](gpointer data) { delete static_cast<PageZoom*>(data); });
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), nullptr);
}

void set_zoom(WebKitWebView* view, double level) {
  webkit_web_view_set_zoom_level(view, level);
  PageZoom* zoom = page_zoom_of(view);
  if (zoom == nullptr) return;
  if (const auto host = application_host(view, *zoom)) zoom->file->remember(*host, level);
}

}  // namespace shell::detail
