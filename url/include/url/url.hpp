#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/host.hpp"
#include "url/result.hpp"

namespace url {

enum class ExcludeFragment { no, yes };

// https://url.spec.whatwg.org/#concept-url
struct Url {
  std::string scheme;  // ASCII lower case, without the ":"
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<std::uint16_t> port;
  // The path. A list of segments is held in its serialized form, each segment preceded by "/"
  // ("" for the empty list); an opaque path is held as is, with has_opaque_path set.
  std::string path;
  bool has_opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  friend bool operator==(const Url&, const Url&) = default;

  // https://url.spec.whatwg.org/#is-special
  [[nodiscard]] bool is_special() const noexcept;

  // https://url.spec.whatwg.org/#concept-url-serializer
  [[nodiscard]] std::string serialize(ExcludeFragment exclude = ExcludeFragment::no) const;

  // The getters of the URL API (https://url.spec.whatwg.org/#api).
  [[nodiscard]] std::string href() const { return serialize(); }
  [[nodiscard]] std::string origin() const;
  [[nodiscard]] std::string protocol() const;
  [[nodiscard]] std::string_view get_username() const noexcept { return username; }
  [[nodiscard]] std::string_view get_password() const noexcept { return password; }
  [[nodiscard]] std::string get_host() const;
  [[nodiscard]] std::string_view hostname() const noexcept;
  [[nodiscard]] std::string get_port() const;
  [[nodiscard]] std::string pathname() const;
  [[nodiscard]] std::string search() const;
  [[nodiscard]] std::string hash() const;
};

// https://url.spec.whatwg.org/#concept-basic-url-parser, without state override.
// The input is UTF-8; an ill-formed sequence is read as U+FFFD, as a USVString would hold it.
// On failure the result carries the validation error that made the parser return failure.
[[nodiscard]] Result<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace url
