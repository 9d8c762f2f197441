#pragma once

#include <chrono>

#include "shell/app_handle.hpp"
#include "support/token_bucket.hpp"

namespace shell::detail {

// Opens URLs with the desktop's default handler for their scheme, through GIO. It does not wait
// for the browser and drops any failure (no handler, a handler that does not start). A page that
// navigates frames in a loop would start a browser per navigation: at most kBurst launches go at
// once, then one every kInterval, and the rest are dropped. Called on the main thread.
class GioBrowserLauncher final : public BrowserLauncher {
 public:
  static constexpr int kBurst = 5;
  static constexpr std::chrono::seconds kInterval{2};

  void open(std::string_view url) override;

 private:
  TokenBucket launches_{kBurst, kInterval};
};

}  // namespace shell::detail
