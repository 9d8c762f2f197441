/*
 * Finds an asset by a linear scan, then through fallbacks in fixed order, ending at the root page.
 */
#include "shell/assets.hpp"

namespace shell {

const Asset* AssetTable::find(std::string_view path, std::string_view suffix) const noexcept {
  for (const Asset& asset : assets_) {
    const std::string_view key = asset.path;
    // With the sizes equal, prefix and suffix cannot overlap: "/a" plus ".html" matches only
    // "/a.html", without building a joined string.
    if (key.size() == path.size() + suffix.size() && key.starts_with(path) &&
        key.ends_with(suffix)) {
      return &asset;
    }
  }
  return nullptr;
}

const Asset* AssetTable::resolve(std::string_view path) const noexcept {
  if (const Asset* asset = find(path, {})) return asset;
  if (const Asset* asset = find(path, ".html")) return asset;
  if (const Asset* asset = find(path, "/index.html")) return asset;
  return find("/index.html", {});
}

}  // namespace shell
