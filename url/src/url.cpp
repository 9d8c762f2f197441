/*
 * Turns a parsed URL record back into text: the whole URL, its origin, and the separate pieces
 * with their delimiters. Everything reads the same stored fields and changes none of them, so
 * calls can come in any order. Absent and empty are distinct states for the optional host, query
 * and fragment, and serialize() keeps that difference while search() and hash() drop it.
 */
#include "url/url.hpp"

namespace url {

namespace {

// https://url.spec.whatwg.org/#special-scheme
bool is_special_scheme(std::string_view scheme) noexcept {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

}  // namespace

bool Url::is_special() const noexcept { return is_special_scheme(scheme); }

// https://url.spec.whatwg.org/#concept-url-serializer
std::string Url::serialize(ExcludeFragment exclude) const {
  std::string out;
  // The spare 16 covers the delimiters and port: with credentials, a five-digit port, query and
  // fragment they take 13 characters.
  out.reserve(scheme.size() + username.size() + password.size() +
              (host ? host->text.size() : 0) + path.size() + (query ? query->size() : 0) +
              (fragment ? fragment->size() : 0) + 16);
  out += scheme;
  out += ':';
  if (host) {
    out += "//";
    // A password alone still needs the separator, giving ":pw@", while a username alone gives
    // "user@".
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += host->text;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  } else if (!has_opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    // Without a host, a path starting with an empty segment would read back as an authority.
    out += "/.";
  }
  out += path;
  // Tests presence, not content, so an empty query still writes its "?".
  if (query) {
    out += '?';
    out += *query;
  }
  if (exclude == ExcludeFragment::no && fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

// https://url.spec.whatwg.org/#concept-url-origin, serialized
// (https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin).
std::string Url::origin() const {
  if (scheme == "blob") {
    // The origin of the URL that the path names, when that is an http(s) URL.
    auto inner = parse(pathname());
    // Recursion stops after one level, because the inner scheme is http or https and never blob.
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    std::string out = scheme;
    out += "://";
    // Read without a test, so a URL with one of these schemes must have a host.
    out += host->text;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
    return out;
  }
  // file and every other scheme: an opaque origin.
  return "null";
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::get_host() const {
  if (!host) return {};
  if (!port) return host->text;
  return host->text + ":" + std::to_string(*port);
}

std::string_view Url::hostname() const noexcept {
  return host ? std::string_view{host->text} : std::string_view{};
}

std::string Url::get_port() const { return port ? std::to_string(*port) : std::string{}; }

std::string Url::pathname() const { return path; }

std::string Url::search() const {
  return query && !query->empty() ? "?" + *query : std::string{};
}

std::string Url::hash() const {
  return fragment && !fragment->empty() ? "#" + *fragment : std::string{};
}

}  // namespace url
