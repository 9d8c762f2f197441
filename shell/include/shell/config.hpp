#pragma once

// The build-time configuration that the shell runs with: the program's identity. It is a
// constant of the program, built once at start-up and read-only afterwards.

#include <optional>
#include <span>
#include <string>

#include "shell/access.hpp"
#include "shell/assets.hpp"

namespace shell {

struct Config {
  std::string identifier;    // reverse-domain; names the web view's data folder
  std::string product_name;  // the application's name; a notification's default title
  std::string version;  // a semantic version; start-up refuses anything else
  // The local origin's content and the policy sent with its HTML pages. A page's nonce
  // placeholders, {{nonce:<directive>}}, become a fresh number for every response, and the
  // policy's directive of that name gets the matching 'nonce-<number>' source.
  AssetTable assets;
  std::string content_security_policy;
  bool extend_local_policy = true;  // add nonce sources for the placeholders of local pages
  // Object.prototype frozen at document start, before any other script of a page.
  bool freeze_prototype = false;
  // The engine's made-up cameras and microphones instead of the real ones: a build setting of
  // the builds that tests run, never of the product.
  bool fake_capture_devices = false;
  // What documents may call; every window pattern must be valid, or start-up stops.
  std::span<const GrantEntry> grants;
  // The icon of every window: straight (not premultiplied) RGBA, row by row, no padding.
  struct Icon {
    std::span<const unsigned char> rgba;
    int width = 0;
    int height = 0;
  } default_icon;
};

// Why a configuration must not run: a version that is not a semantic version, or a window or
// web-view pattern that is not a valid pattern. Nothing for a sound one.
[[nodiscard]] std::optional<std::string> find_config_problem(const Config& config);

// Builds the configuration. The shell calls it once, on a thread of its own with an 8 MiB stack.
using ConfigFactory = Config (*)();

}  // namespace shell
