#pragma once

// Text put into markup (HTML pages of the shell's own, notification bodies for servers that read
// markup) so that it reads as the text it is.

#include <string>
#include <string_view>

namespace shell::detail {

enum class Quotes { keep, escape };

// "&", "<" and ">" as entities; quotes too when the text may stand in an attribute.
[[nodiscard]] inline std::string escaped_markup(std::string_view text,
                                                Quotes quotes = Quotes::keep) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (quotes == Quotes::escape && c == '"') {
      out += "&quot;";
    } else if (quotes == Quotes::escape && c == '\'') {
      out += "&#39;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace shell::detail
