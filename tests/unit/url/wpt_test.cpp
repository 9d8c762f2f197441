// The web-platform-tests URL data as gtests, through the same checks as the conformance runner,
// so that the sanitizer build runs every case too. Each failed case is reported on its own.

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "wpt_check.hpp"
#include "wpt_data.hpp"

namespace {

// Every case passes, but for the known platform differences, which are reported as skipped.
void expect_every_case_passes(const char* file_name) {
  const std::filesystem::path path = std::filesystem::path(BRIGHTDOCK_WPT_DIR) / file_name;
  wpt::DataFile file;
  wpt::KnownDifferences known;
  try {
    file = wpt::load(path);
    known = wpt::load_known_differences(BRIGHTDOCK_KNOWN_DIFFERENCES);
  } catch (const std::exception& error) {
    FAIL() << error.what();
  }
  const wpt::Reporter reporter{
      [](std::string_view description, const wpt::Mismatches& mismatches) {
        ADD_FAILURE() << wpt::format_failure(description, mismatches);
      },
      [](std::string_view description, std::string_view reason) {
        std::cout << "[ KNOWN    ] " << description << ": " << reason << '\n';
      },
      [](std::string_view description) {
        std::cout << "[ NOTE     ] " << description << " passes now; take it off the known list\n";
      }};
  const wpt::Tally tally = wpt::run(file, known, reporter);
  EXPECT_GT(tally.passed, 0U) << "no case in " << path;
}

TEST(WptData, UrlTestData) { expect_every_case_passes("urltestdata.json"); }

TEST(WptData, ToAscii) { expect_every_case_passes("toascii.json"); }

TEST(WptData, UrlencodedParserData) { expect_every_case_passes("urlencoded-parser-data.json"); }

}  // namespace
