// The web view's data folder: a persistent cookie is written to
// $XDG_DATA_HOME/my.velmora.brightdock/cookies and is there for the next run; the folder is the
// user's alone, also when an earlier run left it open to others or to its group alone; what the
// HTTP cache took in just before the window closed is there for the next run too.

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "harness.hpp"

namespace e2e {
namespace {

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Cookies = E2eTest;

TEST_F(Cookies, APersistentCookieIsKeptInTheDataFolderForTheNextRun) {
  auto& first = session().start_client();
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page);
  EXPECT_EQ(page->load["cookie"], Json(""));

  const auto set =
      session().run(*page,
                    "document.cookie = 'bd_e2e=galleta-persistente; path=/; expires=' +"
                    "  new Date(Date.now() + 30 * 24 * 3600 * 1000).toUTCString();"
                    "return document.cookie;");
  ASSERT_EQ(set, Json("bd_e2e=galleta-persistente"));

  // The cookie file is Netscape text: ... <tab>name<tab>value ...
  const auto file = first.data_home() / "my.velmora.brightdock" / "cookies";
  EXPECT_TRUE(session().wait_until(
      [&] { return contents(file).find("\tbd_e2e\tgalleta-persistente") != std::string::npos; },
      kPatience, 100ms))
      << file << " holds:\n"
      << contents(file);

  // Closed as the user closes it; the next run uses the same data folder.
  const auto windows = session().wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u);
  session().x().request_close(windows[0]);
  const auto status = first.wait_exit();
  ASSERT_TRUE(status) << "the first run did not end";
  EXPECT_FALSE(status->signaled) << describe(*status);

  const std::size_t mark = session().report_mark();
  session().start_client(ClientOptions().data_home(first.data_home()));
  const auto again = session().wait_for_doc([](const Doc& d) { return d.top(); }, mark);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->load["cookie"], Json("bd_e2e=galleta-persistente"));
}

// The engine writes the cookies and the local storage with the umask's modes (0644 on most
// systems): only a folder closed to others keeps them the user's. An earlier run (or the user) may
// have left the folder open to others, or to its group alone.
struct FolderLeft {
  const char* name;
  std::optional<unsigned> mode;  // none: there is no folder yet
};

void PrintTo(const FolderLeft& row, std::ostream* out) { *out << row.name; }

constexpr FolderLeft kFoldersLeft[] = {
    {"New", std::nullopt},
    {"LeftOpenToEveryone", 0755},
    {"LeftWritableByEveryone", 0777},
    {"LeftOpenToItsGroup", 0750},
    {"LeftWritableByItsGroup", 0770},
};

class TheDataFolder : public E2eTest, public ::testing::WithParamInterface<FolderLeft> {};

TEST_P(TheDataFolder, IsTheUsersAloneOnceTheEngineHasWrittenIntoIt) {
  const FolderLeft& row = GetParam();
  const auto data_home = std::filesystem::path(::testing::TempDir()) /
                         ("data-folder-" + std::to_string(::getpid()) + "-" + row.name);
  std::filesystem::remove_all(data_home);
  const auto folder = data_home / "my.velmora.brightdock";
  if (row.mode) {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms(*row.mode));
  }
  session().start_client(ClientOptions().data_home(data_home));
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page);
  ASSERT_EQ(session().run(*page,
                          "document.cookie = 'bd_e2e=privada; path=/; max-age=86400';"
                          "localStorage.setItem('bd_e2e', 'privada');"
                          "return document.cookie;"),
            Json("bd_e2e=privada"));
  ASSERT_TRUE(session().wait_until(
      [&] { return contents(folder / "cookies").find("\tbd_e2e\tprivada") != std::string::npos; },
      kPatience, 100ms));

  using std::filesystem::perms;
  const perms mode = std::filesystem::status(folder).permissions();
  EXPECT_EQ(mode & (perms::group_all | perms::others_all), perms::none)
      << folder << " is open to its group or to others: " << std::oct << static_cast<unsigned>(mode);
  std::filesystem::remove_all(data_home);
}

INSTANTIATE_TEST_SUITE_P(Made, TheDataFolder, ::testing::ValuesIn(kFoldersLeft),
                         [](const auto& info) { return std::string(info.param.name); });

// A script the page loads, cacheable for a day.
constexpr const char* kCachedScript = "/guardado.js";
constexpr const char* kLoadCachedScript = R"js(
  const script = document.createElement('script');
  script.src = '/guardado.js';
  const loaded = new Promise((resolve, reject) => {
    script.onload = resolve;
    script.onerror = () => reject(new Error('the script did not load'));
  });
  document.head.appendChild(script);
  await loaded;
  return window.guardado;
)js";

class HttpCache : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    loopback::Response script;
    script.content_type = "text/javascript";
    script.body = "window.guardado = 'desde la red';\n";
    script.headers = {{"Cache-Control", "public, max-age=86400"}};
    session().serve_response(kCachedScript, script);
  }
};

// The engine writes what it caches a moment after the response has arrived; a window closed
// within that moment must not lose it.
TEST_F(HttpCache, AScriptLoadedJustBeforeTheWindowClosesIsNotFetchedAgainOnTheNextStart) {
  auto& first = session().start_client();
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page);
  ASSERT_EQ(session().run(*page, kLoadCachedScript), Json("desde la red"));
  ASSERT_EQ(session().count_requests(kCachedScript), 1u);

  // What this test is about: the close comes 0.3 s after the script arrived.
  std::this_thread::sleep_for(300ms);
  const auto windows = session().wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u);
  session().x().request_close(windows[0]);
  // The close waits for the cache at most a second; five leave room for a loaded machine.
  const auto status = first.wait_exit(5s);
  ASSERT_TRUE(status) << "the first run did not end";
  EXPECT_FALSE(status->signaled) << describe(*status);
  EXPECT_EQ(status->code, 0);

  const std::size_t mark = session().report_mark();
  session().start_client(ClientOptions().data_home(first.data_home()));
  const auto again = session().wait_for_doc([](const Doc& d) { return d.top(); }, mark);
  ASSERT_TRUE(again);
  EXPECT_EQ(session().run(*again, kLoadCachedScript), Json("desde la red"));
  EXPECT_EQ(session().count_requests(kCachedScript), 1u)
      << "the script was fetched again: the cache lost it at the close";
}

}  // namespace
}  // namespace e2e
