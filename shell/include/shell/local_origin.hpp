#pragma once

// The shell's local origin, brightdock://localhost: its names, and what it answers for a path (the
// embedded front-end files, HTML pages with their content security policy). Plain C++; the engine
// serves it through src/local_scheme.cpp.

#include <string>
#include <string_view>

#include "shell/config.hpp"

namespace shell {

// The scheme and origin of the shell's own documents; hosts of the form
// <label>.brightdock.localhost belong to the local origin too.
inline constexpr std::string_view kLocalScheme = "brightdock";
inline constexpr std::string_view kLocalOrigin = "brightdock://localhost";
inline constexpr std::string_view kLocalHostSuffix = ".brightdock.localhost";

// True when an origin, as the engine reports it for a document, is the local origin.
[[nodiscard]] constexpr bool is_local_origin(std::string_view origin) noexcept {
  return origin == kLocalOrigin;
}

// One response of the local origin, before it is handed to the engine.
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

}  // namespace shell
