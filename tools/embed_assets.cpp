// Build-time generator with two modes.
//
//   embed_assets OUTPUT.cpp FRONTEND_DIR URL_APP NAMESPACE
//
// turns the front-end folder into a C++ source file holding each file Brotli-compressed, as a
// shell::AssetTable. In HTML files, {{APP_HOST}} becomes the host of URL_APP (HTML-escaped).
// Paths are keyed as the local origin serves them ("/index.html"), in byte order.
//
//   embed_assets --scripts OUTPUT.hpp NAMESPACE FILE[=MARKER,MARKER...]...
//
// turns scripts into a header of constants in NAMESPACE, one per FILE, named after the file's
// stem with every character other than a letter or digit made '_' ("command_channel_page.js"
// gives command_channel_page). A file without markers becomes a std::string_view of its bytes;
// a file with N markers becomes a std::array of N + 1 std::string_views, the file cut at each
// marker, the markers themselves left out, so that the program puts its own texts in their
// places. Each marker must occur exactly once, and in the given order. The FILE part ends at the
// first '=' of the file name (after its last '/'), so a marker holds neither '/' nor ','. On any
// error the output is removed and the status is 1.
//
//   embed_assets --compact-scripts OUTPUT.hpp NAMESPACE FILE[=MARKER,MARKER...]...
//
// does the same with each .js file compacted first: every line loses its indentation, and lines
// that are blank or hold only a // comment are left out. A document runs the shell's scripts
// before any of its own, on the way to its first paint, and the engine reads all of their text
// there, comments included. Compacting changes what a script means only where one of its
// strings spans lines, so a .js file whose kept lines hold a template literal's backtick, or end
// in a backslash, is refused. Markers are looked for in the compacted text.
//
// All modes write the same output for the same input, whatever the folder they run in.

#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cpp_literal.hpp"
#include "url/url.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string html_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

bool compress(const std::string& input, bool is_text, std::string& output) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) size = input.size() + 1024;
  output.resize(size);
  const bool ok = BrotliEncoderCompress(
      BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, is_text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
      input.size(), reinterpret_cast<const std::uint8_t*>(input.data()), &size,
      reinterpret_cast<std::uint8_t*>(output.data()));
  output.resize(size);
  return ok;
}

// ---- --scripts ----

struct Script {
  fs::path path;
  std::vector<std::string> markers;
};

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(separator, from);
    parts.emplace_back(text.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

// "FILE" or "FILE=MARKER,MARKER...", the FILE part ending at the first '=' of the file name, so
// that a folder with '=' in its name does not end it.
bool parse_script(std::string_view argument, Script& script, std::string& error) {
  const std::size_t name_at = argument.find_last_of('/');
  const std::size_t equals =
      argument.find('=', name_at == std::string_view::npos ? 0 : name_at + 1);
  script.path = std::string(argument.substr(0, equals));
  script.markers.clear();
  if (equals != std::string_view::npos) {
    script.markers = split(argument.substr(equals + 1), ',');
    for (const std::string& marker : script.markers) {
      if (marker.empty()) {
        error = script.path.string() + ": empty marker in \"" + std::string(argument) + "\"";
        return false;
      }
    }
  }
  if (script.path.filename().empty()) {
    error = "no file in \"" + std::string(argument) + "\"";
    return false;
  }
  return true;
}

std::string identifier_of(const fs::path& path) {
  std::string name = path.stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// The text as adjacent string literals, one per line of it, so that the header reads as the
// script does.
std::string literal_lines(std::string_view text, std::string_view indent) {
  if (text.empty()) return "\"\"";
  std::string out;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t newline = text.find('\n', from);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    if (from != 0) {
      out += '\n';
      out += indent;
    }
    out += tools::cpp_literal(text.substr(from, end - from));
    from = end;
  }
  return out;
}

// A string_view with its size spelled out, so that a NUL byte in the text does not end it.
std::string view_of(std::string_view text, std::string_view indent) {
  return "std::string_view{" + literal_lines(text, indent) + ", " + std::to_string(text.size()) +
         "}";
}

// The script without its indentation, blank lines and lines of // comments; each line kept ends
// in a newline. Empty when the script cannot be compacted safely; `error` then says why.
std::string compacted(std::string_view text, std::string& error) {
  std::string out;
  int line_number = 0;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t newline = text.find('\n', from);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    std::string_view line = text.substr(from, end - from);
    from = end + 1;
    ++line_number;
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line.substr(start).starts_with("//")) continue;
    line.remove_prefix(start);
    const std::string where = "line " + std::to_string(line_number);
    if (line.find('`') != std::string_view::npos) {
      error = where + " holds a backtick: a template literal may span lines";
      return {};
    }
    // A line ending in CR LF continues a string just as one ending in LF does.
    if (line.ends_with('\\') || line.ends_with("\\\r")) {
      error = where + " ends in a backslash: a string may go on to the next line";
      return {};
    }
    out += line;
    out += '\n';
  }
  return out;
}

int fail(const fs::path& output_path, const std::string& message) {
  std::fprintf(stderr, "embed_assets: %s\n", message.c_str());
  std::error_code ignored;
  fs::remove(output_path, ignored);
  return 1;
}

int embed_scripts(const fs::path& output_path, const std::string& name_space,
                  const std::vector<std::string>& arguments, bool compact) {
  if (name_space.empty()) return fail(output_path, "empty namespace");
  std::ostringstream body;
  std::set<std::string> identifiers;
  for (const std::string& argument : arguments) {
    Script script;
    std::string error;
    if (!parse_script(argument, script, error)) return fail(output_path, error);
    const std::string shown = script.path.string();

    const std::string identifier = identifier_of(script.path);
    if (identifier.empty() || std::isdigit(static_cast<unsigned char>(identifier.front()))) {
      return fail(output_path, shown + ": \"" + identifier + "\" is no C++ identifier");
    }
    if (!identifiers.insert(identifier).second) {
      return fail(output_path, shown + ": another script is also named " + identifier);
    }

    std::ifstream in(script.path, std::ios::binary);
    if (!in) return fail(output_path, shown + ": cannot be read");
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return fail(output_path, shown + ": cannot be read");
    if (compact && script.path.extension() == ".js") {
      std::string error;
      text = compacted(text, error);
      if (!error.empty()) return fail(output_path, shown + ": cannot be compacted: " + error);
    }

    // Where each marker is: once in the whole file, after the previous one.
    std::vector<std::size_t> positions;
    std::size_t after = 0;
    for (const std::string& marker : script.markers) {
      const std::size_t at = text.find(marker);
      if (at == std::string::npos) {
        return fail(output_path, shown + ": marker " + marker + " does not occur");
      }
      if (text.find(marker, at + 1) != std::string::npos) {
        return fail(output_path, shown + ": marker " + marker + " occurs more than once");
      }
      if (at < after) {
        return fail(output_path,
                    shown + ": marker " + marker + " is not after the markers given before it");
      }
      positions.push_back(at);
      after = at + marker.size();
    }

    const std::string file_name = script.path.filename().string();
    if (script.markers.empty()) {
      body << "// " << file_name << ".\n"
           << "inline constexpr std::string_view " << identifier << " =\n    "
           << view_of(text, "                     ") << ";\n\n";
      continue;
    }
    body << "// " << file_name << ", cut at";
    for (std::size_t m = 0; m < script.markers.size(); ++m) {
      body << (m == 0 ? " " : ", ") << script.markers[m];
    }
    body << ".\ninline constexpr std::array<std::string_view, " << script.markers.size() + 1 << "> "
         << identifier << " = {\n";
    std::size_t from = 0;
    for (std::size_t m = 0; m <= script.markers.size(); ++m) {
      const std::size_t to = m < positions.size() ? positions[m] : text.size();
      body << "    "
           << view_of(std::string_view(text).substr(from, to - from), "                     ")
           << ",\n";
      if (m < positions.size()) from = to + script.markers[m].size();
    }
    body << "};\n\n";
  }

  std::ofstream out(output_path, std::ios::binary | std::ios::trunc);
  out << "// Generated at build time; do not edit.\n"
      << "#pragma once\n\n"
      << "#include <array>\n"
      << "#include <string_view>\n\n"
      << "namespace " << name_space << " {\n\n"
      << body.str() << "}  // namespace " << name_space << "\n";
  out.close();
  if (!out) return fail(output_path, output_path.string() + ": cannot be written");
  return 0;
}

void usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s OUTPUT.cpp FRONTEND_DIR URL_APP NAMESPACE\n"
               "       %s --scripts OUTPUT.hpp NAMESPACE FILE[=MARKER,MARKER...]...\n"
               "       %s --compact-scripts OUTPUT.hpp NAMESPACE FILE[=MARKER,MARKER...]...\n",
               program, program, program);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::string_view(argv[1]) == "--scripts" ||
                    std::string_view(argv[1]) == "--compact-scripts")) {
    if (argc < 5) {
      usage(argv[0]);
      return 2;
    }
    return embed_scripts(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc),
                         std::string_view(argv[1]) == "--compact-scripts");
  }
  if (argc != 5) {
    usage(argv[0]);
    return 2;
  }
  const fs::path output_path = argv[1];
  const fs::path folder = argv[2];
  const auto app_url = url::parse(argv[3]);
  // A bad URL_APP is reported by the program itself at start-up; the page then names no host.
  const std::string app_host = app_url ? html_escape(app_url->hostname()) : std::string();

  std::vector<fs::path> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  if (error) {
    std::fprintf(stderr, "embed_assets: %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());

  std::ostringstream arrays;
  std::ostringstream entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string content = read_file(files[i]);
    const std::string extension = files[i].extension().string();
    const bool is_html = extension == ".html" || extension == ".htm";
    if (is_html) replace_all(content, "{{APP_HOST}}", app_host);
    std::string compressed;
    const bool is_text = is_html || extension == ".js" || extension == ".css" ||
                         extension == ".svg" || extension == ".json" || extension == ".txt";
    if (!compress(content, is_text, compressed)) {
      std::fprintf(stderr, "embed_assets: cannot compress %s\n", files[i].c_str());
      return 1;
    }
    arrays << "constexpr unsigned char kAsset" << i << "[] = {";
    for (std::size_t b = 0; b < compressed.size(); ++b) {
      arrays << (b % 16 == 0 ? "\n    " : " ")
             << static_cast<unsigned>(static_cast<unsigned char>(compressed[b])) << ',';
    }
    arrays << "\n};\n";
    std::string key = fs::relative(files[i], folder).generic_string();
    key.insert(key.begin(), '/');
    entries << "    {" << tools::cpp_literal(key) << ", kAsset" << i << ", " << content.size()
            << "},\n";
  }

  std::ofstream out(output_path, std::ios::binary | std::ios::trunc);
  out << "// Generated at build time from the front-end folder; do not edit.\n"
      << "#include \"shell/assets.hpp\"\n\n"
      << "namespace " << argv[4] << " {\n\n";
  if (files.empty()) {
    out << "shell::AssetTable tabla() { return {}; }\n\n";
  } else {
    out << "namespace {\n\n"
        << arrays.str() << "\nconstexpr shell::Asset kAssets[] = {\n"
        << entries.str() << "};\n\n}  // namespace\n\n"
        << "shell::AssetTable tabla() { return shell::AssetTable(kAssets); }\n\n";
  }
  out << "}  // namespace " << argv[4] << "\n";
  return out ? 0 : 1;
}
