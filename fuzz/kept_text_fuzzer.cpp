// The kept text's file, as two copies of the program find it: the input is the text of two files,
// split at the first NUL byte. Whatever the bytes:
// - what a file's text gives is within every bound (fields, bytes, each field's size) and
//   serializes, within the file's bound, to text that parses back to the same;
// - merging the second into the first keeps the bounds, holds only fields of either, keeps every
//   field of the second that is at least as new as the first's, and parses back the same.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kept_text/kept_text.hpp"

namespace {

using shell::detail::KeptEntry;
using shell::detail::KeptText;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

void check_bounds(const KeptText& kept) {
  check(kept.size() <= shell::detail::kMostKeptFields);
  check(kept.bytes() <= shell::detail::kMostKeptBytes);
  for (const KeptEntry& entry : kept.entries()) {
    check(shell::detail::keepable(entry));
  }
  const std::string text = kept.serialize();
  check(text.size() <= shell::detail::kLargestKeptTextFile);
  check(KeptText::parse(text) == kept);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view first_text = input.substr(0, nul);
  const std::string_view second_text =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  const KeptText first = KeptText::parse(first_text);
  const KeptText second = KeptText::parse(second_text);
  check_bounds(first);
  check_bounds(second);

  KeptText merged = first;
  merged.merge(second);
  check_bounds(merged);
  for (const KeptEntry& entry : merged.entries()) {
    check(first.find(entry.where) == entry || second.find(entry.where) == entry);
  }
  // Nothing was let go for the bounds: every field of the second stays unless the first's is
  // newer.
  if (first.size() + second.size() <= shell::detail::kMostKeptFields &&
      first.bytes() + second.bytes() <= shell::detail::kMostKeptBytes) {
    for (const KeptEntry& entry : second.entries()) {
      const auto older = first.find(entry.where);
      if (!older || older->written_s <= entry.written_s) check(merged.find(entry.where) == entry);
    }
  }
  return 0;
}
