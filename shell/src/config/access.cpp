#include "shell/access.hpp"

#include <charconv>

namespace shell {

namespace {

bool is_identifier_char(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view s) noexcept {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Dot-separated identifiers; numeric ones without leading zeros when `numeric_rule`.
bool valid_identifiers(std::string_view text, bool numeric_rule) noexcept {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty()) return false;
    for (const char c : part) {
      if (!is_identifier_char(c)) return false;
    }
    if (numeric_rule && is_numeric(part) && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::optional<std::uint64_t> parse_number(std::string_view s) noexcept {
  if (!is_numeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Where the bracket expression starting at `at` ("[") ends (the index of its "]"), if it does.
std::optional<std::size_t> bracket_end(std::string_view pattern, std::size_t at) noexcept {
  std::size_t i = at + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;  // a leading "]" is literal
  for (; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      ++i;
    } else if (pattern[i] == ']') {
      return i;
    }
  }
  return std::nullopt;
}

// Whether c is in the set between "[" and "]" (negation, ranges and escapes included). Bytes
// compare unsigned, so that a range's meaning does not depend on the signedness of char.
bool bracket_matches(std::string_view set, char c) noexcept {
  bool negate = false;
  std::size_t i = 0;
  if (!set.empty() && (set[0] == '!' || set[0] == '^')) {
    negate = true;
    i = 1;
  }
  const auto take = [&set](std::size_t& at) {
    if (set[at] == '\\' && at + 1 < set.size()) ++at;
    return static_cast<unsigned char>(set[at]);
  };
  const auto byte = static_cast<unsigned char>(c);
  bool found = false;
  for (; i < set.size(); ++i) {
    const unsigned char low = take(i);
    unsigned char high = low;
    if (i + 2 < set.size() && set[i + 1] == '-') {
      i += 2;
      high = take(i);
    }
    if (byte >= low && byte <= high) found = true;
  }
  return found != negate;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  const std::size_t minus = text.find('-');
  if (minus != std::string_view::npos) {
    version.pre_release = std::string(text.substr(minus + 1));
    if (!valid_identifiers(version.pre_release, true)) return std::nullopt;
    text = text.substr(0, minus);
  }
  const std::size_t first = text.find('.');
  const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto major = parse_number(text.substr(0, first));
  const auto minor = parse_number(text.substr(first + 1, second - first - 1));
  const auto patch = parse_number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

bool is_valid_pattern(std::string_view pattern) noexcept {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (++i >= pattern.size()) return false;
    } else if (pattern[i] == '[') {
      const auto end = bracket_end(pattern, i);
      if (!end) return false;
      i = *end;
    } else if (pattern[i] == ']') {
      return false;
    }
  }
  return true;
}

// Not glibc's fnmatch(3): on patterns that is_valid_pattern accepts it answers otherwise where
// - a set holds "[:", "[." or "[=": fnmatch opens a class, collating symbol or equivalence
//   class, here they are members. "[[:alpha:]" is the set "[:alph" and matches "a" and ":";
//   fnmatch matches nothing with it. Likewise "[[.]" with ".", "[[=a=]" with "=".
// - the locale is UTF-8 (GTK sets the user's): "?" and sets take a whole character there and
//   one byte here. "?" and "[!a]" do not match "é" (two bytes) here; fnmatch matches both.
// - POSIXLY_CORRECT is set: fnmatch then reads "[^a]" as the set "^a" ("b" no longer matches).
// ASCII patterns without those set openers get the same answers from both, in "C" and C.UTF-8
// (tests/unit/configuration/pattern_test.cpp).
bool pattern_matches(std::string_view pattern, std::string_view text) noexcept {
  // Iterative wildcard matching with one backtracking point for the last "*".
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        star = p++;
        star_text = t;
        continue;
      }
      if (c == '?') {
        ++p;
        ++t;
        continue;
      }
      if (c == '[') {
        const auto end = bracket_end(pattern, p);
        if (end && bracket_matches(pattern.substr(p + 1, *end - p - 1), text[t])) {
          p = *end + 1;
          ++t;
          continue;
        }
      } else {
        const bool escaped = c == '\\' && p + 1 < pattern.size();
        if ((escaped ? pattern[p + 1] : c) == text[t]) {
          p += escaped ? 2 : 1;
          ++t;
          continue;
        }
      }
    }
    if (star == std::string_view::npos) return false;
    p = star + 1;
    t = ++star_text;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string pattern_as_regexp(std::string_view pattern) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto literal = [](std::string& out, char c) {
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  };
  std::string out = "^(?:";
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '*') {
      out += "[\\s\\S]*";
    } else if (c == '?') {
      out += "[\\s\\S]";
    } else if (c == '[') {
      const auto end = bracket_end(pattern, i);
      if (!end) {
        out += "(?!)";  // an unclosed set matches nothing, as in pattern_matches
        break;
      }
      // The set's members and ranges as bracket_matches reads them; a range whose ends are the
      // wrong way round holds nothing (and would not compile).
      const std::string_view set = pattern.substr(i + 1, *end - i - 1);
      std::size_t at = 0;
      out += '[';
      if (!set.empty() && (set[0] == '!' || set[0] == '^')) {
        out += '^';
        at = 1;
      }
      const auto take = [&set](std::size_t& k) {
        if (set[k] == '\\' && k + 1 < set.size()) ++k;
        return set[k];
      };
      for (; at < set.size(); ++at) {
        const char low = take(at);
        char high = low;
        if (at + 2 < set.size() && set[at + 1] == '-') {
          at += 2;
          high = take(at);
        }
        if (static_cast<unsigned char>(low) > static_cast<unsigned char>(high)) continue;
        literal(out, low);
        if (high != low) {
          out += '-';
          literal(out, high);
        }
      }
      out += ']';
      i = *end;
    } else if (c == '\\' && i + 1 < pattern.size()) {
      literal(out, pattern[++i]);
    } else {
      literal(out, c);
    }
  }
  out += ")$";
  return out;
}

std::optional<std::string> window_pattern_problem(std::string_view pattern) {
  if (!pattern.empty() && is_valid_pattern(pattern)) return std::nullopt;
  return "\"" + std::string(pattern) + "\" is not a valid window pattern";
}

bool is_allowed(std::span<const GrantEntry> table, std::string_view key,
                const Caller& caller) noexcept {
  for (const GrantEntry& entry : table) {
    if (entry.key != key) continue;
    for (const Grant& grant : entry.grants) {
      bool labelled = false;
      for (const std::string_view pattern : grant.windows) {
        labelled = labelled || pattern_matches(pattern, caller.window);
      }
      for (const std::string_view pattern : grant.webviews) {
        labelled = labelled || pattern_matches(pattern, caller.webview);
      }
      const bool fits =
          grant.content.kind == GrantContent::Kind::local
              ? caller.local
              : !caller.local && pattern_matches(grant.content.remote_pattern, caller.address);
      if (labelled && fits) return true;
    }
    return false;
  }
  return false;
}

std::string refusal(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

}  // namespace shell
