#pragma once

// The zoom of a web view, remembered per application host across runs: each page of such a host
// is drawn at its host's level from its first frame, and the zoom keys note the new level for the
// host of the page they zoom.
//
// The level is the view's, and reaches a document only through its web process, while the
// response that makes the document reaches that process from the network on another way. So a
// response whose page wants another level is let go on only once the web process has taken the
// level (a round trip to it): the new document is made at its level, and the page being left is
// replaced before it is drawn again. A step in the history that the window takes (its keys, the
// mouse's buttons), which the engine may answer from its back-forward cache with no response,
// sends the level right before the answer that lets the step go on. The first page is loaded at
// its level. Every page takes its level again as it commits, which is all a step the page's own
// script takes gets.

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
// for each of its pages, and 100 % for such a host with none kept; `first` is the address the view
// is about to load first.
void remember_zoom(WebKitWebView* view, std::shared_ptr<ZoomFile> file,
                   std::function<bool(const url::Url&)> is_application, std::string_view first);

// Lets the response of `decision`, which the view shows, go on (webkit_policy_decision_use): at
// once when the view is at its page's level already; otherwise once the view's web process has
// taken that level.
void use_at_its_level(WebKitWebView* view, WebKitResponsePolicyDecision* decision);
// Steps the view to `item` of its history (webkit_web_view_go_to_back_forward_list_item) at its
// page's level, which the view takes as the step is let go on (use_at_its_level): the engine may
// show the page from its back-forward cache, with no response to wait on.
void go_at_its_level(WebKitWebView* view, WebKitBackForwardListItem* item);
// Lets the navigation of `decision` go on (webkit_policy_decision_use); the view takes the level
// of a step in its history that go_at_its_level() began.
void use_at_its_level(WebKitWebView* view, WebKitNavigationPolicyDecision* decision);

// Zooms `view` to `level` and, when its page is one of an application host, keeps the level for
// that host (100 % forgets it). A view without remember_zoom() is only zoomed.
void set_zoom(WebKitWebView* view, double level);

}  // namespace shell::detail
