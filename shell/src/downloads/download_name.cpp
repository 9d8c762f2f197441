#include "downloads/download_name.hpp"

#include <cstdint>

namespace shell::detail {

namespace {

constexpr std::size_t kMaxNameBytes = 255;  // NAME_MAX of the usual Linux file systems

// The length of the UTF-8 sequence that starts text[at], 0 when none valid starts there.
std::size_t sequence_length(std::string_view text, std::size_t at) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  // C1 controls (U+0080..U+009F) are control characters too.
  if (code >= 0x80 && code <= 0x9F) return 0;
  return length;
}

// The first `most` bytes of a valid UTF-8 text, never half a character.
std::string_view cut(std::string_view text, std::size_t most) noexcept {
  if (text.size() <= most) return text;
  std::size_t end = most;
  while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  const std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);

  std::string name;
  for (std::size_t i = 0; i < suggested.size();) {
    const std::size_t length = sequence_length(suggested, i);
    if (length == 0) {
      ++i;  // a byte that is not UTF-8 is left out
      continue;
    }
    const char c = suggested[i];
    if (length > 1 || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)) {
      name.append(suggested.substr(i, length));
    }
    i += length;
  }

  const std::size_t first = name.find_first_not_of(" .");
  if (first == std::string::npos) return std::string(kFallbackDownloadName);
  name.erase(0, first);
  name.erase(name.find_last_not_of(" .") + 1);

  if (name.size() > kMaxNameBytes) {
    // Keep a short extension ("informe….pdf"); a long one is part of the name.
    const std::size_t dot = name.rfind('.');
    const std::string_view extension = dot != std::string::npos && name.size() - dot <= 16
                                           ? std::string_view(name).substr(dot)
                                           : std::string_view();
    std::string shortened(cut(name, kMaxNameBytes - extension.size()));
    shortened.erase(shortened.find_last_not_of(" .") + 1);
    name = shortened + std::string(extension);
  }
  return name;
}

}  // namespace shell::detail
