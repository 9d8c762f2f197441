/*
 * Turns JSON files into typed lists of cases and provides the buffer that holds an input at its
 * exact size. load() parses the document, chooses a format from the first entry that is not a
 * string, and reads all the other non-string entries with that format's reader. The readers throw
 * on an entry of the wrong shape, and load() throws again with the path in front, so one bad entry
 * rejects the whole file.
 */
#include "wpt_data.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace wpt {
namespace {

// Keeps the members of an object in file order, so that differences are reported in that order.
using json = nlohmann::ordered_json;

// Being noreturn, it lets callers use a value right after checking it, as load() does with the
// format.
[[noreturn]] void fail(const std::filesystem::path& path, const std::string& reason) {
  throw std::runtime_error(path.string() + ": " + reason);
}

// Members of a urltestdata case that are not an expected getter value.
bool is_case_control(std::string_view key) {
  // "relativeTo" is read by the harnesses that resolve an input against a document's base URL;
  // like the URL constructor test, these cases are checked against "base" alone.
  return key == "input" || key == "base" || key == "failure" || key == "comment" ||
         key == "relativeTo";
}

UrlCase read_url_case(const json& item) {
  UrlCase c;
  c.input = item.at("input").get<std::string>();
  // A missing base and a null one both leave c.base without a value.
  if (const auto base = item.find("base"); base != item.end() && !base->is_null()) {
    c.base = base->get<std::string>();
  }
  c.failure = item.value("failure", false);
  // Whatever is_case_control() does not name must be a string, or get() throws and the file is
  // refused. A new member that is not an expected value therefore has to be added there.
  for (const auto& [key, value] : item.items()) {
    if (is_case_control(key)) continue;
    c.expected.emplace_back(key, value.get<std::string>());
  }
  return c;
}

HostCase read_host_case(const json& item) {
  HostCase c;
  c.input = item.at("input").get<std::string>();
  // The member itself is required, since at() throws without it; null is a real answer, meaning
  // that the URL must not parse.
  if (const json& output = item.at("output"); !output.is_null()) {
    c.output = output.get<std::string>();
  }
  return c;
}

FormCase read_form_case(const json& item) {
  FormCase c;
  c.input = item.at("input").get<std::string>();
  for (const json& pair : item.at("output")) {
    // Checked first because indexing a const array past its end is undefined in this JSON library,
    // not an exception.
    if (!pair.is_array() || pair.size() != 2) {
      throw std::runtime_error("an output pair is not [name, value]");
    }
    c.output.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return c;
}

enum class Format { url_test_data, to_ascii, urlencoded_parser };

// "output" is examined first and its type decides: null or a string gives to_ascii, a list gives
// urlencoded_parser, and a number gives no format.
std::optional<Format> format_of(const json& item) {
  if (!item.is_object() || !item.contains("input")) return std::nullopt;
  if (const auto output = item.find("output"); output != item.end()) {
    if (output->is_array()) return Format::urlencoded_parser;
    if (output->is_string() || output->is_null()) return Format::to_ascii;
    return std::nullopt;
  }
  if (item.contains("href") || item.contains("failure")) return Format::url_test_data;
  return std::nullopt;
}

template <class Case, class Read>
std::vector<Case> read_all(const json& document, Read read) {
  std::vector<Case> cases;
  for (const json& item : document) {
    if (item.is_string()) continue;
    cases.push_back(read(item));
  }
  return cases;
}

}  // namespace

DataFile load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, "cannot open the file");
  // With exceptions off, a syntax error yields a discarded value, which the next line turns into
  // an error naming the file.
  const json document = json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) fail(path, "not valid JSON");
  if (!document.is_array()) fail(path, "the top level is not an array");

  const auto first_case = std::find_if(document.begin(), document.end(),
                                       [](const json& item) { return !item.is_string(); });
  if (first_case == document.end()) fail(path, "no test case in the file");
  const std::optional<Format> format = format_of(*first_case);
  if (!format) fail(path, "unknown format: " + first_case->dump());

  // Only the last part of the path is kept, and run() compares it with the file member of each
  // known difference.
  DataFile file{path.filename().string(), {}};
  try {
    switch (*format) {
      case Format::url_test_data:
        file.cases = read_all<UrlCase>(document, read_url_case);
        break;
      case Format::to_ascii:
        file.cases = read_all<HostCase>(document, read_host_case);
        break;
      case Format::urlencoded_parser:
        file.cases = read_all<FormCase>(document, read_form_case);
        break;
    }
  } catch (const std::exception& error) {
    fail(path, std::string("a case does not have the file's format: ") + error.what());
  }
  return file;
}

// size_ must stay declared before bytes_ in the class: members are initialized in that order, and
// the allocation reads size_.
ExactCopy::ExactCopy(std::string_view text)
    : size_(text.size()), bytes_(std::make_unique_for_overwrite<char[]>(size_)) {
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (size_ != 0) std::memcpy(bytes_.get(), text.data(), size_);
}

KnownDifferences load_known_differences(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) fail(path, "cannot open the file");
  KnownDifferences known;
  try {
    // Unlike in load(), the parser throws here, so bad syntax, a missing member and a wrong type
    // all reach the one handler below.
    const json document = json::parse(in);
    for (const json& item : document.at("cases")) {
      known.push_back({item.at("file").get<std::string>(), item.at("input").get<std::string>(),
                       item.at("reason").get<std::string>()});
    }
  } catch (const json::exception& error) {
    fail(path, error.what());
  }
  return known;
}

}  // namespace wpt
