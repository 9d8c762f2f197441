#pragma once

// The levels the zoom keys step through, the zoom level the user chose for each application host,
// and the text of the file in the web data folder that keeps them across runs. 100 % is what every
// host has unless told otherwise, so it is never kept. Text that is not such a file means nothing
// is remembered.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace shell::detail {

// The levels the zoom keys walk through, from the smallest to the largest.
inline constexpr double kSmallestZoomLevel = 0.67;
inline constexpr double kLargestZoomLevel = 3.0;

// The zoom level one step in (`steps` > 0) or out (< 0) from `level`, through the levels
// browsers offer (0.67 … 3.0); it stays at the ends.
[[nodiscard]] double next_zoom_level(double level, int steps) noexcept;

class ZoomLevels {
 public:
  // The levels in `text`, as serialize() writes them. Text that is not such a file gives none; an
  // entry it does not take (a level that is no number, outside the range or 100 %, an empty or
  // overlong host) is left out, the others kept.
  [[nodiscard]] static ZoomLevels parse(std::string_view text);
  // JSON: {"version": 1, "hosts": {"<host>": 1.25, …}}
  [[nodiscard]] std::string serialize() const;

  [[nodiscard]] std::optional<double> find(std::string_view host) const;
  // Notes `level` for `host`; 100 % forgets the host. A level outside the range, or a host that
  // is empty or longer than a DNS name, is not noted. Returns whether anything changed.
  bool remember(const std::string& host, double level);

  [[nodiscard]] const std::map<std::string, double, std::less<>>& levels() const noexcept {
    return levels_;
  }

  friend bool operator==(const ZoomLevels&, const ZoomLevels&) = default;

 private:
  std::map<std::string, double, std::less<>> levels_;
};

// Whether `level` is one a host can keep: a number within the range, not 100 %.
[[nodiscard]] bool worth_keeping(double level) noexcept;

// Larger files are not read: the file only ever holds the application's few hosts.
inline constexpr std::size_t kLargestZoomFile = std::size_t{64} * 1024;

// The file's name in the web data folder.
inline constexpr std::string_view kZoomFileName = "zoom.json";

}  // namespace shell::detail
