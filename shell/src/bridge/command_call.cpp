/*
 * Judges a command call by its size and the grants, and writes the gates of both halves of the
 * channel from those same grants. The message handler asks for the key's refusal first and only
 * then has the arguments parsed. On the script side one walk over the grants finds which documents
 * the labels reach; the reach and the isolated world's gate both come from it, so they agree on
 * who may call. No state is kept between calls.
 */
#include "bridge/command_call.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "shell/local_origin.hpp"
#include "shell_scripts.hpp"

namespace shell::detail {

namespace {

// A half of the channel with its gate in place of __GATE__ and the helpers both halves share in
// place of __KEY_BYTES__.
std::string with_gate(const std::array<std::string_view, 3>& parts, std::string_view gate) {
  // The script comes already cut at its two marks, so nothing in the gate's text can be mistaken
  // for a mark.
  const auto& [before_gate, before_key, after] = parts;
  std::string script(before_gate);
  script += gate;
  script += before_key;
  script += scripts::command_channel_key;
  script += after;
  return script;
}

// In UTF-8 the bytes after a character's first have 10 as their top bits: "é" is C3 A9, where A9
// continues and C3 starts.
bool is_continuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether any grant for these labels is for local documents; the remote patterns of the others.
struct GrantedDocuments {
  bool local = false;
  // Borrowed from the grants' text, so they must not outlive it.
  std::vector<std::string_view> remote_patterns;
};

GrantedDocuments granted_documents(std::span<const GrantEntry> grants, std::string_view window,
                                   std::string_view webview) {
  GrantedDocuments granted;
  for (const GrantEntry& entry : grants) {
    for (const Grant& grant : entry.grants) {
      // One matching pattern is enough, be it for the window or the web view; a grant with neither
      // is skipped. Which commands it grants plays no part here.
      bool labelled = false;
      for (const std::string_view pattern : grant.windows) {
        labelled = labelled || pattern_matches(pattern, window);
      }
      for (const std::string_view pattern : grant.webviews) {
        labelled = labelled || pattern_matches(pattern, webview);
      }
      if (!labelled) continue;
      if (grant.content.kind == GrantContent::Kind::local) {
        granted.local = true;
      } else {
        granted.remote_patterns.push_back(grant.content.remote_pattern);
      }
    }
  }
  return granted;
}

}  // namespace

std::string_view shown_key(std::string_view key) noexcept {
  if (key.size() <= kMaxKeyBytes) return key;
  // key[end] is the first byte left out, and exists because the key is longer than the bound. If
  // it continues a character, the cut moves back to that character's start: with "é" at bytes 255
  // and 256, the cut goes from 256 to 255 and the whole "é" is dropped.
  std::size_t end = kMaxKeyBytes;
  while (end > 0 && is_continuation(key[end])) --end;
  return key.substr(0, end);
}

std::string long_key_refusal(std::string_view key) {
  return "Command " + std::string(shown_key(key)) + "… refused: its name is longer than " +
         std::to_string(kMaxKeyBytes) + " bytes";
}

// The size is written out in the text, so it has to change together with kMaxArgumentBytes. The
// key appears whole, which relies on key_refusal having bounded it before.
std::string large_arguments_refusal(std::string_view key) {
  return "Command " + std::string(key) + " refused: its arguments are larger than 1 MiB";
}

std::optional<std::string> key_refusal(std::span<const GrantEntry> grants, std::string_view key,
                                       const Caller& caller) {
  // Size comes first, so an overlong key is never matched against the grants.
  if (key.size() > kMaxKeyBytes) return long_key_refusal(key);
  if (!is_allowed(grants, key, caller)) return refusal(key);
  return std::nullopt;
}

std::variant<nlohmann::json, std::string> call_arguments(
    std::string_view key, std::optional<std::string_view> json_text) {
  if (json_text && json_text->size() > kMaxArgumentBytes) return large_arguments_refusal(key);
  if (json_text) {
    // With exceptions off, text that is not JSON gives a discarded value instead of throwing, and
    // ends in the same refusal as arguments with no JSON form. The text "null" is valid JSON and
    // passes.
    nlohmann::json args = nlohmann::json::parse(*json_text, nullptr, false);
    if (!args.is_discarded()) return args;
  }
  return "the arguments of " + std::string(key) + " cannot be read";
}

ChannelReach channel_reach(std::span<const GrantEntry> grants, std::string_view window,
                           std::string_view webview) {
  const GrantedDocuments granted = granted_documents(grants, window, webview);
  return {.local = granted.local, .remote = !granted.remote_patterns.empty()};
}

std::vector<std::string> isolated_world_blocked_schemes(ChannelReach reach) {
  // Empty in two cases: with a remote grant, http and https documents may need the isolated half;
  // with no grant at all, no document gets that half, so there is nothing to keep it out of.
  if (reach.remote || !reach.local) return {};
  return {"http", "https"};
}

std::vector<std::string> isolated_world_blocked(ChannelReach reach) {
  std::vector<std::string> patterns;
  for (const std::string& scheme : isolated_world_blocked_schemes(reach)) {
    patterns.push_back(scheme + "://*/*");
  }
  return patterns;
}

std::string page_world_script(ChannelReach reach) {
  nlohmann::json blocked = nlohmann::json::array();
  for (const std::string& scheme : isolated_world_blocked_schemes(reach)) {
    blocked.push_back(scheme + ":");  // as location.protocol has it
  }
  // With local grants only, this says forwards true and blocked ["http:","https:"].
  const nlohmann::json gate = {{"maxKeyBytes", kMaxKeyBytes},
                               {"forwards", reach.local || reach.remote},
                               {"blocked", blocked}};
  return with_gate(scripts::command_channel_page, gate.dump());
}

std::string isolated_world_gate(std::span<const GrantEntry> grants, std::string_view window,
                                std::string_view webview) {
  const GrantedDocuments granted = granted_documents(grants, window, webview);
  nlohmann::json remote = nlohmann::json::array();
  for (const std::string_view pattern : granted.remote_patterns) {
    remote.push_back(pattern_as_regexp(pattern));
  }
  // The dump escapes everything outside ASCII, so the gate adds only plain ASCII to the script.
  const nlohmann::json gate = {{"maxKeyBytes", kMaxKeyBytes},
                               {"maxArgumentBytes", kMaxArgumentBytes},
                               {"localOrigin", kLocalOrigin},
                               {"local", granted.local},
                               {"remote", remote}};
  // Patterns are the build's own text; bytes that are not UTF-8 become U+FFFD rather than stop
  // the window from opening.
  return gate.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// Differs with the labels' remote patterns, while the page world's script depends on the reach
// alone.
std::string isolated_world_script(std::span<const GrantEntry> grants, std::string_view window,
                                  std::string_view webview) {
  return with_gate(scripts::command_channel_isolated, isolated_world_gate(grants, window, webview));
}

}  // namespace shell::detail
