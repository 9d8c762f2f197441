#pragma once

// Text as a C++ string literal, for the generators that write source files. Quotes and
// backslashes are escaped; every byte outside printable ASCII becomes a three-digit octal escape,
// so the literal holds exactly the bytes of the text (UTF-8 included) whatever the compiler's
// source character set. A '?' that follows a '?' is written \?, so that no "??" reaches the
// compiler: JavaScript's "??=" would otherwise be taken for a trigraph and warned about.

#include <cstdio>
#include <string>
#include <string_view>

namespace tools {

inline std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  char previous = '\0';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || (c == '?' && previous == '?')) {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
      out += escaped;
    } else {
      out += c;
    }
    previous = c;
  }
  return out + "\"";
}

}  // namespace tools
