// Runs web-platform-tests URL data files against the URL library:
//   url_conformance [--known LIST.json] FILE...
// Each file may be urltestdata.json, toascii.json or urlencoded-parser-data.json; the format is
// told from the content. Every failed case is printed with what differed. Cases named in the
// --known list cannot pass on this platform: they are printed with their reason and counted as
// skipped. The last line is "N passed, M failed, K skipped"; the exit status is 0 only when
// nothing failed.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "wpt_check.hpp"
#include "wpt_data.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> files;
  wpt::KnownDifferences known;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "--known" && i + 1 < argc) {
        wpt::KnownDifferences more = wpt::load_known_differences(argv[++i]);
        known.insert(known.end(), more.begin(), more.end());
      } else {
        files.emplace_back(arg);
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "url_conformance: %s\n", error.what());
    return 2;
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s [--known LIST.json] DATA.json...\n", argv[0]);
    return 2;
  }

  wpt::Tally total;
  for (const std::string& path : files) {
    wpt::DataFile file;
    try {
      file = wpt::load(path);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "url_conformance: %s\n", error.what());
      return 2;
    }
    const char* name = file.name.c_str();
    const wpt::Reporter reporter{
        [&](std::string_view description, const wpt::Mismatches& mismatches) {
          std::printf("FAIL %s: %s\n", name, wpt::format_failure(description, mismatches).c_str());
        },
        [&](std::string_view description, std::string_view reason) {
          std::printf("SKIP %s: %.*s\n    known platform difference: %.*s\n", name,
                      static_cast<int>(description.size()), description.data(),
                      static_cast<int>(reason.size()), reason.data());
        },
        [&](std::string_view description) {
          std::printf("NOTE %s: %.*s passes now; take it off the known list\n", name,
                      static_cast<int>(description.size()), description.data());
        }};
    const wpt::Tally tally = wpt::run(file, known, reporter);
    std::printf("%s: %zu of %zu cases as expected, %zu known platform differences\n", name,
                tally.passed, tally.passed + tally.failed + tally.skipped, tally.skipped);
    total.passed += tally.passed;
    total.failed += tally.failed;
    total.skipped += tally.skipped;
  }
  std::printf("%zu passed, %zu failed, %zu skipped\n", total.passed, total.failed, total.skipped);
  return total.failed == 0 ? 0 : 1;
}
