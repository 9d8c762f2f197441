#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using shell::Asset;
using shell::AssetTable;

// Only the keys matter to the lookup.
constexpr Asset kSite[] = {
    {"/index.html", {}, 0},       {"/guide", {}, 0},      {"/guide.html", {}, 0},
    {"/guide/index.html", {}, 0}, {"/notes.html", {}, 0}, {"/notes/index.html", {}, 0},
    {"/docs/index.html", {}, 0},  {"/app.js", {}, 0},
};

struct Lookup {
  const char* path;  // as the request names it
  const char* key;   // the asset it gets
};

const Lookup kLookups[] = {
    // The path itself first, then path + ".html", then path + "/index.html".
    {"/guide", "/guide"},
    {"/guide.html", "/guide.html"},
    {"/notes", "/notes.html"},
    {"/notes/index.html", "/notes/index.html"},
    {"/docs", "/docs/index.html"},
    {"/docs/index", "/docs/index.html"},
    {"/app.js", "/app.js"},
    // Anything else gets the root page: the root itself, unknown paths, keys compared
    // case-sensitively and whole (a prefix or a suffix of a key is not that key).
    {"/", "/index.html"},
    {"", "/index.html"},
    {"/no/such/page", "/index.html"},
    {"/GUIDE", "/index.html"},
    {"/g", "/index.html"},
    {"/gui", "/index.html"},
    {"guide", "/index.html"},
    {"/app", "/index.html"},
    {"/docs/guide", "/index.html"},
    {"/guide.htm", "/index.html"},
};

TEST(AssetTable, ResolvesAPathToItsAssetOrTheRootPage) {
  const AssetTable table(kSite);
  for (const Lookup& lookup : kLookups) {
    SCOPED_TRACE(std::string("path \"") + lookup.path + "\"");
    const Asset* asset = table.resolve(lookup.path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->path, lookup.key);
  }
}

TEST(AssetTable, WithoutARootPageAnUnknownPathResolvesToNothing) {
  constexpr Asset kNoRoot[] = {{"/guide.html", {}, 0}, {"/docs/index.html", {}, 0}};
  const AssetTable table(kNoRoot);
  for (const std::string_view path : {"/", "/index.html", "/no/such/page", "/guide.htm"}) {
    EXPECT_EQ(table.resolve(path), nullptr) << path;
  }
  ASSERT_NE(table.resolve("/guide"), nullptr);
  EXPECT_EQ(table.resolve("/guide")->path, "/guide.html");

  EXPECT_EQ(AssetTable().resolve("/"), nullptr);
}

}  // namespace
