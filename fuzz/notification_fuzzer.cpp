// A notification request as a page makes it: the bytes become the query of
// brightdock-notify://show?…, and, when they parse as a URL of their own, that URL is handed on
// too. Each request must show exactly one notification whose title and body are well-formed
// UTF-8 within their limits, whose title is the last "title" value (or the display name when that
// is blank) cut to MAX_TITULO characters, and whose body is the last "body" value cut to
// MAX_CUERPO. Anything else, and any sanitizer report, is a crash.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ajustes.hpp"
#include "avisos.hpp"
#include "shell/app_handle.hpp"
#include "url/form_urlencoded.hpp"
#include "url/url.hpp"

namespace {

struct Shown {
  std::string title;
  std::string body;
};

class RecordingNotifications final : public shell::NotificationService {
 public:
  void show(std::string title, std::string body) override {
    shown.push_back({std::move(title), std::move(body)});
  }
  std::vector<Shown> shown;
};

class NoBrowser final : public shell::BrowserLauncher {
 public:
  // A notification request never opens anything.
  void open(std::string_view /*url*/) override { __builtin_trap(); }
};

// The scalar values of well-formed UTF-8 (https://www.rfc-editor.org/rfc/rfc3629#section-4);
// nothing for overlong forms, surrogates, values past U+10FFFF, stray or missing continuation
// bytes. Written apart from the URL library's decoder, which is part of what is checked.
std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string decoded;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      value = lead & 0x1F;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      value = lead & 0x0F;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      value = lead & 0x07;
      least = 0x10000;
    } else {
      return std::nullopt;
    }
    if (text.size() - i - 1 < extra) return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return std::nullopt;
    }
    decoded.push_back(value);
    i += 1 + extra;
  }
  return decoded;
}

// Unicode's White_Space property (PropList.txt), which makes a title blank.
bool is_blank(const std::u32string& text) {
  for (const char32_t c : text) {
    const bool space = (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 ||
                       c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
                       c == 0x202F || c == 0x205F || c == 0x3000;
    if (!space) return false;
  }
  return true;
}

// What a cut to n characters must give: the whole text when it has no more than n, else its
// first n characters.
void check_cut(std::string_view shown, std::string_view whole, std::size_t n) {
  const auto shown_text = decode_utf8(shown);
  const auto whole_text = decode_utf8(whole);
  if (!shown_text || !whole_text) __builtin_trap();
  if (shown_text->size() > n) __builtin_trap();
  if (*shown_text != whole_text->substr(0, n)) __builtin_trap();
}

void check_request(const url::Url& request) {
  auto notifications = std::make_shared<RecordingNotifications>();
  const shell::AppHandle app(notifications, std::make_shared<NoBrowser>());
  avisos::mostrar_aviso(request, app);
  if (notifications->shown.size() != 1) __builtin_trap();
  const Shown& shown = notifications->shown.front();

  // The last value of each name wins.
  std::string title;
  std::string body;
  if (request.query) {
    for (const auto& [name, value] : url::parse_form_urlencoded(*request.query)) {
      if (name == "title") title = value;
      if (name == "body") body = value;
    }
  }
  const auto decoded_title = decode_utf8(title);
  if (!decoded_title) __builtin_trap();  // the form decoder gives well-formed UTF-8
  if (is_blank(*decoded_title)) title = ajustes::NOMBRE_VISIBLE;

  if (shown.title.empty()) __builtin_trap();
  check_cut(shown.title, title, avisos::MAX_TITULO);
  check_cut(shown.body, body, avisos::MAX_CUERPO);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto request = url::parse("brightdock-notify://show?" + std::string(input));
  if (request) check_request(*request);

  // The bytes as a URL of their own: the handler reads the query, whatever else the URL holds.
  const auto own = url::parse(input);
  if (own) check_request(*own);
  return 0;
}
