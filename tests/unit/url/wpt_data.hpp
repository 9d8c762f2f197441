#pragma once

// The URL data files of the web-platform-tests (url/resources/ in that project): reading them,
// and handing each input to the parser in a buffer of its exact size.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace wpt {

// One case of urltestdata.json.
struct UrlCase {
  std::string input;
  std::optional<std::string> base;
  bool failure = false;
  // The expected values the case lists, by getter name ("href", "origin", "searchParams", …),
  // in the order of the file.
  std::vector<std::pair<std::string, std::string>> expected;
};

// One case of toascii.json: the host that "https://" + input + "/x" ends up with, or no value
// when that URL must not parse.
struct HostCase {
  std::string input;
  std::optional<std::string> output;
};

// One case of urlencoded-parser-data.json.
struct FormCase {
  std::string input;
  std::vector<std::pair<std::string, std::string>> output;
};

using Cases = std::variant<std::vector<UrlCase>, std::vector<HostCase>, std::vector<FormCase>>;

struct DataFile {
  std::string name;  // the file name, for messages
  Cases cases;
};

// Reads one data file and tells its format from its content: urltestdata (objects with "href"
// or "failure"), toascii ("output" a string or null) or urlencoded-parser ("output" a list of
// pairs). Strings in the top-level array are comments and are skipped. Throws
// std::runtime_error naming the file and the reason when it cannot be read or has no known shape.
[[nodiscard]] DataFile load(const std::filesystem::path& path);

// A case that cannot pass on this platform, named by its data file's name and its input.
struct KnownDifference {
  std::string file;
  std::string input;
  std::string reason;
};

using KnownDifferences = std::vector<KnownDifference>;

// Reads a list of known differences: an object whose "cases" member lists objects with "file",
// "input" and "reason". Throws std::runtime_error as load() does.
[[nodiscard]] KnownDifferences load_known_differences(const std::filesystem::path& path);

// A copy of some text in a heap block of exactly its size, so that AddressSanitizer reports any
// read past the end of the input; a std::string would hide such a read behind its terminating
// NUL and its spare capacity.
class ExactCopy {
 public:
  explicit ExactCopy(std::string_view text);

  [[nodiscard]] std::string_view view() const noexcept { return {bytes_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> bytes_;
};

}  // namespace wpt
