/*
 * Runs a small libsoup HTTP and HTTPS server on the loopback addresses and lets a caller wait for
 * what its clients do. libsoup calls back once when a request starts, where new connections are
 * noted, and again when it has been read, where it is copied into a plain record and routed: the
 * report path first, then the caller's handler, added pages and the folder. The resulting response
 * decides whether libsoup sends the answer or the connection is taken over and written by hand.
 * These callbacks fill plain vectors without locks, so the server and its readers belong on the
 * thread that iterates the context.
 */
#include "loopback_server/loopback_server.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

namespace loopback {

namespace {

// Compared with the path alone, so "/report?x=1" is a report too.
constexpr std::string_view kReportPath = "/report";

struct ContentType {
  std::string_view extension;
  const char* type;
};

// Matched exactly and with case, so "a.HTML" has no type here and is not served. Adding an entry
// makes that kind of file public in the served folder.
constexpr ContentType kContentTypes[] = {
    {".html", kHtml},
    {".htm", kHtml},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
};

// Only these kinds of file are served from a folder, so that sources and build files that sit
// beside the pages stay private.
const char* content_type_for(const std::filesystem::path& file) {
  // The extension includes its dot, as in the table; a name without one gives an empty string,
  // which matches no entry and yields nullptr.
  const std::string extension = file.extension().string();
  for (const ContentType& entry : kContentTypes) {
    if (extension == entry.extension) return entry.type;
  }
  return nullptr;
}

// A path that names something inside the served folder: absolute, no "." or ".." segments.
bool is_plain_path(std::string_view path) {
  if (!path.starts_with('/')) return false;
  std::size_t start = 1;
  // The bound includes the size itself, so that what follows a final slash is looked at as an
  // empty segment. For "/a/..", the segments are "a" (start 1, end 2) and ".." (start 3, end 5),
  // and the second refuses the path.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  // A null character would end the name early once it is passed on as a C string, so the file
  // opened would not be the one checked.
  return path.find('\0') == std::string_view::npos;
}

// GLib and libsoup return null for something absent, such as a missing Host header, and a
// std::string must not be built from null; absent becomes empty.
std::string text_of(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

// Alternates between testing the condition and running the context for one interval. With a
// timeout of 50 ms and checks every 20 ms, the condition is tested at about 0, 20, 40 and 50 ms.
bool wait_until(GMainContext* context, const std::function<bool()>& condition,
                std::chrono::milliseconds timeout, std::chrono::milliseconds check_every) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // Tested before the deadline, so a timeout of zero still gets one check, and what happened
    // during the last interval still counts.
    if (condition()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    // Runs the context until the next check is due; a timer makes sure it wakes by then even
    // when nothing else happens.
    const auto next = std::min(now + check_every, deadline);
    // The timer's callback writes to this local through a pointer, so the timer must be gone
    // before the variable is; the loop below leaves only after it has fired.
    bool due = false;
    // The cast drops fractions of a millisecond, so a remainder of 0.4 ms gives a timer of 0 that
    // fires at once, and the outer loop goes round until the deadline is really past.
    GSource* timer = g_timeout_source_new(static_cast<guint>(
        std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()));
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_REMOVE;
        },
        &due, nullptr);
    g_source_attach(timer, context);
    while (!due) g_main_context_iteration(context, TRUE);
    // The fired timer has already removed itself; destroying it again does no harm, and the unref
    // gives back the reference from its creation.
    g_source_destroy(timer);
    g_source_unref(timer);
  }
}

// Keeps libsoup and GIO types out of the header. The streams in held are released by
// close_held_connections(), not by this destructor, so that call must come first.
struct Server::Soup {
  SoupServer* server = nullptr;
  // The ports that serve HTTPS, all with the server's one certificate.
  std::set<std::uint16_t> tls_ports;
  // Connections of answers sent with hold_after, until they are closed (owned).
  std::vector<GIOStream*> held;
  // The timers of answers sent a piece at a time (owned).
  std::vector<GSource*> trickles;

  // Destroying a timer still running triggers its destroy notify, which closes the connection and
  // frees the state of the answer. One that has sent its last piece is already destroyed, and only
  // the reference kept here remains to be dropped.
  ~Soup() {
    for (GSource* trickle : trickles) {
      if (!g_source_is_destroyed(trickle)) g_source_destroy(trickle);
      g_source_unref(trickle);
    }
    g_object_unref(server);
  }

  // Both callbacks are static to fit the C signatures; data carries the Server they work for.
  static void request_started(SoupServer*, SoupServerMessage* message, gpointer data);
  static void handle_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                             gpointer data);
};

namespace {

// Returns 0 when the address is missing or is not an internet address.
std::uint16_t local_port(SoupServerMessage* message) {
  GSocketAddress* local = soup_server_message_get_local_address(message);
  return local != nullptr && G_IS_INET_SOCKET_ADDRESS(local)
             ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local))
             : 0;
}

}  // namespace

void Server::Soup::request_started(SoupServer*, SoupServerMessage* message, gpointer data) {
  // The server starts a request as soon as it has accepted a connection (before the handshake,
  // over TLS), and again for each request kept alive on it: the socket's mark tells them apart,
  // and goes with the socket, whose address may be reused.
  constexpr const char* kSeen = "loopback-connection-seen";
  GSocket* socket = soup_server_message_get_socket(message);
  if (socket == nullptr || g_object_get_data(G_OBJECT(socket), kSeen) != nullptr) return;
  // Only the presence of the mark matters; the value just has to be other than null.
  g_object_set_data(G_OBJECT(socket), kSeen, GINT_TO_POINTER(1));
  auto* self = static_cast<Server*>(data);
  const std::uint16_t port = local_port(message);
  // The dropping state is copied as it is now; switching it later does not alter connections
  // already recorded.
  self->connections_.push_back(Connection{port, self->soup_->tls_ports.contains(port),
                                          self->dropping_, std::chrono::steady_clock::now()});
}

// Records the request, obtains a Response and carries it out. The modes are tried in a fixed
// order: unanswered, trickle, hold_after or close_after, then an ordinary answer by libsoup, so a
// response that sets several gets the first of them.
void Server::Soup::handle_request(SoupServer*, SoupServerMessage* message, const char* path,
                                  GHashTable*, gpointer data) {
  auto* self = static_cast<Server*>(data);
  const std::uint16_t port = local_port(message);
  // Comes before any routing, so neither the request callback nor the handler hears of a dropped
  // request, and a report sent meanwhile is not collected.
  if (self->dropping_) {
    Request& dropped = self->dropped_requests_.emplace_back();
    dropped.method = text_of(soup_server_message_get_method(message));
    dropped.path = text_of(path);
    dropped.target = dropped.path;
    // The target is put together again from its parts: path "/a" and query "x=1" give "/a?x=1".
    if (const char* query = g_uri_get_query(soup_server_message_get_uri(message))) {
      dropped.target += '?';
      dropped.target += query;
    }
    dropped.host = text_of(
        soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Host"));
    dropped.port = port;
    dropped.at = std::chrono::steady_clock::now();
    // Closed with no answer; the message goes with its connection.
    if (GIOStream* stream = soup_server_message_steal_connection(message)) {
      g_io_stream_close(stream, nullptr, nullptr);
      g_object_unref(stream);
    }
    return;
  }

  Request request;
  request.method = text_of(soup_server_message_get_method(message));
  request.path = text_of(path);
  request.target = request.path;
  if (const char* query = g_uri_get_query(soup_server_message_get_uri(message))) {
    request.target += '?';
    request.target += query;
  }
  SoupMessageHeaders* request_headers = soup_server_message_get_request_headers(message);
  request.host = text_of(soup_message_headers_get_one(request_headers, "Host"));
  soup_message_headers_foreach(
      request_headers,
      [](const char* name, const char* value, gpointer into) {
        auto& headers = *static_cast<std::map<std::string, std::string, std::less<>>*>(into);
        std::string key = text_of(name);
        for (char& c : key) c = static_cast<char>(g_ascii_tolower(c));
        // If the name is already there, try_emplace leaves the old value alone and the new one is
        // appended: "X-Tag: a" followed by "x-tag: b" ends as "x-tag" with "a, b".
        auto [entry, added] = headers.try_emplace(std::move(key), text_of(value));
        if (!added) entry->second += ", " + text_of(value);
      },
      &request.headers);
  request.port = port;
  request.at = std::chrono::steady_clock::now();
  if (GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(message))) {
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
    // The data pointer may be null for an empty body, and assign needs a valid pointer even for a
    // length of 0.
    request.body.assign(bytes != nullptr ? bytes : "", size);
    g_bytes_unref(body);
  }

  Response response;
  self->handle(std::move(request), response);

  if (response.unanswered) {
    if (GIOStream* stream = soup_server_message_steal_connection(message)) {
      self->soup_->held.push_back(stream);
    }
    return;
  }
  // A piece size of 0 would never get through the body, so such a trickle is ignored and the modes
  // below apply.
  if (response.trickle && response.trickle->bytes > 0) {
    GIOStream* stream = soup_server_message_steal_connection(message);
    if (stream == nullptr) return;
    // The status line and headers are written by hand because libsoup no longer has the
    // connection. "Connection: close" matches what happens after the last piece.
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       text_of(soup_status_get_phrase(response.status)) +
                       "\r\nContent-Type: " + response.content_type +
                       (response.trickle->chunked
                            ? std::string("\r\nTransfer-Encoding: chunked")
                            : "\r\nContent-Length: " + std::to_string(response.body.size())) +
                       "\r\nCache-Control: no-store\r\nConnection: close\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    GOutputStream* out = g_io_stream_get_output_stream(stream);
    g_output_stream_write_all(out, head.data(), head.size(), nullptr, nullptr, nullptr);
    // Lives on the heap since the timer goes on using it after this function has returned. It owns
    // the stream and its own copy of the body.
    struct Trickling {
      GIOStream* stream;
      std::string body;
      std::size_t sent = 0;
      std::size_t bytes;
      bool chunked;
    };
    auto* trickling = new Trickling{stream, std::move(response.body), 0, response.trickle->bytes,
                                    response.trickle->chunked};
    // Sends the next piece and says whether more are due. A body of 10 bytes with pieces of 4 goes
    // out as 4, 4 and 2; the third call brings sent to 10 and ends the timer.
    const auto send_piece = +[](gpointer data) -> gboolean {
      auto* self = static_cast<Trickling*>(data);
      const std::size_t piece = std::min(self->bytes, self->body.size() - self->sent);
      std::string framed = self->body.substr(self->sent, piece);
      // A chunk is its length in hexadecimal, a line break, the data and another line break: a
      // piece of 16 bytes is preceded by "10".
      if (self->chunked) {
        char size_line[24];
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece);
        framed = size_line + framed + "\r\n";
        // The last chunk, of no bytes, ends the body.
        if (self->sent + piece == self->body.size()) framed += "0\r\n\r\n";
      }
      GOutputStream* to = g_io_stream_get_output_stream(self->stream);
      const bool written = g_output_stream_write_all(to, framed.data(), framed.size(), nullptr,
                                                     nullptr, nullptr) != FALSE;
      g_output_stream_flush(to, nullptr, nullptr);
      self->sent += piece;
      // A failed write, as when the client has gone, ends the transfer as well; the rest of the
      // body is given up.
      return written && self->sent < self->body.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    };
    GSource* timer = g_timeout_source_new(static_cast<guint>(response.trickle->every.count()));
    // The destroy notify is set before the first piece is sent, so that closing the stream and
    // freeing the state happen in one place, however the transfer ends.
    g_source_set_callback(
        timer, send_piece, trickling, +[](gpointer data) {
          auto* self = static_cast<Trickling*>(data);
          g_io_stream_close(self->stream, nullptr, nullptr);
          g_object_unref(self->stream);
          delete self;
        });
    // The first piece goes out here without waiting for the timer. A body that fits in it needs no
    // timer at all, so the source is never attached.
    if (send_piece(trickling) == G_SOURCE_CONTINUE) {
      g_source_attach(timer, self->context_);
      // The context holds a reference of its own; the one from creation moves to this list, which
      // lets the destructor stop a transfer halfway.
      self->soup_->trickles.push_back(timer);
    } else {
      g_source_unref(timer);  // frees the piece's state through the callback's destroy notify
    }
    return;
  }
  if (response.hold_after || response.close_after) {
    // Written by hand on the connection taken from the server, which would send the whole body.
    GIOStream* stream = soup_server_message_steal_connection(message);
    if (stream == nullptr) return;
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       text_of(soup_status_get_phrase(response.status)) +
                       "\r\nContent-Type: " + response.content_type +
                       "\r\nContent-Length: " + std::to_string(response.body.size()) +
                       "\r\nCache-Control: no-store\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    // When both are set, hold_after wins. A value of 0 sends the headers alone, and one beyond the
    // end of the body sends it whole.
    const std::size_t sent = response.hold_after ? *response.hold_after : *response.close_after;
    head.append(response.body, 0, std::min(sent, response.body.size()));
    GOutputStream* out = g_io_stream_get_output_stream(stream);
    g_output_stream_write_all(out, head.data(), head.size(), nullptr, nullptr, nullptr);
    g_output_stream_flush(out, nullptr, nullptr);
    if (response.hold_after) {
      // The list takes over the stream, which keeps the connection open after this function
      // returns.
      self->soup_->held.push_back(stream);
    } else {
      g_io_stream_close(stream, nullptr, nullptr);
      g_object_unref(stream);
    }
    return;
  }

  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  // Every answer is fresh: a second run of a client must reach the server again.
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  // Lets pages of another origin read the answer. The response's own headers are applied
  // afterwards and replace these two when they have the same name.
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  soup_server_message_set_status(message, response.status, nullptr);
  // A 204 answer has no body, so it gets no content type either.
  if (response.status != SOUP_STATUS_NO_CONTENT) {
    // The body is copied because libsoup writes it after this function has returned, when the
    // local response no longer exists.
    soup_server_message_set_response(message, response.content_type.c_str(), SOUP_MEMORY_COPY,
                                     response.body.data(), response.body.size());
  }
}

// Takes a reference to the context so that it outlives the caller's use of it. The callbacks are
// given this, so the object must stay at one address, which the deleted copy operations ensure.
Server::Server()
    : context_(g_main_context_ref_thread_default()),
      soup_(new Soup{SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "server-header",
                                              "brightdock-loopback ", nullptr)),
                     {},
                     {},
                     {}}) {
  // With no path given, the handler receives requests for all paths; the routing is done in
  // handle() and answer().
  soup_server_add_handler(soup_->server, nullptr, &Soup::handle_request, this, nullptr);
  g_signal_connect(soup_->server, "request-started", G_CALLBACK(&Soup::request_started), this);
}

// Emptying the list makes a second call return 0 instead of releasing the streams twice. Answers
// being trickled are not counted or closed here.
std::size_t Server::close_held_connections() {
  const std::size_t count = soup_->held.size();
  for (GIOStream* stream : soup_->held) {
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  }
  soup_->held.clear();
  return count;
}

// The order matters: held streams are released while their list exists, the server stops before it
// is freed, and the context goes last because the timers destroyed by reset() are attached to it.
Server::~Server() {
  close_held_connections();
  soup_server_disconnect(soup_->server);
  soup_.reset();
  g_main_context_unref(context_);
}

std::optional<std::string> Server::listen(std::uint16_t port) { return bind(port, false); }

std::optional<std::string> Server::listen_tls(std::uint16_t port,
                                              const std::filesystem::path& certificate,
                                              const std::filesystem::path& key) {
  // The files are loaded before anything else changes, so a bad certificate leaves the one in use
  // and the open ports as they were. Once loaded, it replaces the old one even if the port then
  // cannot be bound.
  GError* error = nullptr;
  GTlsCertificate* loaded =
      g_tls_certificate_new_from_files(certificate.c_str(), key.c_str(), &error);
  if (loaded == nullptr) {
    std::string reason = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return "cannot load the certificate " + certificate.string() + ": " + reason;
  }
  soup_server_set_tls_certificate(soup_->server, loaded);
  g_object_unref(loaded);
  return bind(port, true);
}

// Works in two steps: open a listening socket for each address family, then hand them to libsoup.
// An empty result means success.
std::optional<std::string> Server::bind(std::uint16_t port, bool tls) {
  // Both 127.0.0.1 and ::1, since "localhost" may resolve to either. Both are bound before the
  // server gets either, so that a port half taken leaves nothing behind.
  std::vector<GSocket*> sockets;
  std::optional<std::string> failure;
  const auto reason = [&](const GError* error) {
    return "cannot listen on port " + std::to_string(port) + (tls ? " (https)" : "") + ": " +
           (error != nullptr ? error->message : "unknown error");
  };
  for (const GSocketFamily family : {G_SOCKET_FAMILY_IPV4, G_SOCKET_FAMILY_IPV6}) {
    GError* error = nullptr;
    GInetAddress* loopback = g_inet_address_new_loopback(family);
    GSocketAddress* address = g_inet_socket_address_new(loopback, port);
    GSocket* socket = g_socket_new(family, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
    // Stops at the first step that fails, so error describes that step. Allowing address reuse
    // lets a new run take the port soon after an earlier one has ended.
    const bool ok = socket != nullptr && g_socket_bind(socket, address, TRUE, &error) &&
                    g_socket_listen(socket, &error);
    g_object_unref(address);
    g_object_unref(loopback);
    if (ok) {
      sockets.push_back(socket);
      continue;
    }
    if (socket != nullptr) g_object_unref(socket);
    // A machine without IPv6 has no ::1; a port taken there is taken, though.
    if (family == G_SOCKET_FAMILY_IPV4 ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE)) {
      failure = reason(error);
    }
    // Also reached when the failure is tolerated, as for IPv6 on a machine that lacks it; the loop
    // then goes on with IPv4 alone.
    g_clear_error(&error);
    if (failure) break;
  }
  // The listening sockets are attached to the thread-default context of the caller.
  g_main_context_push_thread_default(context_);
  // Runs after a failure too, because the sockets already opened must be closed and released.
  for (GSocket* socket : sockets) {
    GError* error = nullptr;
    if (!failure &&
        !soup_server_listen_socket(
            soup_->server, socket,
            tls ? SOUP_SERVER_LISTEN_HTTPS : static_cast<SoupServerListenOptions>(0), &error)) {
      failure = reason(error);
      g_clear_error(&error);
    }
    if (failure) g_socket_close(socket, nullptr);
    g_object_unref(socket);
  }
  g_main_context_pop_thread_default(context_);
  // Noted only after success; request_started() looks here to mark a connection as TLS.
  if (!failure && tls) soup_->tls_ports.insert(port);
  return failure;
}

// A later call replaces the folder. Nothing is checked here: a folder that does not exist just
// leads to 404 answers.
void Server::serve_folder(std::filesystem::path folder) { folder_ = std::move(folder); }

// Adding the same path again replaces the page.
void Server::add_page(std::string path, std::string body, std::string content_type) {
  pages_.insert_or_assign(std::move(path), Page{std::move(body), std::move(content_type)});
}

// An empty handler switches this step off, since answer() tests it before calling.
void Server::set_handler(Handler handler) { handler_ = std::move(handler); }

void Server::on_request(std::function<void(const Request&)> callback) {
  request_callback_ = std::move(callback);
}

// Recording comes first, so the callback already finds the request in requests(). The reference
// taken next points into that vector and holds only while nothing is appended to it.
void Server::handle(Request request, Response& response) {
  requests_.push_back(std::move(request));
  const Request& recorded = requests_.back();
  if (request_callback_) request_callback_(recorded);

  if (recorded.path == kReportPath) {
    // Answered here, ahead of the handler, and adds no report.
    if (recorded.method == "OPTIONS") {
      response = plain_response(SOUP_STATUS_NO_CONTENT, "", "");
      return;
    }
    if (recorded.method == "POST") {
      // The last argument turns exceptions off, so malformed text gives a discarded value,
      // answered with 400 and not recorded as a report; the request itself stays in requests().
      nlohmann::json report = nlohmann::json::parse(recorded.body, nullptr, false);
      if (report.is_discarded()) {
        response = plain_response(SOUP_STATUS_BAD_REQUEST, "text/plain; charset=utf-8",
                                  "a report is one JSON value\n");
        return;
      }
      reports_.push_back(std::move(report));
      response = plain_response(SOUP_STATUS_NO_CONTENT, "", "");
      return;
    }
  }
  // Other methods on the report path come here as well, so GET /report is routed like an ordinary
  // page.
  response = answer(recorded);
}

// The first source that has an answer wins: handler, added page, folder, then 404. The method is
// checked after the handler, so a handler can answer a PUT that would otherwise get 405.
Response Server::answer(const Request& request) const {
  if (handler_) {
    if (std::optional<Response> response = handler_(request)) return *std::move(response);
  }
  if (request.method != "GET" && request.method != "HEAD") {
    return plain_response(SOUP_STATUS_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8",
                          "method not allowed\n");
  }
  // The match is exact: a page added at "/" does not answer "/index.html".
  if (const auto page = pages_.find(request.path); page != pages_.end()) {
    return plain_response(SOUP_STATUS_OK, page->second.content_type, page->second.body);
  }
  if (std::optional<Response> file = from_folder(request.path)) return *std::move(file);
  return plain_response(SOUP_STATUS_NOT_FOUND, "text/plain; charset=utf-8", "not found\n");
}

std::optional<Response> Server::from_folder(const std::string& path) const {
  // The path is checked here as sent and again once decoded: "/%2e%2e/a.html" passes this test but
  // becomes "/../a.html" and is refused by the second.
  if (!folder_ || !is_plain_path(path)) return std::nullopt;
  // The path comes as sent, percent-encoded.
  char* decoded = g_uri_unescape_string(path.c_str(), "/");
  // Null means a malformed escape or an encoded slash, which would otherwise create a segment the
  // client did not show.
  if (decoded == nullptr) return std::nullopt;
  const std::string name(decoded);
  g_free(decoded);
  if (!is_plain_path(name)) return std::nullopt;
  // The leading slash has to go: joining a folder with an absolute path discards the folder and
  // keeps the absolute path alone.
  std::filesystem::path file = *folder_ / std::filesystem::path(name.substr(1));
  // "/docs/" becomes docs/index.html in the folder, while "/docs" has no extension and is not
  // found.
  if (path.ends_with('/')) file /= "index.html";
  std::error_code error;
  const char* content_type = content_type_for(file);
  // The form with an error code reports a missing file as false instead of throwing. A directory
  // named like a page is turned away too.
  if (content_type == nullptr || !std::filesystem::is_regular_file(file, error)) {
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return plain_response(SOUP_STATUS_OK, content_type, std::move(body));
}

bool Server::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                        std::chrono::milliseconds check_every) {
  return loopback::wait_until(context_, condition, timeout, check_every);
}

// Reports are looked at, not consumed, so one that arrived before the call can match at once.
// Passing reports().size() as from restricts the search to later ones.
std::optional<nlohmann::json> Server::wait_for_report(
    const std::function<bool(const nlohmann::json&)>& match, std::chrono::milliseconds timeout,
    std::size_t from) {
  std::optional<nlohmann::json> found;
  // Kept between checks, so match sees each report once however often the condition is tested.
  std::size_t next = from;
  wait_until(
      [&] {
        for (; next < reports_.size(); ++next) {
          if (match(reports_[next])) {
            found = reports_[next];
            return true;
          }
        }
        return false;
      },
      timeout);
  // Still empty if the time ran out without a match.
  return found;
}

}  // namespace loopback
