#pragma once

// The file name a download is offered under. Plain C++ (no GTK), tested on its own.

#include <string>
#include <string_view>

namespace shell::detail {

// The name a download gets when nothing of its suggested one can be used.
inline constexpr std::string_view kFallbackDownloadName = "descarga";

// The suggested name (from the response, or the address) made a plain file name: only what
// follows its last "/" or "\\", control characters and invalid UTF-8 taken out, spaces and dots
// stripped from both ends (no hidden file, no "." or ".."), at most 255 bytes with its
// extension kept when it can be; kFallbackDownloadName when nothing is left.
[[nodiscard]] std::string safe_download_name(std::string_view suggested);

}  // namespace shell::detail
