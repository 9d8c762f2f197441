/*
 * Converts between form-encoded text and lists of name/value pairs. Parsing gathers the pairs that
 * for_each_form_urlencoded passes to a callback, and serializing writes them back in list order,
 * escaping each name and value separately so that the "=" and "&" between them stay structural.
 */
#include "url/form_urlencoded.hpp"

#include "chars.hpp"
#include "url/encoding.hpp"

namespace url {

void decode_form_component(std::string_view input, std::string& out) {
  // Unlike percent_decode, this replaces the old contents of out.
  out.clear();
  out.reserve(input.size());
  // "+" to space and percent-decoding in one pass: a "+" is never part of an escape, and an
  // escaped "%2B" must stay a plus sign.
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < input.size() && detail::is_ascii_hex_digit(input[i + 1]) &&
               detail::is_ascii_hex_digit(input[i + 2])) {
      out.push_back(static_cast<char>(detail::hex_value(input[i + 1]) * 16 +
                                      detail::hex_value(input[i + 2])));
      // The loop's own increment skips the third character of the escape.
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  // Runs on the decoded bytes, since escapes can spell ill-formed UTF-8: "%FF" ends up as U+FFFD.
  utf8_replace_invalid(out);
}

NameValueList parse_form_urlencoded(std::string_view input) {
  NameValueList pairs;
  for_each_form_urlencoded(input, [&pairs](const std::string& name, const std::string& value) {
    pairs.emplace_back(name, value);
  });
  return pairs;
}

namespace {

// https://url.spec.whatwg.org/#concept-urlencoded-byte-serializer with spaceAsPlus.
void append_form_component(std::string_view text, std::string& out) {
  for (const char c : text) {
    if (c == ' ') {
      out.push_back('+');
    } else if (detail::kFormUrlencodedSet.contains(c)) {
      detail::append_percent_encoded_byte(c, out);
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace

std::string serialize_form_urlencoded(const NameValueList& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Every pair writes at least "=", so out is empty only before the first one; two empty pairs
    // give "=&=".
    if (!out.empty()) out.push_back('&');
    append_form_component(name, out);
    out.push_back('=');
    append_form_component(value, out);
  }
  return out;
}

}  // namespace url
