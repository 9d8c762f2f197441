#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "shell/app.hpp"
#include "web_environment.hpp"

namespace shell::detail {

// The application while its event loop runs: GTK's application object, the configuration, the
// WebKit objects and the services that handles reach.
class RunningApplication final : public Application {
 public:
  RunningApplication(GtkApplication* gtk, Config config, AppHandle handle,
                     std::vector<std::string> shell_scripts)
      : gtk_(gtk),
        config_(std::move(config)),
        handle_(std::move(handle)),
        shell_scripts_(std::move(shell_scripts)),
        web_(config_) {}

  [[nodiscard]] AppHandle handle() const override { return handle_; }
  [[nodiscard]] const Config& config() const override { return config_; }

  [[nodiscard]] GtkApplication* gtk() const noexcept { return gtk_; }
  [[nodiscard]] const WebEnvironment& web() const noexcept { return web_; }
  // The shell's own page scripts, which run before a window's own.
  [[nodiscard]] const std::vector<std::string>& shell_scripts() const noexcept {
    return shell_scripts_;
  }

 private:
  GtkApplication* gtk_;
  Config config_;
  AppHandle handle_;
  std::vector<std::string> shell_scripts_;
  WebEnvironment web_;
};

}  // namespace shell::detail
