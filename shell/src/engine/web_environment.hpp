#pragma once

// Every WebKit object the shell uses, created in one place: the website data manager (cookies,
// storage and cache in the user's data folder), the web context with its sandbox, and the
// settings that all web views share.

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/config.hpp"
#include "support/c_boundary.hpp"

namespace shell::detail {

class Commands;
class DocumentStart;
class AnswersFile;
class ZoomFile;
class KeptTextFile;

class WebEnvironment {
 public:
  // Must run before any web view exists (the sandbox, the data folder and the local scheme are
  // fixed then). The config must outlive the environment.
  explicit WebEnvironment(const Config& config);

  // A web view with the command channel, whose parts of what runs at document start go into
  // `document_start` after the prototype freeze; the caller adds its own and installs them
  // before the first load. The caller owns the returned (floating) widget. `label` names the
  // window and its web view for the command channel's access check.
  [[nodiscard]] WebKitWebView* create_web_view(DocumentStart& document_start,
                                               const std::string& label) const;

  [[nodiscard]] WebKitWebContext* context() const noexcept { return context_.get(); }

  // $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>.
  [[nodiscard]] const std::string& data_directory() const noexcept { return data_directory_; }

  // The user's answers to permission questions, kept in the data folder; shared by every web
  // view, read at the first request.
  [[nodiscard]] const std::shared_ptr<AnswersFile>& permission_answers() const noexcept {
    return permission_answers_;
  }

  // The zoom levels of the application's hosts, kept in the data folder; shared by every web
  // view, read when the first application page commits.
  [[nodiscard]] const std::shared_ptr<ZoomFile>& zoom_levels() const noexcept {
    return zoom_levels_;
  }

  // What a person typed into the application's pages, kept in the data folder; shared by every
  // web view, read when the first application page commits.
  [[nodiscard]] const std::shared_ptr<KeptTextFile>& kept_text() const noexcept {
    return kept_text_;
  }

  // Runs `task` once, a moment after a web view has first finished loading a page (when it has
  // been painted): for what start-up can do without.
  void after_first_page(std::function<void()> task) { after_first_page_ = std::move(task); }

  // Called when the windows are gone, before the environment is destroyed: waits, without
  // blocking the main context, until what the HTTP cache took in from the last responses has had
  // time to reach the disk, or until `deadline`. The engine writes cache entries about a second
  // after their response, from its network process, which ends with this process (and loses its
  // session's pending writes when the data manager goes first): a window closed right after a
  // page loaded would otherwise lose what the page fetched.
  void let_cache_writes_finish(std::chrono::steady_clock::time_point deadline) const;

 private:
  const Config& config_;
  std::shared_ptr<Commands> commands_;  // shared by every web view's command channel
  std::string data_directory_;
  std::shared_ptr<AnswersFile> permission_answers_;
  std::shared_ptr<ZoomFile> zoom_levels_;
  std::shared_ptr<KeptTextFile> kept_text_;
  Owned<WebKitWebsiteDataManager> data_manager_;
  Owned<WebKitWebContext> context_;
  Owned<WebKitSettings> settings_;
  // When the last response of any view had arrived whole (none yet: the epoch).
  mutable std::chrono::steady_clock::time_point last_response_{};
  // Run and emptied by the first view that finishes a load.
  mutable std::function<void()> after_first_page_;
};

}  // namespace shell::detail
