/*
 * Collects a window's settings in one options object through setters that can be chained in any
 * order, and opens nothing until the final call hands that object to the application.
 */
#include "shell/window.hpp"

namespace shell {

WebviewWindowBuilder::WebviewWindowBuilder(Application& app, std::string label,
                                           url::Url external_url)
    : app_(app) {
  options_.label = std::move(label);
  options_.url = std::move(external_url);
}

WebviewWindowBuilder& WebviewWindowBuilder::title(std::string title) {
  options_.title = std::move(title);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::inner_size(int width, int height) {
  options_.width = width;
  options_.height = height;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::min_inner_size(int width, int height) {
  // The pair becomes the web view's size request, so it bounds the page's area, not the window's
  // outer frame.
  options_.min_size = {width, height};
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::resizable(bool resizable) {
  options_.resizable = resizable;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::center() {
  options_.center = true;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::initialization_script(std::string script) {
  // Appends where the other setters overwrite: two calls leave two scripts, added in call order
  // after the shell's own.
  options_.scripts.push_back(std::move(script));
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_navigation(NavigationHook hook) {
  // An empty hook lets every navigation go ahead.
  options_.navigation = std::move(hook);
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::stays_in_window(
    std::function<bool(const url::Url&)> predicate) {
  options_.stays_in_window = std::move(predicate);
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::application_hosts(std::vector<std::string> hosts) {
  options_.application_hosts = std::move(hosts);
  return *this;
}

// Gives the options away, so a builder serves for one window; an empty result means no error.
std::optional<Error> WebviewWindowBuilder::build() { return app_.open_window(std::move(options_)); }

}  // namespace shell
