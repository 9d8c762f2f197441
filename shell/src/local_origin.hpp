#pragma once

// The shell's local origin, brightdock://localhost: the embedded front-end files, with the
// content security policy on HTML pages.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/config.hpp"

namespace shell::detail {

// One response of the local origin, before it is handed to WebKit.
struct LocalResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string content_security_policy;  // empty: no header
};

// What the local origin answers for a path: the resolved asset, decompressed; for an HTML page,
// every {{nonce:<directive>}} placeholder replaced by a fresh random decimal number and the
// policy's directive extended with 'nonce-<number>'. A path that resolves to nothing, or an
// asset that does not decompress, gives 404.
[[nodiscard]] LocalResponse serve_local(const Config& config, std::string_view path);

// Adds source to the directive of a policy ("style-src 'self'" + "'nonce-1'"); appends the
// directive when the policy lacks it.
[[nodiscard]] std::string add_source(std::string_view policy, std::string_view directive,
                                     std::string_view source);

// Serves the local scheme for this context. The config must outlive the context.
void register_local_scheme(WebKitWebContext* context, const Config& config);

}  // namespace shell::detail
