/*
 * Steps a zoom level along a fixed ascending table and keeps a map of levels per host that goes to
 * JSON text and back. Reading starts from an empty map and passes each numeric entry through
 * remember(), so text from disk meets the same host and range rules as a level set at run time.
 * 100 % is expressed by absence: remembering it erases the entry, and find() then gives nullopt.
 */
#include "browsing/zoom_levels.hpp"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

namespace shell::detail {

namespace {

using Json = nlohmann::json;

constexpr int kVersion = 1;
// Levels closer than this are the same level (the view keeps what it was given, but a caller's
// arithmetic may not).
constexpr double kSameLevel = 0.001;
constexpr std::array kZoomLevels = {0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
static_assert(kZoomLevels.front() == kSmallestZoomLevel && kZoomLevels.back() == kLargestZoomLevel);
// A host name is at most 253 characters (RFC 1035), an IPv6 address in brackets far fewer.
constexpr std::size_t kLongestHost = 253;

bool acceptable_host(std::string_view host) noexcept {
  return !host.empty() && host.size() <= kLongestHost;
}

}  // namespace

// Zero steps return `level` untouched, even if it is not in the table. From 1.2, one step in gives
// 1.25 and one step out gives 1.1.
double next_zoom_level(double level, int steps) noexcept {
  for (; steps > 0; --steps) {
    double next = kZoomLevels.back();
    for (const double candidate : kZoomLevels) {
      if (candidate > level + kSameLevel) {
        next = candidate;
        break;
      }
    }
    level = next;
  }
  for (; steps < 0; ++steps) {
    double next = kZoomLevels.front();
    for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it) {
      if (*it < level - kSameLevel) {
        next = *it;
        break;
      }
    }
    level = next;
  }
  return level;
}

bool worth_keeping(double level) noexcept {
  return std::isfinite(level) && level >= kSmallestZoomLevel - kSameLevel &&
         level <= kLargestZoomLevel + kSameLevel && std::abs(level - 1.0) >= kSameLevel;
}

ZoomLevels ZoomLevels::parse(std::string_view text) {
  ZoomLevels levels;
  // Malformed text yields a discarded value instead of an exception; it is not an object, so the
  // next check ends the parse.
  const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return levels;
  const auto version = root.find("version");
  const auto hosts = root.find("hosts");
  if (version == root.end() || *version != kVersion || hosts == root.end() || !hosts->is_object()) {
    return levels;
  }
  for (const auto& [host, level] : hosts->items()) {
    if (level.is_number()) levels.remember(host, level.get<double>());
  }
  return levels;
}

std::string ZoomLevels::serialize() const {
  Json hosts = Json::object();
  for (const auto& [host, level] : levels_) hosts[host] = level;
  return Json{{"version", kVersion}, {"hosts", std::move(hosts)}}.dump(2) + "\n";
}

std::optional<double> ZoomLevels::find(std::string_view host) const {
  const auto entry = levels_.find(host);
  if (entry == levels_.end()) return std::nullopt;
  return entry->second;
}

bool ZoomLevels::remember(const std::string& host, double level) {
  if (!acceptable_host(host)) return false;
  // Comes before worth_keeping(), which refuses 100 % and would leave the host's old level in
  // place.
  if (std::isfinite(level) && std::abs(level - 1.0) < kSameLevel) {
    return levels_.erase(host) > 0;
  }
  if (!worth_keeping(level)) return false;
  const auto [entry, added] = levels_.try_emplace(host, level);
  if (added) return true;
  if (entry->second == level) return false;
  entry->second = level;
  return true;
}

}  // namespace shell::detail
