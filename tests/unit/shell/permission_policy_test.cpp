// What the window does with a permission request, given the answers the user gave so far: allow,
// deny, or ask about what has no answer yet; what navigator.permissions.query() says; and the
// question's words.

#include "permissions/permission_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "permissions/remembered_answers.hpp"

namespace {

using shell::detail::Answer;
using shell::detail::Capability;
using shell::detail::Decision;
using shell::detail::PermissionState;
using shell::detail::RememberedAnswers;
using shell::detail::Wanted;
using Verdict = Decision::Verdict;

// The origin under which answered() files answers when a test names none, and the one most tests
// then ask about, so by default book and question agree.
constexpr const char* kOrigin = "https://app.example";

// Builds the book a test starts from by giving each answer to remember(), as the program would, so
// the book's own rules apply. A later pair for the same capability replaces an earlier one.
RememberedAnswers answered(const std::vector<std::pair<Capability, Answer>>& answers,
                           const std::string& origin = kOrigin) {
  RememberedAnswers book;
  // remember() does not keep an allowed screen, so {{screen, allow}} yields an empty book. That is
  // why AScreenSharedBeforeIsAskedAgain expects a question, while {{screen, deny}} is kept and
  // refuses.
  for (const auto& [capability, answer] : answers) book.remember(origin, capability, answer);
  return book;
}

// One row: the answers already given, the request, and the decision that must follow.
struct DecideCase {
  const char* name;
  std::vector<std::pair<Capability, Answer>> before;
  // The capabilities requested, then a flag for the devices' names: {{camera}} wants the camera,
  // {{}, true} wants only the names, and {} wants nothing at all.
  Wanted wanted;
  // The verdict and the capabilities still to ask about. That list is empty for allow and deny,
  // since then no question is put.
  Decision expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecideCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const DecideCase& row, std::ostream* out) { *out << row.name; }

class Decide : public ::testing::TestWithParam<DecideCase> {};

TEST_P(Decide, FollowsTheAnswersGivenSoFar) {
  const DecideCase& row = GetParam();
  EXPECT_EQ(shell::detail::decide(answered(row.before), kOrigin, row.wanted), row.expected);
}

// Short names for the rows below. They must come before the table, which uses them unqualified.
constexpr auto camera = Capability::camera;
constexpr auto microphone = Capability::microphone;
constexpr auto screen = Capability::screen;
constexpr auto location = Capability::location;
constexpr auto allow = Answer::allow;
constexpr auto deny = Answer::deny;

// The last argument names each test after its row, so a row's name must be unique and hold only
// letters, digits or underscores. For the devices' names one allowed device is enough: camera
// denied with microphone allowed gives allow, both denied gives deny.
INSTANTIATE_TEST_SUITE_P(
    Requests, Decide,
    ::testing::Values(
        DecideCase{"NothingAnsweredAsksForAll",
                   {},
                   {{camera, microphone}},
                   {Verdict::ask, {camera, microphone}}},
        DecideCase{
            "AllowedBeforeIsAllowed", {{location, allow}}, {{location}}, {Verdict::allow, {}}},
        DecideCase{"DeniedBeforeIsDenied", {{location, deny}}, {{location}}, {Verdict::deny, {}}},
        // A request is answered whole: one refusal refuses it, without asking about the rest.
        DecideCase{"OneRefusalDeniesTheWhole",
                   {{microphone, deny}},
                   {{camera, microphone}},
                   {Verdict::deny, {}}},
        DecideCase{"OnlyWhatHasNoAnswerIsAsked",
                   {{camera, allow}},
                   {{camera, microphone}},
                   {Verdict::ask, {microphone}}},
        DecideCase{"AllAllowedIsAllowed",
                   {{camera, allow}, {microphone, allow}},
                   {{camera, microphone}},
                   {Verdict::allow, {}}},
        // Answers are per capability: the camera's says nothing of the location.
        DecideCase{"AnotherCapabilitysAnswerDoesNotCount",
                   {{camera, allow}},
                   {{location}},
                   {Verdict::ask, {location}}},
        // A screen shared before is asked about again; a refusal stays.
        DecideCase{"AScreenSharedBeforeIsAskedAgain",
                   {{screen, allow}},
                   {{screen}},
                   {Verdict::ask, {screen}}},
        DecideCase{"AScreenRefusedBeforeIsDenied",
                   {{screen, deny}},
                   {{screen, microphone}},
                   {Verdict::deny, {}}},
        // The devices' names follow the camera or the microphone, and are never asked about.
        DecideCase{"DeviceNamesWithoutAnswersAreDenied", {}, {{}, true}, {Verdict::deny, {}}},
        DecideCase{
            "DeviceNamesFollowTheCamera", {{camera, allow}}, {{}, true}, {Verdict::allow, {}}},
        DecideCase{"DeviceNamesFollowTheMicrophone",
                   {{camera, deny}, {microphone, allow}},
                   {{}, true},
                   {Verdict::allow, {}}},
        DecideCase{"DeviceNamesOfRefusedDevicesAreDenied",
                   {{camera, deny}, {microphone, deny}},
                   {{}, true},
                   {Verdict::deny, {}}},
        DecideCase{"DeviceNamesDoNotFollowOtherAnswers",
                   {{location, allow}, {screen, deny}},
                   {{}, true},
                   {Verdict::deny, {}}},
        DecideCase{"WantingNothingIsDenied", {{camera, allow}}, {}, {Verdict::deny, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Parameterized rows are registered as Requests/Decide, so this plain test can use the suite name
// Decide although its fixture differs.
TEST(Decide, AnswersBelongToTheirOrigin) {
  const RememberedAnswers book = answered({{camera, allow}}, "https://app.example");
  // Each address differs from the stored origin in one part: the scheme, the port, the host. None
  // may inherit the camera's answer.
  for (const char* other :
       {"http://app.example", "https://app.example:8443", "https://api.example"}) {
    // The parentheses around Decision{...} keep the macro from splitting it at the comma inside
    // the braces.
    EXPECT_EQ(shell::detail::decide(book, other, {{camera}}), (Decision{Verdict::ask, {camera}}))
        << other;
  }
}

TEST(IsApplicationDocument, WebAddressesOnTheApplicationsHostsOnly) {
  // The hosts are given once and a predicate comes back, which is then applied to every parsed
  // address. The port plays no part: 8467 and 9 both pass.
  const auto may_ask = shell::detail::is_application_document({"localhost", "127.0.0.1"});
  const struct {
    const char* address;
    bool may_ask;
  } cases[] = {
      {"http://localhost:8467/app", true},
      {"https://localhost/", true},
      {"http://127.0.0.1:9/", true},
      {"http://LOCALHOST/", true},  // the parser lower-cases the host
      {"http://otro.localhost/", false},
      {"http://localhost.example/", false},
      {"ftp://localhost/", false},
      {"brightdock://localhost/", false},
      {"about:blank", false},
      {"data:text/html,x", false},
  };
  for (const auto& c : cases) {
    const auto address = url::parse(c.address);
    // Stops before an empty result is dereferenced. It also shows that the refused rows,
    // about:blank among them, do parse, so the predicate is what turns them down.
    ASSERT_TRUE(address) << c.address;
    EXPECT_EQ(may_ask(*address), c.may_ask) << c.address;
  }
}

// The flags are, in order, microphone, camera and screen.
TEST(WantedForCapture, TheEnginesFlagsAsCapabilities) {
  using shell::detail::wanted_for_capture;
  EXPECT_EQ(wanted_for_capture(false, true, false), (Wanted{{camera}}));
  EXPECT_EQ(wanted_for_capture(true, false, false), (Wanted{{microphone}}));
  EXPECT_EQ(wanted_for_capture(true, true, false), (Wanted{{camera, microphone}}));
  // The screen flag outranks the camera flag: with both set, only the screen is wanted.
  EXPECT_EQ(wanted_for_capture(false, true, true), (Wanted{{screen}}));
  EXPECT_EQ(wanted_for_capture(false, false, true), (Wanted{{screen}}));
  // The microphone is kept beside the screen, so both need an answer.
  EXPECT_EQ(wanted_for_capture(true, false, true), (Wanted{{screen, microphone}}));
  // No flag gives an empty request, which decide() denies, as the row WantingNothingIsDenied
  // shows.
  EXPECT_EQ(wanted_for_capture(false, false, false), Wanted{});
}

TEST(PermissionState, AgreesWithTheAnswers) {
  using shell::detail::permission_state;
  // The microphone is left out on purpose: its state must be prompt even though the same origin
  // has other answers.
  const RememberedAnswers book = answered({{camera, allow}, {location, deny}, {screen, deny}});
  EXPECT_EQ(permission_state(book, kOrigin, camera), PermissionState::granted);
  EXPECT_EQ(permission_state(book, kOrigin, location), PermissionState::denied);
  EXPECT_EQ(permission_state(book, kOrigin, screen), PermissionState::denied);
  EXPECT_EQ(permission_state(book, kOrigin, microphone), PermissionState::prompt);
  // An answer given to one origin leaves another at prompt, as in decide().
  EXPECT_EQ(permission_state(book, "https://other.example", camera), PermissionState::prompt);
  // A screen shared is never "granted": the next request asks.
  EXPECT_EQ(permission_state(answered({{screen, allow}}), kOrigin, screen),
            PermissionState::prompt);
}

TEST(CapabilityNamed, ThePermissionsApisNames) {
  using shell::detail::capability_named;
  EXPECT_EQ(capability_named("camera"), camera);
  EXPECT_EQ(capability_named("microphone"), microphone);
  EXPECT_EQ(capability_named("display-capture"), screen);
  EXPECT_EQ(capability_named("geolocation"), location);
  EXPECT_EQ(capability_named("clipboard-read"), Capability::clipboard);
  // The engine's to answer, as before.
  for (const char* other : {"notifications", "push", "midi", "Camera", "camera ", ""}) {
    // Names match exactly: "Camera" and "camera " show that neither case nor spaces are adjusted.
    // An unknown name gives no capability rather than an error.
    EXPECT_EQ(capability_named(other), std::nullopt) << other;
  }
}

struct QuestionCase {
  std::vector<Capability> to_ask;
  const char* title;
  // Whether the detail must contain "próxima vez". True for each row with the screen, also when
  // the microphone is asked for with it.
  bool asks_every_time;
};

TEST(QuestionText, NamesTheSiteAndWhatItWants) {
  const QuestionCase cases[] = {
      {{camera}, "app.example quiere usar la cámara", false},
      {{microphone}, "app.example quiere usar el micrófono", false},
      {{camera, microphone}, "app.example quiere usar la cámara y el micrófono", false},
      {{screen}, "app.example quiere compartir la pantalla", true},
      {{screen, microphone}, "app.example quiere compartir la pantalla y usar el micrófono", true},
      {{location}, "app.example quiere conocer su ubicación", false},
      {{Capability::clipboard}, "app.example quiere leer el portapapeles", false},
  };
  for (const QuestionCase& c : cases) {
    // The site is passed as the text to show, without a scheme. The title is compared whole, but
    // the detail is only searched for one phrase, so its other words can change without failing
    // this test.
    const auto text = shell::detail::question_text("app.example", c.to_ask);
    EXPECT_EQ(text.title, c.title);
    // What becomes of the answer: a shared screen is asked about again.
    EXPECT_EQ(text.detail.find("próxima vez") != std::string::npos, c.asks_every_time)
        << c.title << ": " << text.detail;
  }
}

}  // namespace
