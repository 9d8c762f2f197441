#pragma once

// The small files the shell keeps of the user's in the web data folder (the answers to permission
// questions, the zoom of each application host): read whole, with a bound, and replaced whole, so
// that a reader (the next start, after a crash or a full disk) finds the old contents or the new
// ones, never part of either.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell::detail {

// The contents of the regular file at `path`; nothing when it is missing, unreadable, not a
// regular file or larger than `largest` bytes.
[[nodiscard]] std::optional<std::string> read_data_file(const std::string& path,
                                                        std::size_t largest);

// Writes `text` to `path` atomically (a new file, flushed, renamed over the old one), readable by
// the user only, making the folder (for the user only) when it is missing; false when it could not.
bool write_data_file(const std::string& path, std::string_view text);

}  // namespace shell::detail
