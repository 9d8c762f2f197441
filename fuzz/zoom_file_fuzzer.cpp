// The zoom file's text as the next start reads it from the data folder, whatever a crash, a full
// disk or another program left there. Whatever the bytes:
// - parsing never fails and never crashes;
// - every level it keeps is within the zoom keys' range and not 100 %, under a host that is not
//   empty and not longer than a DNS name;
// - what it keeps serializes to text that parses back to the same levels, and that text is the
//   same when serialized again.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "browsing/zoom_levels.hpp"

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace shell::detail;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ZoomLevels levels = ZoomLevels::parse(text);
  for (const auto& [host, level] : levels.levels()) {
    check(!host.empty() && host.size() <= 253);
    check(worth_keeping(level));
    check(std::isfinite(level) && level >= kSmallestZoomLevel - 0.001 &&
          level <= kLargestZoomLevel + 0.001 && std::abs(level - 1.0) >= 0.001);
    check(levels.find(host) == level);
  }
  const std::string serialized = levels.serialize();
  const ZoomLevels again = ZoomLevels::parse(serialized);
  check(again == levels);
  check(again.serialize() == serialized);
  return 0;
}
