// A page's requests for the camera and the location, as a user meets them (X11; the test build
// has the engine's made-up cameras and microphones):
// - a page of the application host is asked about in a dialog attached to the window that names
//   the host and what it wants; "Permitir" resolves the page's request, "Denegar" rejects it;
//   the next run with the same data answers the same request without a dialog, and
//   navigator.permissions.query() agrees;
// - a document of another origin (a page on a host of the local origin's suffix, which loads in
//   the window; a frame of one; such a page's frame while the window goes on to an application
//   page) is denied without a dialog;
// - requests made while a question is up wait for its answer; one answer serves the same request
//   made twice;
// - Enter denies, whatever the user was typing; Escape or closing the dialog denies that request
//   only and remembers nothing;
// - navigator.permissions.query() in a frame of another origin answers for that frame, never with
//   the top document's answers: also when the frame is inside a frame of the page's own origin or
//   of its own, and when its descriptor names another kind each time it is read; a frame of the
//   page's origin inside a frame of another is told the page's answers;
// - a new document, the web process ending, the window closing or the program closing by signal
//   while the question is up: the question goes, nothing is remembered, and the program (when it
//   closes) ends with status 0;
// - two copies of the program on the same data keep each other's answers.

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

const std::string kAppTarget = "/?bd_client=desktop";
const std::string kSite = "localhost:" + std::to_string(kPort);
const std::string kAppAddress = "http://" + kSite + kAppTarget;
// A host the window keeps (it ends in the local origin's suffix, and GLib resolves every
// *.localhost name to the loopback addresses), but not one of the application's.
const std::string kOtherOrigin = "http://otro.brightdock.localhost:" + std::to_string(kPort);

// The requests, as page code that starts them and reports how they end: a report
// {event: "outcome", tag, ok, value | name}.
struct Request {
  const char* name;
  const char* code;      // an expression giving a promise
  const char* question;  // what the dialog's title says the site wants
  const char* query;     // the name navigator.permissions.query() knows it by
};

// The camera, from the engine's made-up devices: a live video track.
const Request kCamera{"Camera",
                      "navigator.mediaDevices.getUserMedia({video: true}).then((stream) => {"
                      "  const tracks = stream.getVideoTracks();"
                      "  const live = tracks.length === 1 && tracks[0].readyState === 'live';"
                      "  stream.getTracks().forEach((t) => t.stop());"
                      "  return live ? 'video' : 'no video';"
                      "})",
                      "usar la cámara", "camera"};

// The location: allowed, the engine looks for a position (there is no location service here, so
// it says it has none: POSITION_UNAVAILABLE or TIMEOUT); denied, PERMISSION_DENIED, as a
// NotAllowedError like the camera's.
const Request kLocation{
    "Location",
    "new Promise((resolve, reject) => navigator.geolocation.getCurrentPosition("
    "  () => resolve('position'),"
    "  (e) => e.code === e.PERMISSION_DENIED"
    "    ? reject(new DOMException(e.message, 'NotAllowedError'))"
    "    : resolve('allowed, ' + (e.code === e.TIMEOUT ? 'no position yet' : 'no position')),"
    "  {timeout: 5000}))",
    "conocer su ubicación", "geolocation"};

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Permissions : public E2eTest {
 protected:
  // Starts a client and waits for its application page and its window.
  void open(ClientOptions options = ClientOptions()) {
    const std::size_t mark = session().report_mark();
    client_ = &session().start_client(options);
    const auto page = session().wait_for_page(kAppAddress, mark);
    ASSERT_TRUE(page) << "the application page never loaded; " << session().client_states();
    page_ = *page;
    const auto windows = session().wait_for_windows(1);
    ASSERT_EQ(windows.size(), 1u) << "no single window";
    window_ = windows[0];
  }

  // Starts the request in `doc` and returns its tag, without waiting for it to end.
  std::string start(const Doc& doc, const Request& request) {
    const std::string tag = std::string(request.name) + "-" + std::to_string(++started_);
    const auto started = session().run(
        doc, "const tag = " + Json(tag).dump() + ";\n(" + request.code +
                 ").then("
                 "(value) => probe.send({event: 'outcome', tag, ok: true, value: String(value)}),"
                 "(error) => probe.send({event: 'outcome', tag, ok: false, name: error.name, "
                 "message: String(error.message)}));"
                 "return true;");
    EXPECT_TRUE(started) << "the page did not start " << request.name;
    return tag;
  }

  // How the request `tag` ended: {ok, value | name}; nothing when it has not within `timeout`.
  std::optional<Json> outcome(const std::string& tag,
                              std::chrono::milliseconds timeout = kPatience) {
    return session().server().wait_for_report(
        [&](const Json& r) {
          return r.value("event", "") == "outcome" && r.value("tag", "") == tag;
        },
        timeout);
  }

  // The permission dialogs on screen: windows whose title says what a site wants.
  static constexpr const char* kDialogTitles = " quiere ";
  std::vector<unsigned long> dialogs() { return session().find_windows(kDialogTitles); }

  // Waits for the one dialog; 0 when it does not come within `timeout`.
  unsigned long wait_for_dialog(std::chrono::milliseconds timeout = kPatience) {
    return session().wait_for_window(kDialogTitles, timeout);
  }

  bool wait_for_no_dialog(std::chrono::milliseconds timeout = kPatience) {
    return session().wait_for_no_window(kDialogTitles, timeout);
  }

  std::string title(unsigned long window) {
    std::string name = session().tool({"xdotool", "getwindowname", std::to_string(window)}).out;
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }

  // The outcome of `tag`, which is to come without a dialog; nothing when a dialog comes first.
  std::optional<Json> outcome_without_dialog(const std::string& tag) {
    std::optional<Json> result;
    bool asked = false;
    session().wait_until(
        [&] {
          asked = !dialogs().empty();
          if (!asked) result = outcome(tag, 0ms);
          return asked || result.has_value();
        },
        kPatience, 100ms);
    EXPECT_FALSE(asked) << "a dialog came for " << tag;
    return result;
  }

  std::filesystem::path answers_file() const {
    return client_->data_home() / "my.velmora.brightdock" / "permissions.json";
  }

  Session::Client* client_ = nullptr;
  Doc page_;
  unsigned long window_ = 0;
  int started_ = 0;
};

// --- asked once, remembered

struct AnswerCase {
  Request request;
  const char* answer_key;  // the button's mnemonic
  bool allowed;
  // navigator.permissions.query() on the next run, before the request and after it. The engine
  // says "prompt" for a refusal until the document has been refused once, so that a page cannot
  // tell a user who refused from one never asked.
  const char* state_before;
  const char* state_after;
};

void PrintTo(const AnswerCase& row, std::ostream* out) {
  *out << row.request.name << (row.allowed ? " allowed" : " denied");
}

class Answering : public Permissions, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answering, TheDialogNamesTheHostAndTheAnswerHoldsForTheNextRun) {
  const AnswerCase& row = GetParam();
  open();
  const std::string tag = start(page_, row.request);
  const unsigned long dialog = wait_for_dialog();
  ASSERT_NE(dialog, 0u) << "no dialog";
  EXPECT_EQ(title(dialog), kSite + " quiere " + row.request.question);
  EXPECT_TRUE(is_modal_dialog_of(session(), dialog, window_));

  ASSERT_TRUE(session().press_keys(dialog, {row.answer_key}));
  const auto first = outcome(tag);
  ASSERT_TRUE(first) << "the page's request did not end";
  EXPECT_EQ(first->value("ok", !row.allowed), row.allowed) << first->dump();
  if (!row.allowed) {
    EXPECT_EQ(first->value("name", ""), "NotAllowedError") << first->dump();
  }
  EXPECT_TRUE(wait_for_no_dialog()) << "the dialog stayed";

  // The next run, on the same data: the same answer, and no dialog.
  session().x().request_close(window_);
  const auto status = client_->wait_exit();
  ASSERT_TRUE(status) << "the first run did not end";
  const std::filesystem::path data = client_->data_home();
  open(ClientOptions().data_home(data));
  const std::string query = std::string("return (await navigator.permissions.query({name: '") +
                            row.request.query + "'})).state;";
  EXPECT_EQ(session().run(page_, query), Json(row.state_before));
  const auto again = outcome_without_dialog(start(page_, row.request));
  ASSERT_TRUE(again) << "the request did not end on the next run";
  EXPECT_EQ(again->value("ok", !row.allowed), row.allowed) << again->dump();
  EXPECT_EQ(again->value("value", ""), first->value("value", "")) << again->dump();
  EXPECT_EQ(session().run(page_, query), Json(row.state_after));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Answering,
    ::testing::Values(AnswerCase{kCamera, "alt+p", true, "granted", "granted"},
                      AnswerCase{kCamera, "alt+d", false, "prompt", "denied"},
                      AnswerCase{kLocation, "alt+p", true, "granted", "granted"},
                      AnswerCase{kLocation, "alt+d", false, "prompt", "denied"}),
    [](const auto& info) {
      return std::string(info.param.request.name) + (info.param.allowed ? "Allowed" : "Denied");
    });

// --- keys and the dialog's close button

// The user was typing for the page when the question came up: the letter of "Permitir"'s
// mnemonic and Enter reach the dialog, and the page does not get the camera.
TEST_F(Permissions, EnterDeniesWhateverTheUserWasTyping) {
  open();
  const std::string tag = start(page_, kCamera);
  const unsigned long dialog = wait_for_dialog();
  ASSERT_NE(dialog, 0u) << "no dialog";
  ASSERT_TRUE(session().press_keys(dialog, {"p", "e", "r", "Return"}));
  const auto result = outcome(tag);
  ASSERT_TRUE(result) << "the page's request did not end";
  EXPECT_FALSE(result->value("ok", true)) << result->dump();
  EXPECT_EQ(result->value("name", ""), "NotAllowedError") << result->dump();
  EXPECT_TRUE(wait_for_no_dialog()) << "the dialog stayed";
  EXPECT_EQ(contents(answers_file()).find("allow"), std::string::npos) << contents(answers_file());
}

enum class Dismiss { escape, close_dialog };

class Dismissed : public Permissions, public ::testing::WithParamInterface<Dismiss> {};

// Escape, or the dialog's close button, is no answer: this request is denied, the one waiting
// behind it is still asked about, and the same request is asked about again.
TEST_P(Dismissed, DeniesThisRequestOnlyAndRemembersNothing) {
  open();
  const std::string camera = start(page_, kCamera);
  const unsigned long dialog = wait_for_dialog();
  ASSERT_NE(dialog, 0u) << "no dialog";
  const std::string location = start(page_, kLocation);
  if (GetParam() == Dismiss::escape) {
    ASSERT_TRUE(session().press_keys(dialog, {"Escape"}));
  } else {
    session().x().request_close(dialog);
  }
  const auto result = outcome(camera);
  ASSERT_TRUE(result) << "the camera request did not end";
  EXPECT_EQ(result->value("name", ""), "NotAllowedError") << result->dump();
  EXPECT_EQ(contents(answers_file()).find("camera"), std::string::npos) << contents(answers_file());

  // The location, which waited, is asked about in its turn.
  unsigned long next = 0;
  ASSERT_TRUE(session().wait_until([&] {
    const auto found = dialogs();
    next = found.size() == 1 && found[0] != dialog ? found[0] : 0;
    return next != 0;
  })) << "no question about the location";
  EXPECT_EQ(title(next), kSite + " quiere conocer su ubicación");
  EXPECT_FALSE(outcome(location, 0ms)) << "the location was answered without the user";
  ASSERT_TRUE(session().press_keys(next, {"alt+d"}));
  ASSERT_TRUE(outcome(location)) << "the location request did not end";
  EXPECT_TRUE(wait_for_no_dialog());
  EXPECT_EQ(contents(answers_file()).find("camera"), std::string::npos) << contents(answers_file());

  // Nothing was remembered of the camera: the same request, from a new document (the engine
  // itself refuses a document that was refused once), is asked about again.
  const std::size_t mark = session().report_mark();
  session().post(page_, "location.reload();");
  const auto back = session().wait_for_page(kAppAddress, mark);
  ASSERT_TRUE(back) << "the page did not come back";
  page_ = *back;
  const std::string again = start(page_, kCamera);
  const unsigned long asked = wait_for_dialog();
  ASSERT_NE(asked, 0u) << "the camera was not asked about again";
  EXPECT_EQ(title(asked), kSite + " quiere usar la cámara");
  ASSERT_TRUE(session().press_keys(asked, {"alt+d"}));
  ASSERT_TRUE(outcome(again));
}

INSTANTIATE_TEST_SUITE_P(How, Dismissed, ::testing::Values(Dismiss::escape, Dismiss::close_dialog),
                         [](const auto& info) {
                           return std::string(info.param == Dismiss::escape ? "Escape"
                                                                            : "CloseDialog");
                         });

// --- documents of other origins

struct OtherOriginCase {
  const char* name;
  bool top;  // a page of its own, or a frame of the application's page
};

void PrintTo(const OtherOriginCase& row, std::ostream* out) { *out << row.name; }

class OtherOrigin : public Permissions, public ::testing::WithParamInterface<OtherOriginCase> {};

TEST_P(OtherOrigin, IsDeniedWithoutADialog) {
  open();
  const std::size_t mark = session().report_mark();
  const std::string address = kOtherOrigin + "/otro";
  if (GetParam().top) {
    session().post(page_, "location.href = " + Json(address).dump() + ";");
  } else {
    session().post(page_, "await probe.newFrame(" + Json(address).dump() + "); return true;");
  }
  const auto other = session().wait_for_doc(
      [&](const Doc& d) { return d.href() == address && d.top() == GetParam().top; }, mark);
  ASSERT_TRUE(other) << "the document of the other origin did not load";
  EXPECT_EQ(
      session().run(*other, "return [window.isSecureContext, origin, window.top === window];"),
      Json::array({true, kOtherOrigin, GetParam().top}));
  for (const Request& request : {kCamera, kLocation}) {
    const auto result = outcome_without_dialog(start(*other, request));
    ASSERT_TRUE(result) << request.name << " did not end";
    EXPECT_FALSE(result->value("ok", true)) << request.name << ": " << result->dump();
    EXPECT_EQ(result->value("name", ""), "NotAllowedError") << request.name;
  }
  EXPECT_FALSE(std::filesystem::exists(answers_file()));
}

INSTANTIATE_TEST_SUITE_P(Documents, OtherOrigin,
                         ::testing::Values(OtherOriginCase{"Page", true},
                                           OtherOriginCase{"Frame", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// navigator.permissions.query() in a frame, in a page that the camera and the location are allowed
// to: a frame of the application's other host is told the answers of its own origin (none), never
// those the top document has, wherever the frame is (inside a frame of either origin) and however
// its question is put; a frame of the page's origin is told the page's answers, also inside a
// frame of the other host. Whose answers a frame gets is decided by the top document's origin, not
// its parent's.
struct FrameQueryCase {
  const char* name;
  std::vector<const char*> hosts;  // the frames' hosts, from the page's frame to the one asking
  const char* query;               // page code returning the states it was told
  const char* expected;
};

void PrintTo(const FrameQueryCase& row, std::ostream* out) { *out << row.name; }

class FrameQuery : public Permissions, public ::testing::WithParamInterface<FrameQueryCase> {};

const char* const kCameraAndLocationStates =
    "return [(await navigator.permissions.query({name: 'camera'})).state,"
    " (await navigator.permissions.query({name: 'geolocation'})).state];";

// A descriptor whose name is "notifications" when first read and "camera" ever after: the frame is
// told what the engine was asked about, as a plain question about notifications is answered.
const char* const kShiftingName =
    "let reads = 0;"
    "const shifting = {get name() { return ++reads === 1 ? 'notifications' : 'camera'; }};"
    "const told = await navigator.permissions.query(shifting);"
    "const plain = await navigator.permissions.query({name: 'notifications'});"
    "return [told.state, plain.state];";

TEST_P(FrameQuery, AnswersForTheFramesOwnOrigin) {
  const FrameQueryCase& row = GetParam();
  const std::filesystem::path data = session().root() / "respuestas-previas";
  std::filesystem::create_directories(data / "my.velmora.brightdock");
  std::ofstream(data / "my.velmora.brightdock" / "permissions.json") << Json{
      {"version", 1},
      {"origins",
       {{"http://" + kSite, {{"camera", "allow"}, {"location", "allow"}}}}}}.dump();
  open(ClientOptions().data_home(data));
  EXPECT_EQ(session().run(page_, kCameraAndLocationStates), Json::array({"granted", "granted"}));

  // Each frame in the one before it, in place of that document's own frames.
  Doc parent = page_;
  for (std::size_t depth = 0; depth < row.hosts.size(); ++depth) {
    const std::size_t mark = session().report_mark();
    const std::string address = std::string("http://") + row.hosts[depth] + ":" +
                                std::to_string(kPort) + "/marco?" + std::to_string(depth);
    EXPECT_EQ(session().run(parent, R"js(
        document.querySelectorAll('iframe').forEach(function (f) { f.remove(); });
        const frame = document.createElement('iframe');
        frame.allow = 'camera; geolocation';
        const loaded = new Promise((resolve) => frame.addEventListener('load', resolve));
        frame.src = )js" + Json(address).dump() +
                                        R"js(;
        document.body.appendChild(frame);
        await loaded;
        return true;)js"),
              Json(true));
    const auto frame =
        session().wait_for_doc([&](const Doc& d) { return d.href() == address && !d.top(); }, mark);
    ASSERT_TRUE(frame) << "the frame on " << address << " did not load";
    parent = *frame;
  }
  EXPECT_EQ(session().run(parent, row.query), Json::parse(row.expected));
  // The top document's answers are still its own.
  EXPECT_EQ(session().run(page_, kCameraAndLocationStates), Json::array({"granted", "granted"}));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameQuery,
    ::testing::Values(
        FrameQueryCase{"OtherHostInThePage", {"127.0.0.1"}, kCameraAndLocationStates,
                       R"(["denied", "denied"])"},
        FrameQueryCase{"OtherHostInAFrameOfThePagesOrigin", {"localhost", "127.0.0.1"},
                       kCameraAndLocationStates, R"(["denied", "denied"])"},
        FrameQueryCase{"OtherHostInAFrameOfItsOwnOrigin", {"127.0.0.1", "127.0.0.1"},
                       kCameraAndLocationStates, R"(["denied", "denied"])"},
        FrameQueryCase{"PagesOriginInAFrameOfTheOtherHost", {"127.0.0.1", "localhost"},
                       kCameraAndLocationStates, R"(["granted", "granted"])"},
        FrameQueryCase{"OtherHostWithANameThatShifts", {"127.0.0.1"}, kShiftingName,
                       R"(["prompt", "prompt"])"}),
    [](const auto& info) { return std::string(info.param.name); });

// While the window loads an application page, after a redirection to it, the view's address is
// already the page's; but the documents that can ask are still those of the other origin: here
// its page's frame (the page itself stops its own requests, the probe's too, once it starts
// leaving; the engine refuses the camera to a document whose page is leaving, the location not).
TEST_F(Permissions, AnotherOriginsDocumentIsDeniedWhileAnApplicationPageLoads) {
  loopback::Response never;
  never.unanswered = true;
  session().serve_response("/lenta", never);
  // Through a redirection, after which the view names the application page as its address.
  loopback::Response redirect;
  redirect.status = 302;
  redirect.headers = {{"Location", "http://" + kSite + "/lenta"}};
  session().serve_response("/redirige", redirect);
  open();
  std::size_t mark = session().report_mark();
  const std::string address = kOtherOrigin + "/otro";
  session().post(page_, "location.href = " + Json(address).dump() + ";");
  const auto other =
      session().wait_for_doc([&](const Doc& d) { return d.href() == address && d.top(); }, mark);
  ASSERT_TRUE(other) << "the page of the other origin did not load";
  const auto frame = session().wait_for_doc(
      [&](const Doc& d) { return d.href() == kOtherOrigin + "/marco" && !d.top(); }, mark);
  ASSERT_TRUE(frame) << "the page of the other origin has no frame";

  mark = session().request_mark();
  session().post(*other, "location.href = '/redirige';");
  ASSERT_TRUE(session().wait_for_request("/lenta", kSite, mark)) << "the page was not asked for";
  const auto result = outcome_without_dialog(start(*frame, kLocation));
  ASSERT_TRUE(result) << "the request did not end";
  EXPECT_EQ(result->value("name", ""), "NotAllowedError") << result->dump();
  session().server().close_held_connections();
}

// --- one question at a time

TEST_F(Permissions, RequestsMadeWhileAskingWaitAndTheSameRequestSharesTheAnswer) {
  open();
  const std::string camera = start(page_, kCamera);
  const unsigned long dialog = wait_for_dialog();
  ASSERT_NE(dialog, 0u) << "no dialog";
  const std::string location = start(page_, kLocation);
  const std::string camera_again = start(page_, kCamera);
  // Both wait: no answer, and still the one dialog, about the camera.
  EXPECT_FALSE(outcome(location, 2s)) << "the location was answered while the camera was asked";
  EXPECT_FALSE(outcome(camera_again, 0ms));
  EXPECT_EQ(dialogs(), std::vector<unsigned long>{dialog});
  EXPECT_EQ(title(dialog), kSite + " quiere usar la cámara");

  ASSERT_TRUE(session().press_keys(dialog, {"alt+p"}));
  for (const std::string& tag : {camera, camera_again}) {
    const auto result = outcome(tag);
    ASSERT_TRUE(result) << tag << " did not end";
    EXPECT_EQ(result->value("value", ""), "video") << tag << ": " << result->dump();
  }
  // Then the location's own question.
  unsigned long next = 0;
  ASSERT_TRUE(session().wait_until([&] {
    const auto found = dialogs();
    next = found.size() == 1 && found[0] != dialog ? found[0] : 0;
    return next != 0;
  })) << "no question about the location";
  EXPECT_EQ(title(next), kSite + " quiere conocer su ubicación");
  ASSERT_TRUE(session().press_keys(next, {"alt+d"}));
  const auto result = outcome(location);
  ASSERT_TRUE(result) << "the location request did not end";
  EXPECT_EQ(result->value("name", ""), "NotAllowedError") << result->dump();
  EXPECT_TRUE(wait_for_no_dialog());
}

// --- the question taken down

enum class Interruption { new_document, web_process_ends, window_closes, sigterm };

struct InterruptionCase {
  const char* name;
  Interruption interruption;
};

void PrintTo(const InterruptionCase& row, std::ostream* out) { *out << row.name; }

class Interrupted : public Permissions, public ::testing::WithParamInterface<InterruptionCase> {};

// Whatever ends the question, the page does not get the camera, the answer given afterwards (if
// any could be) reaches nobody, and nothing is remembered: the same request is asked again.
TEST_P(Interrupted, TheQuestionGoesAndNothingIsRemembered) {
  open();
  const std::string tag = start(page_, kCamera);
  const unsigned long dialog = wait_for_dialog();
  ASSERT_NE(dialog, 0u) << "no dialog";
  const std::size_t mark = session().report_mark();
  bool program_ends = false;
  switch (GetParam().interruption) {
    case Interruption::new_document:
      session().post(page_, "location.reload();");
      break;
    case Interruption::web_process_ends:
      ASSERT_FALSE(client_->kill_web_processes().empty());
      break;
    case Interruption::window_closes:
      session().x().request_close(window_);
      program_ends = true;
      break;
    case Interruption::sigterm:
      ASSERT_EQ(::kill(client_->pid(), SIGTERM), 0);
      program_ends = true;
      break;
  }
  EXPECT_TRUE(wait_for_no_dialog()) << "the dialog stayed";
  if (program_ends) {
    const auto status = client_->wait_exit();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_FALSE(status->signaled) << describe(*status);
    EXPECT_EQ(status->code, 0);
    open(ClientOptions().data_home(client_->data_home()));
  } else {
    // The old document is gone, its request unanswered; the page comes back.
    const auto back = session().wait_for_page(kAppAddress, mark);
    ASSERT_TRUE(back) << "the page did not come back";
    page_ = *back;
    const auto old = outcome(tag, 0ms);
    if (old) {
      EXPECT_FALSE(old->value("ok", true)) << old->dump();
    }
  }
  EXPECT_TRUE(contents(answers_file()).find("camera") == std::string::npos)
      << contents(answers_file());
  const std::string again = start(page_, kCamera);
  const unsigned long asked = wait_for_dialog();
  ASSERT_NE(asked, 0u) << "the same request was not asked again";
  ASSERT_TRUE(session().press_keys(asked, {"alt+d"}));
  const auto result = outcome(again);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->value("name", ""), "NotAllowedError") << result->dump();
}

INSTANTIATE_TEST_SUITE_P(
    Question, Interrupted,
    ::testing::Values(InterruptionCase{"NewDocument", Interruption::new_document},
                      InterruptionCase{"WebProcessEnds", Interruption::web_process_ends},
                      InterruptionCase{"WindowCloses", Interruption::window_closes},
                      InterruptionCase{"Sigterm", Interruption::sigterm}),
    [](const auto& info) { return std::string(info.param.name); });

// --- copies of the program side by side

// Two copies on the same data, answering in turn: the first has read the answers (it is asking),
// the second answers, then the first. Each keeps its answer; a new start answers both.
TEST_F(Permissions, TwoCopiesOnTheSameDataKeepEachOthersAnswers) {
  open();
  Session::Client* first = client_;
  const Doc first_page = page_;
  const unsigned long first_window = window_;
  const std::filesystem::path data = first->data_home();
  const std::string camera = start(first_page, kCamera);
  const unsigned long first_dialog = wait_for_dialog();
  ASSERT_NE(first_dialog, 0u) << "the first copy did not ask";

  // The second copy, on the same data, with the first one's question still up.
  const std::size_t mark = session().report_mark();
  Session::Client& second = session().start_client(ClientOptions().data_home(data));
  const auto second_page = session().wait_for_page(kAppAddress, mark);
  ASSERT_TRUE(second_page) << "the second copy's page never loaded; " << session().client_states();
  std::vector<unsigned long> windows;
  ASSERT_TRUE(session().wait_until([&] {
    windows = session().find_windows();
    return windows.size() == 2;
  })) << "no second window";
  const unsigned long second_window = windows[0] == first_window ? windows[1] : windows[0];
  const std::string location = start(*second_page, kLocation);
  unsigned long second_dialog = 0;
  ASSERT_TRUE(session().wait_until([&] {
    const auto found = dialogs();
    second_dialog = 0;
    for (const unsigned long d : found) {
      if (d != first_dialog) second_dialog = d;
    }
    return found.size() == 2 && second_dialog != 0;
  })) << "the second copy did not ask";
  EXPECT_EQ(title(second_dialog), kSite + " quiere conocer su ubicación");
  ASSERT_TRUE(session().press_keys(second_dialog, {"alt+d"}));
  const auto denied = outcome(location);
  ASSERT_TRUE(denied) << "the second copy's request did not end";
  EXPECT_EQ(denied->value("name", ""), "NotAllowedError") << denied->dump();
  ASSERT_TRUE(session().wait_until([&] { return dialogs().size() == 1; }));

  ASSERT_TRUE(session().press_keys(first_dialog, {"alt+p"}));
  const auto allowed = outcome(camera);
  ASSERT_TRUE(allowed) << "the first copy's request did not end";
  EXPECT_EQ(allowed->value("value", ""), "video") << allowed->dump();

  for (const unsigned long window : {first_window, second_window}) {
    session().x().request_close(window);
  }
  for (Session::Client* copy : {first, &second}) {
    const auto status = copy->wait_exit();
    ASSERT_TRUE(status) << "a copy did not end";
    EXPECT_EQ(status->code, 0) << describe(*status);
  }

  open(ClientOptions().data_home(data));
  const auto camera_again = outcome_without_dialog(start(page_, kCamera));
  ASSERT_TRUE(camera_again) << "the camera was not answered; " << contents(answers_file());
  EXPECT_EQ(camera_again->value("value", ""), "video") << camera_again->dump();
  const auto location_again = outcome_without_dialog(start(page_, kLocation));
  ASSERT_TRUE(location_again) << "the location was not answered; " << contents(answers_file());
  EXPECT_EQ(location_again->value("name", ""), "NotAllowedError") << location_again->dump();
}

}  // namespace
}  // namespace e2e
