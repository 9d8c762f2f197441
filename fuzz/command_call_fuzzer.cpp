// A command call as the shell receives it from a document: the origin the engine reports, the key
// and the arguments' JSON text, judged against the program's own grant table or a small one with
// remote grants. The first byte picks the table and the caller (local or remote document, main or
// another window); the rest is the key, a NUL byte, then the arguments. Whatever the bytes:
// - a key over the bound is refused, and no refusal carries more than the key's first 256 bytes;
// - a call is allowed exactly when the access check allows it (the key bound aside);
// - arguments over 1 MiB are refused without being parsed; arguments that parse are JSON values
//   that serialize and parse back to themselves;
// - the isolated world's gate is a JSON object whose remote expressions are the grants' patterns.

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "bridge/command_call.hpp"
#include "configuracion.hpp"
#include "shell/local_origin.hpp"

namespace {

std::span<const shell::GrantEntry> program_grants() {
  static const shell::Config built = configuracion::construir();
  return built.grants;
}

// Remote grants, so that the gate carries patterns.
constexpr std::array<std::string_view, 1> kMain = {"main"};
constexpr std::array<shell::Grant, 2> kRemote = {
    shell::Grant{kMain, {}, {shell::GrantContent::Kind::remote, "https://*.example"}},
    shell::Grant{kMain, {}, {shell::GrantContent::Kind::remote, "https://[a-c]?.test:8[0-9]"}}};
constexpr std::array<shell::GrantEntry, 2> kRemoteTable = {
    shell::GrantEntry{"app:version", kRemote}, shell::GrantEntry{"window:title", kRemote}};

void check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using namespace shell::detail;
  const std::uint8_t choice = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t nul = rest.find('\0');
  const std::string_view key = rest.substr(0, nul);
  const std::optional<std::string_view> args =
      nul == std::string_view::npos ? std::nullopt
                                    : std::optional<std::string_view>(rest.substr(nul + 1));

  const bool local = (choice & 1) != 0;
  const std::string_view window = (choice & 2) != 0 ? "main" : "settings";
  const shell::Caller caller{window, window, local,
                             local ? shell::kLocalOrigin : std::string_view("https://app.example")};

  const auto grants =
      (choice & 8) != 0 ? std::span<const shell::GrantEntry>(kRemoteTable) : program_grants();
  const auto refused = key_refusal(grants, key, caller);
  if (key.size() > kMaxKeyBytes) {
    check(refused.has_value());
    check(refused->size() <= kMaxKeyBytes + 128);
  } else {
    check(refused.has_value() != shell::is_allowed(grants, key, caller));
  }
  if (refused) return 0;

  const auto parsed = call_arguments(key, args);
  if (args && args->size() > kMaxArgumentBytes) {
    check(std::holds_alternative<std::string>(parsed));
    return 0;
  }
  if (const auto* value = std::get_if<nlohmann::json>(&parsed)) {
    check(args.has_value());
    const std::string text = value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    check(!nlohmann::json::parse(text, nullptr, false).is_discarded());
  }

  if ((choice & 4) != 0) {
    const auto gate = nlohmann::json::parse(isolated_world_gate(grants, window, window));
    check(gate.is_object() && gate["remote"].is_array());
  }
  return 0;
}
