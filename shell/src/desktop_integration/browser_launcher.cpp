#include "desktop_integration/browser_launcher.hpp"

#include <gio/gio.h>

#include <array>
#include <string>

namespace shell::detail {

namespace {

// Whether `text` starts with `prefix`, ASCII letters in any case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() &&
         g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

bool GioBrowserLauncher::opens_as_link(std::string_view url) noexcept {
  constexpr std::array<std::string_view, 4> kSchemes = {"http:", "https:", "mailto:", "tel:"};
  for (const std::string_view scheme : kSchemes) {
    if (starts_with_ignoring_case(url, scheme)) return true;
  }
  return false;
}

void GioBrowserLauncher::open(std::string_view url) {
  if (opens_as_link(url)) launch(url);
}

void GioBrowserLauncher::open_file(std::string_view file_uri) {
  if (starts_with_ignoring_case(file_uri, "file:///")) launch(file_uri);
}

void GioBrowserLauncher::launch(std::string_view uri) {
  if (!launches_.take(TokenBucket::Clock::now())) return;
  const std::string text(uri);
  // No callback: the outcome is not looked at, and the asynchronous launch never blocks the
  // user-interface thread on the handler.
  g_app_info_launch_default_for_uri_async(text.c_str(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace shell::detail
