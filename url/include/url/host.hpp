#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "url/result.hpp"

namespace url {

// https://url.spec.whatwg.org/#concept-host
// A host is held as its kind and its serialization (https://url.spec.whatwg.org/#host-serializing):
// the serialization is canonical for each kind, so nothing is lost, and comparing or printing a
// host costs no work.
enum class HostKind { domain, ipv4, ipv6, opaque, empty };

struct Host {
  HostKind kind = HostKind::empty;
  // A domain in ASCII lower case, an IPv4 address in dotted decimal, an IPv6 address in
  // brackets in its compressed form, an opaque host as percent-encoded text, or "".
  std::string text;

  friend bool operator==(const Host&, const Host&) = default;
};

enum class HostContext { special, not_special };

// https://url.spec.whatwg.org/#concept-host-parser
[[nodiscard]] Result<Host> parse_host(std::string_view input, HostContext context);

// https://url.spec.whatwg.org/#concept-ipv4-parser
[[nodiscard]] Result<std::uint32_t> parse_ipv4(std::string_view input);

using IPv6Address = std::array<std::uint16_t, 8>;

// https://url.spec.whatwg.org/#concept-ipv6-parser (input without the brackets)
[[nodiscard]] Result<IPv6Address> parse_ipv6(std::string_view input);

// https://url.spec.whatwg.org/#concept-ipv4-serializer
[[nodiscard]] std::string serialize_ipv4(std::uint32_t address);

// https://url.spec.whatwg.org/#concept-ipv6-serializer (without the brackets)
[[nodiscard]] std::string serialize_ipv6(const IPv6Address& address);

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false: UTS #46 ToASCII with
// the options the standard prescribes.
[[nodiscard]] Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace url
