#pragma once

// Keeps a window's web view showing the application through what a desktop meets: a web process
// that ends (crash, out-of-memory killer), a service that cannot be reached when a page loads
// (offline, DNS failure, refused), and a certificate that is not valid. Reloads and retries run
// on the main loop's timers; nothing waits in a loop.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "url/url.hpp"

namespace shell::detail {

struct RecoveryOptions {
  // Where to reload when what the window was showing may not be reloaded in it.
  url::Url home;
  // True for addresses that load in the window (besides the local origin).
  std::function<bool(const url::Url&)> stays_in_window;
  // True while the window is closing: a web process that ends then goes with the window, and
  // starting another would only leave it behind the program's exit.
  std::function<bool()> closing;
};

// Connects the view's failure signals and the network monitor. Lives as long as the view.
void keep_showing(WebKitWebView* view, RecoveryOptions options);

// Reloads what the view shows, the failed address when it shows a failure page.
void reload(WebKitWebView* view, bool bypass_cache);

}  // namespace shell::detail
