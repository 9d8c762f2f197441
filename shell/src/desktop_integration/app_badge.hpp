#pragma once

// The application badge that documents set through the Badging API
// (https://w3c.github.io/badging/), and how it reaches a dock: as the properties of a launcher
// entry's Update signal, no more often than a dock needs. Plain C++, without GLib.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell::detail {

// The badge's three states: none, a "flag" (something needs attention, with no number) and a
// count of unread items.
struct AppBadge {
  enum class Kind { nothing, flag, count };
  Kind kind = Kind::nothing;
  std::uint64_t count = 0;  // for Kind::count, never 0

  friend bool operator==(const AppBadge&, const AppBadge&) = default;
};

// The largest count a document can set: [EnforceRange] unsigned long long stops at 2^53 - 1.
inline constexpr double kMaxBadgeCount = 9007199254740991.0;

// "Set the application badge" to what setAppBadge() was given: no contents makes a flag, 0 clears
// the badge, a whole number up to kMaxBadgeCount is the count. Anything else (a fraction, a
// negative, NaN, an infinity: what the page's own conversion never lets through) is nothing, and
// the request is dropped.
[[nodiscard]] std::optional<AppBadge> badge_from_contents(std::optional<double> contents) noexcept;

// Everything the program shows on its launcher entry: the badge, and the progress of the
// downloads that run (nothing when none does).
struct LauncherEntry {
  AppBadge badge;
  std::optional<double> progress;  // 0 to 1

  friend bool operator==(const LauncherEntry&, const LauncherEntry&) = default;
};

// What a launcher entry's Update signal carries (its "count", "count-visible", "progress" and
// "progress-visible"). Docks show a number only: a flag is sent as a visible count of 0, which
// docks that draw the count whenever it is visible show as a mark, and others as nothing. A
// progress outside 0 to 1 (or NaN) is held within it.
struct LauncherEntryProperties {
  std::int64_t count = 0;
  bool count_visible = false;
  double progress = 0;
  bool progress_visible = false;
  friend bool operator==(const LauncherEntryProperties&, const LauncherEntryProperties&) = default;
};
[[nodiscard]] LauncherEntryProperties launcher_entry_properties(const AppBadge& badge) noexcept;
[[nodiscard]] LauncherEntryProperties launcher_entry_properties(
    const LauncherEntry& entry) noexcept;

// Whether documents of `origin` (as the engine serializes a document's origin) may set the badge:
// those of the application, http or https on one of its `hosts` (as the URL parser serializes a
// host), whatever the port. Anything else, an opaque origin ("null") included, may not.
[[nodiscard]] bool may_set_badge(std::string_view origin, std::span<const std::string> hosts);

// One member of the message the shell's isolated world sends, as the shell reads a JavaScript
// value: its type and, for a number or a string, its value.
struct MessageMember {
  enum class Type { missing, undefined, null, boolean, number, string, other };
  Type type = Type::missing;
  double number = 0;
  std::string text;
};

// The shell's decision on the isolated world's message {origin, contents}: a badge only when
// `origin` is a string that names the origin of the document the view has committed at top level
// (`top_origin`, as url::Url::origin() serializes it; nothing while there is none), that origin
// may set the badge (may_set_badge), and `contents` is null (the flag) or a number that
// badge_from_contents() accepts. Anything else sets nothing.
//
// The shell cannot tell which frame a message comes from (the signal carries no frame), so the
// isolated world's script runs in the top frame only; the origin check here keeps every other
// document out should a message come from elsewhere all the same.
[[nodiscard]] std::optional<AppBadge> badge_from_message(const MessageMember& origin,
                                                         const MessageMember& contents,
                                                         std::optional<std::string_view> top_origin,
                                                         std::span<const std::string> hosts);

// The object path the program's launcher entry signals from, made of its reverse-domain
// identifier: "my.velmora.brightdock" gives /my/velmora/brightdock/LauncherEntry. A character an
// object path cannot hold becomes "_", and empty elements are left out.
[[nodiscard]] std::string launcher_entry_path(std::string_view identifier);

// Paces a launcher entry's signals: the first change goes at once, later ones at most one every
// `interval`, and the last change asked for is always sent in the end (trailing edge). A change
// back to what the dock already shows sends nothing. `Value` is what one signal carries.
template <class Value>
class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Pacer(Clock::duration interval) noexcept : interval_(interval) {}

  // The program asks for `value` at `now`: what to send now, if anything. When nothing is sent
  // although the value differs from the dock's, due() says when to send it.
  [[nodiscard]] std::optional<Value> request(const Value& value, Clock::time_point now) {
    if (shown_ == value) {
      // Back to what the dock shows: whatever waited need not go.
      waiting_.reset();
      return std::nullopt;
    }
    if (last_sent_ && now < *last_sent_ + interval_) {
      waiting_ = value;
      return std::nullopt;
    }
    waiting_.reset();
    return send(value, now);
  }

  // When the waiting value may be sent; nothing when none waits.
  [[nodiscard]] std::optional<Clock::time_point> due() const noexcept {
    if (!waiting_ || !last_sent_) return std::nullopt;
    return *last_sent_ + interval_;
  }

  // The time has come (at or after due()): what to send, if anything.
  [[nodiscard]] std::optional<Value> take_due(Clock::time_point now) {
    const auto when = due();
    if (!when || now < *when) return std::nullopt;
    const Value value = *waiting_;
    waiting_.reset();
    return send(value, now);
  }

  // What the dock was last sent: nothing before the first signal.
  [[nodiscard]] const std::optional<Value>& shown() const noexcept { return shown_; }

 private:
  std::optional<Value> send(const Value& value, Clock::time_point now) {
    shown_ = value;
    last_sent_ = now;
    return value;
  }

  Clock::duration interval_;
  std::optional<Value> shown_;
  std::optional<Value> waiting_;
  std::optional<Clock::time_point> last_sent_;
};

using BadgePacer = Pacer<AppBadge>;

}  // namespace shell::detail
