#pragma once

// A command call as the shell receives it, judged before anything runs: its size, the access
// check and its arguments; and what the isolated world of each document is told so that it can
// refuse the same calls before they leave the web process. Plain C++ (no GTK or WebKit), so that it
// is tested and fuzzed without a display. The messages and the order of the checks:
// docs/command-channel.md.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/access.hpp"

namespace shell::detail {

// The largest key, in bytes of UTF-8, and the largest arguments, in bytes of their JSON text.
inline constexpr std::size_t kMaxKeyBytes = 256;
inline constexpr std::size_t kMaxArgumentBytes = std::size_t{1} << 20;

// The first kMaxKeyBytes bytes of a key, cut before a character that would not fit whole.
[[nodiscard]] std::string_view shown_key(std::string_view key) noexcept;

// Why a call with this key is refused before its arguments are looked at: a key over
// kMaxKeyBytes, or no grant for it. Nothing when the caller may call it.
[[nodiscard]] std::optional<std::string> key_refusal(std::span<const GrantEntry> grants,
                                                     std::string_view key, const Caller& caller);

// The refusal of a key over kMaxKeyBytes (the text carries only its shown_key()).
[[nodiscard]] std::string long_key_refusal(std::string_view key);
// The refusal of arguments over kMaxArgumentBytes.
[[nodiscard]] std::string large_arguments_refusal(std::string_view key);

// A call's arguments from their JSON text (nothing: they had no JSON form): the parsed value, or
// the refusal when the text is over kMaxArgumentBytes or is not JSON. Sizes are checked before
// anything is parsed.
[[nodiscard]] std::variant<nlohmann::json, std::string> call_arguments(
    std::string_view key, std::optional<std::string_view> json_text);

// Which documents of the window and web view with these labels may be granted any call: those of
// the local origin, and those of other origins (any remote grant). Only they need the isolated
// world's half of the channel; the page world's half refuses the calls of all others itself.
struct ChannelReach {
  bool local = false;
  bool remote = false;
};
[[nodiscard]] ChannelReach channel_reach(std::span<const GrantEntry> grants,
                                         std::string_view window, std::string_view webview);

// The schemes of the addresses whose documents go without the isolated world's half, when some
// document has it: with local grants only, http and https, which are never of the local origin.
// Documents whose address does not show their origin (about:blank, blob:, data:) keep it, and
// its gate looks at their origin.
[[nodiscard]] std::vector<std::string> isolated_world_blocked_schemes(ChannelReach reach);
// The same as the engine's address patterns for a user script's block list.
[[nodiscard]] std::vector<std::string> isolated_world_blocked(ChannelReach reach);

// The page world's script with its gate in place: the key bound, and which documents forward
// their calls to the isolated world (those it is put into), decided by the same schemes.
[[nodiscard]] std::string page_world_script(ChannelReach reach);

// What the isolated world of a document in the window and web view with these labels is told:
// the bounds, the local origin, whether local documents have any grant and the remote patterns
// that do (as ECMAScript regular expressions), as a JSON object.
[[nodiscard]] std::string isolated_world_gate(std::span<const GrantEntry> grants,
                                              std::string_view window, std::string_view webview);

// The isolated world's script with its gate in place.
[[nodiscard]] std::string isolated_world_script(std::span<const GrantEntry> grants,
                                                std::string_view window, std::string_view webview);

}  // namespace shell::detail
