/*
 * Turns what a page asks of its badge into what a dock is sent, in functions that keep no state. A
 * message enters at badge_from_message, which checks the sender's origin against the hosts and the
 * top-level document before badge_from_contents looks at the value. The resulting AppBadge, alone
 * or joined with a progress in a LauncherEntry, is flattened by launcher_entry_properties. An
 * empty optional drops the request and leaves the badge as it was, while an AppBadge of kind
 * nothing clears it.
 */
#include "desktop_integration/app_badge.hpp"

#include <algorithm>
#include <cmath>

#include "url/url.hpp"

namespace shell::detail {

std::optional<AppBadge> badge_from_contents(std::optional<double> contents) noexcept {
  // https://w3c.github.io/badging/#setappbadge-method: "If contents is omitted, set badge to
  // 'flag'"; "if contents is 0, set badge to 'nothing'"; else the number.
  if (!contents) return AppBadge{AppBadge::Kind::flag, 0};
  const double value = *contents;
  // trunc finds the fractions: 2.5 becomes 2 and is refused, 3 stays 3. A -0 is not below 0, so it
  // passes and clears the badge as 0 does.
  if (!std::isfinite(value) || value < 0 || value > kMaxBadgeCount || std::trunc(value) != value) {
    return std::nullopt;
  }
  if (value == 0) return AppBadge{};
  return AppBadge{AppBadge::Kind::count, static_cast<std::uint64_t>(value)};
}

LauncherEntryProperties launcher_entry_properties(const AppBadge& badge) noexcept {
  switch (badge.kind) {
    case AppBadge::Kind::nothing:
      return {0, false};
    case AppBadge::Kind::flag:
      return {0, true};
    case AppBadge::Kind::count:
      // Lossless for a count from badge_from_contents, which stops at 2^53 - 1, well within int64.
      return {static_cast<std::int64_t>(badge.count), true};
  }
  return {};
}

LauncherEntryProperties launcher_entry_properties(const LauncherEntry& entry) noexcept {
  LauncherEntryProperties properties = launcher_entry_properties(entry.badge);
  if (entry.progress) {
    const double progress = *entry.progress;
    // NaN compares false both ways and becomes 0.
    properties.progress = progress >= 1 ? 1.0 : progress > 0 ? progress : 0.0;
    properties.progress_visible = true;
  }
  return properties;
}

bool may_set_badge(std::string_view origin, std::span<const std::string> hosts) {
  const auto parsed = url::parse(origin);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return false;
  const std::string_view host = parsed->hostname();
  return std::any_of(hosts.begin(), hosts.end(), [host](const std::string& allowed) {
    return !host.empty() && host == allowed;
  });
}

std::optional<AppBadge> badge_from_message(const MessageMember& origin,
                                           const MessageMember& contents,
                                           std::optional<std::string_view> top_origin,
                                           std::span<const std::string> hosts) {
  if (!top_origin || origin.type != MessageMember::Type::string) return std::nullopt;
  if (!may_set_badge(origin.text, hosts)) return std::nullopt;
  // Parsed again and serialized through origin(), so that both sides of the comparison have the
  // same form.
  const auto parsed = url::parse(origin.text);
  if (!parsed || parsed->origin() != *top_origin) return std::nullopt;
  switch (contents.type) {
    case MessageMember::Type::null:
      return badge_from_contents(std::nullopt);
    case MessageMember::Type::number:
      return badge_from_contents(contents.number);
    default:
      return std::nullopt;
  }
}

std::string launcher_entry_path(std::string_view identifier) {
  // A D-Bus object path is made of elements of [A-Za-z0-9_], none empty.
  std::string path;
  bool element_started = false;
  for (const char c : identifier) {
    if (c == '.') {
      // An empty element (two dots in a row) is left out.
      element_started = false;
      continue;
    }
    // The slash comes with an element's first character and not with the dot, so leading, trailing
    // and doubled dots add none: "a..b-c" gives /a/b_c/LauncherEntry.
    if (!element_started) path += '/';
    element_started = true;
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    path += plain ? c : '_';
  }
  return path + "/LauncherEntry";
}

}  // namespace shell::detail
