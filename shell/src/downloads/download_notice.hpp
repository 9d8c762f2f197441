#pragma once

// What the program tells the user about a download that ended, and what the actions of its
// notification open: the texts, the actions' keys and labels, and the file URIs. Plain C++ (no
// GTK), tested and fuzzed on its own.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace shell::detail {

inline constexpr const char* kFinishedTitle = "Descarga terminada";
inline constexpr const char* kFailedTitle = "Descarga fallida";

// The actions of "Descarga terminada", as key and label, in the order they are offered.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kFinishedActions = {{
    {"open", "Abrir"},
    {"open-folder", "Abrir carpeta"},
}};

// A file's name as a notification shows it: well-formed UTF-8 (an ill-formed sequence becomes
// U+FFFD, as does U+0000), whatever bytes the file system name holds.
[[nodiscard]] std::string shown_name(std::string_view name);

// The body of "Descarga fallida" for the file `name`: "<nombre> no se ha completado".
[[nodiscard]] std::string failed_body(std::string_view name);

// Whether `path` names one file by itself: absolute, without empty, "." or ".." segments, no
// trailing "/" (but for "/" itself), no U+0000.
[[nodiscard]] bool is_plain_absolute_path(std::string_view path) noexcept;

// The file URI of a plain absolute path (RFC 8089): "file://" and the path with every byte but
// ASCII letters, digits, "-", ".", "_", "~" and "/" percent-encoded. Nothing for any other path.
[[nodiscard]] std::optional<std::string> file_uri(std::string_view path);

// What an action of "Descarga terminada" for the saved file `saved_path` opens: "open" the file,
// "open-folder" the folder it is in, each as a file URI. Nothing for any other key, or a path that
// is not plain and absolute.
[[nodiscard]] std::optional<std::string> uri_to_open(std::string_view key,
                                                     std::string_view saved_path);

}  // namespace shell::detail
