#pragma once

// The zoom of a web view, remembered per application host across runs: each page of such a host
// takes its host's level when it commits, and the zoom keys note the new level for the host of the
// page they zoom.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "browsing/zoom_levels.hpp"
#include "url/url.hpp"

namespace shell::detail {

// The levels kept in the file at `path`, read when first needed (the first page of an application
// host), each change written at once. A file that cannot be read counts as none; one that cannot
// be written leaves the level remembered for this run only.
class ZoomFile {
 public:
  explicit ZoomFile(std::string path) : path_(std::move(path)) {}

  [[nodiscard]] std::optional<double> find(std::string_view host);
  void remember(const std::string& host, double level);

  [[nodiscard]] const std::string& path() const noexcept { return path_; }

 private:
  const ZoomLevels& levels();

  std::string path_;
  std::optional<ZoomLevels> levels_;  // once read
};

// The levels in the file at `path`; none when it cannot be read or is not such a file.
[[nodiscard]] ZoomLevels read_zoom_levels(const std::string& path);

// From now on `view` takes the level kept for an application host (those `is_application` admits)
// as each of its pages commits, and 100 % for such a host with none kept.
void remember_zoom(WebKitWebView* view, std::shared_ptr<ZoomFile> file,
                   std::function<bool(const url::Url&)> is_application);

// Zooms `view` to `level` and, when its page is one of an application host, keeps the level for
// that host (100 % forgets it). A view without remember_zoom() is only zoomed.
void set_zoom(WebKitWebView* view, double level);

}  // namespace shell::detail
