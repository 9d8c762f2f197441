#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/web_environment.hpp"
#include "desktop_integration/launcher_badge.hpp"
#include "downloads/downloads.hpp"
#include "shell/app.hpp"
#include "shell/window.hpp"
#include "spelling/spelling.hpp"
#include "window/webview_window.hpp"

namespace shell::detail {

// The application while its event loop runs: GTK's application object, the configuration, the
// WebKit objects and the services that handles reach.
class RunningApplication final : public Application {
 public:
  RunningApplication(GtkApplication* gtk, Config config, AppHandle handle,
                     std::vector<std::string> shell_scripts, std::shared_ptr<LauncherBadge> badge,
                     std::shared_ptr<WindDown> wind_down)
      : gtk_(gtk),
        config_(std::move(config)),
        handle_(std::move(handle)),
        shell_scripts_(std::move(shell_scripts)),
        badge_(std::move(badge)),
        wind_down_(std::move(wind_down)),
        web_(config_),
        downloads_(web_.context(), handle_.notifications(), handle_.browser(), *badge_) {
    // What start-up does without: the notification service's connection, the spelling checker.
    web_.after_first_page([handle = handle_, context = web_.context()] {
      handle.notifications().prepare();
      start_spell_checking(context);
    });
  }

  [[nodiscard]] AppHandle handle() const override { return handle_; }
  [[nodiscard]] const Config& config() const override { return config_; }

  // The windows are gone: the dock's badge is cleared, and what the engine still has to write is
  // given until `deadline`.
  void wind_down(std::chrono::steady_clock::time_point deadline) const {
    badge_->clear_before_exit(deadline);
    web_.let_cache_writes_finish(deadline);
  }

 private:
  [[nodiscard]] std::optional<Error> open_window(WindowOptions options) override {
    return open_webview_window(gtk_, web_, shell_scripts_, badge_, wind_down_, std::move(options));
  }

  GtkApplication* gtk_;
  Config config_;
  AppHandle handle_;
  // The shell's own page scripts, which run before a window's own.
  std::vector<std::string> shell_scripts_;
  std::shared_ptr<LauncherBadge> badge_;
  std::shared_ptr<WindDown> wind_down_;
  WebEnvironment web_;
  Downloads downloads_;
};

}  // namespace shell::detail
