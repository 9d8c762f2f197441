// The page script's text, byte for byte. tests/fixtures/page_script/guion-esperado.js is what
// guion::producir(kRecord, kScheme) must write: first captured when the script was still a set of
// C++ raw strings, and changed since only where the script was meant to change (the constructor
// refusing a call without new). The script comes from desktop/src/guion.js, embedded at build
// time.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "guion.hpp"

namespace produced_script_test {
namespace {

using namespace std::string_literals;

// The inputs the fixture was written with.
constexpr std::string_view kRecord = R"({"COMPUTERNAME":"pc-07","USERNAME":"ana"})";
constexpr std::string_view kScheme = "brightdock-notify";

// The insertion points of desktop/src/guion.js.
constexpr std::string_view kMarkers[] = {"__DATOS__", "__ESQUEMA__"};

std::string ReadFixture() {
  std::ifstream in(BRIGHTDOCK_GUION_ESPERADO, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ProducedScriptTest, IsTheFixtureByteForByte) {
  const std::string expected = ReadFixture();
  ASSERT_FALSE(expected.empty()) << "cannot read " << BRIGHTDOCK_GUION_ESPERADO;

  const std::string produced = guion::producir(kRecord, kScheme);
  EXPECT_EQ(produced.size(), expected.size());
  EXPECT_EQ(produced, expected);
  for (const std::string_view marker : kMarkers) {
    EXPECT_EQ(produced.find(marker), std::string::npos) << marker << " is left in the script";
  }
}

// Whatever the record and the scheme, the script around them is the fixture's, and they are
// inserted as they are: nothing in them is read as a marker, escaped or cut at a NUL byte.
TEST(ProducedScriptTest, InsertsBothTextsAsTheyAreWhereTheFixtureHasThem) {
  const std::string fixture = ReadFixture();
  const std::size_t record_at = fixture.find(kRecord);
  ASSERT_NE(record_at, std::string::npos);
  ASSERT_EQ(fixture.find(kRecord, record_at + 1), std::string::npos);
  const std::size_t scheme_at = fixture.find(kScheme);
  ASSERT_NE(scheme_at, std::string::npos);
  ASSERT_EQ(fixture.find(kScheme, scheme_at + 1), std::string::npos);
  ASSERT_LT(record_at + kRecord.size(), scheme_at);
  const std::string before_record = fixture.substr(0, record_at);
  const std::string before_scheme =
      fixture.substr(record_at + kRecord.size(), scheme_at - record_at - kRecord.size());
  const std::string after_scheme = fixture.substr(scheme_at + kScheme.size());

  struct Case {
    const char* name;
    std::string record;
    std::string scheme;
  };
  const std::vector<Case> cases = {
      {"the fixture's own inputs", std::string(kRecord), std::string(kScheme)},
      {"empty texts", "", ""},
      {"another record and scheme", R"({"USERNAME":"zo\u00eb","n":[1,2]})", "otro-esquema"},
      {"texts that look like the markers", "__ESQUEMA__", "__DATOS__"},
      {"a NUL byte, UTF-8 and a line break", "{\"a\":\"\0\xc3\xb1\"}\n"s, "x\0y"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guion::producir(c.record, c.scheme),
              before_record + c.record + before_scheme + c.scheme + after_scheme)
        << c.name;
  }
}

}  // namespace
}  // namespace produced_script_test
