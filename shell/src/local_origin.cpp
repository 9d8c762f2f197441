/*
 * Answers WebKit's requests for the local scheme from assets held in the config.
 * register_local_scheme hands WebKit a callback and a pointer to the config; for each request the
 * callback asks serve_local for a plain LocalResponse and turns it into WebKit's stream, status
 * and headers. serve_local resolves and decompresses the asset, and for HTML may write nonces into
 * both the page and its policy, which have to agree. Nothing is cached between requests, so each
 * answer is built anew.
 */
#include "local_origin.hpp"

#include <brotli/decode.h>
#include <sys/random.h>

#include <cstdint>
#include <map>

#include "gobject_ptr.hpp"
#include "shell/app_handle.hpp"

namespace shell::detail {

namespace {

constexpr std::string_view kPlaceholderStart = "{{nonce:";
constexpr std::string_view kPlaceholderEnd = "}}";

// Takes what follows the last dot, so "app.min.js" is judged by ".js". The match is
// case-sensitive, and an unknown or missing extension gives the generic binary type. serve_local
// compares the result with "text/html" to decide whether a policy is sent.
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

// The result is at most 20 decimal digits, so it can stand in an HTML attribute and in a policy
// without escaping, and it cannot form a new placeholder.
std::string random_nonce() {
  std::uint64_t value = 0;
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    value = g_random_int();
    value = (value << 32) | g_random_int();
  }
  return std::to_string(value);
}

// asset.size has to be the exact unpacked length. The decoder takes it as the room available and
// replaces it with the bytes written: a longer stream fails for lack of room, a shorter one fails
// the size comparison. After a failure the buffer may hold part of the data, which serve_local
// clears.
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
    // A placeholder without its closing braces ends the scan, and the rest of the page stays as it
    // is.
    if (end == std::string::npos) break;
    const std::string directive = page.substr(name_start, end - name_start);
    // Only the first placeholder of a directive draws a number and extends the policy. Two for
    // script-src and one for style-src give two numbers, with both script placeholders sharing
    // one.
    auto [it, fresh] = nonces.try_emplace(directive);
    if (fresh) {
      it->second = random_nonce();
      policy = add_source(policy, directive, "'nonce-" + it->second + "'");
    }
    page.replace(at, end + kPlaceholderEnd.size() - at, it->second);
    // The search resumes behind the inserted number, because the replacement has shifted the text:
    // a 20-digit number put at 10 continues at 30.
    at = page.find(kPlaceholderStart, at + it->second.size());
  }
  return policy;
}

void start_request_cb(WebKitURISchemeRequest* request, gpointer data) {
  const auto* config = static_cast<const Config*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  LocalResponse response = serve_local(*config, path != nullptr ? path : "/");

  const std::size_t length = response.body.size();
  // The bytes are not copied: the heap string has to live as long as the GBytes, whose free
  // function deletes it. The pointer is taken after the move, since a short string keeps its
  // characters inside the object.
  auto* body = new std::string(std::move(response.body));
  const auto bytes = adopt_bytes(g_bytes_new_with_free_func(
      body->data(), length, [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  const auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto reply =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status),
                                        nullptr);
  webkit_uri_scheme_response_set_content_type(reply.get(), response.content_type.c_str());
  if (!response.content_security_policy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                response.content_security_policy.c_str());
    soup_message_headers_set_content_type(headers, response.content_type.c_str(), nullptr);
    // The reply takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

}  // namespace

std::string add_source(std::string_view policy, std::string_view directive,
                       std::string_view source) {
  // https://www.w3.org/TR/CSP3/#parse-serialized-policy: directives are split on ";", and a
  // directive's name is its first token, compared ASCII case-insensitively.
  std::string out;
  bool added = false;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string part(policy.substr(start, end - start));
    const std::size_t name_start = part.find_first_not_of(" \t");
    if (!added && name_start != std::string::npos) {
      const std::size_t name_end = part.find_first_of(" \t", name_start);
      const std::string_view name =
          std::string_view(part).substr(name_start, name_end == std::string::npos
                                                        ? std::string::npos
                                                        : name_end - name_start);
      // The length test rejects longer names with the same beginning: "script-src-elem" agrees
      // with "script-src" in the first 10 characters but has 15.
      if (g_ascii_strncasecmp(name.data(), directive.data(), directive.size()) == 0 &&
          name.size() == directive.size()) {
        const std::size_t last = part.find_last_not_of(" \t");
        // The source goes before trailing blanks, so the spacing of the policy is kept.
        part = part.substr(0, last + 1) + " " + std::string(source) + part.substr(last + 1);
        added = true;
      }
    }
    out += part;
    if (end == policy.size()) break;
    out += ';';
    start = end + 1;
  }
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
  response.content_type = media_type(asset->path);
  // Tested before the charset is appended below; in the other order no page would match and none
  // would get a policy.
  if (response.content_type == "text/html") {
    response.content_security_policy =
        config.extend_local_policy ? insert_nonces(response.body, config.content_security_policy)
                                   : config.content_security_policy;
    response.content_type += "; charset=utf-8";
  }
  return response;
}

void register_local_scheme(WebKitWebContext* context, const Config& config) {
  const std::string scheme(kLocalScheme);
  // WebKit gets a borrowed pointer and no destroy function. The cast only fits the gpointer
  // parameter, as the callback reads the config as const again.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), start_request_cb,
                                         const_cast<Config*>(&config), nullptr);
  // Secure, so that pages served over https may link to it without mixed-content blocking.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), scheme.c_str());
}

}  // namespace shell::detail
