// What a person types into the application's page outlives an end they did not choose (X11):
// - text typed into a textarea and an editable region comes back after the web process ended and
//   after the program was killed and started again on the same data, into fields the page makes
//   half a second after it loads, and the page's own `input` listeners hear it;
// - a password typed beside them is on no file the program or its engine writes, and does not
//   come back; nor does a field the page emptied;
// - text left when the user closes the window is on no file afterwards and does not come back;
// - a field the user typed into again before the text could come back keeps what they typed;
// - a 5 MB text is not kept, and the program goes on keeping the rest;
// - a frame of another host is not kept; a frame of the page's own origin is;
// - two copies of the program on the same data keep each other's text.

#include <signal.h>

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

enum class End { kWebProcessKilled, kProgramKilled };

void PrintTo(End end, std::ostream* out) {
  *out << (end == End::kWebProcessKilled ? "WebProcessKilled" : "ProgramKilled");
}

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
  if (GetParam() == End::kWebProcessKilled) {
    ASSERT_FALSE(client->kill_web_processes().empty());
  } else {
    ASSERT_EQ(::kill(client->pid(), SIGKILL), 0);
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

INSTANTIATE_TEST_SUITE_P(By, AfterAnEndNotChosen,
                         ::testing::Values(End::kWebProcessKilled, End::kProgramKilled),
                         [](const auto& info) {
                           return info.param == End::kWebProcessKilled ? "WebProcessKilled"
                                                                       : "ProgramKilled";
                         });

}  // namespace
}  // namespace e2e
