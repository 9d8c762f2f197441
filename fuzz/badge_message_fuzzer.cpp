// The shell's decision on the message its isolated world sends for the launcher badge:
// {origin, contents}, each any JavaScript value (its type and value come from the input), and the
// origin of the document the view has committed at top level (none, an application page's, or
// any text). Whatever the bytes, the decision sets nothing or a valid badge, and sets one exactly
// when the origin is a string naming the top document's origin of an application host and the
// contents are null or a whole number from 0 to 2^53 - 1, which the badge then carries.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "desktop_integration/app_badge.hpp"
#include "url/url.hpp"

namespace {

using shell::detail::AppBadge;
using shell::detail::MessageMember;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

const std::array<std::string, 2> kHosts = {"localhost", "127.0.0.1"};

MessageMember member(FuzzedDataProvider& input) {
  MessageMember value;
  value.type = input.PickValueInArray({MessageMember::Type::missing, MessageMember::Type::undefined,
                                       MessageMember::Type::null, MessageMember::Type::boolean,
                                       MessageMember::Type::number, MessageMember::Type::string,
                                       MessageMember::Type::other});
  switch (value.type) {
    case MessageMember::Type::number:
      // Whole numbers near the bounds now and then; any double, NaN and infinities included.
      value.number = input.ConsumeBool()
                         ? static_cast<double>(input.ConsumeIntegralInRange<std::int64_t>(
                               -2, (std::int64_t{1} << 53) + 2))
                         : input.ConsumeFloatingPoint<double>();
      break;
    case MessageMember::Type::string:
      value.text = input.ConsumeRandomLengthString(200);
      break;
    case MessageMember::Type::boolean:
      value.number = input.ConsumeBool() ? 1 : 0;
      break;
    default:
      break;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::optional<std::string> top;
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      break;
    case 1:
      top = "http://localhost:18467";
      break;
    case 2:
      top = "http://127.0.0.1:18467";
      break;
    default:
      top = input.ConsumeRandomLengthString(100);
      break;
  }
  const MessageMember origin = member(input);
  const MessageMember contents = member(input);
  const std::optional<std::string_view> top_origin =
      top ? std::optional<std::string_view>(*top) : std::nullopt;
  const auto badge = shell::detail::badge_from_message(origin, contents, top_origin, kHosts);

  if (badge) {
    switch (badge->kind) {
      case AppBadge::Kind::nothing:
      case AppBadge::Kind::flag:
        check(badge->count == 0);
        break;
      case AppBadge::Kind::count:
        check(badge->count >= 1 && badge->count <= (std::uint64_t{1} << 53) - 1);
        break;
    }
  }

  bool from_top = false;
  if (top && origin.type == MessageMember::Type::string &&
      shell::detail::may_set_badge(origin.text, kHosts)) {
    const auto parsed = url::parse(origin.text);
    from_top = parsed && parsed->origin() == *top;
  }
  const bool whole = contents.type == MessageMember::Type::number &&
                     std::isfinite(contents.number) && contents.number >= 0 &&
                     contents.number <= 9007199254740991.0 &&
                     std::trunc(contents.number) == contents.number;
  const bool valid = contents.type == MessageMember::Type::null || whole;
  check(badge.has_value() == (from_top && valid));
  if (badge && contents.type == MessageMember::Type::null) {
    check(badge->kind == AppBadge::Kind::flag);
  }
  if (badge && whole) {
    check(badge->kind == (contents.number == 0 ? AppBadge::Kind::nothing : AppBadge::Kind::count));
    check(badge->count == static_cast<std::uint64_t>(contents.number));
  }
  return 0;
}
