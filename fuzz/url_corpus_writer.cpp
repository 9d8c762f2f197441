// Writes a libFuzzer starting corpus from web-platform-tests URL data:
//   url_corpus_writer OUT_DIR DATA.json...
// Each input becomes one file, named by a hash of its content so that repeated runs and
// repeated inputs leave one file each. urltestdata also gives its bases and expected hrefs,
// which are valid URLs; toascii inputs are written inside the URL they are tested in.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "wpt_data.hpp"

namespace {

std::string fnv1a_hex(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char ch : bytes) {
    hash ^= static_cast<unsigned char>(ch);
    hash *= 1099511628211ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::set<std::string> inputs_of(const wpt::DataFile& file) {
  std::set<std::string> inputs;
  std::visit(
      [&](const auto& cases) {
        for (const auto& c : cases) {
          using Case = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<Case, wpt::UrlCase>) {
            inputs.insert(c.input);
            if (c.base) inputs.insert(*c.base);
            for (const auto& [name, value] : c.expected) {
              if (name == "href") inputs.insert(value);
            }
          } else if constexpr (std::is_same_v<Case, wpt::HostCase>) {
            inputs.insert("https://" + c.input + "/x");
          } else {
            inputs.insert("https://h/?" + c.input);
          }
        }
      },
      file.cases);
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT_DIR DATA.json...\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out_dir = argv[1];
  try {
    std::filesystem::create_directories(out_dir);
    std::set<std::string> inputs;
    for (int i = 2; i < argc; ++i) inputs.merge(inputs_of(wpt::load(argv[i])));
    for (const std::string& input : inputs) {
      std::ofstream out(out_dir / fnv1a_hex(input), std::ios::binary | std::ios::trunc);
      out.write(input.data(), static_cast<std::streamsize>(input.size()));
      if (!out) throw std::runtime_error("cannot write to " + out_dir.string());
    }
    std::printf("url_corpus_writer: %zu inputs in %s\n", inputs.size(), out_dir.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "url_corpus_writer: %s\n", error.what());
    return 1;
  }
  return 0;
}
