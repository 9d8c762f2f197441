// Files the page downloads, as the user meets them: nothing is written before the user has said
// where; the file chooser opens in the Downloads folder with the offered name; the file appears
// there, or in the folder the user chose, complete and under its name, followed by one
// notification; Cancel writes nothing; downloads wait their turn for the chooser; a transfer that
// breaks off, or ends short of the length its response announced, leaves nothing behind, before
// or after the user answered; a compressed one is saved as the page's bytes; closing the program
// in the middle of a transfer leaves nothing; and all of it without the shared MIME database.

#include <signal.h>
#include <zlib.h>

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
  Doc open_page(const ClientOptions& options = ClientOptions()) {
    session().start_notification_server();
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

  std::vector<Json> finished_notifications() {
    std::vector<Json> found;
    for (const Json& call : session().notifications()) {
      if (call.value("summary", "") == "Descarga terminada") found.push_back(call);
    }
    return found;
  }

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

  // Takes the offered folder and name (Enter), and waits until the chooser has gone.
  bool save_as_offered(unsigned long chooser) {
    return session().press_keys(chooser, {"Return"}) &&
           session().wait_until([&] { return choosers().empty(); });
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
  EXPECT_TRUE(finished_notifications().empty());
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

TEST_P(ShortTransfer, IsAFailureLeavesNoFileAndIsNotAnnounced) {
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

}  // namespace
}  // namespace e2e
