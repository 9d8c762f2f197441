// The local origin's answers. The first byte picks what is fuzzed (its value modulo 4):
//   0  serve_local on a site with a root page, the other bytes as the path
//   1  serve_local on a site without one, so that unknown paths are not found
//   2  serve_local on the first site with extend_local_policy off
//   3  add_source(policy, directive, source), the three taken one after the other from the
//      bytes (FuzzedDataProvider's random-length strings: "\" and another byte end one, "\\"
//      is a "\")
// Each answer is checked against what local_origin.hpp and assets.hpp promise, worked out here
// on their own: which file a path gets, its media type, the page with one decimal nonce per
// directive in place of each placeholder and the policy extended with exactly those nonces.

#include <brotli/encode.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.hpp"
#include "shell/local_origin.hpp"

namespace {

constexpr std::string_view kPlaceholderStart = "{{nonce:";
constexpr std::string_view kPlaceholderEnd = "}}";

constexpr std::string_view kPolicy =
    "default-src 'self'; style-src 'self'; img-src 'self' data:; script-src 'self'";

enum class Stored { sound, not_brotli, wrong_size };

struct File {
  std::string_view path;
  std::string_view content_type;  // as served
  std::string_view content;
  Stored stored = Stored::sound;
};

constexpr std::string_view kHtml = "text/html; charset=utf-8";

// Two styles and a script under one policy; a directive the policy lacks; a directive spelt in
// another case; no placeholder at all; an unterminated placeholder, which is text; placeholders
// in files that are not pages, which stay as written.
const File kFiles[] = {
    {"/index.html", kHtml,
     "<!DOCTYPE html><style nonce=\"{{nonce:style-src}}\"></style>"
     "<style nonce=\"{{nonce:style-src}}\"></style><script nonce=\"{{nonce:script-src}}\">"
     "</script>"},
    {"/guide.html", kHtml, "<p>{{nonce:font-src}}</p><p>{{nonce:style-src}}</p>"},
    {"/guide/index.html", kHtml, "<p>no placeholder</p>"},
    {"/docs/index.html", kHtml, "<b nonce=\"{{nonce:STYLE-SRC}}\"></b>"},
    {"/old.htm", kHtml, "{{nonce:img-src}}|{{nonce:script-src}} {{nonce:style-src"},
    {"/app.js", "text/javascript", "const nonce = \"{{nonce:script-src}}\";"},
    {"/site.css", "text/css", "b{color:red} /* {{nonce:style-src}} */"},
    {"/data.json", "application/json", "{\"a\": \"{{nonce:x}}\"}"},
    {"/logo.svg", "image/svg+xml", "<svg/>"},
    {"/blob", "application/octet-stream", std::string_view("\0\xff{{nonce:style-src}}", 22)},
    {"/corrupt.html", kHtml, "<p>x</p>", Stored::not_brotli},
    {"/short.html", kHtml, "<p>{{nonce:style-src}}</p>", Stored::wrong_size},
};

std::string brotli(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    __builtin_trap();
  }
  out.resize(size);
  return out;
}

// A front-end folder as the build embeds it, over some of kFiles.
struct Site {
  std::vector<const File*> files;
  std::deque<std::string> bytes;  // keeps its elements where they are
  std::vector<shell::Asset> assets;
  shell::Config config;

  Site(bool with_root, bool extend_policy) {
    for (const File& file : kFiles) {
      if (!with_root && file.path == "/index.html") continue;
      files.push_back(&file);
      std::size_t size = file.content.size();
      if (file.stored == Stored::not_brotli) {
        bytes.emplace_back("not brotli at all");
      } else {
        bytes.push_back(brotli(file.content));
        if (file.stored == Stored::wrong_size) ++size;
      }
      const std::string& b = bytes.back();
      assets.push_back(
          {file.path, {reinterpret_cast<const unsigned char*>(b.data()), b.size()}, size});
    }
    config.assets = shell::AssetTable(assets);
    config.content_security_policy = std::string(kPolicy);
    config.extend_local_policy = extend_policy;
  }

  // assets.hpp: the path itself, then path + ".html", then path + "/index.html", then
  // "/index.html".
  [[nodiscard]] const File* resolve(std::string_view path) const {
    const std::string candidates[] = {std::string(path), std::string(path) + ".html",
                                      std::string(path) + "/index.html", "/index.html"};
    for (const std::string& candidate : candidates) {
      for (const File* file : files) {
        if (file->path == candidate) return file;
      }
    }
    return nullptr;
  }
};

bool equal_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The name of a directive: its first token, after spaces and tabs.
std::string_view directive_name(std::string_view directive) {
  const std::size_t start = directive.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const std::size_t end = directive.find_first_of(" \t", start);
  return directive.substr(start, end == std::string_view::npos ? end : end - start);
}

// The policy with source added, as add_source is documented and tested to do it: after the last
// source of the first directive of that name (compared ASCII case-insensitively; a blank
// directive has no name), white space kept; or, when there is none, a new directive at the end.
std::string expected_policy(std::string_view policy, std::string_view directive,
                            std::string_view source) {
  std::string out;
  bool added = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = policy.find(';', start);
    std::string part(policy.substr(start, end == std::string_view::npos ? end : end - start));
    const std::string_view name = directive_name(part);
    if (!added && !name.empty() && equal_ascii_case_insensitive(name, directive)) {
      const std::size_t last = part.find_last_not_of(" \t") + 1;
      part.insert(last, " " + std::string(source));
      added = true;
    }
    out += part;
    if (end == std::string_view::npos) break;
    out += ';';
    start = end + 1;
  }
  if (!added) {
    out = std::string(policy) + (policy.empty() ? "" : "; ") + std::string(directive) + " " +
          std::string(source);
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the served page against its file: every placeholder (from "{{nonce:" to the next "}}")
// replaced by a decimal number, the same one for the same directive, and nothing else changed.
// Returns the policy the page must come with.
std::string check_page(std::string_view page, std::string_view served) {
  std::map<std::string, std::string, std::less<>> nonces;
  std::string policy(kPolicy);
  std::size_t p = 0;
  std::size_t s = 0;
  while (p < page.size()) {
    const std::size_t name_start = p + kPlaceholderStart.size();
    const std::size_t end = page.substr(p, kPlaceholderStart.size()) == kPlaceholderStart
                                ? page.find(kPlaceholderEnd, name_start)
                                : std::string_view::npos;
    if (end == std::string_view::npos) {
      if (s >= served.size() || served[s] != page[p]) __builtin_trap();
      ++p;
      ++s;
      continue;
    }
    const std::size_t digits = s;
    while (s < served.size() && is_digit(served[s])) ++s;
    if (s == digits) __builtin_trap();
    const std::string nonce(served.substr(digits, s - digits));
    const std::string_view directive = page.substr(name_start, end - name_start);
    const auto [it, fresh] = nonces.try_emplace(std::string(directive), nonce);
    if (fresh) {
      policy = expected_policy(policy, directive, "'nonce-" + nonce + "'");
    } else if (it->second != nonce) {
      __builtin_trap();
    }
    p = end + kPlaceholderEnd.size();
  }
  if (s != served.size()) __builtin_trap();
  return policy;
}

void check_serve(const Site& site, std::string_view path) {
  const shell::LocalResponse response = shell::serve_local(site.config, path);
  const File* file = site.resolve(path);
  if (file == nullptr || file->stored != Stored::sound) {
    if (response.status != 404 || response.content_type != "text/plain" || !response.body.empty() ||
        !response.content_security_policy.empty()) {
      __builtin_trap();
    }
    return;
  }
  if (response.status != 200 || response.content_type != file->content_type) __builtin_trap();
  if (file->content_type != kHtml) {
    if (response.body != file->content || !response.content_security_policy.empty()) {
      __builtin_trap();
    }
  } else if (!site.config.extend_local_policy) {
    if (response.body != file->content || response.content_security_policy != kPolicy) {
      __builtin_trap();
    }
  } else if (response.content_security_policy != check_page(file->content, response.body)) {
    __builtin_trap();
  }
}

void check_add_source(FuzzedDataProvider& input) {
  const std::string policy = input.ConsumeRandomLengthString();
  const std::string directive = input.ConsumeRandomLengthString();
  const std::string source = input.ConsumeRemainingBytesAsString();
  if (shell::add_source(policy, directive, source) != expected_policy(policy, directive, source)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Site with_root(true, true);
  static const Site without_root(false, true);
  static const Site fixed_policy(true, false);
  if (size == 0) return 0;
  const std::string_view path(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      check_serve(with_root, path);
      break;
    case 1:
      check_serve(without_root, path);
      break;
    case 2:
      check_serve(fixed_policy, path);
      break;
    default: {
      FuzzedDataProvider input(data + 1, size - 1);
      check_add_source(input);
      break;
    }
  }
  return 0;
}
