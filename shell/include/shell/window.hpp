#pragma once

// Web-view windows: what a window is made of (WindowOptions), and the builder the program describes
// one with before the running application shows it.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "url/url.hpp"

namespace shell {

// Called on the main thread before every navigation action of any frame of a window, with the
// target already parsed: true lets it proceed, false cancels it.
using NavigationHook = std::function<bool(const url::Url&)>;

// One window holding one web view. Sizes are in logical (scale-independent) pixels of the view.
struct WindowOptions {
  std::string label;  // names the window and its web view for the access check
  url::Url url;       // loaded directly, not through the shell's local scheme
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<std::pair<int, int>> min_size;
  bool resizable = true;
  bool center = false;
  // Run at document start in the top frame of every document, after the shell's own scripts,
  // in this order, as one script with them: each must parse, and one that throws at its top
  // level stops those after it (wrap a script in a function to keep its names its own).
  std::vector<std::string> scripts;
  NavigationHook navigation;
  // True for addresses that load in the window besides the local origin: what the window was
  // showing is reloaded there after its web process ends; anything else goes back to `url`.
  std::function<bool(const url::Url&)> stays_in_window;
  // The application's hosts (as the URL parser serializes a host). Their documents, on http or
  // https, may set the launcher badge (navigator.setAppBadge), and their requests for the camera,
  // the microphone, the screen, the location or the clipboard are asked about; every other
  // document gets no badge and has its requests denied without asking.
  std::vector<std::string> application_hosts;
};

class WebviewWindowBuilder {
 public:
  WebviewWindowBuilder(Application& app, std::string label, url::Url external_url);

  WebviewWindowBuilder& title(std::string title);
  WebviewWindowBuilder& inner_size(int width, int height);
  WebviewWindowBuilder& min_inner_size(int width, int height);
  WebviewWindowBuilder& resizable(bool resizable);
  WebviewWindowBuilder& center();
  WebviewWindowBuilder& initialization_script(std::string script);
  WebviewWindowBuilder& on_navigation(NavigationHook hook);
  WebviewWindowBuilder& stays_in_window(std::function<bool(const url::Url&)> predicate);
  WebviewWindowBuilder& application_hosts(std::vector<std::string> hosts);

  // Shows the window and starts loading, or says why it could not.
  [[nodiscard]] std::optional<Error> build();

 private:
  Application& app_;
  WindowOptions options_;
};

}  // namespace shell
