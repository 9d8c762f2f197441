#pragma once

// The part of the window-pattern language on which glibc's fnmatch(3) (flags 0, the "C" locale,
// POSIXLY_CORRECT unset) answers as pattern_matches does: ASCII patterns whose sets hold no
// unescaped "[" followed by ":", "." or "=" (fnmatch's class, collating-symbol and
// equivalence-class openers). Shared by the differential unit test and the fuzzer.

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace fnmatch_language {

inline bool is_ascii(std::string_view s) {
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Where the set opened by the "[" at `open` ends (its "]"); the pattern's size when it does
// not, which only an invalid pattern does.
inline std::size_t set_end(std::string_view pattern, std::size_t open) {
  std::size_t i = open + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;
  while (i < pattern.size() && pattern[i] != ']') i += pattern[i] == '\\' ? 2 : 1;
  return std::min(i, pattern.size());
}

// Whether a valid pattern is in the shared part.
inline bool in_shared_language(std::string_view pattern) {
  if (!is_ascii(pattern)) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      ++i;
    } else if (pattern[i] == '[') {
      const std::size_t end = set_end(pattern, i);
      for (std::size_t j = i + 1; j < end; ++j) {
        if (pattern[j] == '\\') {
          ++j;
        } else if (pattern[j] == '[' && j + 1 < pattern.size() &&
                   (pattern[j + 1] == ':' || pattern[j + 1] == '.' || pattern[j + 1] == '=')) {
          return false;
        }
      }
      i = end;
    }
  }
  return true;
}

}  // namespace fnmatch_language
