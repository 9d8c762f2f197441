#pragma once

// What documents may ask of the shell: the grant table the build resolves from the program's
// capabilities, and the access check made for every command call. Plain C++, shared by the
// build-time generator, the shell and the tests.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

// A version as Semantic Versioning 2.0.0 reads it (semver.org).
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the "-"
  std::string build;        // without the "+"
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Nothing when the text is not a semantic version.
[[nodiscard]] std::optional<SemVer> parse_semver(std::string_view text);

// Shell-style wildcard patterns: "*" any run of characters, "?" one character, "[...]" one of a
// set ("[!...]" or "[^...]" none of it, ranges "a-z"), "\" takes the next character literally.
[[nodiscard]] bool is_valid_pattern(std::string_view pattern) noexcept;
[[nodiscard]] bool pattern_matches(std::string_view pattern, std::string_view text) noexcept;

// The pattern as the source of an ECMAScript regular expression (no flags) that matches the
// ASCII texts pattern_matches() matches, and only those: what a document's isolated world uses on
// its origin. Every literal byte is written \xNN, so nothing in the pattern can change what the
// expression means.
[[nodiscard]] std::string pattern_as_regexp(std::string_view pattern);

// Why a grant's window or web-view pattern cannot be used (it is empty, or not a valid pattern);
// nothing for a sound one. The generator and start-up refuse a configuration with the same words.
[[nodiscard]] std::optional<std::string> window_pattern_problem(std::string_view pattern);

// Which documents a grant is for: those of the local origin, or remote ones whose address
// matches a pattern.
struct GrantContent {
  enum class Kind { local, remote } kind = Kind::local;
  std::string_view remote_pattern;  // for remote grants
};

struct Grant {
  std::span<const std::string_view> windows;   // window label patterns
  std::span<const std::string_view> webviews;  // web-view label patterns
  GrantContent content;
};

// A command key ("window:title") and the grants that allow it.
struct GrantEntry {
  std::string_view key;
  std::span<const Grant> grants;
};

// Who made a call: the labels of its window and web view, and the document's origin as the
// engine reports it.
struct Caller {
  std::string_view window;
  std::string_view webview;
  bool local = false;        // the document belongs to the shell's local origin
  std::string_view address;  // the document's address, for remote grants
};

// Looks the key up; allows when one of its grants matches the caller's window or web view and
// fits the document's kind.
[[nodiscard]] bool is_allowed(std::span<const GrantEntry> table, std::string_view key,
                              const Caller& caller) noexcept;

// The error a refused call rejects with.
[[nodiscard]] std::string refusal(std::string_view key);

}  // namespace shell
