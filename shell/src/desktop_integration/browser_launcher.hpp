#pragma once

#include <chrono>
#include <string_view>

#include "shell/app_handle.hpp"
#include "support/token_bucket.hpp"

namespace shell::detail {

// Opens URLs with the desktop's default handler for their scheme, through GIO. It does not wait
// for the browser and drops any failure (no handler, a handler that does not start). A page that
// navigates frames in a loop would start a browser per navigation: at most kBurst launches go at
// once, then one every kInterval, and the rest are dropped; the files a download's notification
// opens take from the same bound. Called on the main thread.
class GioBrowserLauncher final : public BrowserLauncher {
 public:
  static constexpr int kBurst = 5;
  static constexpr std::chrono::seconds kInterval{2};

  // Web, mail and telephone addresses only: anything else (file:, a scheme some local program
  // registered) is not opened.
  void open(std::string_view url) override;
  // A file URI only.
  void open_file(std::string_view file_uri) override;

  // Whether open() hands `url` on: its scheme (ASCII, any case) is http, https, mailto or tel.
  [[nodiscard]] static bool opens_as_link(std::string_view url) noexcept;

 private:
  void launch(std::string_view uri);

  TokenBucket launches_{kBurst, kInterval};
};

}  // namespace shell::detail
