// https://url.spec.whatwg.org/#concept-basic-url-parser
//
// The parser walks UTF-8 bytes rather than code points. That is exact for this algorithm: every
// decision it takes looks at ASCII only, and percent-encoding a non-ASCII code point after UTF-8
// encoding it is the same as percent-encoding each of its bytes, which every encode set contains.

#include <cstdint>

#include "chars.hpp"
#include "url/encoding.hpp"
#include "url/url.hpp"

namespace url {

namespace {

using namespace detail;

// https://url.spec.whatwg.org/#scheme-start-state and the states after it.
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// Outside 0 to 255, so the end of input cannot be confused with any byte, a NUL included.
constexpr int kEof = -1;

// https://url.spec.whatwg.org/#special-scheme
std::optional<std::uint16_t> special_scheme_default_port(std::string_view scheme, bool& special) {
  // Reported apart from the port because "file" is special yet has no default port, so an empty
  // result alone would be ambiguous.
  special = true;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  if (scheme == "file") return std::nullopt;
  special = false;
  return std::nullopt;
}

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) noexcept {
  // The "|" form is accepted on input; the path state rewrites it to ":" before storing it.
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) noexcept {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  // The letter must be a whole segment: "C:/x" and "C:?q" qualify, "C:x" does not.
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) noexcept {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only a is folded, so the second argument must already be in lower case.
    if (to_ascii_lower(a[i]) != lower[i]) return false;
  }
  return true;
}
// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) noexcept {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}
// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) noexcept {
  // Escaped dots count as dots in either case, so "%2E." climbs one level just as ".." does.
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// The path is held serialized ("/a/b"), so its first segment runs to the second "/".
std::string_view first_path_segment(std::string_view path) noexcept {
  if (path.empty()) return {};
  // The search starts at 1 to pass the leading slash: in "/C:/a" it finds index 3, and the two
  // characters from index 1 are "C:".
  const std::size_t end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? end : end - 1);
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void shorten_path(Url& url) {
  // Drops the last segment with its slash: "/a/b" becomes "/a", "/a" becomes empty, and an empty
  // path stays empty. A file path that is just a drive, "/C:", is left alone, so ".." cannot climb
  // above the drive.
  std::string& path = url.path;
  if (url.scheme == "file" && path.find('/', 1) == std::string::npos &&
      is_normalized_windows_drive_letter(first_path_segment(path))) {
    return;
  }
  const std::size_t last = path.rfind('/');
  if (last != std::string::npos) path.erase(last);
}

// Strips leading and trailing C0 controls and spaces and removes tabs and newlines; replaces
// ill-formed UTF-8 with U+FFFD. Copies only when something has to change.
std::string_view clean_input(std::string_view input, std::string& storage) {
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  bool has_tab_or_newline = false;
  bool has_non_ascii = false;
  for (const char c : input) {
    has_tab_or_newline = has_tab_or_newline || is_ascii_tab_or_newline(c);
    has_non_ascii = has_non_ascii || static_cast<unsigned char>(c) >= 0x80;
  }
  // The result points either into input or into storage, so both must outlive every use of it.
  // UTF-8 validation is needed only if a non-ASCII byte was seen.
  if (!has_tab_or_newline && (!has_non_ascii || is_valid_utf8(input))) return input;
  storage.reserve(input.size());
  for (const char c : input) {
    if (!is_ascii_tab_or_newline(c)) storage.push_back(c);
  }
  utf8_replace_invalid(storage);
  return storage;
}

// The URL state machine. run() feeds one byte at a time to the current state, which fills url_
// directly or collects text in a buffer until a delimiter shows what it was. States look ahead or
// back by moving pointer_, and the loop's increment is part of that arithmetic. An object serves
// for one run, since the result is moved out of url_ at the end.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(input), base_(base) {}

  Result<Url> run();

 private:
  [[nodiscard]] int c() const noexcept {
    // The cast to unsigned char keeps byte 0xFF at 255; as a negative char it could equal kEof.
    return pointer_ < input_.size() ? static_cast<unsigned char>(input_[pointer_]) : kEof;
  }
  // The text after c, https://url.spec.whatwg.org/#remaining
  [[nodiscard]] std::string_view remaining() const noexcept {
    return pointer_ + 1 < input_.size() ? input_.substr(pointer_ + 1) : std::string_view{};
  }
  [[nodiscard]] bool remaining_starts_with(char ch) const noexcept {
    return pointer_ + 1 < input_.size() && input_[pointer_ + 1] == ch;
  }
  [[nodiscard]] bool is_special() const noexcept { return special_; }
  void set_scheme(std::string_view scheme) {
    // The scheme, special_ and default_port_ change together here and must stay in step; assigning
    // url_.scheme directly would leave the other two stale.
    url_.scheme = scheme;
    default_port_ = special_scheme_default_port(url_.scheme, special_);
  }
  // "Decrease pointer by 1", so that the loop's increase gives c to the next state. At the
  // start of the input this wraps around to the same effect.
  void reconsume() noexcept { --pointer_; }
  void append_segment(std::string_view segment) {
    // The slash goes in front of the segment, so an empty segment shows up as a trailing slash:
    // "/a" becomes "/a/".
    url_.path.push_back('/');
    url_.path.append(segment);
  }
  void copy_base_authority() {
    // Requires a base; the states that call this are reached only after no_scheme or scheme has
    // found one.
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  // The input and the base are borrowed, not copied, and must stay alive until run() returns.
  std::string_view input_;
  const Url* base_;
  Url url_;
  bool special_ = false;
  std::optional<std::uint16_t> default_port_;
  std::size_t pointer_ = 0;
};

Result<Url> Parser::run() {
  State state = State::scheme_start;
  // Shared by the states for the scheme, credentials, host, port and path segment in turn. A state
  // that finishes with it must clear it, or its text leaks into the next component.
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  for (;; ++pointer_) {
    const int ch = c();
    switch (state) {
      case State::scheme_start:
        if (ch != kEof && is_ascii_alpha(static_cast<char>(ch))) {
          buffer.push_back(to_ascii_lower(static_cast<char>(ch)));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          reconsume();
        }
        break;

      case State::scheme:
        if (ch != kEof && (is_ascii_alphanumeric(static_cast<char>(ch)) || ch == '+' ||
                           ch == '-' || ch == '.')) {
          buffer.push_back(to_ascii_lower(static_cast<char>(ch)));
        } else if (ch == ':') {
          set_scheme(buffer);
          buffer.clear();
          if (url_.scheme == "file") {
            state = State::file;
          } else if (is_special() && base_ != nullptr && base_->scheme == url_.scheme) {
            state = State::special_relative_or_authority;
          } else if (is_special()) {
            state = State::special_authority_slashes;
          } else if (remaining_starts_with('/')) {
            state = State::path_or_authority;
            ++pointer_;
          } else {
            url_.has_opaque_path = true;
            state = State::opaque_path;
          }
        } else {
          buffer.clear();
          state = State::no_scheme;
          // "Start over (from the first code point in input)."
          pointer_ = 0;
          // Without this the loop's increment would skip the first character.
          reconsume();
        }
        break;

      case State::no_scheme:
        // A base with an opaque path has no segments to resolve against, so nothing but a fragment
        // can be applied to it.
        if (base_ == nullptr || (base_->has_opaque_path && ch != '#')) {
          return ValidationError::missing_scheme_non_relative_url;
        }
        if (base_->has_opaque_path && ch == '#') {
          set_scheme(base_->scheme);
          url_.path = base_->path;
          url_.has_opaque_path = true;
          url_.query = base_->query;
          url_.fragment.emplace();
          state = State::fragment;
        } else if (base_->scheme != "file") {
          state = State::relative;
          reconsume();
        } else {
          state = State::file;
          reconsume();
        }
        break;

      case State::special_relative_or_authority:
        if (ch == '/' && remaining_starts_with('/')) {
          state = State::special_authority_ignore_slashes;
          ++pointer_;
        } else {
          state = State::relative;
          reconsume();
        }
        break;

      case State::path_or_authority:
        if (ch == '/') {
          state = State::authority;
        } else {
          state = State::path;
          reconsume();
        }
        break;

      case State::relative:
        set_scheme(base_->scheme);
        // A backslash acts as a slash in special schemes only; elsewhere it is ordinary text.
        if (ch == '/' || (is_special() && ch == '\\')) {
          state = State::relative_slash;
        } else {
          copy_base_authority();
          // The base's path and query are copied first and then trimmed by what follows: an empty
          // reference keeps both, and "?" replaces the query alone. The base's fragment is not
          // carried over.
          url_.path = base_->path;
          url_.query = base_->query;
          if (ch == '?') {
            url_.query.emplace();
            state = State::query;
          } else if (ch == '#') {
            url_.fragment.emplace();
            state = State::fragment;
          } else if (ch != kEof) {
            url_.query.reset();
            // Removes the base's last segment so that the new one takes its place: "c" against
            // "/a/b" leaves "/a" and ends as "/a/c".
            shorten_path(url_);
            state = State::path;
            reconsume();
          }
        }
        break;

      case State::relative_slash:
        if (is_special() && (ch == '/' || ch == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (ch == '/') {
          state = State::authority;
        } else {
          // The base's path is not copied, so a reference starting with a single slash replaces it
          // whole and keeps only the authority.
          copy_base_authority();
          state = State::path;
          reconsume();
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (ch == '/' && remaining_starts_with('/')) {
          ++pointer_;
        } else {
          reconsume();
        }
        break;

      case State::special_authority_ignore_slashes:
        if (ch != '/' && ch != '\\') {
          state = State::authority;
          reconsume();
        }
        break;

      case State::authority:
        if (ch == '@') {
          // Only the last "@" ends the credentials. When another one turns up, the earlier "@"
          // proves to have been part of them and is put back in escaped form.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (std::size_t i = 0; i < buffer.size(); ++i) {
            const char b = buffer[i];
            // The first colon separates username from password and is dropped. The flag outlives
            // this loop, so after a further "@" the text goes on being added to the password.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            std::string& target = password_token_seen ? url_.password : url_.username;
            if (kUserinfoSet.contains(b)) {
              append_percent_encoded_byte(b, target);
            } else {
              target.push_back(b);
            }
          }
          buffer.clear();
        } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' ||
                   (is_special() && ch == '\\')) {
          if (at_sign_seen && buffer.empty()) return ValidationError::host_missing;
          pointer_ -= buffer.size() + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer.push_back(static_cast<char>(ch));
        }
        break;

      case State::host:
        // Inside brackets a colon belongs to the IPv6 address and does not start a port.
        if (ch == ':' && !inside_brackets) {
          if (buffer.empty()) return ValidationError::host_missing;
          auto host = parse_host(buffer, is_special() ? HostContext::special
                                                      : HostContext::not_special);
          if (!host) return host.error();
          url_.host = std::move(*host);
          buffer.clear();
          state = State::port;
        } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' ||
                   (is_special() && ch == '\\')) {
          // Leaves the delimiter for path_start, which needs it to tell a path from a query or
          // fragment.
          reconsume();
          if (is_special() && buffer.empty()) return ValidationError::host_missing;
          auto host = parse_host(buffer, is_special() ? HostContext::special
                                                      : HostContext::not_special);
          if (!host) return host.error();
          url_.host = std::move(*host);
          buffer.clear();
          state = State::path_start;
        } else {
          if (ch == '[') inside_brackets = true;
          if (ch == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(ch));
        }
        break;

      case State::port:
        if (ch != kEof && is_ascii_digit(static_cast<char>(ch))) {
          buffer.push_back(static_cast<char>(ch));
        } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' ||
                   (is_special() && ch == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (const char digit : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              // Testing after each digit keeps the running value at 655359 or less, so a long run
              // of digits cannot overflow. Leading zeros are harmless: "0080" is 80.
              if (port > 65535) return ValidationError::port_out_of_range;
            }
            if (default_port_ && *default_port_ == port) {
              url_.port.reset();
            } else {
              url_.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::path_start;
          reconsume();
        } else {
          return ValidationError::port_invalid;
        }
        break;

      case State::file:
        set_scheme("file");
        // Set before anything else, so a file URL that never reaches file_host still has a host
        // value.
        url_.host = Host{};
        if (ch == '/' || ch == '\\') {
          state = State::file_slash;
        } else if (base_ != nullptr && base_->scheme == "file") {
          url_.host = base_->host;
          url_.path = base_->path;
          url_.query = base_->query;
          if (ch == '?') {
            url_.query.emplace();
            state = State::query;
          } else if (ch == '#') {
            url_.fragment.emplace();
            state = State::fragment;
          } else if (ch != kEof) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(input_.substr(pointer_))) {
              shorten_path(url_);
            } else {
              // A reference that starts with a drive letter replaces the whole base path: "D|/x"
              // against "/C:/a" gives "/D:/x".
              url_.path.clear();
            }
            state = State::path;
            reconsume();
          }
        } else {
          state = State::path;
          reconsume();
        }
        break;

      case State::file_slash:
        if (ch == '/' || ch == '\\') {
          state = State::file_host;
        } else {
          if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter(input_.substr(pointer_)) &&
                is_normalized_windows_drive_letter(first_path_segment(base_->path))) {
              // A path starting with one slash stays on the base's drive: "/x" against "/C:/a"
              // gives "/C:/x". If the reference brings its own drive letter, that one is used
              // instead.
              append_segment(first_path_segment(base_->path));
            }
          }
          state = State::path;
          reconsume();
        }
        break;

      case State::file_host:
        if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
          reconsume();
          if (is_windows_drive_letter(buffer)) {
            // The Windows drive letter quirk: buffer is kept and becomes the first segment.
            state = State::path;
          } else if (buffer.empty()) {
            url_.host = Host{};
            state = State::path_start;
          } else {
            auto host = parse_host(buffer, HostContext::special);
            if (!host) return host.error();
            // For file URLs "localhost" means the same as no host. The comparison follows
            // parse_host, which lower-cases, so "LOCALHOST" matches too.
            if (host->text == "localhost") *host = Host{};
            url_.host = std::move(*host);
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer.push_back(static_cast<char>(ch));
        }
        break;

      case State::path_start:
        if (is_special()) {
          state = State::path;
          if (ch != '/' && ch != '\\') reconsume();
        } else if (ch == '?') {
          url_.query.emplace();
          state = State::query;
        } else if (ch == '#') {
          url_.fragment.emplace();
          state = State::fragment;
        } else if (ch != kEof) {
          state = State::path;
          // A slash is consumed because append_segment writes its own; reading it again would add
          // an empty first segment.
          if (ch != '/') reconsume();
        }
        break;

      case State::path:
        if (ch == kEof || ch == '/' || (is_special() && ch == '\\') || ch == '?' || ch == '#') {
          const bool slash = ch == '/' || (is_special() && ch == '\\');
          if (is_double_dot_segment(buffer)) {
            shorten_path(url_);
            // A dot segment at the end still names a directory, so "/a/b/.." becomes "/a/". If a
            // slash follows, the next segment brings its own.
            if (!slash) append_segment({});
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) append_segment({});
          } else {
            // Only the first segment can be a drive. Storing "C|" as "C:" matters later, because
            // shorten_path recognises the ":" form alone.
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            // Empty segments are kept, so "/a//b" comes out unchanged.
            append_segment(buffer);
          }
          buffer.clear();
          if (ch == '?') {
            url_.query.emplace();
            state = State::query;
          } else if (ch == '#') {
            url_.fragment.emplace();
            state = State::fragment;
          }
        } else if (kPathSet.contains(static_cast<char>(ch))) {
          // Escaped while being buffered, so the buffer holds the finished segment by the time the
          // dot and drive checks see it.
          append_percent_encoded_byte(static_cast<char>(ch), buffer);
        } else {
          buffer.push_back(static_cast<char>(ch));
        }
        break;

      case State::opaque_path:
        if (ch == '?') {
          url_.query.emplace();
          state = State::query;
        } else if (ch == '#') {
          url_.fragment.emplace();
          state = State::fragment;
        } else if (ch == ' ') {
          // A space right before the query or fragment is escaped so that the serialization
          // parses back to the same path.
          if (remaining_starts_with('?') || remaining_starts_with('#')) {
            url_.path += "%20";
          } else {
            url_.path.push_back(' ');
          }
        } else if (ch != kEof) {
          const auto b = static_cast<char>(ch);
          if (kC0ControlSet.contains(b)) {
            append_percent_encoded_byte(b, url_.path);
          } else {
            url_.path.push_back(b);
          }
        }
        break;

      case State::query:
        if (ch == '#') {
          url_.fragment.emplace();
          state = State::fragment;
        } else if (ch != kEof) {
          const auto b = static_cast<char>(ch);
          // The set of escaped characters depends on whether the scheme is special, so the scheme
          // must be settled before this state is entered.
          if ((is_special() ? kSpecialQuerySet : kQuerySet).contains(b)) {
            // Dereferencing is valid because every transition into this state calls
            // query.emplace() first, which also discards a query copied from the base. A new
            // transition must do the same.
            append_percent_encoded_byte(b, *url_.query);
          } else {
            url_.query->push_back(b);
          }
        }
        break;

      case State::fragment:
        if (ch != kEof) {
          const auto b = static_cast<char>(ch);
          if (kFragmentSet.contains(b)) {
            // As with the query, whichever state switches here must have emplaced the fragment; an
            // empty one then records that a "#" was present.
            append_percent_encoded_byte(b, *url_.fragment);
          } else {
            url_.fragment->push_back(b);
          }
        }
        break;
    }
    // "If after a run pointer points to the EOF code point, go to the next step." A state that
    // decreased the pointer at EOF runs again.
    if (pointer_ == input_.size()) break;
  }
  return std::move(url_);
}

}  // namespace

Result<Url> parse(std::string_view input, const Url* base) {
  // Declared before the parser and kept until run() returns, since the cleaned view may point into
  // it.
  std::string storage;
  Parser parser(clean_input(input, storage), base);
  return parser.run();
}

}  // namespace url
