// Which addresses the launcher hands to the desktop as links: web, mail and telephone ones only.
// A file URI goes only through open_file, which the program calls for files it saved.

#include "desktop_integration/browser_launcher.hpp"

#include <gtest/gtest.h>

namespace {

using shell::detail::GioBrowserLauncher;

TEST(BrowserLauncher, OpensWebMailAndTelephoneAddressesAsLinksAndNothingElse) {
  for (const char* url : {"https://lejos.example/ruta?q=1", "http://a.example/",
                          "HTTPS://A.EXAMPLE/", "mailto:ana@example.org", "tel:+34900000000"}) {
    EXPECT_TRUE(GioBrowserLauncher::opens_as_link(url)) << url;
  }
  for (const char* url :
       {"file:///etc/passwd", "FILE:///home/ana", "javascript:alert(1)", "data:text/html,x",
        "smb://servidor/carpeta", "ssh://equipo", "httpx://a.example/", "http", "",
        " https://a.example/", "brightdock://app/"}) {
    EXPECT_FALSE(GioBrowserLauncher::opens_as_link(url)) << url;
  }
}

}  // namespace
