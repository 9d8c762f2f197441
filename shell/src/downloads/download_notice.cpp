/*
 * Builds the texts and file URIs for the notices about ended downloads. An action's key and the
 * saved path go through uri_to_open(), which picks the file or its folder and hands it to
 * file_uri(); both refuse a path that is not plain and absolute, so no URI comes from a relative
 * or dotted one.
 */
#include "downloads/download_notice.hpp"

#include <algorithm>

#include "url/encoding.hpp"

namespace shell::detail {

namespace {

bool stays_as_is(unsigned char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string shown_name(std::string_view name) {
  std::string text(name);
  url::utf8_replace_invalid(text);
  // U+0000 is itself valid UTF-8, so it needs a pass of its own.
  for (std::size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at)) {
    text.replace(at, 1, "\xEF\xBF\xBD");
  }
  return text;
}

std::string failed_body(std::string_view name) { return shown_name(name) + " no se ha completado"; }

bool is_plain_absolute_path(std::string_view path) noexcept {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    return false;
  }
  // The loop below would find an empty segment in "/" and refuse it.
  if (path == "/") return true;
  // Each segment after a "/": never empty (which also refuses a trailing "/"), "." or "..".
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    // For "/a/" this gives 3, equal to the size, so one more round meets the empty last segment;
    // for "/a" it passes the size and ends the loop.
    start = end + 1;
  }
  return true;
}

std::optional<std::string> file_uri(std::string_view path) {
  if (!is_plain_absolute_path(path)) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  uri.reserve(uri.size() + path.size() * 3);
  for (const char byte : path) {
    // Unsigned, so that c >> 4 stays within kHex: byte 0xC3 becomes "%C3".
    const auto c = static_cast<unsigned char>(byte);
    if (stays_as_is(c)) {
      uri += byte;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

std::optional<std::string> uri_to_open(std::string_view key, std::string_view saved_path) {
  if (!is_plain_absolute_path(saved_path) || saved_path == "/") return std::nullopt;
  if (key == kFinishedActions[0].first) return file_uri(saved_path);
  if (key == kFinishedActions[1].first) {
    const std::size_t slash = saved_path.rfind('/');
    // For "/a.pdf" the slash is at 0 and the cut would be empty, which file_uri() refuses, so the
    // root is named outright.
    return file_uri(slash == 0 ? std::string_view("/") : saved_path.substr(0, slash));
  }
  return std::nullopt;
}

}  // namespace shell::detail
