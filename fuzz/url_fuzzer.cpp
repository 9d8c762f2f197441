// Any bytes go into the URL parser (https://url.spec.whatwg.org/#concept-basic-url-parser).
// Serializing is meant to lose nothing: what parses must serialize to a URL that parses again,
// to the same serialization. Anything else, and any sanitizer report, is a crash.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parsed = url::parse(input);
  if (!parsed) return 0;

  const std::string serialized = parsed->href();
  const auto reparsed = url::parse(serialized);
  if (!reparsed) __builtin_trap();
  if (reparsed->href() != serialized) __builtin_trap();
  return 0;
}
