#include "desktop_integration/browser_launcher.hpp"

#include <gio/gio.h>

#include <string>

namespace shell::detail {

void GioBrowserLauncher::open(std::string_view url) {
  if (!launches_.take(TokenBucket::Clock::now())) return;
  const std::string text(url);
  // No callback: the outcome is not looked at, and the asynchronous launch never blocks the
  // user-interface thread on the browser.
  g_app_info_launch_default_for_uri_async(text.c_str(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace shell::detail
