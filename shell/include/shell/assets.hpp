#pragma once

// The files of the front-end folder, compiled into the program: nothing is read from disk at run
// time. Each file is stored Brotli-compressed (RFC 7932).

#include <cstddef>
#include <span>
#include <string_view>

namespace shell {

struct Asset {
  std::string_view path;  // "/index.html"
  std::span<const unsigned char> brotli;
  std::size_t size;  // once decompressed
};

class AssetTable {
 public:
  constexpr AssetTable() = default;
  constexpr explicit AssetTable(std::span<const Asset> assets) : assets_(assets) {}

  // The asset of a path, as the local origin serves it: the path itself, then path + ".html",
  // then path + "/index.html", then "/index.html". Nothing when none is there.
  [[nodiscard]] const Asset* resolve(std::string_view path) const noexcept;

  [[nodiscard]] std::span<const Asset> assets() const noexcept { return assets_; }

 private:
  [[nodiscard]] const Asset* find(std::string_view path, std::string_view suffix) const noexcept;

  std::span<const Asset> assets_;
};

}  // namespace shell
