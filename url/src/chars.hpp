/*
 * Sorts single bytes into the classes URL parsing needs and percent-encodes those a given set
 * contains. Each encode set is a bit table built at compile time by copying a smaller set and
 * adding characters, so a change to one set carries into the sets derived from it. The append
 * functions look bytes up in such a table and write to the end of the caller's string, leaving its
 * earlier contents alone.
 */
#pragma once

// Code point classes of the URL Standard over single bytes. A byte of 0x80 or more stands for
// part of a non-ASCII code point, which every percent-encode set contains.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace url::detail {

constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_alphanumeric(char c) noexcept {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr bool is_ascii_hex_digit(char c) noexcept {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char to_ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
// Precondition: c is an ASCII hex digit. Whatever is not 0-9 or a-f is treated as A-F, so 'G'
// would give 16.
constexpr unsigned hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}
constexpr bool is_c0_control_or_space(char c) noexcept {
  // The cast matters where char is signed: byte 0xC3 would be negative there and pass as a
  // control.
  return static_cast<unsigned char>(c) <= 0x20;
}
constexpr bool is_ascii_tab_or_newline(char c) noexcept {
  return c == '\t' || c == '\n' || c == '\r';
}

// https://url.spec.whatwg.org/#forbidden-host-code-point
constexpr bool is_forbidden_host_code_point(char c) noexcept {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
constexpr bool is_forbidden_domain_code_point(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

// A percent-encode set as a 256-bit table.
class EncodeSet {
 public:
  constexpr bool contains(char c) const noexcept {
    // The top two bits of the byte pick the word and the low six the bit: '%' is 37, so word 0,
    // bit 37.
    const auto u = static_cast<unsigned char>(c);
    return ((bits_[u >> 6] >> (u & 63)) & 1U) != 0;
  }
  constexpr EncodeSet with(std::string_view extra) const noexcept {
    EncodeSet out = *this;
    for (const char c : extra) out.add(static_cast<unsigned char>(c));
    return out;
  }
  static constexpr EncodeSet c0_control() noexcept {
    EncodeSet set;
    for (unsigned u = 0; u <= 0x1F; ++u) set.add(u);
    for (unsigned u = 0x7F; u <= 0xFF; ++u) set.add(u);
    return set;
  }

 private:
  // u must be at most 0xFF to stay within the four words. The one is 64 bits wide because the
  // shift can reach 63.
  constexpr void add(unsigned u) noexcept { bits_[u >> 6] |= std::uint64_t{1} << (u & 63); }
  std::array<std::uint64_t, 4> bits_{};
};

// https://url.spec.whatwg.org/#c0-control-percent-encode-set and the sets built on it.
inline constexpr EncodeSet kC0ControlSet = EncodeSet::c0_control();
inline constexpr EncodeSet kFragmentSet = kC0ControlSet.with(" \"<>`");
inline constexpr EncodeSet kQuerySet = kC0ControlSet.with(" \"#<>");
inline constexpr EncodeSet kSpecialQuerySet = kQuerySet.with("'");
inline constexpr EncodeSet kPathSet = kQuerySet.with("?^`{}");
inline constexpr EncodeSet kUserinfoSet = kPathSet.with("/:;=@[\\]|");
// '%' enters here, so the smaller sets keep an existing "%20" as it is, while this one and the
// next turn it into "%2520".
inline constexpr EncodeSet kComponentSet = kUserinfoSet.with("$%&+,");
inline constexpr EncodeSet kFormUrlencodedSet = kComponentSet.with("!'()~");

inline void append_percent_encoded_byte(char c, std::string& out) {
  constexpr char kHex[] = "0123456789ABCDEF";
  const auto u = static_cast<unsigned char>(c);
  const char escaped[3] = {'%', kHex[u >> 4], kHex[u & 15]};
  out.append(escaped, 3);
}

// Appends input to out, percent-encoding every byte in the set. The input is UTF-8, so this is
// https://url.spec.whatwg.org/#string-percent-encode-after-encoding with UTF-8.
inline void append_percent_encoded(std::string_view input, const EncodeSet& set,
                                   std::string& out) {
  // Bytes from start up to i are not yet copied, which lets unescaped runs go out in one append.
  // With kQuerySet, "a b" appends "a", "%20", then "b". The input must not view out's own buffer,
  // since growth may move it.
  std::size_t start = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (set.contains(input[i])) {
      out.append(input.data() + start, i - start);
      append_percent_encoded_byte(input[i], out);
      start = i + 1;
    }
  }
  // Flushes the tail, which is empty when the last byte was escaped.
  out.append(input.data() + start, input.size() - start);
}

}  // namespace url::detail
