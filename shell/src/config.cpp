/*
 * Finds the first problem in a configuration, the version before the grants' patterns, and returns
 * it as text; nullopt means none was found.
 */
#include "shell/config.hpp"

namespace shell {

std::optional<std::string> find_config_problem(const Config& config) {
  if (!parse_semver(config.version)) {
    return "version \"" + config.version + "\" is not a semantic version";
  }
  for (const GrantEntry& entry : config.grants) {
    for (const Grant& grant : entry.grants) {
      for (const auto patterns : {grant.windows, grant.webviews}) {
        for (const std::string_view pattern : patterns) {
          // is_valid_pattern accepts an empty pattern, so emptiness is tested separately.
          if (pattern.empty() || !is_valid_pattern(pattern)) {
            return "\"" + std::string(pattern) + "\" is not a valid window pattern";
          }
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace shell
