#pragma once

#include <gtk/gtk.h>

#include "shell/app.hpp"
#include "web_environment.hpp"

namespace shell::detail {

// The application while its event loop runs: GTK's application object, the configuration, the
// WebKit objects and the services that handles reach.
class RunningApplication final : public Application {
 public:
  RunningApplication(GtkApplication* gtk, Config config, AppHandle handle)
      : gtk_(gtk), config_(std::move(config)), handle_(std::move(handle)), web_(config_) {}

  [[nodiscard]] AppHandle handle() const override { return handle_; }
  [[nodiscard]] const Config& config() const override { return config_; }

  [[nodiscard]] GtkApplication* gtk() const noexcept { return gtk_; }
  [[nodiscard]] const WebEnvironment& web() const noexcept { return web_; }

 private:
  GtkApplication* gtk_;
  Config config_;
  AppHandle handle_;
  WebEnvironment web_;
};

}  // namespace shell::detail
