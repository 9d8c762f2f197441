// Start-up: the address the window opens, its title, size, position and minimum size, at the
// normal scale and at GDK_SCALE=2; and the builds whose URL_APP is no absolute URL.

#include <csignal>
#include <string>

#include "harness.hpp"

namespace e2e {
namespace {

// Tests start a client through the session fixture and judge it from outside: by the requests the
// local server logged, the documents the page reported and the windows X knows of. MainWindow runs
// once for each row of kScales, where a row carries both the scale to set and the sizes to expect.
// Tests that need a page wait for its document first, because the later checks read from it or run
// scripts in it. BadAppAddress starts other programs and expects an abort in place of a page.
const std::string kAppTarget = "/?bd_client=desktop";
const std::string kAppHost = "localhost:" + std::to_string(kPort);
const std::string kAppAddress = "http://" + kAppHost + kAppTarget;

struct Scale {
  const char* name;
  int factor;
  Geometry window;                              // in device pixels, as X sees it
  std::pair<int, int> minimum;                  // in device pixels
  // At factor 1 the centred corner is (1920 - 1280) / 2 = 320 and (1080 - 832) / 2 = 124. At
  // factor 2 the window is 2560x1664, so the position check is skipped and the zeros in that row's
  // geometry are compared with nothing.
  std::optional<std::pair<int, int>> position;  // nothing: larger than the screen
};

// The screen is 1920x1080; the page always sees 1280x832 logical pixels.
const Scale kScales[] = {
    {"Normal", 1, {320, 124, 1280, 832}, {960, 600}, std::pair{320, 124}},
    {"Double", 2, {0, 0, 2560, 1664}, {1920, 1200}, std::nullopt},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Scale;
// without it a failure prints the row as raw bytes.
void PrintTo(const Scale& scale, std::ostream* out) { *out << scale.name; }

class MainWindow : public E2eTest, public ::testing::WithParamInterface<Scale> {};

TEST_P(MainWindow, OpensTheAppAddressCentredAtItsSizeAndKeepsItsMinimum) {
  const Scale& scale = GetParam();
  session().start_client(ClientOptions().with("GDK_SCALE", std::to_string(scale.factor)));

  ASSERT_TRUE(session().wait_for_request(kAppTarget, kAppHost))
      << "the server never saw " << kAppTarget;
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page);
  EXPECT_EQ(page->href(), kAppAddress);

  const auto windows = session().wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u) << "no single window titled '" << kTitle << "'";
  const auto geometry = session().geometry(windows[0]);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, scale.window.width);
  EXPECT_EQ(geometry->height, scale.window.height);
  if (scale.position) {
    EXPECT_EQ(std::pair(geometry->x, geometry->y), *scale.position) << *geometry;
  }
  EXPECT_EQ(session().minimum_size(windows[0]), scale.minimum);

  const auto view = session().run(*page, "return [innerWidth, innerHeight, devicePixelRatio];");
  ASSERT_TRUE(view);
  EXPECT_EQ(*view, Json::array({1280, 832, scale.factor}));

  // Shrunk from outside, the window comes back to its minimum size, and so does the page.
  ASSERT_EQ(
      session().tool({"xdotool", "windowsize", std::to_string(windows[0]), "500", "400"}).status,
      0);
  // Declared outside the lambda so that the failure message can show the last geometry read.
  std::optional<Geometry> shrunk;
  EXPECT_TRUE(session().wait_until(
      [&] {
        shrunk = session().geometry(windows[0]);
        return shrunk && std::pair(shrunk->width, shrunk->height) == scale.minimum;
      },
      kPatience, 100ms))
      << "window is " << (shrunk ? *shrunk : Geometry{}) << ", expected the minimum "
      << scale.minimum.first << "x" << scale.minimum.second;
  Json inner;
  EXPECT_TRUE(session().wait_until(
      [&] {
        // These are logical pixels, the same in both rows: 1920 / 2 = 960 and 1200 / 2 = 600. A
        // script that gives no result becomes a null Json, which matches nothing, so the polling
        // goes on.
        inner = session().run(*page, "return [innerWidth, innerHeight];").value_or(Json());
        return inner == Json::array({960, 600});
      },
      kPatience, 100ms))
      << "the page sees " << inner.dump();
}

INSTANTIATE_TEST_SUITE_P(Scales, MainWindow, ::testing::ValuesIn(kScales),
                         [](const auto& info) { return std::string(info.param.name); });

using Startup = E2eTest;

TEST_F(Startup, UrlAppInTheEnvironmentChangesNothing) {
  // The address uses the test server's own port: a client that followed it would leave a request
  // here, which is what gives the zero count below its meaning.
  const std::string elsewhere = "/desde-el-entorno?bd_client=otro";
  session().start_client(
      ClientOptions().with("URL_APP", "http://127.0.0.1:" + std::to_string(kPort) + elsewhere));

  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page);
  EXPECT_EQ(page->href(), kAppAddress);
  EXPECT_EQ(session().count_requests(kAppTarget, kAppHost), 1u);
  EXPECT_EQ(session().count_requests(elsewhere), 0u);
}

struct BadAddress {
  const char* name;
  const char* program;
};

void PrintTo(const BadAddress& build, std::ostream* out) { *out << build.name; }

class BadAppAddress : public E2eTest, public ::testing::WithParamInterface<BadAddress> {};

TEST_P(BadAppAddress, AbortsWithTheParserErrorBeforeAnyWindow) {
  // Watching starts before the client does, so that a window that came up and went away again is
  // counted too; find_windows at the end could miss it.
  session().x().watch_top_level();
  auto& client = session().start_client(ClientOptions().program(GetParam().program));

  const auto status = client.wait_exit();
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(status->signaled && status->signal == SIGABRT) << describe(*status);
  // The whole error output is compared, so one extra line from the program or a library fails the
  // test.
  EXPECT_EQ(client.error_output(),
            "URL_APP debe ser una URL valida: missing-scheme-non-relative-URL\n");
  EXPECT_EQ(session().x().new_top_levels(), 0) << "a window was created";
  EXPECT_TRUE(session().find_windows().empty());
  EXPECT_TRUE(session().server().requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Builds, BadAppAddress,
                         ::testing::Values(BadAddress{"BareQuery", BRIGHTDOCK_E2E_BARE_QUERY},
                                           BadAddress{"NoScheme", BRIGHTDOCK_E2E_NO_SCHEME}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
