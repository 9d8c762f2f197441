#pragma once

// What the window does with a page's requests for the camera, the microphone, the screen, the
// location and the clipboard: which it answers from the user's earlier answers, which it asks
// about, and the words of the question. Plain C++, so that the rules are tested without a display.
// The GTK and WebKit side is permission_requests.cpp; the answers' book, remembered_answers.hpp.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.hpp"

namespace shell::detail {

// Which documents may ask at all: those whose address is http or https on one of the
// application's `hosts` (as the URL parser serializes a host), whatever the port.
[[nodiscard]] std::function<bool(const url::Url&)> is_application_document(
    std::vector<std::string> hosts);

// What a document can be allowed to use; each is asked about and remembered on its own.
enum class Capability { camera, microphone, screen, location, clipboard };

enum class Answer { allow, deny };

// What one request of a page wants: some capabilities together (getUserMedia may want the camera
// and the microphone at once), or the names of the capture devices, which follow the answers
// for the camera and the microphone and are never asked about on their own.
struct Wanted {
  std::vector<Capability> capabilities;  // without repeats
  bool device_names = false;

  friend bool operator==(const Wanted&, const Wanted&) = default;
};

// A capture request as the engine describes it (video may be the camera or, with display, the
// screen). Nothing wanted at all is an empty Wanted.
[[nodiscard]] Wanted wanted_for_capture(bool audio, bool video, bool display);

class RememberedAnswers;

struct Decision {
  enum class Verdict { allow, deny, ask };
  Verdict verdict = Verdict::deny;
  // For ask: the capabilities the user has not answered about yet, in the request's order.
  std::vector<Capability> to_ask;

  friend bool operator==(const Decision&, const Decision&) = default;
};

// The request of a document of `origin` (one that may ask at all), by the answers given so far:
// - one capability denied before denies it, whatever else it wants;
// - every capability allowed before allows it;
// - otherwise the user is asked about those without an answer;
// - device names: allowed when the camera or the microphone was allowed, denied otherwise;
// - wanting nothing: denied.
[[nodiscard]] Decision decide(const RememberedAnswers& answers, std::string_view origin,
                              const Wanted& wanted);

// Whether the answer stays for later requests. A screen shared once is not shared again without
// asking, as the Screen Capture standard requires
// (https://w3c.github.io/mediacapture-screen-share/#permissions-integration): only a refusal is
// kept for it.
[[nodiscard]] bool worth_remembering(Capability capability, Answer answer) noexcept;

// The Permissions API's view (https://w3c.github.io/permissions/#dom-permissionstate).
enum class PermissionState { granted, denied, prompt };

// The capability a permission name of the Permissions API stands for ("camera", "microphone",
// "geolocation", "display-capture", "clipboard-read"); nothing for the others, which the window
// leaves to the engine.
[[nodiscard]] std::optional<Capability> capability_named(std::string_view name) noexcept;

// What navigator.permissions.query() says to a document of `origin`, consistent with decide():
// granted once allowed, denied once denied, prompt before.
[[nodiscard]] PermissionState permission_state(const RememberedAnswers& answers,
                                               std::string_view origin, Capability capability);

// The question about `to_ask` from `site` (the host as the user knows it), in the program's
// words: the title names the site and what it wants, the detail says what becomes of the answer.
struct QuestionText {
  std::string title;
  std::string detail;
};
[[nodiscard]] QuestionText question_text(std::string_view site,
                                         const std::vector<Capability>& to_ask);

// The buttons' labels, with their mnemonics.
inline constexpr const char* kAllowLabel = "_Permitir";
inline constexpr const char* kDenyLabel = "_Denegar";

}  // namespace shell::detail
