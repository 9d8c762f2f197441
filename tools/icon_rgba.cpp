// Build-time generator: decodes the 32 x 32 window icon and writes it as a C++ source file, so
// the program carries the decoded pixels and reads nothing from disk at run time.
//
//   icon_rgba INPUT.png OUTPUT.cpp NAMESPACE
//
// The output defines, in NAMESPACE,
//
//   extern const unsigned char icono_rgba[4096];
//
// 32 x 32 pixels, 8 bits per channel in R, G, B, A order, row by row from the top, without row
// padding. The input must be exactly 32 x 32 and have an alpha channel; anything else is refused
// so that a wrong icon stops the build instead of showing up distorted.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr int kSide = 32;
constexpr int kChannels = 4;
constexpr std::size_t kBytes = std::size_t{kSide} * kSide * kChannels;
constexpr std::string_view kArray = "icono_rgba";
constexpr int kBytesPerLine = 16;

// NAMESPACE is pasted into C++, so it must be a (possibly nested) identifier: "a", "a::b".
bool is_namespace_name(std::string_view name) {
  bool at_start = true;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (letter || (digit && !at_start)) {
      at_start = false;
    } else if (c == ':' && !at_start && i + 1 < name.size() && name[i + 1] == ':') {
      ++i;
      at_start = true;
    } else {
      return false;
    }
  }
  return !at_start;
}

// Why the decoded image cannot be the window icon, or empty when it can.
std::string refusal(const GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (width != kSide || height != kSide) {
    return "is " + std::to_string(width) + " x " + std::to_string(height) + ", not " +
           std::to_string(kSide) + " x " + std::to_string(kSide);
  }
  if (!gdk_pixbuf_get_has_alpha(pixbuf)) return "has no alpha channel (it must be RGBA)";
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_n_channels(pixbuf) != kChannels ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return "does not decode to 8-bit RGBA";
  }
  return {};
}

std::string source(const GdkPixbuf* pixbuf, std::string_view input_name,
                   std::string_view name_space) {
  // Rows in a pixbuf may be padded to an alignment; the stride says where each one starts.
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const auto rowstride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  constexpr std::size_t row_bytes = std::size_t{kSide} * kChannels;

  std::ostringstream out;
  out << "// Generated at build time by tools/icon_rgba from " << input_name << "; do not edit.\n\n"
      << "namespace " << name_space << " {\n\n"
      << "// " << kSide << " x " << kSide << " pixels, RGBA, 8 bits per channel, row by row.\n"
      << "extern const unsigned char " << kArray << '[' << kBytes << "];\n"
      << "const unsigned char " << kArray << '[' << kBytes << "] = {";
  std::size_t written = 0;
  for (std::size_t y = 0; y < kSide; ++y) {
    const guint8* row = pixels + y * rowstride;
    for (std::size_t x = 0; x < row_bytes; ++x, ++written) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02x,", static_cast<unsigned>(row[x]));
      out << (written % kBytesPerLine == 0 ? "\n    " : " ") << byte;
    }
  }
  out << "\n};\n\n}  // namespace " << name_space << '\n';
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s INPUT.png OUTPUT.cpp NAMESPACE\n", argv[0]);
    return 2;
  }
  const std::filesystem::path input = argv[1];
  const std::filesystem::path output = argv[2];
  const std::string_view name_space = argv[3];
  if (!is_namespace_name(name_space)) {
    std::fprintf(stderr, "icon_rgba: \"%s\" is not a C++ namespace name\n", argv[3]);
    return 2;
  }

  // GLib's own scoped cleanup: this build-time tool holds nothing else of GLib's.
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_file(input.c_str(), &error);
  if (!pixbuf) {
    std::fprintf(stderr, "icon_rgba: cannot decode %s: %s\n", input.c_str(),
                 error ? error->message : "unknown error");
    return 1;
  }
  if (const std::string why = refusal(pixbuf); !why.empty()) {
    std::fprintf(stderr, "icon_rgba: %s %s; the window icon must be a %d x %d PNG with alpha\n",
                 input.c_str(), why.c_str(), kSide, kSide);
    return 1;
  }

  const std::string text = source(pixbuf, input.filename().string(), name_space);
  // The output is opened only once the input is known to be good, and removed if writing fails,
  // so a failed run never leaves a file that looks up to date to the build.
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "icon_rgba: cannot write %s\n", output.c_str());
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    return 1;
  }
  return 0;
}
