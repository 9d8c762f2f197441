// What a person types into the application's page outlives an end they did not choose (X11):
// - text typed into a textarea and an editable region comes back after the web process ended,
//   after a hung page was reloaded from its dialog, and after the program was killed or ended by a
//   signal and started again on the same data, into fields the page makes half a second after it
//   loads, and the page's own `input` listeners hear it and read it in the field; an editable
//   region's note keeps its lines;
// - it comes back at the address it was typed at with another fragment or none, and to a page that
//   sets that address with history.pushState();
// - once it came back, the person leaving or reloading the page takes it from the file, though
//   nothing was typed since;
// - no card field is kept, whichever its autocomplete token; a document's first input is kept
//   when it is all there is (one key, a paste);
// - text typed right before a closing signal, inside the second the page waits to send it, is
//   taken at the signal and comes back;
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
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

const std::string kAppAddress = "http://localhost:" + std::to_string(kPort) + "/?bd_client=desktop";

// The application's page: the probe, with fields the page makes half a second after it loads (as
// a single-page application makes them once its code has run), and a record of the `input`
// events the page hears: the field, and the text it reads in it then.
constexpr const char* kFieldsPage = R"html(
<div id="campos"></div>
<script>
  window.heard = [];
  document.addEventListener('input', function (event) {
    const f = event.target;
    heard.push([f.id, f.isContentEditable ? f.innerText : f.value]);
  });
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

// An end the person did not choose: a signal sent to the program, which is then started again on
// the same data; or its web process killed, or its page hung and reloaded from the hung-page
// dialog.
inline constexpr int kWebProcessKilled = 0;
inline constexpr int kHungPageReloaded = -1;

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

  // The text the file keeps for the field of that id, as the program wrote it.
  std::optional<std::string> kept_text_of(const Session::Client& client, const std::string& id) {
    const Json file = Json::parse(read_whole(kept_file(client)), nullptr, false);
    if (!file.is_object() || !file.contains("fields") || !file["fields"].is_array()) return {};
    for (const Json& field : file["fields"]) {
      if (field.value("id", "") == id && field.contains("text") && field["text"].is_string()) {
        return field["text"].get<std::string>();
      }
    }
    return {};
  }

  // What the page's field holds.
  std::optional<Json> field_text(const Doc& doc, const std::string& id) {
    return session().run(doc, "const f = document.getElementById(" + js_string(id) +
                                  "); return f === null ? null"
                                  " : f.isContentEditable ? f.innerText : f.value;");
  }

  // Waits for the next application page (at `address`) from report `mark` on, with its fields
  // made.
  std::optional<Doc> next_page(std::size_t mark, const std::string& address = kAppAddress) {
    const auto page = session().wait_for_page(address, mark);
    if (!page) return std::nullopt;
    page_ = *page;
    if (!fields_made()) return std::nullopt;
    return page;
  }

  // Ends the page or the program as `end` says; `client` is then the one that runs.
  void end_not_chosen(Session::Client*& client, int end) {
    if (end == kWebProcessKilled) {
      ASSERT_FALSE(client->kill_web_processes().empty());
    } else if (end == kHungPageReloaded) {
      session().post(page_, "for (;;) {}");
      const unsigned long dialog = session().wait_for_window("^La página no responde$");
      ASSERT_NE(dialog, 0u) << "no dialog about the stuck page";
      ASSERT_TRUE(session().press_keys(dialog, {"alt+v"}));  // "Volver a cargar"
    } else {
      ASSERT_EQ(::kill(client->pid(), end), 0);
      ASSERT_TRUE(client->wait_exit());
      ASSERT_TRUE(session().wait_for_no_window("^Velmora BrightDock$"));
      client = &session().start_client(ClientOptions().data_home(client->data_home()));
      ASSERT_EQ(session().wait_for_windows(1).size(), 1u);
      window_ = session().find_windows()[0];
    }
  }

  Doc page_;
  unsigned long window_ = 0;
};

// --- an end the user did not choose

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
  ASSERT_NO_FATAL_FAILURE(end_not_chosen(client, GetParam().signal));
  const auto back = next_page(mark);
  ASSERT_TRUE(back) << "the page did not come back; " << session().client_states();

  EXPECT_TRUE(session().wait_until([&] { return field_text(*back, "carta") == Json(kLetter); }))
      << "the textarea holds " << field_text(*back, "carta").value_or(Json()).dump();
  EXPECT_TRUE(session().wait_until([&] { return field_text(*back, "nota") == Json(kNote); }))
      << "the editable region holds " << field_text(*back, "nota").value_or(Json()).dump();
  // The page's own listeners heard the text come, as if typed, and read it in the field.
  const auto heard = session().run(*back, "return window.heard;");
  ASSERT_TRUE(heard);
  for (const Json& field : {Json::array({"carta", kLetter}), Json::array({"nota", kNote})}) {
    EXPECT_TRUE(std::find(heard->begin(), heard->end(), field) != heard->end())
        << field.dump() << " is not among " << heard->dump();
  }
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

// The address the text was typed at, without its fragment, is the one it comes back at: a
// single-page application shows its views in the fragment, or in an address it sets with
// history.pushState() once its page has loaded.
struct AddressBack {
  const char* name;
  const char* before_typing;  // run in the page before the person types
  const char* before_the_end;
  int end;
  const char* fragment_back;  // of the address the page comes back at
  const char* once_back;      // run in the page that came back
};

void PrintTo(const AddressBack& row, std::ostream* out) { *out << row.name; }

class AtTheAddressItWasTypedAt : public KeptText,
                                 public ::testing::WithParamInterface<AddressBack> {};

TEST_P(AtTheAddressItWasTypedAt, TheTextComesBack) {
  const AddressBack& row = GetParam();
  Session::Client* client = &open();
  ASSERT_EQ(session().run(page_, std::string(row.before_typing) + "return true;"), Json(true));
  type_into(page_, "carta", kLetter);
  ASSERT_TRUE(wait_until_kept(*client, kLetter)) << read_whole(kept_file(*client));
  if (row.before_the_end != nullptr) {
    ASSERT_EQ(session().run(page_, std::string(row.before_the_end) + "return true;"), Json(true));
  }
  // The note typed then is kept once the window has the page's address as it is now.
  type_into(page_, "nota", kNote);
  ASSERT_TRUE(wait_until_kept(*client, kNote)) << read_whole(kept_file(*client));

  const std::size_t mark = session().report_mark();
  ASSERT_NO_FATAL_FAILURE(end_not_chosen(client, row.end));
  const auto back = next_page(mark, kAppAddress + row.fragment_back);
  ASSERT_TRUE(back) << "the page did not come back; " << session().client_states();
  if (row.once_back != nullptr) {
    ASSERT_EQ(session().run(*back, std::string(row.once_back) + "return true;"), Json(true));
  }
  EXPECT_TRUE(session().wait_until([&] { return field_text(*back, "carta") == Json(kLetter); }))
      << "the textarea holds " << field_text(*back, "carta").value_or(Json()).dump();
}

const AddressBack kAddressesBack[] = {
    {"AnotherFragment", "location.hash = '#/entrada';", "location.hash = '#/enviados';",
     kWebProcessKilled, "#/enviados", nullptr},
    {"NoFragment", "location.hash = '#/entrada';", nullptr, SIGKILL, "", nullptr},
    {"AnAddressThePageSets", "history.pushState(null, '', '/conversacion/7');", nullptr, SIGKILL,
     "", "history.pushState(null, '', '/conversacion/7');"},
};

INSTANTIATE_TEST_SUITE_P(By, AtTheAddressItWasTypedAt, ::testing::ValuesIn(kAddressesBack),
                         [](const auto& info) { return std::string(info.param.name); });

// A note of several lines in an editable region comes back in its lines.
TEST_F(KeptText, AnEditableRegionsTextComesBackWithItsLineBreaks) {
  Session::Client* client = &open();
  // Each line ended with the Return key, as the person does.
  type_into(page_, "nota", "primera linea");
  for (const char* line : {"segunda linea", "tercera linea"}) {
    ASSERT_TRUE(session().press_keys(window_, {"Return"}));
    ASSERT_TRUE(session().type_text(window_, line));
  }
  // The region's lines as its text reads (the engine may end it with a line break of its own).
  const auto lines_of = [&](const Doc& doc) {
    return session().run(doc, "return document.getElementById('nota').innerText.split('\\n')"
                              "    .filter((line) => line !== '');");
  };
  const Json lines = Json::array({"primera linea", "segunda linea", "tercera linea"});
  ASSERT_TRUE(session().wait_until([&] { return lines_of(page_) == lines; }))
      << "the editable region holds " << lines_of(page_).value_or(Json()).dump();
  ASSERT_TRUE(session().wait_until([&] {
    const auto kept = kept_text_of(*client, "nota");
    return kept && kept->find("segunda linea\ntercera linea") != std::string::npos;
  })) << read_whole(kept_file(*client));

  const std::size_t mark = session().report_mark();
  ASSERT_NO_FATAL_FAILURE(end_not_chosen(client, kWebProcessKilled));
  const auto back = next_page(mark);
  ASSERT_TRUE(back) << "the page did not come back; " << session().client_states();
  EXPECT_TRUE(session().wait_until([&] { return lines_of(*back) == lines; }))
      << "the editable region holds " << lines_of(*back).value_or(Json()).dump();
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

// Text that came back after an end nobody chose is the document's as any other: the person
// leaving the document takes it from the file, though nothing was typed since.
struct LeftAfterItCameBack {
  const char* name;
  int end;
  std::vector<std::string> keys;  // typed at the window; none: `code` runs in the page
  const char* code;
};

void PrintTo(const LeftAfterItCameBack& row, std::ostream* out) { *out << row.name; }

class LeftAfterTheTextCameBack : public KeptText,
                                 public ::testing::WithParamInterface<LeftAfterItCameBack> {};

TEST_P(LeftAfterTheTextCameBack, TakesTheDocumentsTextFromTheFile) {
  const LeftAfterItCameBack& row = GetParam();
  Session::Client* client = &open();
  type_into(page_, "carta", kLetter);
  ASSERT_TRUE(wait_until_kept(*client, kLetter)) << read_whole(kept_file(*client));
  const std::size_t mark = session().report_mark();
  ASSERT_NO_FATAL_FAILURE(end_not_chosen(client, row.end));
  ASSERT_TRUE(next_page(mark)) << "the page did not come back; " << session().client_states();
  ASSERT_TRUE(session().wait_until([&] { return field_text(page_, "carta") == Json(kLetter); }))
      << "the text did not come back";

  if (!row.keys.empty()) {
    ASSERT_TRUE(session().press_keys(window_, row.keys));
  } else {
    session().post(page_, row.code);
  }
  EXPECT_TRUE(wait_until_not_kept(*client, kLetter)) << read_whole(kept_file(*client));
}

const LeftAfterItCameBack kLeftAfterItCameBack[] = {
    {"WebProcessKilledThenF5", kWebProcessKilled, {"F5"}, nullptr},
    {"HungPageReloadedThenLinkToAnotherPage", kHungPageReloaded, {}, "probe.follow('/otra');"},
};

INSTANTIATE_TEST_SUITE_P(By, LeftAfterTheTextCameBack, ::testing::ValuesIn(kLeftAfterItCameBack),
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

// --- which fields are kept, and from which input on

// Every token that makes a field a card's, alone or after a section and billing or shipping, in
// any case.
constexpr const char* kCardTokens[] = {"cc-name",
                                       "cc-given-name",
                                       "cc-additional-name",
                                       "cc-family-name",
                                       "cc-number",
                                       "cc-exp",
                                       "cc-exp-month",
                                       "cc-exp-year",
                                       "cc-csc",
                                       "cc-type",
                                       "section-pago billing cc-number",
                                       "shipping CC-CSC"};

TEST_F(KeptText, NoCardFieldIsKept) {
  Session::Client& client = open();
  // Once the letter is in the file, the shell's world reads the page.
  type_into(page_, "carta", kLetter);
  ASSERT_TRUE(wait_until_kept(client, kLetter)) << read_whole(kept_file(client));
  std::vector<std::string> typed;
  for (std::size_t i = 0; i < std::size(kCardTokens); ++i) {
    const std::string id = "tarjeta-" + std::to_string(i);
    const std::string make = "const f = document.createElement('input'); f.id = " +
                             js_string(id) + "; f.setAttribute('autocomplete', " +
                             js_string(kCardTokens[i]) +
                             "); document.getElementById('campos').appendChild(f); return true;";
    ASSERT_EQ(session().run(page_, make), Json(true));
    typed.push_back(std::string("tarjeta ") + kCardTokens[i] + " 4111");
    type_into(page_, id, typed.back());
  }
  // Then into the page again: once that is in the file, the card fields' text would be too.
  type_into(page_, "nota", kNote);
  ASSERT_TRUE(wait_until_kept(client, kNote)) << read_whole(kept_file(client));
  for (std::size_t i = 0; i < std::size(kCardTokens); ++i) {
    EXPECT_EQ(files_holding(session().root(), typed[i]), std::vector<std::filesystem::path>{})
        << kCardTokens[i];
    EXPECT_EQ(files_holding(client.data_home(), typed[i]), std::vector<std::filesystem::path>{})
        << kCardTokens[i];
  }
}

// A document's first input has the shell's world come to read the page; when that input is a
// single event, its text is kept without another.
struct FirstInput {
  const char* name;
  const char* key;  // typed at the window; none: `paste` is put in at once, as a paste is
  const char* paste;
};

void PrintTo(const FirstInput& row, std::ostream* out) { *out << row.name; }

class AFirstInputAlone : public KeptText, public ::testing::WithParamInterface<FirstInput> {};

TEST_P(AFirstInputAlone, IsKept) {
  const FirstInput& row = GetParam();
  Session::Client& client = open();
  ASSERT_EQ(session().run(page_,
                          "document.getElementById('carta').focus();"
                          "return document.activeElement.id;"),
            Json("carta"));
  const std::string text = row.key != nullptr ? row.key : row.paste;
  if (row.key != nullptr) {
    ASSERT_TRUE(session().press_keys(window_, {row.key}));
  } else {
    const std::string paste = "const f = document.getElementById('carta'); f.value = " +
                              js_string(text) +
                              "; f.dispatchEvent(new InputEvent('input', {bubbles: true,"
                              "  inputType: 'insertFromPaste'})); return true;";
    ASSERT_EQ(session().run(page_, paste), Json(true));
  }
  ASSERT_TRUE(session().wait_until([&] { return field_text(page_, "carta") == Json(text); }));
  EXPECT_TRUE(session().wait_until([&] { return kept_text_of(client, "carta") == text; }))
      << read_whole(kept_file(client));
}

const FirstInput kFirstInputs[] = {
    {"OneKey", "q", nullptr},
    {"Paste", nullptr, "pegado de una vez"},
};

INSTANTIATE_TEST_SUITE_P(By, AFirstInputAlone, ::testing::ValuesIn(kFirstInputs),
                         [](const auto& info) { return std::string(info.param.name); });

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
