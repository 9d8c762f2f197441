// Window patterns against glibc's fnmatch(3) with flags 0, where the comment above
// pattern_matches says the two answer alike: valid ASCII patterns whose sets hold no "[:", "[."
// or "[=", ASCII texts, the "C" locale and POSIXLY_CORRECT unset. The bytes before the first NUL
// are the pattern, those after it the text. Every pattern, valid or not, is matched from a buffer
// of its own size, so that a read past its end is an AddressSanitizer report.

#include <fnmatch.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "shell/access.hpp"

namespace {

bool is_ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Where the set opened by the "[" at `open` ends (its "]"); the pattern's size when it does not.
std::size_t set_end(std::string_view pattern, std::size_t open) {
  std::size_t i = open + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;
  while (i < pattern.size() && pattern[i] != ']') i += pattern[i] == '\\' ? 2 : 1;
  return i < pattern.size() ? i : pattern.size();
}

// No set holds an unescaped "[" followed by ":", "." or "=", which fnmatch reads as the opening
// of a class, a collating symbol or an equivalence class.
bool without_posix_set_syntax(std::string_view pattern) {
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

// A copy in a heap block of exactly its size.
struct Exact {
  explicit Exact(std::string_view bytes) : data(new char[bytes.size()]), size(bytes.size()) {
    if (size != 0) std::memcpy(data.get(), bytes.data(), size);
  }
  [[nodiscard]] std::string_view view() const { return {data.get(), size}; }
  std::unique_ptr<char[]> data;
  std::size_t size;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // fnmatch reads POSIXLY_CORRECT once, on its first call.
  unsetenv("POSIXLY_CORRECT");
  std::setlocale(LC_ALL, "C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const Exact pattern(input.substr(0, nul));
  const Exact text(nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1));

  const bool valid = shell::is_valid_pattern(pattern.view());
  const bool ours = shell::pattern_matches(pattern.view(), text.view());
  if (!valid || !is_ascii(pattern.view()) || !without_posix_set_syntax(pattern.view())) return 0;
  if (!is_ascii(text.view()) || text.view().find('\0') != std::string_view::npos) return 0;

  const std::string pattern_c(pattern.view());
  const std::string text_c(text.view());
  if (ours != (fnmatch(pattern_c.c_str(), text_c.c_str(), 0) == 0)) __builtin_trap();
  return 0;
}
