#pragma once

// The window shell: the GTK application, its event loop on the main thread, and web-view
// windows. The program configures it once at start-up and then only answers its callbacks.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app_handle.hpp"
#include "shell/config.hpp"

namespace shell {

class Application;
struct WindowOptions;

// A failure of a start-up hook or a window build, as text.
using Error = std::string;

// Called once, on the main thread, when the event loop is ready.
using SetupHook = std::function<std::optional<Error>(Application&)>;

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

// The running application, as the start-up hook sees it. Its windows are made with
// WebviewWindowBuilder (shell/window.hpp).
class Application {
 public:
  virtual ~Application() = default;
  // A handle to the application's services; copies may be kept for the life of the process.
  [[nodiscard]] virtual AppHandle handle() const = 0;
  [[nodiscard]] virtual const Config& config() const = 0;

 private:
  friend class WebviewWindowBuilder;
  // Shows a window as the builder describes it, or says why it could not.
  [[nodiscard]] virtual std::optional<Error> open_window(WindowOptions options) = 0;
};

}  // namespace shell
