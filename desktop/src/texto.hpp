#pragma once

#include <string_view>

namespace texto {

// The Unicode White_Space property: U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
[[nodiscard]] constexpr bool es_espacio_blanco(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// True when the UTF-8 text is empty or holds nothing but white space.
[[nodiscard]] bool esta_en_blanco(std::string_view utf8) noexcept;

}  // namespace texto
