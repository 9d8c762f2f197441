/*
 * Parses host text into a Host and converts IP addresses to and from text. parse_host picks the
 * route: bracketed input goes to parse_ipv6, other hosts of non-special URLs to parse_opaque_host,
 * and the rest are percent-decoded, repaired as UTF-8 and passed through domain_to_ascii, after
 * which ends_in_a_number decides between IPv4 and domain. Addresses are serialized again from
 * their numeric value, so different spellings of one address end up as the same text.
 */
#include "url/host.hpp"

#include <charconv>

#include "chars.hpp"
#include "url/encoding.hpp"

namespace url {

namespace {

using detail::is_ascii_digit;
using detail::is_ascii_hex_digit;

// The value of an IPv4 number, or failure. Values above 2^32 are all alike to the caller, so
// they saturate there instead of overflowing.
struct IPv4Number {
  bool ok = false;
  bool non_decimal = false;
  std::uint64_t value = 0;
};

// The cap lies above 2^32, the largest limit parse_ipv4 compares with, so a capped value is still
// rejected. One more step gives at most 2^33 * 16 + 15, which fits in 64 bits.
constexpr std::uint64_t kIPv4NumberCap = std::uint64_t{1} << 33;

// https://url.spec.whatwg.org/#ipv4-number-parser
IPv4Number parse_ipv4_number(std::string_view input) noexcept {
  // An empty part is a failure, which is how "1..2" is refused.
  if (input.empty()) return {};
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // A leading zero means octal, so "010" is 8; a lone "0" is too short for this branch and stays
    // decimal.
    input.remove_prefix(1);
    radix = 8;
  }
  // Reached by a bare "0x", which counts as zero.
  if (input.empty()) return {true, true, 0};
  std::uint64_t value = 0;
  for (const char c : input) {
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = detail::hex_value(c);
    } else if ((radix == 10 && is_ascii_digit(c)) || (radix == 8 && c >= '0' && c <= '7')) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return {};
    }
    value = value * radix + digit;
    if (value > kIPv4NumberCap) value = kIPv4NumberCap;
  }
  return {true, radix != 10, value};
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) noexcept {
  if (!input.empty() && input.back() == '.') {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (const char c : last) all_digits = all_digits && is_ascii_digit(c);
  if (all_digits) return true;
  return parse_ipv4_number(last).ok;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
Result<Host> parse_opaque_host(std::string_view input) {
  for (const char c : input) {
    if (detail::is_forbidden_host_code_point(c)) return ValidationError::host_invalid_code_point;
  }
  Host host{input.empty() ? HostKind::empty : HostKind::opaque, {}};
  host.text.reserve(input.size());
  detail::append_percent_encoded(input, detail::kC0ControlSet, host.text);
  return host;
}

}  // namespace

// https://url.spec.whatwg.org/#concept-ipv4-parser
Result<std::uint32_t> parse_ipv4(std::string_view input) {
  // "If the last item in parts is the empty string", it is dropped (an IPv4-empty-part
  // validation error, not fatal), unless it is the only part.
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::size_t dots = 0;
  for (const char c : input) dots += c == '.' ? 1 : 0;
  // Checked before any part is stored; at most three dots means at most four entries in numbers.
  if (dots > 3) return ValidationError::ipv4_too_many_parts;
  std::uint64_t numbers[4] = {};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? dot : dot - start);
    const IPv4Number number = parse_ipv4_number(part);
    if (!number.ok) return ValidationError::ipv4_non_numeric_part;
    numbers[count++] = number.value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return ValidationError::ipv4_out_of_range_part;
  }
  const std::uint64_t last = numbers[count - 1];
  // The last part fills all the bytes the earlier ones leave: its limit is 2^32 when it stands
  // alone and 2^24 when it is the second of two.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return ValidationError::ipv4_out_of_range_part;
  std::uint64_t address = last;
  // For "127.1" this adds 127 << 24 to 1, giving 2130706433, which is 127.0.0.1.
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

// https://url.spec.whatwg.org/#concept-ipv6-parser
Result<IPv6Address> parse_ipv6(std::string_view input) {
  IPv6Address address{};
  int piece_index = 0;
  // Index of the first piece after the "::", or -1 while none has been seen.
  int compress = -1;
  std::size_t pointer = 0;
  const auto at = [&](std::size_t i) -> char { return i < input.size() ? input[i] : '\0'; };
  const auto eof = [&] { return pointer >= input.size(); };

  if (at(pointer) == ':' && !eof()) {
    if (at(pointer + 1) != ':' || pointer + 1 >= input.size()) {
      return ValidationError::ipv6_invalid_compression;
    }
    pointer += 2;
    // The "::" uses up one piece itself, so it stands for at least one zero piece.
    compress = ++piece_index;
  }
  while (!eof()) {
    // Guards the writes to address below, which has eight pieces.
    if (piece_index == 8) return ValidationError::ipv6_too_many_pieces;
    if (at(pointer) == ':') {
      if (compress != -1) return ValidationError::ipv6_multiple_compression;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && !eof() && is_ascii_hex_digit(at(pointer))) {
      value = value * 16 + detail::hex_value(at(pointer));
      ++pointer;
      ++length;
    }
    if (!eof() && at(pointer) == '.') {
      if (length == 0) return ValidationError::ipv4_in_ipv6_invalid_code_point;
      // The digits just read as hexadecimal begin a decimal IPv4 number, so they are read again
      // from the start.
      pointer -= static_cast<std::size_t>(length);
      if (piece_index > 6) return ValidationError::ipv4_in_ipv6_too_many_pieces;
      int numbers_seen = 0;
      while (!eof()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return ValidationError::ipv4_in_ipv6_invalid_code_point;
          }
        }
        if (eof() || !is_ascii_digit(at(pointer))) {
          return ValidationError::ipv4_in_ipv6_invalid_code_point;
        }
        while (!eof() && is_ascii_digit(at(pointer))) {
          const int number = at(pointer) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A second digit after a leading zero is refused, so "01" is not read as octal or as
            // 1.
            return ValidationError::ipv4_in_ipv6_invalid_code_point;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return ValidationError::ipv4_in_ipv6_out_of_range_part;
          ++pointer;
        }
        const auto index = static_cast<std::size_t>(piece_index);
        // Two decimal numbers share a piece: 192 then 168 gives 192 * 0x100 + 168 = 0xC0A8. The
        // index therefore moves on after the second and fourth number.
        address[index] = static_cast<std::uint16_t>(address[index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return ValidationError::ipv4_in_ipv6_too_few_parts;
      break;
    }
    if (!eof() && at(pointer) == ':') {
      ++pointer;
      // A lone colon must be followed by something; in "1::" the second colon is still there, and
      // the next round treats it as the compression.
      if (eof()) return ValidationError::ipv6_invalid_code_point;
    } else if (!eof()) {
      return ValidationError::ipv6_invalid_code_point;
    }
    address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // Moves the pieces written after the "::" to the end and leaves zeros in between. For "1::2",
    // compress is 2 and piece_index 3, so one swap takes the 2 from index 2 to index 7.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece_index)],
                address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return ValidationError::ipv6_too_few_pieces;
  }
  return address;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  out.reserve(15);
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFFU);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
std::string serialize_ipv6(const IPv6Address& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  int best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    // A run of zeros is skipped whole; a non-zero piece advances by one.
    i = j == i ? i + 1 : j;
  }
  std::string out;
  out.reserve(39);
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // The piece before the run has already written its colon, so one more completes the "::"; at
      // the start both are needed.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    char buffer[4];
    const auto [end, ec] = std::to_chars(buffer, buffer + 4, address[static_cast<std::size_t>(i)], 16);
    // to_chars writes no terminator, so the end pointer sets the length; four digits hold any
    // 16-bit piece.
    out.append(buffer, end);
    if (i != 7) out.push_back(':');
  }
  return out;
}

// https://url.spec.whatwg.org/#concept-host-parser
Result<Host> parse_host(std::string_view input, HostContext context) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return ValidationError::ipv6_unclosed;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return address.error();
    std::string text = "[";
    text += serialize_ipv6(*address);
    text += ']';
    return Host{HostKind::ipv6, std::move(text)};
  }
  // Opaque hosts are not percent-decoded or tested for IPv4, so "127.1" stays text here.
  if (context == HostContext::not_special) return parse_opaque_host(input);

  // "Let domain be the result of running UTF-8 decode without BOM on the percent-decoding of
  // input."
  std::string domain;
  percent_decode(input, domain);
  utf8_replace_invalid(domain);

  auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return ascii_domain.error();
  // Tested after decoding and ASCII conversion, so escaped digits count: "%31.1" becomes "1.1" and
  // then 1.0.0.1.
  if (ends_in_a_number(*ascii_domain)) {
    auto address = parse_ipv4(*ascii_domain);
    if (!address) return address.error();
    return Host{HostKind::ipv4, serialize_ipv4(*address)};
  }
  return Host{HostKind::domain, std::move(*ascii_domain)};
}

}  // namespace url
