// What a download's notification carries and what its actions open, from any bytes:
// - the texts made of a file name (its name shown, the failure's body) are well-formed UTF-8
//   without U+0000;
// - a file URI made of a path is ASCII, parses as a URL that serializes to itself, and its path
//   percent-decodes to the path's bytes; it is made only of plain absolute paths;
// - an action's key opens the saved file's URI or its folder's, and nothing else;
// - a run of ActionInvoked, NotificationClosed, answers to Notify and changes of the name's owner
//   runs a notification's action only as a model of the rules says: from the owner, for an id it
//   returned, with a key it offered, once; and what runs opens only that notification's file or
//   its folder.
// The first byte picks what is tried; the rest is the input, fields separated by NUL bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/download_notice.hpp"
#include "notifications/offered_actions.hpp"
#include "url/encoding.hpp"
#include "url/url.hpp"

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

bool well_formed_text(const std::string& text) {
  std::string copy = text;
  return url::utf8_replace_invalid(copy) && text.find('\0') == std::string::npos;
}

void check_uri_of(std::string_view path, const std::optional<std::string>& uri) {
  check(uri.has_value() == shell::detail::is_plain_absolute_path(path));
  if (!uri) return;
  for (const char c : *uri)
    check(static_cast<unsigned char>(c) >= 0x21 && static_cast<unsigned char>(c) < 0x7F);
  check(uri->starts_with("file:///"));
  const auto parsed = url::parse(*uri);
  check(parsed.has_value());
  check(parsed.value().href() == *uri);
  std::string decoded;
  url::percent_decode(parsed.value().pathname(), decoded);
  check(decoded == path);
}

std::optional<std::string> folder_uri(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return shell::detail::file_uri(slash == 0 ? std::string_view("/") : path.substr(0, slash));
}

// Reads bytes one at a time; 0 when none is left.
struct Reader {
  std::string_view data;
  std::uint8_t byte() {
    if (data.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(data.front());
    data.remove_prefix(1);
    return b;
  }
};

// The rules, written plainly: the owner's offered notifications, oldest first.
struct Model {
  struct Offer {
    std::uint32_t id;
    std::vector<std::string> keys;
  };
  std::string owner;
  std::deque<Offer> offers;

  auto find(std::uint32_t id) {
    for (auto it = offers.begin(); it != offers.end(); ++it) {
      if (it->id == id) return it;
    }
    return offers.end();
  }
};

void run_actions(std::string_view input) {
  using shell::detail::OfferedActions;
  constexpr const char* kSenders[] = {":1.1", ":1.2", "", "org.freedesktop.Notifications"};
  constexpr const char* kKeys[] = {"open", "open-folder", "default", ""};
  const std::string path = "/home/ana/Descargas/informe.txt";

  OfferedActions actions;
  Model model;
  std::vector<std::pair<std::uint32_t, std::string>> ran;  // id and the URI it opened
  Reader in{input};
  while (!in.data.empty()) {
    const std::uint8_t op = in.byte();
    const std::string sender = kSenders[(op >> 2) & 3];
    const auto id = static_cast<std::uint32_t>(in.byte() % 80);
    const std::string key = kKeys[(op >> 4) & 3];
    switch (op & 3) {
      case 0: {
        std::vector<std::string> keys;
        if ((op & 0x40) != 0) keys.push_back("open");
        if ((op & 0x80) != 0) keys.push_back("open-folder");
        actions.offered(sender, id, keys, [&ran, id, path](const std::string& chosen) {
          if (const auto uri = shell::detail::uri_to_open(chosen, path)) ran.emplace_back(id, *uri);
        });
        if (!sender.empty() && sender == model.owner && !keys.empty()) {
          if (auto it = model.find(id); it != model.offers.end()) {
            model.offers.erase(it);
          } else if (model.offers.size() >= OfferedActions::kMaxOffered) {
            model.offers.pop_front();
          }
          model.offers.push_back({id, keys});
        }
        break;
      }
      case 1: {
        auto chosen = actions.invoked(sender, id, key);
        auto it = model.find(id);
        const bool expected = !sender.empty() && sender == model.owner &&
                              it != model.offers.end() &&
                              std::find(it->keys.begin(), it->keys.end(), key) != it->keys.end();
        check(chosen.has_value() == expected);
        if (chosen) {
          model.offers.erase(it);
          const std::size_t before = ran.size();
          chosen->handler(chosen->key);
          check(ran.size() == before + 1);
          check(ran.back().first == id);
          check(ran.back().second ==
                (key == "open" ? shell::detail::file_uri(path) : folder_uri(path)));
        }
        break;
      }
      case 2:
        actions.closed(sender, id);
        if (!sender.empty() && sender == model.owner) {
          if (auto it = model.find(id); it != model.offers.end()) model.offers.erase(it);
        }
        break;
      default:
        actions.owner_is(sender);
        if (sender != model.owner) model.offers.clear();
        model.owner = sender;
        break;
    }
    check(actions.size() == model.offers.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1) != 0) {
    run_actions(rest);
    return 0;
  }
  // A name or path, a NUL byte, then an action's key.
  const std::size_t nul = rest.find('\0');
  const std::string_view path = rest.substr(0, nul);
  const std::string_view key =
      nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);

  check(well_formed_text(shell::detail::shown_name(rest)));
  check(well_formed_text(shell::detail::failed_body(rest)));
  check_uri_of(path, shell::detail::file_uri(path));

  const auto opened = shell::detail::uri_to_open(key, path);
  if (!shell::detail::is_plain_absolute_path(path) || path == "/") {
    check(!opened);
  } else if (key == "open") {
    check(opened == shell::detail::file_uri(path));
  } else if (key == "open-folder") {
    check(opened.has_value() && opened == folder_uri(path));
    const std::size_t slash = path.rfind('/');
    check_uri_of(slash == 0 ? std::string_view("/") : path.substr(0, slash), opened);
  } else {
    check(!opened);
  }
  return 0;
}
