#pragma once

// Whether a download's body came whole, judged by the length its response announced. Plain C++
// (no GTK), tested on its own.

#include <cstdint>
#include <optional>
#include <string_view>

namespace shell::detail {

// Whether `received` bytes are the whole of a body whose response announced `announced` bytes
// (Content-Length; nothing when it announced none) with the content coding `content_encoding`
// (empty when none). A coded body (gzip, br, …) announces the length of its coded bytes while
// `received` counts the decoded ones, so their lengths say nothing about each other: only an
// uncoded body is judged here, and the transfer layer, which fails a body cut short of its
// Content-Length before decoding it, judges the others.
[[nodiscard]] bool received_whole_body(std::optional<std::uint64_t> announced,
                                       std::string_view content_encoding,
                                       std::uint64_t received) noexcept;

// Whether a response with the content coding `content_encoding` (its Content-Encoding, empty when
// none) sends the body's own bytes: no coding, or "identity".
[[nodiscard]] bool is_uncoded(std::string_view content_encoding) noexcept;

}  // namespace shell::detail
