#pragma once

#include "shell/app_handle.hpp"

namespace shell::detail {

// Opens URLs with the desktop's default handler for their scheme, through GIO. It does not wait
// for the browser and drops any failure (no handler, a handler that does not start).
class GioBrowserLauncher final : public BrowserLauncher {
 public:
  void open(std::string_view url) override;
};

}  // namespace shell::detail
