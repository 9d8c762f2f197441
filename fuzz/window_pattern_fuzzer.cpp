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

#include "fnmatch_language.hpp"
#include "shell/access.hpp"

namespace {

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
  if (!valid || !fnmatch_language::in_shared_language(pattern.view())) return 0;
  if (!fnmatch_language::is_ascii(text.view()) || text.view().find('\0') != std::string_view::npos) return 0;

  const std::string pattern_c(pattern.view());
  const std::string text_c(text.view());
  if (ours != (fnmatch(pattern_c.c_str(), text_c.c_str(), 0) == 0)) __builtin_trap();
  return 0;
}
