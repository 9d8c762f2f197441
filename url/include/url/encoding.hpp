#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace url {

// https://url.spec.whatwg.org/#percent-decode: "%" and two hex digits become that byte; any
// other "%" stays. Appends to out.
void percent_decode(std::string_view input, std::string& out);

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom: rewrites text so that every
// ill-formed UTF-8 sequence is replaced by U+FFFD (EF BF BD), following the Encoding Standard's
// rule on where one bad sequence ends. Returns true when the text was already well formed.
bool utf8_replace_invalid(std::string& text);

// True when text is well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// Decodes one scalar value at text[pos], advancing pos past it. An ill-formed sequence yields
// U+FFFD and advances by the length of the maximal bad subpart. Precondition: pos < text.size().
[[nodiscard]] char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept;

// Appends the UTF-8 encoding of a scalar value.
void append_utf8(char32_t code_point, std::string& out);

}  // namespace url
