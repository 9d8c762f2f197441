/*
 * Builds the answer to a local path as plain data, with no WebKit types involved. serve_local
 * finds the asset, unpacks it and picks its content type; for an HTML page with
 * extend_local_policy set, insert_nonces then rewrites the body while add_source grows a copy of
 * the configured policy. The config is only read, so the numbers of one response do not leak into
 * the next.
 */
#include "shell/local_origin.hpp"

#include <brotli/decode.h>
#include <glib.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdint>
#include <map>

namespace shell {

namespace {

constexpr std::string_view kPlaceholderStart = "{{nonce:";
constexpr std::string_view kPlaceholderEnd = "}}";

std::string media_type(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? "" : path.substr(dot);
  if (extension == ".html" || extension == ".htm") return "text/html";
  if (extension == ".js" || extension == ".mjs") return "text/javascript";
  if (extension == ".css") return "text/css";
  if (extension == ".json") return "application/json";
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".png") return "image/png";
  if (extension == ".ico") return "image/x-icon";
  return "application/octet-stream";
}

std::string random_nonce() {
  std::uint64_t value = 0;
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    value = g_random_int();
    value = (value << 32) | g_random_int();
  }
  return std::to_string(value);
}

// Succeeds only if the stream unpacks to exactly asset.size bytes. The size variable goes in as
// capacity and comes out as the count written, so the second resize can only keep or shrink the
// buffer.
bool decompress(const Asset& asset, std::string& out) {
  out.resize(asset.size);
  std::size_t size = asset.size;
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.brotli.size(), asset.brotli.data(), &size, reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return result == BROTLI_DECODER_RESULT_SUCCESS && size == asset.size;
}

// Replaces every nonce placeholder of the page; one number per directive and response.
std::string insert_nonces(std::string& page, std::string policy) {
  std::map<std::string, std::string, std::less<>> nonces;
  std::size_t at = page.find(kPlaceholderStart);
  while (at != std::string::npos) {
    const std::size_t name_start = at + kPlaceholderStart.size();
    const std::size_t end = page.find(kPlaceholderEnd, name_start);
    if (end == std::string::npos) break;
    const std::string directive = page.substr(name_start, end - name_start);
    auto [it, fresh] = nonces.try_emplace(directive);
    if (fresh) {
      it->second = random_nonce();
      // The policy gets the very number that the page gets below; a browser runs or applies the
      // marked element only if the two are equal.
      policy = add_source(policy, directive, "'nonce-" + it->second + "'");
    }
    page.replace(at, end + kPlaceholderEnd.size() - at, it->second);
    at = page.find(kPlaceholderStart, at + it->second.size());
  }
  return policy;
}

}  // namespace

std::string add_source(std::string_view policy, std::string_view directive,
                       std::string_view source) {
  // https://www.w3.org/TR/CSP3/#parse-serialized-policy: directives are split on ";", and a
  // directive's name is its first token, compared ASCII case-insensitively.
  std::string out;
  bool added = false;
  std::size_t start = 0;
  // The bound includes policy.size() so that an empty policy, or the empty piece after a final
  // semicolon, still takes one pass and leaves through the break.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string part(policy.substr(start, end - start));
    const std::size_t name_start = part.find_first_not_of(" \t");
    // Only the first directive of a name is extended, as browsers ignore later duplicates. Blank
    // pieces are copied unchanged.
    if (!added && name_start != std::string::npos) {
      const std::size_t name_end = part.find_first_of(" \t", name_start);
      const std::string_view name = std::string_view(part).substr(
          name_start, name_end == std::string::npos ? std::string::npos : name_end - name_start);
      // Names of different length are unequal, so "script-src-elem" is not taken for "script-src".
      if (std::ranges::equal(name, directive, {}, g_ascii_tolower, g_ascii_tolower)) {
        const std::size_t last = part.find_last_not_of(" \t");
        part = part.substr(0, last + 1) + " " + std::string(source) + part.substr(last + 1);
        added = true;
      }
    }
    out += part;
    if (end == policy.size()) break;
    out += ';';
    start = end + 1;
  }
  // Reached with an empty policy too: "style-src" and "'nonce-1'" then give "style-src 'nonce-1'"
  // without a leading separator.
  if (!added) {
    if (!out.empty()) out += "; ";
    out += directive;
    out += ' ';
    out += source;
  }
  return out;
}

LocalResponse serve_local(const Config& config, std::string_view path) {
  LocalResponse response;
  const Asset* asset = config.assets.resolve(path);
  if (asset == nullptr || !decompress(*asset, response.body)) {
    response.status = 404;
    response.content_type = "text/plain";
    response.body.clear();
    return response;
  }
  // Judged by the resolved asset's path, as the requested one need not carry the file's extension.
  response.content_type = media_type(asset->path);
  if (response.content_type == "text/html") {
    response.content_security_policy =
        config.extend_local_policy ? insert_nonces(response.body, config.content_security_policy)
                                   : config.content_security_policy;
    response.content_type += "; charset=utf-8";
  }
  return response;
}

}  // namespace shell
