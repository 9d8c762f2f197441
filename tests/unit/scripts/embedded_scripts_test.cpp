// Scripts compiled in by brightdock_embed_scripts (tools/embed_assets --scripts): each constant
// holds exactly the bytes of its file, and a script with markers comes cut at them, the markers
// left out. The files are read again here at run time to compare. Compacted (COMPACT), a .js
// script loses its indentation, blank lines and comment lines, and nothing else.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>

#include "compact_test_scripts.hpp"
#include "test_scripts.hpp"

namespace embedded_scripts_test {
namespace {

std::string Read(const std::string& name) {
  std::ifstream in(std::string(BRIGHTDOCK_SCRIPT_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file name's stem, '-' made '_'; a plain view for a script without markers, N + 1 views for
// one with N, usable at compile time.
static_assert(std::is_same_v<decltype(test_scripts::awkward_bytes), const std::string_view>);
static_assert(std::is_same_v<decltype(test_scripts::cut), const std::array<std::string_view, 3>>);
static_assert(test_scripts::cut[0].empty() && test_scripts::cut[2].empty());

// Quotes, backslashes, control characters, "??=" (no trigraph), UTF-8 and NUL bytes, and a file
// that ends without a line break.
TEST(EmbeddedScriptsTest, ScriptWithoutMarkersIsItsFileByteForByte) {
  const std::string file = Read("awkward-bytes.js");
  ASSERT_FALSE(file.empty());
  ASSERT_NE(file.find('\0'), std::string::npos) << "the fixture lost its NUL bytes";
  EXPECT_EQ(test_scripts::awkward_bytes.size(), file.size());
  EXPECT_EQ(test_scripts::awkward_bytes, file);
}

// Markers at the very start and end of the file give empty pieces; the text between them keeps
// its line break, quotes and "??".
TEST(EmbeddedScriptsTest, ScriptWithMarkersIsCutAtThem) {
  ASSERT_EQ(Read("cut.js"), "__UNO__(a) ?? \"b\";\n__DOS__");
  const std::array<std::string_view, 3> expected = {"", "(a) ?? \"b\";\n", ""};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(test_scripts::cut[i], expected[i]) << "piece " << i;
  }
}

// A comment after code and "//" within a string stay; the marker is found on its line once the
// indentation has gone.
TEST(EmbeddedScriptsTest, CompactedScriptKeepsItsCodeLinesOnly) {
  const std::array<std::string_view, 2> expected = {
      "(function () {\n"
      "'use strict';\n"
      "var address = 'https://example.org/a//b';  // a comment after code stays\n"
      "var hosts = ",
      ";\n"
      "return address + hosts;\n"
      "})();\n"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(compact_test_scripts::compact[i], expected[i]) << "piece " << i;
  }
}

TEST(EmbeddedScriptsTest, CompactingLeavesAPageAsItIs) {
  EXPECT_EQ(compact_test_scripts::compact_page, Read("compact-page.html"));
}

}  // namespace
}  // namespace embedded_scripts_test
