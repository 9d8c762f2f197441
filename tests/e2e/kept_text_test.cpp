// What a person types into the application's page outlives an end they did not choose (X11):
// - text typed into a textarea and an editable region comes back after the web process ended,
//   after a hung page was reloaded from its dialog, and after the program was killed or ended by a
//   signal and started again on the same data, into fields the page makes half a second after it
//   loads, and the page's own `input` listeners hear it;
// - what is kept is stamped with the wall clock: started on a file of earlier runs, the program
//   gives back text typed six days before, not text typed eight days before;
// - a password typed beside them is on no file the program or its engine writes, and does not
//   come back; nor does a field the page emptied;
// - text left when the user closes the window is on no file afterwards and does not come back;
// - a field the user typed into again before the text could come back keeps what they typed;
//   one that holds its default (the markup's) takes the text back, one the page's script filled
//   keeps the script's text;
// - a 5 MB text is not kept, and the program goes on keeping the rest;
// - a frame of the page's origin is kept; a frame the page writes itself (about:blank) is not.
//   A frame of a host that is not the application's never loads in the window at all;
// - two copies of the program on the same data keep each other's text.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "harness.hpp"

namespace e2e {
namespace {

const std::string kAppAddress = "http://localhost:" + std::to_string(kPort) + "/?bd_client=desktop";

// The application's page: the probe, with fields the page makes half a second after it loads (as
// a single-page application makes them once its code has run), and a record of the `input`
// events the page hears, by field.
constexpr const char* kFieldsPage = R"html(
<div id="campos"></div>
<script>
  window.heard = [];
  document.addEventListener('input', function (event) { heard.push(event.target.id); });
  setTimeout(function () {
    document.getElementById('campos').innerHTML =
        '<textarea id="carta"></textarea>' +
        '<div id="nota" contenteditable="true" style="min-height: 40px; background: #fff"></div>' +
        '<input type="password" id="clave">' +
        '<input id="vaciado">' +
        '<input id="codigo" autocomplete="one-time-code">';
    window.fieldsMade = true;
  }, 500);
</script>
)html";

constexpr const char* kLetter = "querida carta sin enviar";
constexpr const char* kNote = "nota al margen";
constexpr const char* kPassword = "clave-secreta-9271";
constexpr const char* kCode = "codigo-unico-5512";
constexpr const char* kEmptied = "texto que la pagina vacia";

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The regular files under `folder` whose bytes hold `text`.
std::vector<std::filesystem::path> files_holding(const std::filesystem::path& folder,
                                                 const std::string& text) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (auto entry = std::filesystem::recursive_directory_iterator(
           folder, std::filesystem::directory_options::skip_permission_denied, error);
       !error && entry != std::filesystem::recursive_directory_iterator();
       entry.increment(error)) {
    std::error_code status_error;
    if (entry->is_regular_file(status_error) &&
        read_whole(entry->path()).find(text) != std::string::npos) {
      found.push_back(entry->path());
    }
  }
  return found;
}

std::uintmax_t folder_size(const std::filesystem::path& folder) {
  std::uintmax_t size = 0;
  std::error_code error;
  for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
       !error && entry != std::filesystem::recursive_directory_iterator();
       entry.increment(error)) {
    std::error_code status_error;
    if (entry->is_regular_file(status_error)) size += entry->file_size(status_error);
  }
  return size;
}

std::string js_string(const std::string& text) { return Json(text).dump(); }

class KeptText : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    session().serve_page("/", Session::probe_page_with(kFieldsPage));
  }

  // Starts a client (on `data_home` when given) and waits for its page with its fields made.
  Session::Client& open(std::optional<std::filesystem::path> data_home = {}) {
    const std::size_t mark = session().report_mark();
    ClientOptions options;
    if (data_home) options.data_home(*data_home);
    Session::Client& client = session().start_client(options);
    const auto page = session().wait_for_page(kAppAddress, mark);
    EXPECT_TRUE(page) << "the application page never loaded; " << session().client_states();
    if (page) page_ = *page;
    const auto windows = session().wait_for_windows(1);
    window_ = windows.empty() ? 0 : windows.front();
    EXPECT_TRUE(fields_made()) << "the page made no fields";
    return client;
  }

  bool fields_made() {
    return session().wait_until(
        [&] { return session().run(page_, "return window.fieldsMade === true;") == Json(true); });
  }

  std::filesystem::path kept_file(const Session::Client& client) const {
    return client.data_home() / "my.velmora.brightdock" / "typed-text.json";
  }

  // Gives the field the focus and types `text` into it as the user does.
  void type_into(const Doc& doc, const std::string& id, const std::string& text) {
    ASSERT_EQ(session().run(doc, "document.getElementById(" + js_string(id) +
                                     ").focus(); return document.activeElement.id;"),
              Json(id));
    ASSERT_TRUE(session().type_text(window_, text));
    ASSERT_TRUE(session().wait_until([&] {
      return session().run(doc, "const f = document.getElementById(" + js_string(id) +
                                    "); return f.isContentEditable ? f.innerText : f.value;") ==
             Json(text);
    })) << "the field " << id << " never held what was typed";
  }

  bool wait_until_kept(const Session::Client& client, const std::string& text) {
    return session().wait_until(
        [&] { return read_whole(kept_file(client)).find(text) != std::string::npos; });
  }

  bool wait_until_not_kept(const Session::Client& client, const std::string& text) {
    return session().wait_until(
        [&] { return read_whole(kept_file(client)).find(text) == std::string::npos; });
  }

  // What the page's field holds.
  std::optional<Json> field_text(const Doc& doc, const std::string& id) {
    return session().run(doc, "const f = document.getElementById(" + js_string(id) +
                                  "); return f === null ? null"
                                  " : f.isContentEditable ? f.innerText : f.value;");
  }

  // Waits for the next application page from report `mark` on, with its fields made.
  std::optional<Doc> next_page(std::size_t mark) {
    const auto page = session().wait_for_page(kAppAddress, mark);
    if (!page) return std::nullopt;
    page_ = *page;
    if (!fields_made()) return std::nullopt;
    return page;
  }

  Doc page_;
  unsigned long window_ = 0;
};

// --- an end the user did not choose

// A signal sent to the program, which is then started again on the same data; or its web
// process killed, or its page hung and reloaded from the hung-page dialog.
inline constexpr int kWebProcessKilled = 0;
inline constexpr int kHungPageReloaded = -1;

struct End {
  const char* name;
  int signal;
};

void PrintTo(const End& end, std::ostream* out) { *out << end.name; }

constexpr End kEnds[] = {
    {"WebProcessKilled", kWebProcessKilled},
    {"HungPageReloaded", kHungPageReloaded},
    {"ProgramKilled", SIGKILL},
    {"ProgramEndedBySIGTERM", SIGTERM},
    {"ProgramEndedBySIGHUP", SIGHUP},
};

class AfterAnEndNotChosen : public KeptText, public ::testing::WithParamInterface<End> {};

TEST_P(AfterAnEndNotChosen, TheTextComesBackButNoPasswordAndNoFieldThePageEmptied) {
  Session::Client* client = &open();
  type_into(page_, "carta", kLetter);
  type_into(page_, "nota", kNote);
  type_into(page_, "clave", kPassword);
  type_into(page_, "codigo", kCode);
  type_into(page_, "vaciado", kEmptied);
  ASSERT_TRUE(wait_until_kept(*client, kLetter)) << read_whole(kept_file(*client));
  ASSERT_TRUE(wait_until_kept(*client, kNote)) << read_whole(kept_file(*client));
  ASSERT_TRUE(wait_until_kept(*client, kEmptied)) << read_whole(kept_file(*client));
  // The page empties a field itself (it sent the message): the text goes from the file.
  ASSERT_EQ(session().run(page_, "document.getElementById('vaciado').value = ''; return true;"),
            Json(true));
  ASSERT_TRUE(wait_until_not_kept(*client, kEmptied)) << read_whole(kept_file(*client));

  const std::size_t mark = session().report_mark();
  if (GetParam().signal == kWebProcessKilled) {
    ASSERT_FALSE(client->kill_web_processes().empty());
  } else if (GetParam().signal == kHungPageReloaded) {
    session().post(page_, "for (;;) {}");
    const unsigned long dialog = session().wait_for_window("^La página no responde$");
    ASSERT_NE(dialog, 0u) << "no dialog about the stuck page";
    ASSERT_TRUE(session().press_keys(dialog, {"alt+v"}));  // "Volver a cargar"
  } else {
    ASSERT_EQ(::kill(client->pid(), GetParam().signal), 0);
    ASSERT_TRUE(client->wait_exit());
    ASSERT_TRUE(session().wait_for_no_window("^Velmora BrightDock$"));
    client = &session().start_client(ClientOptions().data_home(client->data_home()));
    ASSERT_EQ(session().wait_for_windows(1).size(), 1u);
    window_ = session().find_windows()[0];
  }
  const auto back = next_page(mark);
  ASSERT_TRUE(back) << "the page did not come back; " << session().client_states();

  EXPECT_TRUE(session().wait_until([&] { return field_text(*back, "carta") == Json(kLetter); }))
      << "the textarea holds " << field_text(*back, "carta").value_or(Json()).dump();
  EXPECT_TRUE(session().wait_until([&] { return field_text(*back, "nota") == Json(kNote); }))
      << "the editable region holds " << field_text(*back, "nota").value_or(Json()).dump();
  // The page's own listeners heard the text come, as if typed.
  const auto heard = session().run(*back, "return window.heard;");
  ASSERT_TRUE(heard);
  EXPECT_NE(std::find(heard->begin(), heard->end(), Json("carta")), heard->end()) << heard->dump();
  EXPECT_NE(std::find(heard->begin(), heard->end(), Json("nota")), heard->end()) << heard->dump();
  EXPECT_EQ(field_text(*back, "clave"), Json(""));
  EXPECT_EQ(field_text(*back, "codigo"), Json(""));
  EXPECT_EQ(field_text(*back, "vaciado"), Json(""));

  // Neither the password nor the one-time code is on any file of the data, config and cache
  // folders (the session's root holds them all, and the client's data folder).
  for (const char* secret : {kPassword, kCode}) {
    EXPECT_EQ(files_holding(session().root(), secret), std::vector<std::filesystem::path>{})
        << secret;
    EXPECT_EQ(files_holding(client->data_home(), secret), std::vector<std::filesystem::path>{})
        << secret;
  }
  EXPECT_TRUE(client->running());
}

INSTANTIATE_TEST_SUITE_P(By, AfterAnEndNotChosen, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// A logout's SIGTERM well inside the second after the last keystroke, before the half would have
// sent the field's text by itself: the text is taken at the signal, and comes back.
TEST_F(KeptText, TextTypedRightBeforeAClosingSignalComesBack) {
  Session::Client& first = open();
  ASSERT_EQ(session().run(page_, "document.getElementById('carta').focus(); return true;"),
            Json(true));
  ASSERT_TRUE(session().type_text(window_, kLetter));
  ASSERT_TRUE(session().wait_until(
      [&] { return field_text(page_, "carta") == Json(kLetter); }, kPatience, 10ms))
      << "the textarea holds " << field_text(page_, "carta").value_or(Json()).dump();
  ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
  const auto status = first.wait_exit();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_FALSE(status->signaled) << describe(*status);
  ASSERT_TRUE(session().wait_for_no_window("^Velmora BrightDock$"));

  open(first.data_home());
  EXPECT_TRUE(session().wait_until([&] { return field_text(page_, "carta") == Json(kLetter); }))
      << "the textarea holds " << field_text(page_, "carta").value_or(Json()).dump()
      << "; the file holds " << read_whole(kept_file(first));
}

// --- fields that hold text when the page loads

// A page whose fields come with text: two of the markup's own, and two its script fills at once,
// one with a value and one with a default. The script's come first, so that once the markup's
// fields are found, theirs were looked at too.
constexpr const char* kHeldTextPage = R"html(
<div id="campos"></div>
<script>
  window.heard = [];
  document.addEventListener('input', function (event) { heard.push(event.target.id); });
  document.getElementById('campos').innerHTML =
      '<textarea id="guion"></textarea><textarea id="plantilla"></textarea>';
  document.getElementById('guion').value = 'Lo que puso la pagina';
  document.getElementById('plantilla').defaultValue = 'La plantilla de la pagina';
</script>
<textarea id="carta">Una kasa con un jardin</textarea>
<input id="asunto" value="Asunto por omision">
<script>window.fieldsMade = true;</script>
)html";

struct HeldField {
  const char* id;
  const char* held;      // what the field holds when the page has loaded
  bool takes_kept_text;  // else it keeps `held`
};

// What holds a default (the markup's, or one the page's script gave as the default, as a form's
// reset shows it) takes the kept text back, as a browser restores a form over its defaults; a
// value the page's script set is the page's, and stays.
constexpr HeldField kHeldFields[] = {
    {"carta", "Una kasa con un jardin", true},
    {"asunto", "Asunto por omision", true},
    {"plantilla", "La plantilla de la pagina", true},
    {"guion", "Lo que puso la pagina", false},
};

TEST_F(KeptText, AFieldHoldingItsDefaultTakesTheKeptTextBackOneThePagesScriptFilledDoesNot) {
  session().serve_page("/", Session::probe_page_with(kHeldTextPage));
  Session::Client& client = open();
  const std::string typed = " y un arbol";
  for (const HeldField& field : kHeldFields) {
    SCOPED_TRACE(field.id);
    // At the end of what the field holds, as a person adds to it.
    ASSERT_EQ(session().run(page_, "const f = document.getElementById(" + js_string(field.id) +
                                       "); f.focus();"
                                       "f.setSelectionRange(f.value.length, f.value.length);"
                                       "return f.value;"),
              Json(field.held));
    ASSERT_TRUE(session().type_text(window_, typed));
    ASSERT_TRUE(session().wait_until(
        [&] { return field_text(page_, field.id) == Json(field.held + typed); }));
  }
  for (const HeldField& field : kHeldFields) {
    ASSERT_TRUE(wait_until_kept(client, field.held + typed)) << read_whole(kept_file(client));
  }

  const std::size_t mark = session().report_mark();
  ASSERT_FALSE(client.kill_web_processes().empty());
  const auto back = next_page(mark);
  ASSERT_TRUE(back) << "the page did not come back; " << session().client_states();
  for (const HeldField& field : kHeldFields) {
    if (!field.takes_kept_text) continue;
    EXPECT_TRUE(session().wait_until(
        [&] { return field_text(*back, field.id) == Json(field.held + typed); }))
        << field.id << " holds " << field_text(*back, field.id).value_or(Json()).dump();
  }
  // By now every field has been looked at; the page heard the text come into those it went to.
  const auto heard = session().run(*back, "return window.heard;");
  ASSERT_TRUE(heard);
  for (const HeldField& field : kHeldFields) {
    if (field.takes_kept_text) {
      EXPECT_NE(std::find(heard->begin(), heard->end(), Json(field.id)), heard->end())
          << field.id << " " << heard->dump();
    } else {
      EXPECT_EQ(field_text(*back, field.id), Json(field.held)) << field.id;
      EXPECT_EQ(std::find(heard->begin(), heard->end(), Json(field.id)), heard->end())
          << field.id << " " << heard->dump();
    }
  }
}

// What is kept is stamped with the wall clock, which a restart of the machine does not set back:
// started on a file a run wrote before, the program gives back what was typed six days ago and
// not what was typed eight days ago, and its next write stamps what is typed now with the time of
// day and lets the older text go.
TEST_F(KeptText, StampedWithTheWallClockTextSixDaysOldComesBackTextEightDaysOldDoesNot) {
  const auto wall_clock_s = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  constexpr std::int64_t kDay = std::int64_t{24} * 60 * 60;
  const std::string six_days_old = "carta de hace seis dias";
  const std::string eight_days_old = "texto de hace ocho dias";
  const auto entry = [&](const char* kind, const char* id, const std::string& text,
                         std::int64_t age_s) {
    return Json{{"document", kAppAddress},
                {"frame", "top"},
                {"kind", kind},
                {"id", id},
                {"text", text},
                {"written", wall_clock_s() - age_s}};
  };
  const auto data_home = session().root() / "datos";
  const auto file = data_home / "my.velmora.brightdock" / "typed-text.json";
  std::filesystem::create_directories(file.parent_path());
  const Json fields = Json::array({entry("textarea", "carta", six_days_old, 6 * kDay),
                                   entry("input", "vaciado", eight_days_old, 8 * kDay)});
  std::ofstream(file) << Json{{"version", 1}, {"fields", fields}}.dump();

  Session::Client& client = open(data_home);
  EXPECT_TRUE(session().wait_until([&] {
    return field_text(page_, "carta") == Json(six_days_old);
  })) << "the textarea holds "
      << field_text(page_, "carta").value_or(Json()).dump();
  type_into(page_, "nota", kNote);
  ASSERT_TRUE(wait_until_kept(client, kNote)) << read_whole(file);
  // Had it come back, it would have come with the letter.
  EXPECT_EQ(field_text(page_, "vaciado"), Json(""));

  const std::string written = read_whole(file);
  EXPECT_EQ(written.find(eight_days_old), std::string::npos) << written;
  const Json kept = Json::parse(written, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(kept.is_object() && kept.contains("fields")) << written;
  const auto note = std::find_if(kept["fields"].begin(), kept["fields"].end(),
                                 [](const Json& field) { return field.value("id", "") == "nota"; });
  ASSERT_NE(note, kept["fields"].end()) << written;
  ASSERT_TRUE(note->contains("written") && (*note)["written"].is_number_integer()) << written;
  EXPECT_LE(std::abs((*note)["written"].get<std::int64_t>() - wall_clock_s()), 60) << written;
}

// --- ends the user or the page chose

enum class UserClose { kCloseButton, kCtrlQ, kLeaveAtTheQuestion };

void PrintTo(UserClose close, std::ostream* out) {
  *out << (close == UserClose::kCloseButton ? "CloseButton"
           : close == UserClose::kCtrlQ     ? "CtrlQ"
                                            : "LeaveAtTheQuestion");
}

class ClosedByTheUser : public KeptText, public ::testing::WithParamInterface<UserClose> {};

TEST_P(ClosedByTheUser, LeavesTheTextOnNoFileAndNothingComesBack) {
  Session::Client& first = open();
  type_into(page_, "carta", kLetter);
  ASSERT_TRUE(wait_until_kept(first, kLetter)) << read_whole(kept_file(first));

  switch (GetParam()) {
    case UserClose::kCloseButton:
      session().x().request_close(window_);
      break;
    case UserClose::kCtrlQ:
      ASSERT_TRUE(session().press_keys(window_, {"ctrl+q"}));
      break;
    case UserClose::kLeaveAtTheQuestion: {
      ASSERT_EQ(session().run(page_,
                              "addEventListener('beforeunload', (e) => {"
                              "  e.preventDefault(); e.returnValue = ''; });"
                              "return true;"),
                Json(true));
      session().x().request_close(window_);
      const unsigned long question = session().wait_for_window("^¿Salir de la página\\?$");
      ASSERT_NE(question, 0u) << "no question at the close";
      ASSERT_TRUE(session().press_keys(question, {"alt+s"}));
      break;
    }
  }
  const auto status = first.wait_exit();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_EQ(describe(*status), describe(ExitStatus{}));
  EXPECT_EQ(files_holding(session().root(), kLetter), std::vector<std::filesystem::path>{});

  // Started again on the same data: the letter stays away. The note typed then is kept, so the
  // page has been looked at for kept text by the time it is in the file.
  Session::Client& second = open(first.data_home());
  type_into(page_, "nota", kNote);
  ASSERT_TRUE(wait_until_kept(second, kNote)) << read_whole(kept_file(second));
  EXPECT_EQ(field_text(page_, "carta"), Json(""));
}

INSTANTIATE_TEST_SUITE_P(By, ClosedByTheUser,
                         ::testing::Values(UserClose::kCloseButton, UserClose::kCtrlQ,
                                           UserClose::kLeaveAtTheQuestion),
                         [](const auto& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

// How the document is left, or its fields' form sent.
struct Leaving {
  const char* name;
  std::vector<std::string> keys;  // typed at the window; none: `code` runs in the page
  const char* code;
  bool same_address;  // the next document has the page's address
};

void PrintTo(const Leaving& row, std::ostream* out) { *out << row.name; }

class LeftOnPurpose : public KeptText, public ::testing::WithParamInterface<Leaving> {};

TEST_P(LeftOnPurpose, TakesTheDocumentsTextFromTheFile) {
  const Leaving& row = GetParam();
  Session::Client& client = open();
  type_into(page_, "carta", kLetter);
  ASSERT_TRUE(wait_until_kept(client, kLetter)) << read_whole(kept_file(client));

  const std::size_t mark = session().report_mark();
  if (!row.keys.empty()) {
    ASSERT_TRUE(session().press_keys(window_, row.keys));
  } else {
    session().post(page_, row.code);
  }
  EXPECT_TRUE(wait_until_not_kept(client, kLetter)) << read_whole(kept_file(client));
  if (row.same_address) {
    // The page again, with its fields: the letter does not come back into them. The note typed
    // then is kept, so the page has been looked at for kept text by the time it is in the file.
    ASSERT_TRUE(next_page(mark)) << "the page did not load again";
    type_into(page_, "nota", kNote);
    ASSERT_TRUE(wait_until_kept(client, kNote)) << read_whole(kept_file(client));
    EXPECT_EQ(field_text(page_, "carta"), Json(""));
    EXPECT_EQ(read_whole(kept_file(client)).find(kLetter), std::string::npos);
  }
}

const Leaving kLeavings[] = {
    {"F5", {"F5"}, nullptr, true},
    {"CtrlR", {"ctrl+r"}, nullptr, true},
    {"ReloadByThePage", {}, "location.reload();", true},
    {"LinkToAnotherPage", {}, "probe.follow('/otra');", false},
};

INSTANTIATE_TEST_SUITE_P(By, LeftOnPurpose, ::testing::ValuesIn(kLeavings),
                         [](const auto& info) { return std::string(info.param.name); });

// A form sent with Enter, whose page keeps the document (it sends the form itself): the text
// goes from the file, though the field still shows it.
TEST_F(KeptText, AFieldsFormSentTakesItsTextFromTheFile) {
  Session::Client& client = open();
  ASSERT_EQ(session().run(page_,
                          "document.getElementById('campos').insertAdjacentHTML('beforeend',"
                          "  '<form id=\"formulario\"><input id=\"asunto\" name=\"asunto\">"
                          "</form>');"
                          "document.getElementById('formulario').addEventListener('submit',"
                          "  (e) => { e.preventDefault(); window.sent = true; });"
                          "return true;"),
            Json(true));
  type_into(page_, "carta", kLetter);
  type_into(page_, "asunto", kNote);
  ASSERT_TRUE(wait_until_kept(client, kNote)) << read_whole(kept_file(client));
  ASSERT_TRUE(session().press_keys(window_, {"Return"}));
  ASSERT_TRUE(session().wait_until([&] { return session().run(page_, "return window.sent === true;") == Json(true); }));
  EXPECT_TRUE(wait_until_not_kept(client, kNote)) << read_whole(kept_file(client));
  EXPECT_EQ(field_text(page_, "asunto"), Json(kNote));
  // The letter, outside the form, stays.
  EXPECT_NE(read_whole(kept_file(client)).find(kLetter), std::string::npos);
}

// --- what the user does meanwhile, what is too large, frames, two copies

TEST_F(KeptText, AFieldTypedIntoAgainBeforeItsTextComesBackKeepsWhatWasTypedAgain) {
  Session::Client& client = open();
  type_into(page_, "carta", kLetter);
  ASSERT_TRUE(wait_until_kept(client, kLetter)) << read_whole(kept_file(client));

  // The page after the web process ends makes no field by itself; the one the test makes is
  // found by its id only once the user has typed into it.
  session().serve_page("/", Session::probe_page_with("<div id=\"campos\"></div>"
                                                     "<script>window.fieldsMade = true;</script>"));
  const std::size_t mark = session().report_mark();
  ASSERT_FALSE(client.kill_web_processes().empty());
  ASSERT_TRUE(next_page(mark)) << "the page did not come back";
  ASSERT_EQ(session().run(page_,
                          "document.getElementById('campos').innerHTML ="
                          "  '<textarea id=\"otra\"></textarea>'; return true;"),
            Json(true));
  const std::string again = "escrito de nuevo";
  type_into(page_, "otra", again);
  ASSERT_EQ(session().run(page_, "document.getElementById('otra').id = 'carta'; return true;"),
            Json(true));
  // Typed on into the field that is now the one kept: once that is in the file, the field has
  // been looked for and found.
  const std::string more = " y algo mas";
  ASSERT_TRUE(session().type_text(window_, more));
  ASSERT_TRUE(wait_until_kept(client, again + more)) << read_whole(kept_file(client));
  EXPECT_EQ(field_text(page_, "carta"), Json(again + more));
  EXPECT_EQ(read_whole(kept_file(client)).find(kLetter), std::string::npos);
}

TEST_F(KeptText, AFiveMegabyteTextIsNotKeptAndTheProgramGoesOnKeepingTheRest) {
  Session::Client& client = open();
  type_into(page_, "carta", kLetter);
  ASSERT_TRUE(wait_until_kept(client, kLetter)) << read_whole(kept_file(client));
  // Put in at once, as a paste is.
  ASSERT_EQ(session().run(page_,
                          "const f = document.getElementById('carta');"
                          "f.value = 'x'.repeat(5 * 1024 * 1024);"
                          "f.dispatchEvent(new InputEvent('input', {bubbles: true,"
                          "  inputType: 'insertFromPaste'}));"
                          "return f.value.length;"),
            Json(5 * 1024 * 1024));
  EXPECT_TRUE(wait_until_not_kept(client, kLetter)) << "what was kept for the field stayed";
  type_into(page_, "nota", kNote);
  ASSERT_TRUE(wait_until_kept(client, kNote)) << read_whole(kept_file(client));
  EXPECT_TRUE(client.running());
  EXPECT_LT(std::filesystem::file_size(kept_file(client)), 4096u);
  EXPECT_LT(folder_size(client.data_home()), std::uintmax_t{2} * 1024 * 1024)
      << "the data folder grew by the text";
}

TEST_F(KeptText, AFrameOfThePagesAddressIsKeptAFrameThePageWritesItselfIsNot) {
  Session::Client& client = open();
  const auto add_field = [&](const Doc& frame) {
    return session().run(frame,
                         "document.body.insertAdjacentHTML('beforeend',"
                         "  '<textarea id=\"marco-campo\"></textarea>'); return true;") ==
           Json(true);
  };
  // The probe page's own frame, of the page's origin.
  const auto own = session().wait_for_doc(
      [&](const Doc& d) { return d.href() == "http://localhost:" + std::to_string(kPort) + "/marco" && !d.top(); });
  ASSERT_TRUE(own);
  ASSERT_TRUE(add_field(*own));
  const std::string in_own_frame = "escrito en el marco propio";
  type_into(*own, "marco-campo", in_own_frame);
  ASSERT_TRUE(wait_until_kept(client, in_own_frame)) << read_whole(kept_file(client));

  // A frame the page writes itself (about:blank): of the page's origin, but of no address of
  // the application's. It is there before the page's first keystroke, when the shell's world
  // comes to read the page and its frames.
  ASSERT_EQ(session().run(page_,
                          "const f = document.createElement('iframe');"
                          "document.body.appendChild(f);"
                          "f.contentDocument.body.innerHTML = '<textarea id=\"blanco\"></textarea>';"
                          "window.blankFrame = f;"
                          "return f.contentDocument.URL;"),
            Json("about:blank"));
  type_into(page_, "carta", kLetter);
  ASSERT_TRUE(wait_until_kept(client, kLetter)) << read_whole(kept_file(client));
  ASSERT_EQ(session().run(page_,
                          "window.blankFrame.contentWindow.focus();"
                          "window.blankFrame.contentDocument.getElementById('blanco').focus();"
                          "return true;"),
            Json(true));
  const std::string in_blank_frame = "escrito en el marco en blanco";
  ASSERT_TRUE(session().type_text(window_, in_blank_frame));
  ASSERT_TRUE(session().wait_until([&] {
    return session().run(page_,
                         "return window.blankFrame.contentDocument.getElementById('blanco')"
                         ".value;") == Json(in_blank_frame);
  }));
  // Then into the page again: once that is in the file, the frame's text would be too.
  type_into(page_, "nota", kNote);
  ASSERT_TRUE(wait_until_kept(client, kNote)) << read_whole(kept_file(client));
  EXPECT_EQ(files_holding(session().root(), in_blank_frame),
            std::vector<std::filesystem::path>{});
}

TEST_F(KeptText, TwoCopiesOnTheSameDataBothGetTheirTextBack) {
  Session::Client& first = open();
  const Doc first_page = page_;
  const unsigned long first_window = window_;
  type_into(page_, "carta", kLetter);
  ASSERT_TRUE(wait_until_kept(first, kLetter)) << read_whole(kept_file(first));

  // The second copy, in its own window, types into the other field.
  const std::size_t mark = session().report_mark();
  Session::Client& second = session().start_client(ClientOptions().data_home(first.data_home()));
  ASSERT_TRUE(next_page(mark)) << "the second copy's page never loaded";
  const auto windows = session().wait_for_windows(2);
  ASSERT_EQ(windows.size(), 2u);
  window_ = windows[0] == first_window ? windows[1] : windows[0];
  type_into(page_, "nota", kNote);
  ASSERT_TRUE(wait_until_kept(second, kNote)) << read_whole(kept_file(second));

  // The first copy types on, after the second wrote: its write keeps the second's text.
  page_ = first_page;
  window_ = first_window;
  const std::string more = " y una posdata";
  ASSERT_EQ(session().run(page_,
                          "const f = document.getElementById('carta'); f.focus();"
                          "f.setSelectionRange(f.value.length, f.value.length); return true;"),
            Json(true));
  ASSERT_TRUE(session().type_text(window_, more));
  ASSERT_TRUE(wait_until_kept(first, kLetter + more)) << read_whole(kept_file(first));
  EXPECT_NE(read_whole(kept_file(first)).find(kNote), std::string::npos)
      << "the first copy's write lost the second's text";

  for (Session::Client* client : {&first, &second}) {
    ASSERT_EQ(::kill(client->pid(), SIGKILL), 0);
    ASSERT_TRUE(client->wait_exit());
  }
  ASSERT_TRUE(session().wait_for_no_window("^Velmora BrightDock$"));
  open(first.data_home());
  EXPECT_TRUE(
      session().wait_until([&] { return field_text(page_, "carta") == Json(kLetter + more); }))
      << "the first copy's text did not come back";
  EXPECT_TRUE(session().wait_until([&] { return field_text(page_, "nota") == Json(kNote); }))
      << "the second copy's text did not come back";
}

}  // namespace
}  // namespace e2e
