/*
 * Checks how local pages are served: a source is added to a content security policy, embedded
 * Brotli assets are turned into responses, and the program's own start page is held to its
 * expected form. The serving tests build a small in-memory site, take a configuration from it and
 * pass that with a path to the server function. The start page tests use the program's real
 * configuration instead. Nonces are random, so they are captured from the body with a regular
 * expression and then looked for in the policy of the same response. A site must outlive the
 * configuration made from it, because the assets point into its strings.
 */
#include "shell/local_origin.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ajustes.hpp"
#include "configuracion.hpp"
#include "recursos.hpp"
#include "url/url.hpp"

namespace {

using shell::add_source;
using shell::LocalResponse;
using shell::serve_local;

// --- adding a source to a directive of a policy

struct SourceCase {
  const char* name;
  const char* policy;
  // The directive name to look for, in lower case in every row; the policy may spell it otherwise.
  const char* directive;
  const char* expected;  // with the source 'nonce-1'
};

// The expected text fixes where the source goes: straight after the directive's last source,
// before any white space that precedes the semicolon. So "style-src\t'self'  ;" becomes
// "style-src\t'self' 'nonce-1'  ;", with the tab and both trailing spaces kept.
const SourceCase kSourceCases[] = {
    {"the program's policy",
     "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src "
     "'self'",
     "style-src",
     "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-1'; img-src 'self' data:; "
     "script-src 'self'"},
    {"the first directive", "style-src 'self'; img-src *", "style-src",
     "style-src 'self' 'nonce-1'; img-src *"},
    {"the last directive", "default-src 'self'; script-src 'self'", "script-src",
     "default-src 'self'; script-src 'self' 'nonce-1'"},
    {"a name in another case, kept as written", "default-src 'self'; STYLE-SRC 'self'", "style-src",
     "default-src 'self'; STYLE-SRC 'self' 'nonce-1'"},
    {"white space kept, the source after the last one",
     "default-src 'self' ;  style-src\t'self'  ; img-src *", "style-src",
     "default-src 'self' ;  style-src\t'self' 'nonce-1'  ; img-src *"},
    {"a directive with no source", "style-src; img-src *", "style-src",
     "style-src 'nonce-1'; img-src *"},
    {"only the first of two directives of the name, the one a browser enforces",
     "style-src 'self'; style-src 'none'", "style-src",
     "style-src 'self' 'nonce-1'; style-src 'none'"},
    {"a longer name that begins with the name is another directive",
     "style-src-elem 'self'; style-src 'self'", "style-src",
     "style-src-elem 'self'; style-src 'self' 'nonce-1'"},
    {"a missing directive is appended", "style-src-elem 'self'", "style-src",
     "style-src-elem 'self'; style-src 'nonce-1'"},
    {"a source that spells the name is no directive", "default-src style-src", "style-src",
     "default-src style-src; style-src 'nonce-1'"},
    {"an empty policy", "", "style-src", "style-src 'nonce-1'"},
};

TEST(AddSource, ExtendsTheFirstDirectiveOfTheNameOrAppendsIt) {
  for (const SourceCase& c : kSourceCases) {
    EXPECT_EQ(add_source(c.policy, c.directive, "'nonce-1'"), c.expected) << c.name;
  }
}

// --- serving a table of real Brotli data

std::string brotli(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  // Goes in as the capacity of the buffer and comes back as the number of bytes written.
  std::size_t size = out.size();
  const bool ok =
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data()));
  // EXPECT, not ASSERT: a fatal assertion returns without a value, so it does not compile in a
  // function that returns a string.
  EXPECT_TRUE(ok);
  // Drops the unused tail of the buffer, whose zero bytes would otherwise become part of the
  // asset.
  out.resize(size);
  return out;
}

// A front-end folder as the build embeds it; `size` may be given wrong on purpose.
class Site {
 public:
  // Declared because the deleted copy constructor below suppresses the implicit default one.
  Site() = default;
  // The table points into the site's own strings.
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  // Records the true uncompressed size, so the asset is a sound one; stored() takes bytes and size
  // as given. Both return the site so that calls can be chained.
  Site& file(std::string path, std::string_view content) {
    return stored(std::move(path), brotli(content), content.size());
  }
  // The strings are moved into their deques first and the asset is built from the stored elements.
  // Pointers taken from the parameters would dangle once the call returns.
  Site& stored(std::string path, std::string bytes, std::size_t size) {
    paths_.push_back(std::move(path));
    bytes_.push_back(std::move(bytes));
    const auto& b = bytes_.back();
    assets_.push_back(
        {paths_.back(), {reinterpret_cast<const unsigned char*>(b.data()), b.size()}, size});
    return *this;
  }
  // Called after the last file is added. The assets in the result still point into this site's
  // strings.
  [[nodiscard]] shell::Config config(std::string policy) const {
    shell::Config config;
    config.assets = shell::AssetTable(assets_);
    config.content_security_policy = std::move(policy);
    return config;
  }

 private:
  // A vector would not do: when it grows it moves its strings, and a short string keeps its
  // characters inside the object, so the pointers held by the assets would dangle.
  std::deque<std::string> paths_;  // a deque keeps its elements where they are
  std::deque<std::string> bytes_;
  std::vector<shell::Asset> assets_;
};

// The empty check matters because all_of is true for an empty range, and a missing nonce must not
// pass as a number.
bool is_decimal(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

TEST(ServeLocal, AnHtmlPageGetsOneFreshNoncePerDirectiveInPageAndPolicy) {
  const std::string page =
      "<style nonce=\"{{nonce:style-src}}\"></style>"
      "<style nonce=\"{{nonce:style-src}}\"></style>"
      "<script nonce=\"{{nonce:script-src}}\"></script>";
  Site site;
  site.file("/index.html", page);
  const auto config = site.config("default-src 'self'; style-src 'self'; script-src 'self'");

  const LocalResponse response = serve_local(config, "/index.html");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "text/html; charset=utf-8");
  const std::regex nonced(
      R"re(<style nonce="(\d+)"></style><style nonce="(\d+)"></style><script nonce="(\d+)"></script>)re");
  std::smatch page_nonces;
  // The whole body has to match, so a placeholder left in place or stray text fails here. It is
  // fatal because the lines below read the captured numbers.
  ASSERT_TRUE(std::regex_match(response.body, page_nonces, nonced)) << response.body;
  EXPECT_EQ(page_nonces[1], page_nonces[2]) << "one number per directive";
  EXPECT_NE(page_nonces[1], page_nonces[3]) << "another number for another directive";
  EXPECT_EQ(response.content_security_policy,
            "default-src 'self'; style-src 'self' 'nonce-" + page_nonces[1].str() +
                "'; script-src 'self' 'nonce-" + page_nonces[3].str() + "'");
}

TEST(ServeLocal, EveryResponseDrawsNewNonces) {
  Site site;
  site.file("/index.html", "<style nonce=\"{{nonce:style-src}}\"></style>");
  const auto config = site.config("style-src 'self'");
  std::set<std::string> seen;
  constexpr int kResponses = 50;
  for (int i = 0; i < kResponses; ++i) {
    // The site has no entry named "/", so this also relies on the root being answered with
    // /index.html.
    const LocalResponse response = serve_local(config, "/");
    std::smatch nonce;
    ASSERT_TRUE(
        std::regex_match(response.body, nonce, std::regex(R"re(<style nonce="(\d+)"></style>)re")))
        << response.body;
    EXPECT_EQ(response.content_security_policy, "style-src 'self' 'nonce-" + nonce[1].str() + "'");
    seen.insert(nonce[1]);
  }
  // A set drops duplicates: one repeated nonce among the 50 responses would leave 49 entries.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kResponses)) << "a nonce came twice";
}

struct OtherFile {
  const char* path;
  const char* content_type;
};

// Only the text after the last dot decides the type: /page.html.bak is not a page and
// /archive.tar.gz is judged by "gz". A name without a dot, or with an ending that has no type of
// its own, goes out as application/octet-stream.
const OtherFile kOtherFiles[] = {
    {"/site.css", "text/css"},
    {"/app.js", "text/javascript"},
    {"/module.mjs", "text/javascript"},
    {"/data.json", "application/json"},
    {"/logo.svg", "image/svg+xml"},
    {"/logo.png", "image/png"},
    {"/favicon.ico", "image/x-icon"},
    {"/module.wasm", "application/octet-stream"},
    {"/LICENSE", "application/octet-stream"},
    {"/archive.tar.gz", "application/octet-stream"},
    {"/page.html.bak", "application/octet-stream"},
};

// The content is built with an explicit length, since the constructor that takes only a pointer
// would stop at the NUL and lose the bytes after it.
TEST(ServeLocal, OtherFilesGoOutAsTheyAreWithTheirMediaTypeAndNoPolicy) {
  // The placeholder and a NUL byte: neither is touched outside HTML.
  const std::string content("{{nonce:style-src}}\0\xff end", 26);
  Site site;
  for (const OtherFile& f : kOtherFiles) site.file(f.path, content);
  const auto config = site.config("style-src 'self'");
  for (const OtherFile& f : kOtherFiles) {
    SCOPED_TRACE(f.path);
    const LocalResponse response = serve_local(config, f.path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, f.content_type);
    EXPECT_EQ(response.body, content);
    // Empty even though the configuration has a policy.
    EXPECT_EQ(response.content_security_policy, "");
  }
}

TEST(ServeLocal, HtmFilesArePagesToo) {
  Site site;
  site.file("/old.htm", "<style nonce=\"{{nonce:style-src}}\">");
  const LocalResponse response = serve_local(site.config("style-src 'self'"), "/old.htm");
  EXPECT_EQ(response.content_type, "text/html; charset=utf-8");
  // Only the beginning can be compared, as the number that follows differs on each run.
  EXPECT_TRUE(response.content_security_policy.starts_with("style-src 'self' 'nonce-"))
      << response.content_security_policy;
  EXPECT_EQ(response.body.find("{{"), std::string::npos) << response.body;
}

TEST(ServeLocal, WhatCannotBeServedIsNotFound) {
  const std::string page = "<p>hola</p>";
  const std::string packed = brotli(page);
  Site site;
  // Each entry breaks one thing. The first declares its real length, 17, but does not decode. The
  // page is 11 bytes long, so the next two declare 10 and 12 for a valid stream: a size that
  // differs either way is refused. The last has the right size but half the stream.
  site.stored("/corrupt.html", "not brotli at all", 17)
      .stored("/short.html", packed, page.size() - 1)
      .stored("/long.html", packed, page.size() + 1)
      .stored("/cut.html", packed.substr(0, packed.size() / 2), page.size())
      .file("/fine.html", page);
  const auto config = site.config("style-src 'self'");
  // A control: were this to fail, the 404s below could come from the setup and not from the
  // damaged entries.
  ASSERT_EQ(serve_local(config, "/fine.html").body, page) << "the site itself is sound";
  // No root page: a path of nothing in the table has nowhere to fall back to.
  for (const char* path :
       {"/corrupt.html", "/short.html", "/long.html", "/cut.html", "/", "/no/such/page"}) {
    SCOPED_TRACE(path);
    const LocalResponse response = serve_local(config, path);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.content_security_policy, "");
  }
}

// --- the program's own start page, as the product build embeds it

// The page with its nonce taken out, and the nonce.
std::pair<std::string, std::string> split_nonce(const std::string& page) {
  // The group accepts any text between the quotes, even none, so that the caller can report a
  // malformed nonce instead of finding no match.
  static const std::regex kNonce(R"re(<style nonce="([^"]*)">)re");
  std::smatch match;
  // Without a nonced style the page comes back unchanged with an empty nonce, which is_decimal
  // then rejects.
  if (!std::regex_search(page, match, kNonce)) return {page, ""};
  return {match.prefix().str() + "<style nonce=\"N\">" + match.suffix().str(), match[1].str()};
}

TEST(StartPage, IsTheProgramsOnlyAsset) {
  const auto assets = recursos::tabla().assets();
  // Fatal, because the next line reads the first element.
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0].path, "/index.html");
}

TEST(StartPage, EveryPathGetsItWithAFreshNonceThatThePolicyNames) {
  const shell::Config config = configuracion::construir();
  std::string first_page;
  std::set<std::string> nonces;
  // "/" appears twice on purpose: the same path asked again must also draw a new nonce. With six
  // requests, the set must end with six entries.
  for (const char* path : {"/", "/index.html", "/no/such/page", "/index", "/", ""}) {
    SCOPED_TRACE(std::string("path \"") + path + "\"");
    const LocalResponse response = serve_local(config, path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html; charset=utf-8");
    const auto [page, nonce] = split_nonce(response.body);
    EXPECT_TRUE(is_decimal(nonce)) << "the style's nonce is '" << nonce << "'";
    EXPECT_EQ(response.content_security_policy,
              "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-" + nonce +
                  "'; img-src 'self' data:; script-src 'self'");
    // The first response becomes the reference for the rest. Pages can be compared as text because
    // split_nonce has put the same "N" in place of each nonce.
    if (first_page.empty()) first_page = page;
    EXPECT_EQ(page, first_page) << "another page than the start page";
    nonces.insert(nonce);
  }
  EXPECT_EQ(nonces.size(), 6u) << "two responses had the same nonce";
}

TEST(StartPage, NamesTheProductAndTheAppHostAndHoldsNothingActive) {
  const LocalResponse response = serve_local(configuracion::construir(), "/");
  const std::string& page = response.body;
  // The host is taken from the configured address, so the page's text and that setting have to
  // change together.
  const auto app = url::parse(ajustes::URL_APP);
  ASSERT_TRUE(app);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"es\">")) << page;
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos) << page;
  EXPECT_NE(page.find("<title>Velmora BrightDock</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("<h1>Velmora BrightDock</h1>"), std::string::npos) << page;
  EXPECT_NE(page.find("<p>Conectando con " + std::string(app->hostname()) + "\u2026</p>"),
            std::string::npos)
      << page;

  // Nothing that runs, loads, leaves or refreshes: no script or event handler, no link or
  // resource of any kind, no refresh; and no placeholder left over.
  std::string lower = page;
  // The patterns below are written in lower case, so the page is lowered once for all of them. The
  // unsigned char parameter keeps bytes of UTF-8 characters from reaching tolower as negative
  // values, which is undefined.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  struct Forbidden {
    const char* what;
    std::regex pattern;
  };
  // Some patterns are narrowed to spare harmless markup: "<a" needs white space or ">" after it,
  // so "<article>" passes, and an event handler needs white space before "on", so "button=" does
  // not count. Others are broad: "href" or "refresh" is refused even in visible text.
  const Forbidden kForbidden[] = {
      {"a script", std::regex("<script")},
      {"an event handler", std::regex(R"re(\son[a-z]+\s*=)re")},
      {"a javascript: address", std::regex("javascript:")},
      {"a refresh or other pragma", std::regex("http-equiv|refresh")},
      {"a link", std::regex(R"re(<a[\s>]|<link|<area|<base|href)re")},
      {"a frame, form or embedded object", std::regex("<i?frame|<form|<object|<embed")},
      {"a resource", std::regex(R"re(src\s*=|srcset|url\(|@import|<img|<video|<audio)re")},
      {"a placeholder", std::regex(R"re(\{\{)re")},
  };
  for (const Forbidden& f : kForbidden) {
    EXPECT_FALSE(std::regex_search(lower, f.pattern)) << "the page holds " << f.what;
  }
  // Its one style is the nonced one; the policy refuses any other.
  const std::regex style("<style|\\sstyle\\s*=");
  // Counts style elements and style attributes together, so the total of 1 leaves no room for an
  // inline attribute once the next check has found the nonced element.
  EXPECT_EQ(std::distance(std::sregex_iterator(lower.begin(), lower.end(), style),
                          std::sregex_iterator()),
            1);
  EXPECT_NE(page.find("<style nonce=\""), std::string::npos) << page;
}

}  // namespace
