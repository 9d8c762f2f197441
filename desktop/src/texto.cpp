/*
 * Decodes UTF-8 text one character at a time, stopping at the first non-blank.
 */
#include "texto.hpp"

#include "url/encoding.hpp"

namespace texto {

bool esta_en_blanco(std::string_view utf8) noexcept {
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    if (!es_espacio_blanco(url::next_code_point(utf8, pos))) return false;
  }
  return true;
}

}  // namespace texto
