#pragma once

// The engine's side of the local origin: the shell's scheme registered with a web context, each
// request answered with shell::serve_local.

#include <webkit2/webkit2.h>

#include "shell/config.hpp"

namespace shell::detail {

// Serves the local scheme for this context. The config must outlive the context.
void register_local_scheme(WebKitWebContext* context, const Config& config);

}  // namespace shell::detail
