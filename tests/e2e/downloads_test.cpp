// Files the page downloads, as the user meets them: nothing is written before the user has said
// where; the file chooser opens in the Downloads folder with the offered name; the file appears
// there, or in the folder the user chose, complete and under its name, followed by one
// notification; Cancel writes nothing; downloads wait their turn for the chooser; a transfer that
// breaks off leaves nothing behind.

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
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

loopback::Response attachment(std::string body, const std::string& disposition) {
  loopback::Response response;
  response.content_type = "text/plain; charset=utf-8";
  response.body = std::move(body);
  response.headers = {{"Content-Disposition", disposition}};
  return response;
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
  Doc open_page() {
    session().start_notification_server();
    session().start_client();
    const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
    if (!page) ADD_FAILURE() << "the application page never loaded";
    for (const fs::path& folder : {home_, elsewhere()}) before_.merge(files_under(folder));
    return page.value_or(Doc{});
  }

  // The open file choosers.
  std::vector<unsigned long> choosers() {
    const ToolResult found = session().tool(
        {"xdotool", "search", "--onlyvisible", "--name", std::string("^") + kChooserTitle + "$"});
    std::vector<unsigned long> windows;
    std::istringstream lines(found.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) windows.push_back(std::stoul(line));
    }
    return windows;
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

  fs::path session_root_;
  fs::path home_;
  fs::path downloads_;
  std::set<fs::path> before_;
};

TEST_F(Downloads, AnAttachmentIsSavedWhereTheUserSaysOnlyAfterTheUserSaysIt) {
  const std::string body = numbered_body(300 * 1024);
  session().serve_response("/informe", attachment(body, "attachment; filename=\"informe final.txt\""));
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
  })) << "saved: " << fs::exists(saved);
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
      link.href = )js" + Json(path).dump() + R"js(;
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
  loopback::Response broken = attachment(numbered_body(512 * 1024), "attachment; filename=\"roto.txt\"");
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

}  // namespace
}  // namespace e2e
