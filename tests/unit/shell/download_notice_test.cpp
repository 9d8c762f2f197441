// What the program tells about a download that ended and what its notification's actions open:
// the texts from any file name, the file URIs of saved paths, and which key opens what.

#include "downloads/download_notice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/encoding.hpp"
#include "url/url.hpp"

namespace {

using shell::detail::failed_body;
using shell::detail::file_uri;
using shell::detail::is_plain_absolute_path;
using shell::detail::shown_name;
using shell::detail::uri_to_open;

// Bytes that are not UTF-8, and NUL, each become the replacement character U+FFFD, written here as
// its bytes EF BF BD.
TEST(DownloadNotice, TheFailureNamesTheFileInWellFormedText) {
  EXPECT_EQ(failed_body("informe.txt"), "informe.txt no se ha completado");
  EXPECT_EQ(failed_body("año 2026.pdf"), "año 2026.pdf no se ha completado");
  // A file system name need not be UTF-8; a notification's text must be.
  EXPECT_EQ(shown_name("mal\xFF.txt"), "mal\xEF\xBF\xBD.txt");
  // The length is given because a string built from the bare literal would end at the NUL. The
  // expected text is split in two so that the "b" is not read as part of the hex escape.
  EXPECT_EQ(shown_name(std::string("a\0b", 3)),
            "a\xEF\xBF\xBD"
            "b");
  // An empty name gets no substitute, so the text starts with a space.
  EXPECT_EQ(failed_body(""), " no se ha completado");
}

// Only whole segments "." and ".." are refused, so ".oculto" and "..." are ordinary names. A
// trailing slash is refused too, except in "/" itself.
TEST(DownloadNotice, OnlyPlainAbsolutePathsNameAFile) {
  struct Case {
    const char* path;
    bool plain;
  };
  const Case cases[] = {
      {"/home/ana/Descargas/informe.txt", true},
      {"/", true},
      {"/a", true},
      {"", false},
      {"relativo.txt", false},
      {"/home/ana/", false},
      {"/home//ana", false},
      {"/home/./ana", false},
      {"/home/../etc/passwd", false},
      {"/home/ana/..", false},
      {"/home/ana/.", false},
      {"/home/.oculto", true},
      {"/home/...", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_plain_absolute_path(c.path), c.plain) << c.path;
  // The explicit length keeps the NUL and the "b" in the path; without it "/a" would be tested,
  // which is plain.
  EXPECT_FALSE(is_plain_absolute_path(std::string("/a\0b", 4)));
}

TEST(DownloadNotice, AFileUriEncodesEveryByteButTheSafeOnesAndParsesBackToThePath) {
  EXPECT_EQ(file_uri("/home/ana/Descargas/informe final.txt"),
            "file:///home/ana/Descargas/informe%20final.txt");
  // Left as they are, "#" and "?" would begin a fragment and a query and cut the path short; "ñ"
  // is encoded as its two bytes.
  EXPECT_EQ(file_uri("/tmp/año#1?.txt"), "file:///tmp/a%C3%B1o%231%3F.txt");
  // The percent sign is encoded as well, or the file named "%41" would be decoded as "A".
  EXPECT_EQ(file_uri("/tmp/%41"), "file:///tmp/%2541");
  EXPECT_EQ(file_uri("/tmp/\xFF"), "file:///tmp/%FF");
  EXPECT_EQ(file_uri("/"), "file:///");
  EXPECT_EQ(file_uri("tmp/x"), std::nullopt);
  EXPECT_EQ(file_uri("/tmp/../x"), std::nullopt);

  // Holds URL delimiters, a percent sign and control bytes. The parsed address must equal the text
  // given, and decoding its path must return these same bytes.
  const std::string path = "/tmp/a b/ñ;=&@:+,$!'()*[]%/\x01\x7F";
  const auto uri = file_uri(path);
  ASSERT_TRUE(uri);
  const auto parsed = url::parse(*uri);
  ASSERT_TRUE(parsed) << *uri;
  EXPECT_EQ(parsed.value().href(), *uri);
  std::string decoded;
  url::percent_decode(parsed.value().pathname(), decoded);
  EXPECT_EQ(decoded, path);
}

TEST(DownloadNotice, OpenIsTheFileAndOpenFolderTheFolderItIsIn) {
  const std::string saved = "/home/ana/Descargas/informe final.txt";
  EXPECT_EQ(uri_to_open("open", saved), "file:///home/ana/Descargas/informe%20final.txt");
  EXPECT_EQ(uri_to_open("open-folder", saved), "file:///home/ana/Descargas");
  // The folder of a file in the root is "/", not the empty text before its only slash.
  EXPECT_EQ(uri_to_open("open-folder", "/raiz.txt"), "file:///");
  // Keys are compared whole and case counts, so a stray space or line end opens nothing.
  for (const char* key : {"", "Open", "open ", "open-folder\n", "abrir", "default"}) {
    EXPECT_EQ(uri_to_open(key, saved), std::nullopt) << key;
  }
  // "/" is a plain path and has a file URI, yet it names no file inside a folder, so both actions
  // refuse it.
  for (const char* path : {"", "/", "informe.txt", "/home/ana/../x.txt", "/home/ana/"}) {
    EXPECT_EQ(uri_to_open("open", path), std::nullopt) << path;
    EXPECT_EQ(uri_to_open("open-folder", path), std::nullopt) << path;
  }
}

}  // namespace
