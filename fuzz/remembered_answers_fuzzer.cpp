// The remembered answers' file, as two copies of the program find it: the input is the text of
// two files, split at the first NUL byte. Whatever the bytes:
// - what a file's text gives serializes and parses back to the same book;
// - merging the second book into the first loses no entry of either: each of the second's
//   answers is in the result, each of the first's too unless the second answers the same
//   question, and the result holds nothing else; it serializes and parses back the same.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "permissions/remembered_answers.hpp"

namespace {

using Json = nlohmann::json;
using shell::detail::RememberedAnswers;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

// The book's entries, origin to capability to answer, as its own serialization names them.
Json entries(const RememberedAnswers& book) { return Json::parse(book.serialize()).at("origins"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view first_text = input.substr(0, nul);
  const std::string_view second_text =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  const RememberedAnswers first = RememberedAnswers::parse(first_text);
  const RememberedAnswers second = RememberedAnswers::parse(second_text);
  check(RememberedAnswers::parse(first.serialize()) == first);
  check(RememberedAnswers::parse(second.serialize()) == second);

  RememberedAnswers merged = first;
  merged.merge(second);
  check(RememberedAnswers::parse(merged.serialize()) == merged);

  const Json older = entries(first);
  const Json newer = entries(second);
  const Json result = entries(merged);
  for (const auto& [origin, answers] : newer.items()) {
    for (const auto& [capability, answer] : answers.items()) {
      check(result.contains(origin) && result.at(origin).value(capability, Json()) == answer);
    }
  }
  for (const auto& [origin, answers] : older.items()) {
    for (const auto& [capability, answer] : answers.items()) {
      const bool answered_again = newer.contains(origin) && newer.at(origin).contains(capability);
      if (!answered_again) {
        check(result.contains(origin) && result.at(origin).value(capability, Json()) == answer);
      }
    }
  }
  for (const auto& [origin, answers] : result.items()) {
    for (const auto& [capability, answer] : answers.items()) {
      (void)answer;
      check((older.contains(origin) && older.at(origin).contains(capability)) ||
            (newer.contains(origin) && newer.at(origin).contains(capability)));
    }
  }
  return 0;
}
