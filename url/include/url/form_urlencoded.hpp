#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace url {

using NameValueList = std::vector<std::pair<std::string, std::string>>;

// Decodes one name or value of https://url.spec.whatwg.org/#concept-urlencoded-parser into out
// (replacing its contents): "+" becomes a space, then percent-decode, then UTF-8 decode without
// BOM, so that every ill-formed sequence becomes U+FFFD.
void decode_form_component(std::string_view input, std::string& out);

// https://url.spec.whatwg.org/#concept-urlencoded-parser, calling visit(name, value) for each
// pair in order. The two buffers are reused from pair to pair, so a caller that only looks at the
// pairs builds no list. Never fails: bad escapes stay literal, bad UTF-8 becomes U+FFFD.
template <class Visitor>
void for_each_form_urlencoded(std::string_view input, Visitor&& visit) {
  std::string name;
  std::string value;
  while (!input.empty()) {
    const std::size_t amp = input.find('&');
    const std::string_view piece = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view{} : input.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    decode_form_component(piece.substr(0, eq), name);
    if (eq == std::string_view::npos) {
      value.clear();
    } else {
      decode_form_component(piece.substr(eq + 1), value);
    }
    visit(std::as_const(name), std::as_const(value));
  }
}

// https://url.spec.whatwg.org/#concept-urlencoded-parser
[[nodiscard]] NameValueList parse_form_urlencoded(std::string_view input);

// https://url.spec.whatwg.org/#concept-urlencoded-serializer (UTF-8)
[[nodiscard]] std::string serialize_form_urlencoded(const NameValueList& pairs);

}  // namespace url
