#pragma once

// The window shell: the GTK application, its event loop on the main thread, and web-view
// windows. The program configures it once at start-up and then only answers its callbacks.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/config.hpp"
#include "url/url.hpp"

namespace shell {

class Application;

// A failure of a start-up hook or a window build, as text.
using Error = std::string;

// Called once, on the main thread, when the event loop is ready.
using SetupHook = std::function<std::optional<Error>(Application&)>;

// Called on the main thread before every navigation action of any frame of a window, with the
// target already parsed: true lets it proceed, false cancels it.
using NavigationHook = std::function<bool(const url::Url&)>;

class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(const AppBuilder&) = delete;
  AppBuilder& operator=(const AppBuilder&) = delete;

  // The desktop notification service that pages reach through the application handle.
  AppBuilder& notification_service(std::shared_ptr<NotificationService> service);
  AppBuilder& setup(SetupHook hook);

  // Builds the configuration on a thread with an 8 MiB stack, starts GTK, and runs the event
  // loop on this thread until the last window is gone; then the process exits with status 0.
  // Returns only when the application cannot be built, with the reason.
  [[nodiscard]] Error run(ConfigFactory build_config);

 private:
  std::shared_ptr<NotificationService> notifications_;
  SetupHook setup_;
};

// The running application, as the start-up hook sees it.
class Application {
 public:
  virtual ~Application() = default;
  // A handle to the application's services; copies may be kept for the life of the process.
  [[nodiscard]] virtual AppHandle handle() const = 0;
  [[nodiscard]] virtual const Config& config() const = 0;
};

// Builds a window holding one web view.
class WebviewWindowBuilder {
 public:
  // The web view loads external_url directly (not through the shell's local scheme).
  WebviewWindowBuilder(Application& app, std::string label, url::Url external_url);

  WebviewWindowBuilder& title(std::string title);
  // Sizes in logical (scale-independent) pixels of the web view.
  WebviewWindowBuilder& inner_size(int width, int height);
  WebviewWindowBuilder& min_inner_size(int width, int height);
  WebviewWindowBuilder& resizable(bool resizable);
  WebviewWindowBuilder& center();
  // Runs at document start in the top frame of every document, after the shell's own scripts,
  // in the order added.
  WebviewWindowBuilder& initialization_script(std::string script);
  WebviewWindowBuilder& on_navigation(NavigationHook hook);

  // Shows the window and starts loading, or says why it could not.
  [[nodiscard]] std::optional<Error> build();

 private:
  Application& app_;
  std::string label_;
  url::Url url_;
  std::string title_;
  int width_ = 800;
  int height_ = 600;
  std::optional<std::pair<int, int>> min_size_;
  bool resizable_ = true;
  bool center_ = false;
  std::vector<std::string> scripts_;
  NavigationHook navigation_;
};

}  // namespace shell
