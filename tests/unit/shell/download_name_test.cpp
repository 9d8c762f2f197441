// The name a download is offered under: a plain file name whatever the response suggests.

#include "downloads/download_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell::detail::safe_download_name;

// Each case shows one step of the cleaning, and "descarga" is offered whenever nothing is left
// after it, as with "carpeta/", where nothing follows the slash.
TEST(SafeDownloadName, IsAPlainFileNameWhateverIsSuggested) {
  struct Case {
    const char* name;
    std::string suggested;
    std::string offered;
  };
  // In the case of bytes that are not UTF-8, \xff can never occur, \xc3 lacks its second byte and
  // \xed\xa0\x80 encodes a surrogate; the "(" after \xc3 must survive.
  const Case cases[] = {
      {"a plain name stays", "informe final.pdf", "informe final.pdf"},
      {"UTF-8 stays", "año 2026 – ñandú.txt", "año 2026 – ñandú.txt"},
      {"only what follows the last slash", "../../etc/passwd", "passwd"},
      {"or backslash", "..\\..\\Windows\\win.ini", "win.ini"},
      {"no hidden file", ".bashrc", "bashrc"},
      {"dots and spaces trimmed at both ends", " . ..informe.pdf. . ", "informe.pdf"},
      {"control characters taken out", std::string("in\nfor\x01me\x7f.txt"), "informe.txt"},
      {"C1 controls taken out",
       "a\xc2\x85"
       "b.txt",
       "ab.txt"},
      {"bytes that are not UTF-8 taken out", "a\xff\xc3(b\xed\xa0\x80.txt", "a(b.txt"},
      {"empty", "", "descarga"},
      {"only dots", "..", "descarga"},
      {"ends in a slash", "carpeta/", "descarga"},
      {"only spaces and controls", " \t\r ", "descarga"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(safe_download_name(c.suggested), c.offered);
  }
}

// The limit is 255 bytes for the whole name, extension included.
TEST(SafeDownloadName, FitsAFileSystemNameKeepingItsExtension) {
  const std::string long_name = std::string(300, 'a') + ".pdf";
  // The stem gives way, not the extension: 251 + 4 = 255.
  EXPECT_EQ(safe_download_name(long_name), std::string(251, 'a') + ".pdf");

  // Cut before a character that does not fit whole.
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "é";
  const std::string offered = safe_download_name(accented + ".txt");
  // ".txt" leaves 251 bytes, an odd number, so 125 two-byte characters fill 250 and the last byte
  // stays unused.
  EXPECT_EQ(offered.size(), 250u + 4u);
  EXPECT_TRUE(offered.ends_with("é.txt"));

  // A long "extension" is part of the name.
  const std::string dotted = "a." + std::string(300, 'b');
  // An extension too long to keep is cut like any other text, here to "a." and 253 letters.
  EXPECT_EQ(safe_download_name(dotted), ("a." + std::string(300, 'b')).substr(0, 255));
}

}  // namespace
