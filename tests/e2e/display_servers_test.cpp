// What the user sees of the client on either display server, X11 (Xvfb) and Wayland (weston's
// headless backend): the window opens the application address and its page has the identity
// record, at its inner size; the window names the desktop entry (X11 WM_CLASS, Wayland app_id)
// and keeps its minimum size; notifications reach the bus; other sites go to the browser; cookies
// last to the next run; two copies run side by side.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness.hpp"

namespace e2e {
namespace {

const std::string kAppAddress = "http://localhost:" + std::to_string(kPort) + "/?bd_client=desktop";
// The desktop entry the package installs (my.velmora.brightdock.desktop) and its data folder's
// name, which is the same identifier.
constexpr const char* kEntryId = "my.velmora.brightdock";

// The one desktop entry the build writes for the package.
std::filesystem::path desktop_entry() {
  for (const auto& file : std::filesystem::directory_iterator(BRIGHTDOCK_E2E_PACKAGING_DIR)) {
    if (file.path().extension() == ".desktop") return file.path();
  }
  return {};
}

// What the entry declares the window's class to be.
std::string startup_wm_class(const std::filesystem::path& file) {
  std::ifstream entry(file);
  for (std::string line; std::getline(entry, line);) {
    if (line.starts_with("StartupWMClass=")) return line.substr(15);
  }
  return {};
}

using CoreSet = OnEachDisplayServer;

TEST_P(CoreSet, TheWindowOpensTheAppWithItsRecordAtItsSizeAndNamesItsEntry) {
  auto& client = session().start_client();
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page) << "the application page never loaded";
  EXPECT_EQ(page->href(), kAppAddress);
  EXPECT_EQ(page->load["record"].value("deviceName", ""), kComputerName);
  EXPECT_EQ(page->load["record"].value("windowsUser", ""), kUserName);
  EXPECT_EQ(page->load["frozen"], Json(true));
  EXPECT_EQ(session().run(*page, "return [innerWidth, innerHeight];"), Json::array({1280, 832}));

  // The entry's file name is the identifier, and so is the class it declares.
  const std::filesystem::path file = desktop_entry();
  const std::string entry = file.stem().string();
  ASSERT_EQ(entry, kEntryId);
  ASSERT_EQ(startup_wm_class(file), entry) << file;
  if (GetParam() == DisplayServer::x11) {
    const auto windows = session().wait_for_windows(1);
    ASSERT_EQ(windows.size(), 1u);
    const ToolResult klass =
        session().tool({"xprop", "-id", std::to_string(windows[0]), "WM_CLASS"});
    EXPECT_EQ(klass.out, "WM_CLASS(STRING) = \"" + entry + "\", \"" + entry + "\"\n");
    EXPECT_EQ(session().minimum_size(windows[0]), std::pair(960, 600));
  } else {
    // The window's requests to the compositor: its application id once, and a minimum size
    // that holds the page's 960 x 600 (the height adds the title bar the client draws).
    EXPECT_EQ(client.toplevel_requests("set_app_id"),
              std::vector<std::string>{"\"" + entry + "\""});
    const auto minimum = client.toplevel_requests("set_min_size");
    ASSERT_FALSE(minimum.empty()) << "no minimum size asked for";
    int width = 0;
    int height = 0;
    ASSERT_EQ(std::sscanf(minimum.back().c_str(), "%d, %d", &width, &height), 2) << minimum.back();
    EXPECT_EQ(width, 960);
    EXPECT_GE(height, 600);
    EXPECT_LT(height, 700);
  }
}

TEST_P(CoreSet, ANotificationReachesTheBusWithItsEightArguments) {
  session().start_notification_server();
  session().start_client();
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page);
  session().post(*page, "new Notification('t', {body: 'b'});");
  const auto calls = session().wait_for_notifications(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["signature"], Json("(susssasa{sv}i)"));
  EXPECT_EQ(calls[0]["app_name"], Json("brightdock-desktop"));
  EXPECT_EQ(calls[0]["summary"], Json("t"));
  EXPECT_EQ(calls[0]["body"], Json("b"));
}

TEST_P(CoreSet, AnotherSiteGoesToTheBrowserAndTheWindowStays) {
  auto& client = session().start_client();
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page);
  session().post(*page, "location.href = 'https://lejos.example/ruta?q=1';");
  ASSERT_TRUE(session().wait_until([&] { return !session().browser_log().empty(); }));
  EXPECT_EQ(session().browser_log(), std::vector<std::string>{"https://lejos.example/ruta?q=1"});
  EXPECT_EQ(session().run(*page, "return location.href;"), Json(kAppAddress));
  EXPECT_TRUE(client.running());
}

TEST_P(CoreSet, CookiesLastToTheNextRunAndTwoCopiesRunSideBySide) {
  auto& first = session().start_client();
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page);
  ASSERT_EQ(session().run(*page,
                          "document.cookie = 'bd_e2e=dura; path=/; max-age=86400';"
                          "return document.cookie;"),
            Json("bd_e2e=dura"));
  const auto file = first.data_home() / kEntryId / "cookies";
  ASSERT_TRUE(session().wait_until([&] {
    std::ifstream in(file);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text.find("\tbd_e2e\tdura") != std::string::npos;
  }));

  // A second copy with the same data folder, beside the first: its own window and page, with
  // the cookie the first one kept.
  const std::size_t mark = session().report_mark();
  auto& second = session().start_client(ClientOptions().data_home(first.data_home()));
  const auto again = session().wait_for_doc([](const Doc& d) { return d.top(); }, mark);
  ASSERT_TRUE(again);
  EXPECT_NE(again->id, page->id);
  EXPECT_EQ(again->load["cookie"], Json("bd_e2e=dura"));
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(second.running());
  if (GetParam() == DisplayServer::x11) {
    EXPECT_EQ(session().wait_for_windows(2).size(), 2u);
  }
}

// Closing the window ends the program with status 0: on X11 as the close button does
// (WM_DELETE_WINDOW); on Wayland, where nothing outside the compositor can close a window, with
// the window's own Ctrl+Q typed on the compositor's keyboard.
using WindowClosing = OnEachDisplayServer;

TEST_P(WindowClosing, TheWindowEndsTheProcessWithStatusZero) {
  if (GetParam() == DisplayServer::x11) {
    auto& client = session().start_client();
    ASSERT_TRUE(session().wait_for_doc([](const Doc& d) { return d.top(); }));
    const auto windows = session().wait_for_windows(1);
    ASSERT_EQ(windows.size(), 1u);
    session().x().request_close(windows[0]);
    const auto status = client.wait_exit();
    ASSERT_TRUE(status) << "the process did not end";
    EXPECT_FALSE(status->signaled) << describe(*status);
    EXPECT_EQ(status->code, 0);
    return;
  }
  // The compositor gives the keyboard to the window it mapped last; until the page has the focus
  // the key may be typed into nothing, so it is typed again until the client ends. Now and then
  // the nested weston takes the keyboard from its only window for good shortly after it mapped
  // (a client of before this test's time does the same; no click or focus change brings it
  // back): such a session is given up and the test starts over in a new one, at most thrice.
  constexpr int kSessions = 3;
  for (int attempt = 1; attempt <= kSessions; ++attempt) {
    SCOPED_TRACE("session " + std::to_string(attempt));
    if (attempt > 1) {
      session_.reset();  // its ports and display go first
      session_ = std::make_unique<Session>(GetParam());
    }
    auto& client = session().start_client();
    ASSERT_TRUE(session().wait_for_doc([](const Doc& d) { return d.top(); }));
    const auto compositor = session().compositor_window();
    ASSERT_TRUE(compositor) << "weston's window never showed";
    const bool ended = session().wait_until(
        [&] {
          session().press_keys(*compositor, {"ctrl+q"});
          return !client.running();
        },
        20s, 500ms);
    if (!ended && attempt < kSessions) continue;
    ASSERT_TRUE(ended) << "Ctrl+Q never closed the window, in " << kSessions << " sessions";
    const auto status = client.wait_exit();
    ASSERT_TRUE(status) << "the process did not end";
    EXPECT_FALSE(status->signaled) << describe(*status);
    EXPECT_EQ(status->code, 0);
    if (attempt > 1) std::printf("the window closed in session %d\n", attempt);
    return;
  }
}

INSTANTIATE_TEST_SUITE_P(On, WindowClosing,
                         ::testing::Values(DisplayServer::x11,
                                           DisplayServer::wayland_with_keyboard),
                         ::testing::PrintToStringParamName());

INSTANTIATE_TEST_SUITE_P(On, CoreSet, ::testing::Values(DisplayServer::x11, DisplayServer::wayland),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace e2e
