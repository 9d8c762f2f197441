// The web view's data folder: a persistent cookie is written to
// $XDG_DATA_HOME/my.velmora.brightdock/cookies and is there for the next run.

#include <fstream>
#include <iterator>
#include <string>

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

}  // namespace
}  // namespace e2e
