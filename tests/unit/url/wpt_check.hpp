#pragma once

// Runs the web-platform-tests URL cases against the URL library and says what differed. Shared
// by the conformance runner and the gtests, so that both judge a case the same way.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "wpt_data.hpp"

namespace wpt {

// One way in which the library's answer differs from the expected one.
struct Mismatch {
  std::string what;  // a getter name such as "href", or "parse" for success against failure
  std::string expected;
  std::string actual;
};

using Mismatches = std::vector<Mismatch>;

// Each check copies the inputs into exact-size buffers (ExactCopy) before parsing them.
//
// A urltestdata case as the URL constructor test does it: the base is parsed first and must
// parse unless the case expects failure; then the input is parsed against it, and every value
// the case lists is compared with the getter of that name. "searchParams" is the query parsed
// as application/x-www-form-urlencoded and serialized again.
[[nodiscard]] Mismatches check(const UrlCase& c);
// A toascii case: "https://" + input + "/x" must fail when the output is null; otherwise its
// host and hostname must be the output, its pathname "/x" and its href "https://" + output + "/x".
[[nodiscard]] Mismatches check(const HostCase& c);
// A urlencoded-parser case: the list of name-value pairs must match.
[[nodiscard]] Mismatches check(const FormCase& c);

// One line naming the case, with its strings quoted.
[[nodiscard]] std::string describe(const UrlCase& c);
[[nodiscard]] std::string describe(const HostCase& c);
[[nodiscard]] std::string describe(const FormCase& c);

// The text between double quotes, with quotes, backslashes and control characters escaped, and
// bytes outside ASCII escaped too when the text is not well-formed UTF-8.
[[nodiscard]] std::string quote(std::string_view text);

// A failed case as several lines: its description, then one indented line per mismatch.
[[nodiscard]] std::string format_failure(std::string_view description,
                                         const Mismatches& mismatches);

struct Tally {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;  // known platform differences that failed as expected
};

struct Reporter {
  // A case that failed.
  std::function<void(std::string_view description, const Mismatches&)> on_failure;
  // A known difference that failed, with its reason; and one that passed after all.
  std::function<void(std::string_view description, std::string_view reason)> on_skipped;
  std::function<void(std::string_view description)> on_known_passed;
};

// Checks every case of the file. A failed case listed in known (same file name and input)
// counts as skipped; a listed case that passes counts as passed and is reported, since the
// list should then lose it.
Tally run(const DataFile& file, const KnownDifferences& known, const Reporter& reporter);

}  // namespace wpt
