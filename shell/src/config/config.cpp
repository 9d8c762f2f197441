/*
 * Reports a configuration's first problem, or nullopt: a bad version hides any bad pattern, and
 * the first bad pattern hides later ones.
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
          // An empty pattern is a problem too.
          if (auto problem = window_pattern_problem(pattern)) return problem;
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace shell
