// Whether a download's body came whole, from the length its response announced, its content
// coding and what arrived.

#include "downloads/body_length.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using shell::detail::received_whole_body;

struct BodyCase {
  const char* name;
  std::optional<std::uint64_t> announced;
  const char* content_encoding;
  std::uint64_t received;
  bool whole;
};

void PrintTo(const BodyCase& row, std::ostream* out) { *out << row.name; }

const BodyCase kCases[] = {
    {"AllThatWasAnnounced", 100'000, "", 100'000, true},
    {"CutShort", 100'000, "", 1'000, false},
    {"NothingOfIt", 100'000, "", 0, false},
    {"OneByteShort", 100'000, "", 99'999, false},
    {"MoreThanAnnounced", 100'000, "", 100'001, false},
    // "identity" is no coding at all, in any case and with spaces around it.
    {"IdentityCutShort", 100'000, "identity", 1'000, false},
    {"IdentityInCapitalsCutShort", 100'000, " IDENTITY ", 1'000, false},
    {"IdentityWhole", 100'000, "identity", 100'000, true},
    // A coded body announces its coded length: the decoded bytes are more, or fewer.
    {"GzipDecodedIsLonger", 22'812, "gzip", 204'800, true},
    {"BrotliDecodedIsLonger", 5'000, "br", 80'000, true},
    {"GzipDecodedIsShorter", 1'000, "gzip", 900, true},
    // Nothing announced: the end of the body is its end.
    {"NoLengthAnnounced", std::nullopt, "", 1'000, true},
};

class BodyLength : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyLength, IsWholeOnlyWhenAnUncodedBodyIsAsLongAsAnnounced) {
  const BodyCase& row = GetParam();
  EXPECT_EQ(received_whole_body(row.announced, row.content_encoding, row.received), row.whole);
}

INSTANTIATE_TEST_SUITE_P(Bodies, BodyLength, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
