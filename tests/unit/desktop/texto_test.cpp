#include "texto.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string_view>

namespace {

// ICU's White_Space property is the reference: every scalar value must be classified as ICU
// classifies it.
TEST(EsEspacioBlanco, MatchesUnicodeWhiteSpaceEverywhere) {
  int mismatches = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const bool expected = u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
    if (texto::es_espacio_blanco(c) != expected && ++mismatches <= 10) {
      ADD_FAILURE() << "U+" << std::hex << std::uppercase << static_cast<unsigned>(c)
                    << (expected ? " is" : " is not") << " White_Space";
    }
  }
  EXPECT_EQ(mismatches, 0);
}

struct BlankCase {
  std::string_view text;
  bool blank;
};

TEST(EstaEnBlanco, TrueOnlyForWhiteSpaceThroughout) {
  const BlankCase cases[] = {
      {"", true},
      {" \t\n\v\f\r", true},
      {"\u00A0", true},
      {"\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000", true},
      {"a", false},
      {"  a  ", false},
      {"\u00A0x\u00A0", false},
      {"\u200B", false},  // zero-width space
      {"\uFEFF", false},  // byte order mark
      {"\u180E", false},  // Mongolian vowel separator, no longer White_Space
      {"\b", false},
      {"\xFF", false},   // a byte that is no character is not white space
      {" \xC2", false},  // nor is a sequence cut short after white space
      {"\xC2 ", false},  // the space after a cut-short sequence does not hide it
  };
  for (const BlankCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(texto::esta_en_blanco(c.text), c.blank);
  }
}

}  // namespace
