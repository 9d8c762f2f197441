// Files the page downloads, as the user meets them: nothing is written before the user has said
// where; the file chooser opens in the Downloads folder with the offered name; the file appears
// there, or in the folder the user chose, complete and under its name, followed by one
// notification; Cancel writes nothing; downloads wait their turn for the chooser; a transfer that
// breaks off, or ends short of the length its response announced, leaves nothing behind, before
// or after the user answered, and is told as a failure naming the file; a compressed one is saved
// as the page's bytes; closing the program in the middle of a transfer leaves nothing and says
// nothing; all of it without the shared MIME database. While a download is written the launcher
// entry shows its progress; the notification's actions, where the server shows them, open the
// file or its folder, for the server's own signals about this program's notifications only; and
// saving over a file asks first.

#include <signal.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "harness.hpp"
#include "launcher_entry_watcher.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChooserTitle = "Guardar descarga";

// Every file under `folder`, recursively (hidden ones included), by path.
std::set<fs::path> files_under(const fs::path& folder) {
  std::set<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) files.insert(it->path());
  }
  return files;
}

std::string listing(const std::set<fs::path>& files) {
  std::string text;
  for (const fs::path& file : files) {
    std::error_code error;
    text += file.string() + " (" + std::to_string(fs::file_size(file, error)) + " bytes)\n";
  }
  return text;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A body that shows where a piece went missing or moved: every line numbered.
std::string numbered_body(std::size_t bytes) {
  std::string body;
  for (std::size_t line = 0; body.size() < bytes; ++line) {
    body += "línea " + std::to_string(line) + " del informe\n";
  }
  body.resize(bytes);
  return body;
}

// `text` in the gzip format (RFC 1952), as a server sends it with Content-Encoding: gzip.
std::string gzipped(const std::string& text) {
  z_stream stream{};
  // 15 bits of window, +16 for the gzip header and trailer instead of zlib's.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return {};
  }
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : std::string();
}

loopback::Response attachment(std::string body, const std::string& disposition) {
  loopback::Response response;
  response.content_type = "text/plain; charset=utf-8";
  response.body = std::move(body);
  response.headers = {{"Content-Disposition", disposition}};
  return response;
}

// How a page starts a download: by going to an address whose response is one, or with a link
// that has the download attribute (which the engine fetches as a download from the start).
enum class StartBy { kNavigation, kDownloadLink };

void PrintTo(StartBy how, std::ostream* out) {
  *out << (how == StartBy::kNavigation ? "Navigation" : "DownloadLink");
}

class Downloads : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    session_root_ = session().root();
    home_ = session_root_ / "home";
    fs::create_directories(elsewhere());
    downloads_ = home_ / "Descargas";
    fs::create_directories(downloads_);
    fs::create_directories(session().root() / "config");
    std::ofstream(session().root() / "config" / "user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n";
  }

  // Starts the client with a notification server and returns its page.
  Doc open_page(const ClientOptions& options = ClientOptions(),
                Session::Actions actions = Session::Actions::kNotAnnounced) {
    session().start_notification_server(Session::NotifyMode::kAnswer,
                                        Session::BodyMarkup::kNotAnnounced, actions);
    client_ = &session().start_client(options);
    const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
    if (!page) ADD_FAILURE() << "the application page never loaded";
    for (const fs::path& folder : {home_, elsewhere()}) before_.merge(files_under(folder));
    return page.value_or(Doc{});
  }

  // The open file choosers.
  std::vector<unsigned long> choosers() {
    return session().find_windows(std::string("^") + kChooserTitle + "$");
  }

  // Waits for exactly one chooser and returns it.
  std::optional<unsigned long> wait_for_chooser() {
    std::vector<unsigned long> open;
    if (!session().wait_until([&] { return (open = choosers()).size() == 1; })) {
      ADD_FAILURE() << "no file chooser (" << open.size() << " open)";
      return std::nullopt;
    }
    return open[0];
  }

  // Files that were not there when the page had loaded, in the home folder (the Downloads
  // folder is in it) and the folder a test chooses.
  std::set<fs::path> new_files() {
    std::set<fs::path> added;
    for (const fs::path& folder : {home_, elsewhere()}) {
      for (const fs::path& file : files_under(folder)) {
        if (!before_.contains(file)) added.insert(file);
      }
    }
    return added;
  }

  fs::path elsewhere() const { return session_root_ / "elegida"; }

  std::vector<Json> notifications_titled(const std::string& title) {
    std::vector<Json> found;
    for (const Json& call : session().notifications()) {
      if (call.value("summary", "") == title) found.push_back(call);
    }
    return found;
  }
  std::vector<Json> finished_notifications() { return notifications_titled("Descarga terminada"); }
  std::vector<Json> failed_notifications() { return notifications_titled("Descarga fallida"); }

  // Starts a download of `path` from the page and waits for its chooser.
  std::optional<unsigned long> download(const Doc& page, const std::string& path,
                                        StartBy how = StartBy::kNavigation) {
    if (how == StartBy::kNavigation) {
      session().post(page, "location.href = " + Json(path).dump() + ";");
    } else {
      session().post(page, R"js(
        const link = document.createElement('a');
        link.href = )js" + Json(path).dump() +
                               R"js(;
        link.download = '';
        document.body.appendChild(link);
        link.click();)js");
    }
    return wait_for_chooser();
  }

  // Takes the offered folder and name (Enter), and waits until that chooser has gone: the next
  // download's may open at once, so that no moment without a chooser need come.
  bool save_as_offered(unsigned long chooser) {
    return session().press_keys(chooser, {"Return"}) && session().wait_until([&] {
      const auto open = choosers();
      return std::find(open.begin(), open.end(), chooser) == open.end();
    });
  }

  // Waits until something is written under a hidden name in the Downloads folder.
  bool wait_for_hidden_bytes() {
    return session().wait_until([&] {
      for (const fs::path& file : new_files()) {
        std::error_code error;
        if (fs::file_size(file, error) > 0 && !error) return true;
      }
      return false;
    });
  }

  // A complete download after everything before it: its file and its notification show that the
  // program has dealt with what came before (its notifications reach the bus in order).
  void download_a_witness(const Doc& page) {
    session().serve_response("/testigo",
                             attachment(kWitness, "attachment; filename=\"testigo.txt\""));
    const auto chooser = download(page, "/testigo");
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(save_as_offered(*chooser));
    ASSERT_TRUE(session().wait_until([&] {
      return !finished_notifications().empty() && fs::exists(downloads_ / "testigo.txt");
    })) << listing(new_files());
  }

  static constexpr const char* kWitness = "todo llegó\n";

  Session::Client* client_ = nullptr;
  fs::path session_root_;
  fs::path home_;
  fs::path downloads_;
  std::set<fs::path> before_;
};

TEST_F(Downloads, AnAttachmentIsSavedWhereTheUserSaysOnlyAfterTheUserSaysIt) {
  const std::string body = numbered_body(300 * 1024);
  session().serve_response("/informe",
                           attachment(body, "attachment; filename=\"informe final.txt\""));
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());

  session().post(page, "location.href = '/informe';");
  const auto chooser = wait_for_chooser();
  ASSERT_TRUE(chooser);
  // The request has been answered and the chooser is up: nothing is written yet.
  EXPECT_EQ(new_files(), std::set<fs::path>());

  // Enter takes the offered folder and name.
  ASSERT_TRUE(session().press_keys(*chooser, {"Return"}));
  const fs::path saved = downloads_ / "informe final.txt";
  ASSERT_TRUE(session().wait_until([&] {
    return finished_notifications().size() == 1 && fs::exists(saved);
  })) << "saved: "
      << fs::exists(saved);
  EXPECT_EQ(contents(saved), body);
  EXPECT_EQ(new_files(), std::set<fs::path>({saved})) << "nothing else, no temporary file";
  const Json notification = finished_notifications().at(0);
  EXPECT_EQ(notification.value("body", ""), "informe final.txt");

  // The page stays, and no second notification follows.
  EXPECT_EQ(session().run(page, "return location.pathname;"), Json("/"));
  EXPECT_TRUE(choosers().empty());
  EXPECT_EQ(finished_notifications().size(), 1u);
}

TEST_F(Downloads, WaitTheirTurnForTheChooserGoWhereChosenAndCancelWritesNothing) {
  const std::string first = numbered_body(40 * 1024);
  session().serve_response("/uno", attachment(first, "attachment; filename=\"uno.txt\""));
  session().serve_response("/dos", attachment("dos", "attachment; filename=\"../../dos.txt\""));
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());

  // A link with the download attribute; while its chooser is open, another download starts.
  const auto click = [&](const std::string& path) {
    return session().run(page, R"js(
      const link = document.createElement('a');
      link.href = )js" + Json(path).dump() +
                                   R"js(;
      link.download = '';
      document.body.appendChild(link);
      link.click();
      return true;)js");
  };
  ASSERT_TRUE(click("/uno"));
  auto chooser = wait_for_chooser();
  ASSERT_TRUE(chooser);
  const std::size_t requests = session().request_mark();
  ASSERT_TRUE(click("/dos"));
  ASSERT_TRUE(session().wait_for_request("/dos", std::nullopt, requests));
  EXPECT_EQ(choosers().size(), 1u) << "a second chooser opened beside the first";

  // The first goes to a folder the user types.
  const fs::path elsewhere = this->elsewhere();
  ASSERT_TRUE(session().press_keys(*chooser, {"ctrl+a"}));
  ASSERT_TRUE(session().type_text(*chooser, (elsewhere / "uno.txt").string()));
  ASSERT_TRUE(session().press_keys(*chooser, {"Return"}));
  ASSERT_TRUE(session().wait_until([&] { return fs::exists(elsewhere / "uno.txt"); }))
      << listing(new_files());
  EXPECT_TRUE(session().wait_until([&] { return contents(elsewhere / "uno.txt") == first; }));

  // Then the second asks, with its name made a plain one; Escape cancels it.
  chooser = wait_for_chooser();
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(session().press_keys(*chooser, {"Escape"}));
  ASSERT_TRUE(session().wait_until([&] { return choosers().empty(); }));
  ASSERT_TRUE(session().wait_until([&] { return finished_notifications().size() == 1; }));
  EXPECT_EQ(finished_notifications().at(0).value("body", ""), "uno.txt");
  EXPECT_EQ(new_files(), std::set<fs::path>({elsewhere / "uno.txt"}));
  // The user's Cancel is no failure to tell about.
  download_a_witness(page);
  EXPECT_EQ(failed_notifications(), std::vector<Json>()) << "after Cancel";
}

TEST_F(Downloads, ATransferThatBreaksOffLeavesNoFile) {
  loopback::Response broken =
      attachment(numbered_body(512 * 1024), "attachment; filename=\"roto.txt\"");
  broken.hold_after = 64 * 1024;
  session().serve_response("/roto", broken);
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());

  session().post(page, "location.href = '/roto';");
  const auto chooser = wait_for_chooser();
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(session().press_keys(*chooser, {"Return"}));

  // What came is written, under hidden names in the chosen folder, never the final one.
  ASSERT_TRUE(session().wait_until([&] {
    for (const fs::path& file : new_files()) {
      std::error_code error;
      if (fs::file_size(file, error) > 0) return true;
    }
    return false;
  })) << listing(new_files());
  for (const fs::path& partial : new_files()) {
    EXPECT_EQ(partial.parent_path(), downloads_);
    EXPECT_TRUE(partial.filename().string().starts_with(".")) << partial;
  }
  EXPECT_FALSE(fs::exists(downloads_ / "roto.txt"));

  // The server goes away mid-transfer: nothing is left.
  EXPECT_EQ(session().server().close_held_connections(), 1u);
  EXPECT_TRUE(session().wait_until([&] { return new_files().empty(); }))
      << "left: " << listing(new_files());
  ASSERT_TRUE(session().wait_until([&] { return !failed_notifications().empty(); }))
      << "the failure was not told";
  EXPECT_TRUE(finished_notifications().empty());
  const auto failed = failed_notifications();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].value("body", ""), "roto.txt no se ha completado");
  EXPECT_EQ(failed[0].value("actions", -1), 0);
  EXPECT_EQ(session().run(page, "return location.pathname;"), Json("/"));
}

// --- a transfer that ends short of what its response announced

// When the server stops: 1 000 of the 100 000 bytes its Content-Length announced, and then a clean
// close, as if the body were complete.
enum class CutShort { kBeforeTheChooserOpens, kWhileTheChooserIsOpen, kAfterTheUserAnswered };

void PrintTo(CutShort when, std::ostream* out) {
  *out << (when == CutShort::kBeforeTheChooserOpens   ? "BeforeTheChooserOpens"
           : when == CutShort::kWhileTheChooserIsOpen ? "WhileTheChooserIsOpen"
                                                      : "AfterTheUserAnswered");
}

class ShortTransfer : public Downloads,
                      public ::testing::WithParamInterface<std::tuple<CutShort, StartBy>> {};

TEST_P(ShortTransfer, IsAFailureLeavesNoFileAndIsToldAsOne) {
  const auto [when, start] = GetParam();
  loopback::Response cut = attachment(numbered_body(100'000), "attachment; filename=\"corto.txt\"");
  if (when == CutShort::kBeforeTheChooserOpens) {
    cut.close_after = 1000;
  } else {
    cut.hold_after = 1000;
  }
  session().serve_response("/corto", cut);
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());

  const auto chooser = download(page, "/corto", start);
  ASSERT_TRUE(chooser);
  if (when == CutShort::kWhileTheChooserIsOpen) {
    ASSERT_EQ(session().server().close_held_connections(), 1u);
  }
  ASSERT_TRUE(save_as_offered(*chooser));
  if (when == CutShort::kAfterTheUserAnswered) {
    ASSERT_TRUE(wait_for_hidden_bytes()) << listing(new_files());
    ASSERT_EQ(session().server().close_held_connections(), 1u);
  }

  ASSERT_TRUE(session().wait_until([&] { return new_files().empty(); }))
      << "left: " << listing(new_files());
  download_a_witness(page);
  EXPECT_EQ(new_files(), std::set<fs::path>({downloads_ / "testigo.txt"})) << listing(new_files());
  const auto finished = finished_notifications();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].value("body", ""), "testigo.txt");
  // Told as a failure, once, before the witness's notification.
  const auto failed = failed_notifications();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].value("body", ""), "corto.txt no se ha completado");
  EXPECT_LT(failed[0].value("time_ms", 0.0), finished[0].value("time_ms", 0.0));
  EXPECT_EQ(session().run(page, "return location.pathname;"), Json("/"));
}

INSTANTIATE_TEST_SUITE_P(
    Cut, ShortTransfer,
    ::testing::Combine(::testing::Values(CutShort::kBeforeTheChooserOpens,
                                         CutShort::kWhileTheChooserIsOpen,
                                         CutShort::kAfterTheUserAnswered),
                       ::testing::Values(StartBy::kNavigation, StartBy::kDownloadLink)),
    [](const auto& info) {
      std::ostringstream name;
      PrintTo(std::get<0>(info.param), &name);
      name << (std::get<1>(info.param) == StartBy::kNavigation ? "_Navigation" : "_DownloadLink");
      return name.str();
    });

// The engine holds a download's transfer while its chooser is open, and tells a break in it once
// the user has answered, while the next one asks.
TEST_F(Downloads, OneThatBreaksOffWhileItsChooserIsOpenLeavesTheOthersToAskAndBeSaved) {
  loopback::Response held = attachment(numbered_body(100'000), "attachment; filename=\"roto.txt\"");
  held.hold_after = 1000;
  session().serve_response("/roto", held);
  const std::vector<std::string> next = {"luego.txt", "despues.txt"};
  for (const std::string& name : next) {
    session().serve_response("/" + name,
                             attachment(kWitness, "attachment; filename=\"" + name + "\""));
  }
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());

  auto chooser = download(page, "/roto");
  ASSERT_TRUE(chooser);
  // The others wait their turn behind the open chooser.
  for (const std::string& name : next) {
    const std::size_t mark = session().request_mark();
    session().post(page, "location.href = '/" + name + "';");
    ASSERT_TRUE(session().wait_for_request("/" + name, std::nullopt, mark));
  }
  ASSERT_EQ(session().server().close_held_connections(), 1u);
  ASSERT_EQ(choosers(), std::vector<unsigned long>{*chooser});

  // The user saves the broken one: it is told as a failure, and the others ask in turn, each in a
  // chooser of its own, and are saved.
  ASSERT_TRUE(session().press_keys(*chooser, {"Return"}));
  std::set<fs::path> saved;
  for (const std::string& name : next) {
    std::vector<unsigned long> open;
    ASSERT_TRUE(session().wait_until([&] {
      open = choosers();
      return open.size() == 1 && open[0] != *chooser;
    })) << open.size()
        << " open before " << name;
    chooser = open[0];
    ASSERT_TRUE(save_as_offered(*chooser));
    saved.insert(downloads_ / name);
    ASSERT_TRUE(session().wait_until([&] { return fs::exists(downloads_ / name); }))
        << listing(new_files());
    EXPECT_EQ(contents(downloads_ / name), kWitness);
  }
  ASSERT_TRUE(session().wait_until(
      [&] { return finished_notifications().size() == 2 && failed_notifications().size() == 1; }));
  EXPECT_EQ(failed_notifications()[0].value("body", ""), "roto.txt no se ha completado");
  EXPECT_EQ(new_files(), saved) << listing(new_files());
}

// A body sent compressed announces the length of its compressed bytes (Content-Length), while the
// file is the body decoded: a whole one is saved as the page sent it, one cut short is not saved.
struct Compressed {
  const char* name;
  enum { kWhole, kCutShortOfItsLength } how;
};

void PrintTo(const Compressed& row, std::ostream* out) { *out << row.name; }

const Compressed kCompressed[] = {
    {"Whole", Compressed::kWhole},
    // 1 000 bytes of the compressed length the response announced, then a clean close.
    {"CutShortOfItsLength", Compressed::kCutShortOfItsLength},
};

class CompressedDownload : public Downloads, public ::testing::WithParamInterface<Compressed> {};

TEST_P(CompressedDownload, IsSavedDecodedWhenWholeAndNotAtAllWhenCutShort) {
  const Compressed& row = GetParam();
  const std::string body = numbered_body(200 * 1024);
  loopback::Response compressed = attachment(gzipped(body), "attachment; filename=\"zip.txt\"");
  ASSERT_GT(compressed.body.size(), 2000u);
  ASSERT_LT(compressed.body.size(), body.size() / 2);
  compressed.headers.emplace_back("Content-Encoding", "gzip");
  if (row.how == Compressed::kCutShortOfItsLength) compressed.close_after = 1000;
  session().serve_response("/zip", compressed);
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());

  const auto chooser = download(page, "/zip");
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(save_as_offered(*chooser));
  const fs::path saved = downloads_ / "zip.txt";
  if (row.how == Compressed::kWhole) {
    ASSERT_TRUE(session().wait_until([&] {
      return finished_notifications().size() == 1 && fs::exists(saved);
    })) << listing(new_files());
    EXPECT_EQ(contents(saved), body);
    EXPECT_EQ(new_files(), std::set<fs::path>({saved}));
    return;
  }
  download_a_witness(page);
  EXPECT_EQ(new_files(), std::set<fs::path>({downloads_ / "testigo.txt"})) << listing(new_files());
  const auto finished = finished_notifications();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].value("body", ""), "testigo.txt");
}

INSTANTIATE_TEST_SUITE_P(Gzip, CompressedDownload, ::testing::ValuesIn(kCompressed),
                         [](const auto& info) { return std::string(info.param.name); });

// A response that announces no length (Transfer-Encoding: chunked) ends with its last chunk: the
// file has every byte, whether the chunks come before or after the user answered.
TEST_F(Downloads, AResponseWithoutALengthIsSavedWhole) {
  const std::string body = numbered_body(200 * 1024);
  loopback::Response chunked = attachment(body, "attachment; filename=\"trozos.txt\"");
  chunked.trickle = loopback::Response::Trickle{16 * 1024, 100ms, true};
  session().serve_response("/trozos", chunked);
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());

  const auto chooser = download(page, "/trozos");
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(save_as_offered(*chooser));
  const fs::path saved = downloads_ / "trozos.txt";
  ASSERT_TRUE(session().wait_until([&] {
    return finished_notifications().size() == 1 && fs::exists(saved);
  })) << listing(new_files());
  EXPECT_EQ(contents(saved), body);
  EXPECT_EQ(new_files(), std::set<fs::path>({saved}));
  EXPECT_TRUE(failed_notifications().empty());
}

// --- closing the program while a download is being written

enum class CloseBy { kCloseButton, kSigterm };

void PrintTo(CloseBy how, std::ostream* out) {
  *out << (how == CloseBy::kCloseButton ? "CloseButton" : "Sigterm");
}

class ClosingWhileDownloading : public Downloads, public ::testing::WithParamInterface<CloseBy> {};

TEST_P(ClosingWhileDownloading, LeavesNoFile) {
  loopback::Response held =
      attachment(numbered_body(512 * 1024), "attachment; filename=\"largo.txt\"");
  held.hold_after = 64 * 1024;
  session().serve_response("/largo", held);
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  const auto windows = session().wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u);

  const auto chooser = download(page, "/largo");
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(session().press_keys(*chooser, {"Return"}));
  ASSERT_TRUE(wait_for_hidden_bytes()) << listing(new_files());

  if (GetParam() == CloseBy::kCloseButton) {
    session().x().request_close(windows[0]);
  } else {
    ASSERT_EQ(::kill(client_->pid(), SIGTERM), 0);
  }
  const auto status = client_->wait_exit();
  ASSERT_TRUE(status) << "the program did not end";
  // Whatever the engine's own processes still do once the program has gone.
  EXPECT_FALSE(session().wait_until([&] { return !new_files().empty(); }, 3s))
      << "left: " << listing(new_files());
  EXPECT_EQ(new_files(), std::set<fs::path>()) << "left: " << listing(new_files());
  EXPECT_TRUE(finished_notifications().empty());
  // Cancelled by the program's own end: nothing to tell.
  EXPECT_TRUE(failed_notifications().empty());
}

INSTANTIATE_TEST_SUITE_P(By, ClosingWhileDownloading,
                         ::testing::Values(CloseBy::kCloseButton, CloseBy::kSigterm),
                         [](const auto& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

// --- without the shared MIME database

// What XDG_DATA_DIRS says: a folder with no MIME database (nor icons, nor applications), nothing
// (the variable is empty), or no variable at all.
struct DataDirs {
  const char* name;
  std::optional<const char*> value;  // {}: unset; "{empty}" stands for a folder of the session's
};

void PrintTo(const DataDirs& row, std::ostream* out) { *out << row.name; }

const DataDirs kDataDirs[] = {
    {"AnEmptyFolder", "{empty}"},
    {"EmptyText", ""},
    {"Unset", std::nullopt},
};

class WithoutMimeDatabase : public Downloads, public ::testing::WithParamInterface<DataDirs> {};

TEST_P(WithoutMimeDatabase, ThePageLoadsAndADownloadAsksWhereAndIsSaved) {
  const DataDirs& row = GetParam();
  ClientOptions options;
  if (!row.value) {
    options.without("XDG_DATA_DIRS");
  } else if (std::string_view(*row.value) == "{empty}") {
    const fs::path nothing = session_root_ / "nothing-shared";
    fs::create_directories(nothing);
    options.with("XDG_DATA_DIRS", nothing.string());
  } else {
    options.with("XDG_DATA_DIRS", *row.value);
  }
  const std::string body = numbered_body(20 * 1024);
  session().serve_response("/fino", attachment(body, "attachment; filename=\"fino.txt\""));
  const Doc page = open_page(options);
  ASSERT_FALSE(page.id.empty()) << client_->error_output();

  const auto chooser = download(page, "/fino");
  ASSERT_TRUE(chooser) << client_->error_output();
  ASSERT_TRUE(session().press_keys(*chooser, {"Return"}));
  const fs::path saved = downloads_ / "fino.txt";
  ASSERT_TRUE(session().wait_until([&] {
    return finished_notifications().size() == 1 && fs::exists(saved);
  })) << listing(new_files())
      << client_->error_output();
  EXPECT_EQ(contents(saved), body);
  EXPECT_TRUE(client_->running()) << client_->error_output();
}

INSTANTIATE_TEST_SUITE_P(DataDirs, WithoutMimeDatabase, ::testing::ValuesIn(kDataDirs),
                         [](const auto& info) { return std::string(info.param.name); });

// --- what the user sees while a download runs, and what its notification can do

constexpr const char* kEntryUri = "application://my.velmora.brightdock.desktop";
constexpr const char* kEntryPath = "/my/velmora/brightdock/LauncherEntry";

TEST_F(Downloads, ALongDownloadShowsItsRisingProgressOnTheLauncherThenHidesIt) {
  LauncherEntryWatcher dock(session().bus_address());
  // 30 pieces of 10 KiB, one a second: about 30 s.
  loopback::Response slow =
      attachment(numbered_body(300 * 1024), "attachment; filename=\"lento.txt\"");
  slow.trickle = loopback::Response::Trickle{10 * 1024, 1s};
  session().serve_response("/lento", slow);
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  EXPECT_EQ(dock.updates().size(), 0u) << "before any download";

  const auto chooser = download(page, "/lento");
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(save_as_offered(*chooser));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(session().wait_until([&] { return finished_notifications().size() == 1; }, 120s))
      << describe(dock.updates());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 20s) << "the body did not trickle";
  // The last state goes in the end: the bar hidden.
  ASSERT_TRUE(session().wait_until([&] {
    const auto updates = dock.updates();
    return !updates.empty() && updates.back().progress_visible == false;
  })) << describe(dock.updates());

  const auto updates = dock.updates();
  std::vector<double> shown;
  for (const Update& update : updates) {
    EXPECT_EQ(update.signature, "(sa{sv})");
    EXPECT_EQ(update.path, kEntryPath);
    EXPECT_EQ(update.entry, kEntryUri);
    // The badge's properties go with it, unchanged: no badge.
    EXPECT_EQ(update.count_visible, false) << update;
    ASSERT_TRUE(update.progress_visible) << update;
    if (*update.progress_visible) shown.push_back(update.progress.value_or(-1));
  }
  ASSERT_GE(shown.size(), 10u) << "too few steps over ~30 s:" << describe(updates);
  for (std::size_t i = 1; i < shown.size(); ++i) {
    EXPECT_GE(shown[i], shown[i - 1]) << "fell back:" << describe(updates);
  }
  EXPECT_LT(shown.front(), 0.2) << describe(updates);
  EXPECT_GT(shown.back(), 0.9) << describe(updates);
  EXPECT_LE(shown.back(), 1.0);
  // At most one signal every 250 ms, however often bytes come (and a little slack for the bus).
  const auto spanned = updates.back().at - updates.front().at;
  EXPECT_LE(static_cast<double>(updates.size()), std::chrono::duration<double>(spanned) / 250ms + 2)
      << describe(updates);
  EXPECT_EQ(updates.back().progress_visible, false);
  EXPECT_EQ(std::count_if(updates.begin(), updates.end(),
                          [](const Update& u) { return u.progress_visible == false; }),
            1)
      << "hidden once, at the end:" << describe(updates);
}

// A compressed body announces the length of its compressed bytes while the engine counts the
// decoded ones, which are more: the bar weighs like against like, so that it is never full before
// the download has ended, alone or beside another.
TEST_F(Downloads, ACompressedDownloadsProgressIsNeverFullBeforeItEndsAloneOrBesideAnother) {
  LauncherEntryWatcher dock(session().bus_address());
  loopback::Response half =
      attachment(gzipped(numbered_body(1024 * 1024)), "attachment; filename=\"zip.txt\"");
  half.headers.emplace_back("Content-Encoding", "gzip");
  const std::size_t announced = half.body.size();
  // Half of the compressed bytes, held there until the end of the test.
  half.hold_after = announced / 2;
  session().serve_response("/zip", half);
  session().serve_response("/otro", attachment(kWitness, "attachment; filename=\"otro.txt\""));
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());

  auto chooser = download(page, "/zip");
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(save_as_offered(*chooser));
  // More bytes decoded than the response announced.
  ASSERT_TRUE(session().wait_until([&] {
    for (const fs::path& file : new_files()) {
      std::error_code error;
      if (fs::file_size(file, error) > announced && !error) return true;
    }
    return false;
  })) << listing(new_files());
  // Beside another, which comes and goes.
  chooser = download(page, "/otro");
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(save_as_offered(*chooser));
  ASSERT_TRUE(session().wait_until([&] { return finished_notifications().size() == 1; }));

  ASSERT_EQ(session().server().close_held_connections(), 1u);
  ASSERT_TRUE(session().wait_until([&] {
    const auto updates = dock.updates();
    return !failed_notifications().empty() && !updates.empty() &&
           updates.back().progress_visible == false;
  })) << describe(dock.updates());
  const auto updates = dock.updates();
  for (const Update& update : updates) {
    if (update.progress_visible == true) {
      EXPECT_LT(update.progress.value_or(-1), 0.99) << update;
    }
  }
  EXPECT_TRUE(std::any_of(updates.begin(), updates.end(),
                          [](const Update& u) { return u.progress_visible == true; }))
      << "no progress shown:" << describe(updates);
}

TEST_F(Downloads, ClosingTheWindowDuringADownloadHidesTheProgress) {
  LauncherEntryWatcher dock(session().bus_address());
  loopback::Response held =
      attachment(numbered_body(512 * 1024), "attachment; filename=\"largo.txt\"");
  held.hold_after = 64 * 1024;
  session().serve_response("/largo", held);
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  const auto windows = session().wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u);
  const auto chooser = download(page, "/largo");
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(save_as_offered(*chooser));
  ASSERT_TRUE(session().wait_until([&] {
    const auto updates = dock.updates();
    return !updates.empty() && updates.back().progress_visible == true;
  })) << describe(dock.updates());

  session().x().request_close(windows[0]);
  ASSERT_TRUE(client_->wait_exit());
  session().wait_until(
      [&] {
        const auto updates = dock.updates();
        return updates.back().progress_visible == false;
      },
      5s);
  const auto updates = dock.updates();
  EXPECT_EQ(updates.back().progress_visible, false) << describe(updates);
  EXPECT_EQ(updates.back().entry, kEntryUri);
  EXPECT_TRUE(failed_notifications().empty()) << "cancelled by the close: nothing to tell";
}

// Whether "Descarga terminada" offers its actions: only to a server that shows actions.
struct ActionsCase {
  const char* name;
  Session::Actions server;
  std::vector<std::string> offered;
};

void PrintTo(const ActionsCase& row, std::ostream* out) { *out << row.name; }

class FinishedNotification : public Downloads, public ::testing::WithParamInterface<ActionsCase> {};

TEST_P(FinishedNotification, OffersOpenAndOpenFolderOnlyWhereTheServerShowsActions) {
  session().serve_response("/uno", attachment("uno\n", "attachment; filename=\"uno.txt\""));
  const Doc page = open_page(ClientOptions(), GetParam().server);
  ASSERT_FALSE(page.id.empty());
  // The page's own notifications never carry any.
  EXPECT_EQ(session().run(page, "new Notification('De la página', {body: 'hola'}); return true;"),
            Json(true));
  const auto chooser = download(page, "/uno");
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(save_as_offered(*chooser));
  ASSERT_TRUE(session().wait_until([&] {
    return finished_notifications().size() == 1 && !notifications_titled("De la página").empty();
  })) << session().notifications().size();
  const Json finished = finished_notifications().at(0);
  EXPECT_EQ(finished.value("body", ""), "uno.txt");
  EXPECT_EQ(finished.value("action_list", Json::array()).get<std::vector<std::string>>(),
            GetParam().offered);
  EXPECT_EQ(notifications_titled("De la página").at(0).value("actions", -1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Server, FinishedNotification,
    ::testing::Values(ActionsCase{"ShowingActions",
                                  Session::Actions::kAnnounced,
                                  {"open", "Abrir", "open-folder", "Abrir carpeta"}},
                      ActionsCase{"WithoutActions", Session::Actions::kNotAnnounced, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Downloads, TheActionsOpenTheFileOrItsFolderForTheServersOwnSignalsOnly) {
  session().serve_response("/uno", attachment("uno\n", "attachment; filename=\"uno.txt\""));
  session().serve_response("/dos", attachment("dos\n", "attachment; filename=\"dos.txt\""));
  session().serve_response("/tres", attachment("tres\n", "attachment; filename=\"tres.txt\""));
  const Doc page = open_page(ClientOptions(), Session::Actions::kAnnounced);
  ASSERT_FALSE(page.id.empty());
  // Saves `path` as offered and returns the id the server gave its notification.
  const auto saved = [&](const std::string& path, std::size_t finished) -> std::uint32_t {
    const auto chooser = download(page, path);
    if (!chooser || !save_as_offered(*chooser)) return 0;
    session().wait_until([&] { return finished_notifications().size() == finished; });
    const auto all = finished_notifications();
    return all.size() == finished ? all.back().value("id", 0u) : 0u;
  };
  // GIO hands a local file to a handler that takes URIs (%u) as its path.
  const std::string folder = downloads_.string();

  const std::uint32_t uno = saved("/uno", 1);
  ASSERT_NE(uno, 0u);
  // Not the server: another program's signal, sent straight to the client's connections.
  EXPECT_GE(session().send_action_invoked_from_elsewhere(client_->pid(), uno, "open"), 1);
  // The server, with an id it did not give this program, or a key it did not offer.
  ASSERT_TRUE(session().invoke_notification_action(uno + 1000, "open-folder"));
  ASSERT_TRUE(session().invoke_notification_action(uno, "delete"));
  // "Abrir carpeta": the folder's handler gets the folder.
  ASSERT_TRUE(session().invoke_notification_action(uno, "open-folder"));
  ASSERT_TRUE(session().wait_for_browser(folder)) << folder;
  // Its action has run: the same notification opens nothing more.
  ASSERT_TRUE(session().invoke_notification_action(uno, "open"));

  // A notification that has been closed opens nothing.
  const std::uint32_t dos = saved("/dos", 2);
  ASSERT_NE(dos, 0u);
  ASSERT_TRUE(session().close_notification(dos));
  ASSERT_TRUE(session().invoke_notification_action(dos, "open"));

  // "Abrir": the file's handler gets the file; and it comes after everything above, in order.
  const std::uint32_t tres = saved("/tres", 3);
  ASSERT_NE(tres, 0u);
  ASSERT_TRUE(session().invoke_notification_action(tres, "open"));
  const std::string file = (downloads_ / "tres.txt").string();
  ASSERT_TRUE(session().wait_for_browser(file)) << file;
  EXPECT_EQ(session().browser_log(), (std::vector<std::string>{folder, file}));
  EXPECT_TRUE(client_->running());
}

TEST_F(Downloads, SavingOverAFileAsksFirstAndNoKeepsTheOldFile) {
  session().serve_response("/nuevo",
                           attachment("el nuevo\n", "attachment; filename=\"viejo.txt\""));
  const fs::path old_file = downloads_ / "viejo.txt";
  std::ofstream(old_file) << "el viejo\n";
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());

  const auto chooser = download(page, "/nuevo");
  ASSERT_TRUE(chooser);
  // The program's visible windows other than those before the question (its window, the
  // chooser): the question has no title of its own.
  const auto program_windows = [&] {
    std::vector<unsigned long> windows;
    std::istringstream found(
        session()
            .tool({"xdotool", "search", "--onlyvisible", "--class", "my.velmora.brightdock"})
            .out);
    for (unsigned long window = 0; found >> window;) windows.push_back(window);
    return windows;
  };
  const std::vector<unsigned long> before_question = program_windows();
  ASSERT_TRUE(session().press_keys(*chooser, {"Return"}));
  // The chooser asks over itself whether to replace the file.
  std::vector<unsigned long> question;
  ASSERT_TRUE(session().wait_until([&] {
    question.clear();
    for (const unsigned long window : program_windows()) {
      if (std::find(before_question.begin(), before_question.end(), window) ==
          before_question.end()) {
        question.push_back(window);
      }
    }
    return question.size() == 1;
  })) << "no question about replacing the file";
  EXPECT_TRUE(is_modal_dialog_of(session(), question[0], *chooser));
  EXPECT_EQ(choosers().size(), 1u);

  // No (Escape): back to the chooser, which the user then cancels.
  ASSERT_TRUE(session().press_keys(question[0], {"Escape"}));
  ASSERT_TRUE(session().wait_until([&] {
    const auto windows = program_windows();
    return std::find(windows.begin(), windows.end(), question[0]) == windows.end();
  }));
  ASSERT_EQ(choosers().size(), 1u);
  ASSERT_TRUE(session().press_keys(*chooser, {"Escape"}));
  ASSERT_TRUE(session().wait_until([&] { return choosers().empty(); }));
  download_a_witness(page);
  EXPECT_EQ(contents(old_file), "el viejo\n");
  EXPECT_EQ(new_files(), std::set<fs::path>({downloads_ / "testigo.txt"})) << listing(new_files());
  EXPECT_EQ(finished_notifications().size(), 1u);
  EXPECT_TRUE(failed_notifications().empty());
}

}  // namespace
}  // namespace e2e
