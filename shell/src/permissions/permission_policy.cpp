/*
 * Turns a page's request into capabilities, settles them against the answers remembered for its
 * origin, and words the question about those still open. decide() and permission_state() only read
 * the answers, so recording a new one is left to the caller. The same rule on what is worth
 * remembering also picks the wording of the question's detail.
 */
#include "permissions/permission_policy.hpp"

#include <algorithm>

#include "permissions/remembered_answers.hpp"

namespace shell::detail {

Wanted wanted_for_capture(bool audio, bool video, bool display) {
  Wanted wanted;
  // Display wins over video: with both set, the request wants the screen and not the camera.
  if (video || display) {
    wanted.capabilities.push_back(display ? Capability::screen : Capability::camera);
  }
  if (audio) wanted.capabilities.push_back(Capability::microphone);
  return wanted;
}

Decision decide(const RememberedAnswers& answers, std::string_view origin, const Wanted& wanted) {
  using Verdict = Decision::Verdict;
  // Comes before the empty check, which would deny a device-names request that lists no
  // capabilities.
  if (wanted.device_names) {
    const bool capture_allowed = answers.find(origin, Capability::camera) == Answer::allow ||
                                 answers.find(origin, Capability::microphone) == Answer::allow;
    return {capture_allowed ? Verdict::allow : Verdict::deny, {}};
  }
  if (wanted.capabilities.empty()) return {Verdict::deny, {}};
  Decision decision{Verdict::allow, {}};
  for (const Capability capability : wanted.capabilities) {
    const auto answer = answers.find(origin, capability);
    // The loop goes on past an unanswered capability because a later denial still settles the
    // request: camera unanswered, then microphone denied, gives deny with nothing to ask.
    if (answer == Answer::deny) return {Verdict::deny, {}};
    if (!answer) {
      decision.verdict = Verdict::ask;
      decision.to_ask.push_back(capability);
    }
  }
  return decision;
}

bool worth_remembering(Capability capability, Answer answer) noexcept {
  return capability != Capability::screen || answer == Answer::deny;
}

std::optional<Capability> capability_named(std::string_view name) noexcept {
  if (name == "camera") return Capability::camera;
  if (name == "microphone") return Capability::microphone;
  if (name == "display-capture") return Capability::screen;
  if (name == "geolocation") return Capability::location;
  if (name == "clipboard-read") return Capability::clipboard;
  return std::nullopt;
}

PermissionState permission_state(const RememberedAnswers& answers, std::string_view origin,
                                 Capability capability) {
  const auto answer = answers.find(origin, capability);
  if (!answer) return PermissionState::prompt;
  return *answer == Answer::allow ? PermissionState::granted : PermissionState::denied;
}

namespace {

// "a", "a y b", "a, b y c".
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // For three items, i = 1 adds ", " and i = 2, the last, adds " y ".
    if (i > 0) text += i + 1 == items.size() ? " y " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

QuestionText question_text(std::string_view site, const std::vector<Capability>& to_ask) {
  // The devices share one verb: "usar la cámara y el micrófono".
  std::vector<std::string> devices;
  std::vector<std::string> clauses;
  std::optional<std::size_t> devices_clause;
  for (const Capability capability : to_ask) {
    switch (capability) {
      case Capability::camera:
      case Capability::microphone:
        devices.emplace_back(capability == Capability::camera ? "la cámara" : "el micrófono");
        // The first device reserves an empty clause, so the shared phrase keeps that device's
        // place: microphone, location, camera reads "usar el micrófono y la cámara y conocer su
        // ubicación". An index stays valid while clauses grows, where a pointer or reference might
        // not.
        if (!devices_clause) {
          devices_clause = clauses.size();
          clauses.emplace_back();
        }
        break;
      case Capability::screen:
        clauses.emplace_back("compartir la pantalla");
        break;
      case Capability::location:
        clauses.emplace_back("conocer su ubicación");
        break;
      case Capability::clipboard:
        clauses.emplace_back("leer el portapapeles");
        break;
    }
  }
  if (devices_clause) clauses[*devices_clause] = "usar " + listed(devices);

  QuestionText text;
  text.title = std::string(site) + " quiere " + listed(clauses);
  // A single screen in to_ask selects the first text for the whole question, even beside
  // capabilities whose allowance is kept.
  const bool asks_every_time = std::any_of(to_ask.begin(), to_ask.end(), [](Capability c) {
    return !worth_remembering(c, Answer::allow);
  });
  text.detail = asks_every_time
                    ? "Si lo deniega, no se le volverá a preguntar; si lo permite, se le "
                      "preguntará de nuevo la próxima vez."
                    : "Su respuesta se recordará para este sitio y no se le volverá a preguntar.";
  return text;
}

std::function<bool(const url::Url&)> is_application_document(std::vector<std::string> hosts) {
  // The returned function owns the list, so it can outlive this call. Hosts must match exactly,
  // and an empty list refuses every address.
  return [hosts = std::move(hosts)](const url::Url& address) {
    if (address.scheme != "http" && address.scheme != "https") return false;
    return std::find(hosts.begin(), hosts.end(), address.hostname()) != hosts.end();
  };
}

}  // namespace shell::detail
