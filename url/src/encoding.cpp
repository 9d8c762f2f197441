/*
 * Turns percent-escapes into bytes, and moves between bytes and code points for UTF-8.
 * next_code_point reads one sequence and advances the caller's position; is_valid_utf8 and
 * utf8_replace_invalid are both loops over it, and the latter rebuilds the string through
 * append_utf8 when validation fails. percent_decode works on plain bytes, so its output can be
 * ill-formed UTF-8 until utf8_replace_invalid has run on it.
 */
#include "url/encoding.hpp"

#include "chars.hpp"

namespace url {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

}  // namespace

void percent_decode(std::string_view input, std::string& out) {
  // The result is appended, not assigned. Decoding can shrink the text but not lengthen it, so one
  // reservation is enough.
  out.reserve(out.size() + input.size());
  std::size_t i = 0;
  while (i < input.size()) {
    const std::size_t percent = input.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(input.data() + i, input.size() - i);
      return;
    }
    out.append(input.data() + i, percent - i);
    // Both digits must lie inside the input: "%41" gives 4 * 16 + 1 = 65, "A", while a trailing
    // "%4" stays as written.
    if (percent + 2 < input.size() && detail::is_ascii_hex_digit(input[percent + 1]) &&
        detail::is_ascii_hex_digit(input[percent + 2])) {
      out.push_back(static_cast<char>(detail::hex_value(input[percent + 1]) * 16 +
                                      detail::hex_value(input[percent + 2])));
      i = percent + 3;
    } else {
      out.push_back('%');
      // Steps over the "%" alone, so what follows is examined again: "%%41" becomes "%A".
      i = percent + 1;
    }
  }
}

// https://encoding.spec.whatwg.org/#utf-8-decoder: the bounds on the second byte keep out
// overlong forms, surrogates and code points above U+10FFFF; a bad byte ends the sequence
// without being consumed.
char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept {
  // The read is unchecked, so callers must pass pos < text.size().
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  int needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    code_point = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
    code_point = lead & 0xFU;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
    code_point = lead & 0x7U;
  } else {
    return kReplacementCharacter;
  }
  for (int i = 0; i < needed; ++i) {
    if (pos >= text.size()) return kReplacementCharacter;
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < lower || byte > upper) return kReplacementCharacter;
    // The narrowed range applies to the second byte alone; later bytes may be anything from 0x80
    // to 0xBF.
    lower = 0x80;
    upper = 0xBF;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code_point = (code_point << 6) | (byte & 0x3FU);
    ++pos;
  }
  return code_point;
}

void append_utf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    // U+FFFD itself is valid, so a replacement is recognised by the bytes it consumed.
    if (next_code_point(text, pos) == kReplacementCharacter &&
        !(pos - start == 3 && text.compare(start, 3, "\xEF\xBF\xBD") == 0)) {
      return false;
    }
  }
  return true;
}

bool utf8_replace_invalid(std::string& text) {
  if (is_valid_utf8(text)) return true;
  std::string out;
  // A single bad byte becomes three bytes, so the text may grow; the 8 is a small allowance, not a
  // limit.
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) append_utf8(next_code_point(text, pos), out);
  text = std::move(out);
  return false;
}

}  // namespace url
