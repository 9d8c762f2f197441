#pragma once

// An HTTP server on 127.0.0.1 and ::1 that stands in for the remote web application: it serves
// pages from a folder and from memory, records every connection and request it gets, and collects
// the JSON reports that pages POST to /report. It can also serve HTTPS on ports of its own, and
// play an unreachable service by closing every connection unanswered. It runs on a GLib main
// context (the calling thread's default one) and does its work only while that context is
// iterated: by a main loop, or by wait_until().

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace loopback {

inline constexpr const char* kHtml = "text/html; charset=utf-8";

// One request as it reached the server.
struct Request {
  std::string method;
  std::string target;      // path and query as sent, e.g. "/?bd_client=desktop"; never a fragment
  std::string path;        // the path alone, e.g. "/"
  std::string host;        // the Host header, e.g. "localhost:8467"
  std::uint16_t port = 0;  // the local port it arrived on
  std::chrono::steady_clock::time_point at;  // when the server had read it
  std::string body;
  // Every header by its lower-case name; a header sent more than once has its values joined
  // with ", ".
  std::map<std::string, std::string, std::less<>> headers;
};

// One connection a client opened, as the server accepted it: over TLS before the handshake, so
// that a client that refuses the certificate is seen too.
struct Connection {
  std::uint16_t port = 0;  // the local port it arrived on
  bool tls = false;        // the port serves HTTPS
  bool dropped = false;    // it came while drop_connections() was on
  std::chrono::steady_clock::time_point at;
};

struct Response {
  unsigned status = 200;
  std::string content_type = kHtml;
  std::string body;
  // More header fields ("Content-Disposition", ...).
  std::vector<std::pair<std::string, std::string>> headers;
  // When set: the answer announces the whole body (Content-Length) but sends only its first
  // `hold_after` bytes, and the connection then stays open, silent, until
  // close_held_connections(): a transfer that breaks off in the middle.
  std::optional<std::size_t> hold_after;
  // When set: the answer announces the whole body (Content-Length) but sends only its first
  // `close_after` bytes and then closes the connection cleanly, as a server that stops early
  // does: nothing but the missing bytes tells the client that the body is cut short.
  std::optional<std::size_t> close_after;
  // When set: the whole body is announced (Content-Length) and sent `bytes` at a time, the first
  // piece at once and then one every `every` while the server's context runs, as a slow
  // connection brings it; the connection is closed after the last piece. With `chunked`, no
  // length is announced: the body goes with Transfer-Encoding: chunked, one chunk a piece.
  struct Trickle {
    std::size_t bytes = 0;
    std::chrono::milliseconds every{0};
    bool chunked = false;
  };
  std::optional<Trickle> trickle;
  // When true: the request is read and never answered; the connection stays open, silent, until
  // close_held_connections(): a service that takes a request and keeps the client waiting.
  bool unanswered = false;
};

// An answer sent whole and at once: a status, a media type and a body.
[[nodiscard]] inline Response plain_response(unsigned status, std::string content_type,
                                             std::string body) {
  Response response;
  response.status = status;
  response.content_type = std::move(content_type);
  response.body = std::move(body);
  return response;
}

// Answers a request, or returns nothing to let the server's own routes answer it.
using Handler = std::function<std::optional<Response>(const Request&)>;

// Iterates `context` (nullptr: the thread's default context) until `condition` holds or
// `timeout` has passed; `condition` is checked at least every `check_every`, so that it may also
// look at things outside the context (files, processes). Returns whether the condition held.
bool wait_until(GMainContext* context, const std::function<bool()>& condition,
                std::chrono::milliseconds timeout,
                std::chrono::milliseconds check_every = std::chrono::milliseconds(20));

class Server {
 public:
  // Binds to the calling thread's default main context; listens nowhere yet.
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on 127.0.0.1 and [::1] at `port`; may be called for several ports, which then all
  // serve the same content. Returns the reason when the port cannot be bound. (Without IPv6 on
  // the machine, 127.0.0.1 alone.)
  [[nodiscard]] std::optional<std::string> listen(std::uint16_t port);
  // The same over TLS: HTTPS at `port`, with the certificate and private key of the PEM files
  // (the certificate may be self-signed). The server has one certificate: a later call replaces
  // it for every HTTPS port. Returns the reason when the files do not make a certificate or the
  // port cannot be bound. A client that does not accept the certificate ends the handshake: its
  // connection is recorded, and no request reaches the server.
  [[nodiscard]] std::optional<std::string> listen_tls(std::uint16_t port,
                                                      const std::filesystem::path& certificate,
                                                      const std::filesystem::path& key);

  // Serves the web files of `folder` (HTML, CSS, JavaScript, JSON, images; a path ending in "/"
  // serves its index.html). Other files, and paths with "." or ".." segments, are not served.
  void serve_folder(std::filesystem::path folder);
  // Serves `body` at `path` (the path without query), ahead of the folder.
  void add_page(std::string path, std::string body, std::string content_type = kHtml);
  // Consulted first for every request but POST /report.
  void set_handler(Handler handler);
  // Called for every request, after it is recorded.
  void on_request(std::function<void(const Request&)> callback);

  // While on, the service is unreachable: every request, on any port and on any connection (one
  // kept alive from before too), is read and then its connection closed, with no answer; none
  // reaches requests(). Off again, the server answers as before.
  void drop_connections(bool drop) noexcept { dropping_ = drop; }
  [[nodiscard]] bool dropping_connections() const noexcept { return dropping_; }
  // Closes the connections of answers sent with hold_after, and of requests left unanswered;
  // returns how many there were.
  std::size_t close_held_connections();

  // Every connection accepted so far, in order, those that came while dropping included.
  [[nodiscard]] const std::vector<Connection>& connections() const noexcept { return connections_; }
  // Every request so far, in order of arrival, POST /report included.
  [[nodiscard]] const std::vector<Request>& requests() const noexcept { return requests_; }
  // The requests read while drop_connections() was on, in order of arrival: method, target,
  // path, host, port and time only.
  [[nodiscard]] const std::vector<Request>& dropped_requests() const noexcept {
    return dropped_requests_;
  }
  // Every report so far: the parsed JSON bodies of POST /report, in order of arrival.
  [[nodiscard]] const std::vector<nlohmann::json>& reports() const noexcept { return reports_; }

  // wait_until on the server's context.
  bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                  std::chrono::milliseconds check_every = std::chrono::milliseconds(20));

  // The first report at or after `from` for which `match` holds, waiting up to `timeout` for it.
  [[nodiscard]] std::optional<nlohmann::json> wait_for_report(
      const std::function<bool(const nlohmann::json&)>& match, std::chrono::milliseconds timeout,
      std::size_t from = 0);

  [[nodiscard]] GMainContext* context() const noexcept { return context_; }

 private:
  struct Page {
    std::string body;
    std::string content_type;
  };
  struct Soup;

  [[nodiscard]] std::optional<std::string> bind(std::uint16_t port, bool tls);
  Response answer(const Request& request) const;
  std::optional<Response> from_folder(const std::string& path) const;
  void handle(Request request, Response& response);

  GMainContext* context_;
  std::unique_ptr<Soup> soup_;
  std::optional<std::filesystem::path> folder_;
  std::map<std::string, Page, std::less<>> pages_;
  Handler handler_;
  std::function<void(const Request&)> request_callback_;
  bool dropping_ = false;
  std::vector<Connection> connections_;
  std::vector<Request> requests_;
  std::vector<Request> dropped_requests_;
  std::vector<nlohmann::json> reports_;
};

}  // namespace loopback
