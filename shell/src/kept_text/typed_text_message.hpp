#pragma once

// What the shell's isolated world sends about the fields of the document it runs in
// (scripts/kept_text_isolated.js), read and checked before anything of it is kept: plain C++.
//
//   {"serial": <n>, "href": "<the top document's address>",
//    "changes": [{"frame": "top" | "<the frame's address>", "kind": "textarea" | "input" |
//                 "contenteditable", "id": "…", "name": "…", "place": <n>, "text": "…"}, …],
//    "given": [<a field as in changes, without text>, …], "now": true | false}
//
// "changes" holds the text of the fields typed into (empty: the field was emptied, or its form
// sent), "given" the fields the world gave kept text back to or found typed into again, "now"
// whether the file is to be written at once (a form was sent).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kept_text/kept_text.hpp"

namespace url {
struct Url;
}

namespace shell::detail {

// More fields than this in one message are not read: a document has fewer fields typed into in a
// second.
inline constexpr std::size_t kMostFieldsInAMessage = 1000;

struct TypedTextMessage {
  std::string document;  // the address key of the top document
  std::vector<KeptEntry> changes;  // written_s left 0, for the caller to set
  std::vector<KeptField> given;
  bool now = false;
};

// The message `text` (JSON) of the half run for document number `serial`, from a document of
// the application (`is_application` on its parsed address). Nothing when it is not such a
// message, is another document's, or is of an address that is not the application's; a field
// that is not understood, or whose frame is not of the application's addresses, is left out.
[[nodiscard]] std::optional<TypedTextMessage> read_typed_text_message(
    std::string_view text, unsigned serial,
    const std::function<bool(const url::Url&)>& is_application);

// The address key of `address` when it is an http or https document of the application.
[[nodiscard]] std::optional<std::string> application_address_key(
    std::string_view address, const std::function<bool(const url::Url&)>& is_application);

}  // namespace shell::detail
