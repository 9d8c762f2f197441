// Build-time generator: turns the front-end folder into a C++ source file holding each file
// Brotli-compressed, as a shell::AssetTable.
//
//   embed_assets OUTPUT.cpp FRONTEND_DIR URL_APP NAMESPACE
//
// In HTML files, {{APP_HOST}} becomes the host of URL_APP (HTML-escaped). Paths are keyed as
// the local origin serves them ("/index.html"), in byte order, so the output is reproducible.

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cpp_literal.hpp"
#include "url/url.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string html_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

bool compress(const std::string& input, bool is_text, std::string& output) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) size = input.size() + 1024;
  output.resize(size);
  const bool ok = BrotliEncoderCompress(
      BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, is_text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
      input.size(), reinterpret_cast<const std::uint8_t*>(input.data()), &size,
      reinterpret_cast<std::uint8_t*>(output.data()));
  output.resize(size);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp FRONTEND_DIR URL_APP NAMESPACE\n", argv[0]);
    return 2;
  }
  const fs::path output_path = argv[1];
  const fs::path folder = argv[2];
  const auto app_url = url::parse(argv[3]);
  // A bad URL_APP is reported by the program itself at start-up; the page then names no host.
  const std::string app_host = app_url ? html_escape(app_url->hostname()) : std::string();

  std::vector<fs::path> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  if (error) {
    std::fprintf(stderr, "embed_assets: %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());

  std::ostringstream arrays;
  std::ostringstream entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string content = read_file(files[i]);
    const std::string extension = files[i].extension().string();
    const bool is_html = extension == ".html" || extension == ".htm";
    if (is_html) replace_all(content, "{{APP_HOST}}", app_host);
    std::string compressed;
    const bool is_text = is_html || extension == ".js" || extension == ".css" ||
                         extension == ".svg" || extension == ".json" || extension == ".txt";
    if (!compress(content, is_text, compressed)) {
      std::fprintf(stderr, "embed_assets: cannot compress %s\n", files[i].c_str());
      return 1;
    }
    arrays << "constexpr unsigned char kAsset" << i << "[] = {";
    for (std::size_t b = 0; b < compressed.size(); ++b) {
      arrays << (b % 16 == 0 ? "\n    " : " ")
             << static_cast<unsigned>(static_cast<unsigned char>(compressed[b])) << ',';
    }
    arrays << "\n};\n";
    std::string key = fs::relative(files[i], folder).generic_string();
    key.insert(key.begin(), '/');
    entries << "    {" << tools::cpp_literal(key) << ", kAsset" << i << ", " << content.size()
            << "},\n";
  }

  std::ofstream out(output_path, std::ios::binary | std::ios::trunc);
  out << "// Generated at build time from the front-end folder; do not edit.\n"
      << "#include \"shell/assets.hpp\"\n\n"
      << "namespace " << argv[4] << " {\n\n";
  if (files.empty()) {
    out << "shell::AssetTable tabla() { return {}; }\n\n";
  } else {
    out << "namespace {\n\n"
        << arrays.str() << "\nconstexpr shell::Asset kAssets[] = {\n"
        << entries.str() << "};\n\n}  // namespace\n\n"
        << "shell::AssetTable tabla() { return shell::AssetTable(kAssets); }\n\n";
  }
  out << "}  // namespace " << argv[4] << "\n";
  return out ? 0 : 1;
}
