#include "loopback_server/loopback_server.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <utility>

namespace loopback {

namespace {

constexpr std::string_view kReportPath = "/report";

struct ContentType {
  std::string_view extension;
  const char* type;
};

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
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return path.find('\0') == std::string_view::npos;
}

std::string text_of(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

bool wait_until(GMainContext* context, const std::function<bool()>& condition,
                std::chrono::milliseconds timeout, std::chrono::milliseconds check_every) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  while (true) {
    if (condition()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    // Runs the context until the next check is due; a timer makes sure it wakes by then even
    // when nothing else happens.
    const auto next = std::min(now + check_every, deadline);
    bool due = false;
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
    g_source_destroy(timer);
    g_source_unref(timer);
  }
}

struct Server::Soup {
  SoupServer* server;
  ~Soup() { g_object_unref(server); }
};

Server::Server()
    : context_(g_main_context_ref_thread_default()),
      soup_(new Soup{SOUP_SERVER(
          g_object_new(SOUP_TYPE_SERVER, "server-header", "brightdock-loopback ", nullptr))}) {
  soup_server_add_handler(
      soup_->server, nullptr,
      [](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<Server*>(data);
        Request request;
        request.method = text_of(soup_server_message_get_method(message));
        request.path = text_of(path);
        request.target = request.path;
        if (const char* query = g_uri_get_query(soup_server_message_get_uri(message))) {
          request.target += '?';
          request.target += query;
        }
        request.host = text_of(
            soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Host"));
        if (GSocketAddress* local = soup_server_message_get_local_address(message);
            local != nullptr && G_IS_INET_SOCKET_ADDRESS(local)) {
          request.port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
        }
        if (GBytes* body =
                soup_message_body_flatten(soup_server_message_get_request_body(message))) {
          gsize size = 0;
          const auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
          request.body.assign(bytes != nullptr ? bytes : "", size);
          g_bytes_unref(body);
        }

        Response response;
        self->handle(std::move(request), response);

        SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
        // Every answer is fresh: a second run of a client must reach the server again.
        soup_message_headers_replace(headers, "Cache-Control", "no-store");
        soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
        soup_server_message_set_status(message, response.status, nullptr);
        if (response.status != SOUP_STATUS_NO_CONTENT) {
          soup_server_message_set_response(message, response.content_type.c_str(), SOUP_MEMORY_COPY,
                                           response.body.data(), response.body.size());
        }
      },
      this, nullptr);
}

Server::~Server() {
  soup_server_disconnect(soup_->server);
  soup_.reset();
  g_main_context_unref(context_);
}

std::optional<std::string> Server::listen(std::uint16_t port) {
  // The listening sockets are attached to the thread-default context of the caller.
  g_main_context_push_thread_default(context_);
  GError* error = nullptr;
  // Neither IPV4_ONLY nor IPV6_ONLY: both 127.0.0.1 and ::1, since "localhost" may resolve to
  // either.
  const gboolean ok = soup_server_listen_local(soup_->server, port,
                                               static_cast<SoupServerListenOptions>(0), &error);
  g_main_context_pop_thread_default(context_);
  if (ok) return std::nullopt;
  std::string reason = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return "cannot listen on port " + std::to_string(port) + ": " + reason;
}

void Server::serve_folder(std::filesystem::path folder) { folder_ = std::move(folder); }

void Server::add_page(std::string path, std::string body, std::string content_type) {
  pages_.insert_or_assign(std::move(path), Page{std::move(body), std::move(content_type)});
}

void Server::set_handler(Handler handler) { handler_ = std::move(handler); }

void Server::on_request(std::function<void(const Request&)> callback) {
  request_callback_ = std::move(callback);
}

void Server::handle(Request request, Response& response) {
  requests_.push_back(std::move(request));
  const Request& recorded = requests_.back();
  if (request_callback_) request_callback_(recorded);

  if (recorded.path == kReportPath) {
    if (recorded.method == "OPTIONS") {
      response = Response{SOUP_STATUS_NO_CONTENT, "", ""};
      return;
    }
    if (recorded.method == "POST") {
      nlohmann::json report = nlohmann::json::parse(recorded.body, nullptr, false);
      if (report.is_discarded()) {
        response = Response{SOUP_STATUS_BAD_REQUEST, "text/plain; charset=utf-8",
                            "a report is one JSON value\n"};
        return;
      }
      reports_.push_back(std::move(report));
      response = Response{SOUP_STATUS_NO_CONTENT, "", ""};
      return;
    }
  }
  response = answer(recorded);
}

Response Server::answer(const Request& request) const {
  if (handler_) {
    if (std::optional<Response> response = handler_(request)) return *std::move(response);
  }
  if (request.method != "GET" && request.method != "HEAD") {
    return Response{SOUP_STATUS_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8",
                    "method not allowed\n"};
  }
  if (const auto page = pages_.find(request.path); page != pages_.end()) {
    return Response{SOUP_STATUS_OK, page->second.content_type, page->second.body};
  }
  if (std::optional<Response> file = from_folder(request.path)) return *std::move(file);
  return Response{SOUP_STATUS_NOT_FOUND, "text/plain; charset=utf-8", "not found\n"};
}

std::optional<Response> Server::from_folder(const std::string& path) const {
  if (!folder_ || !is_plain_path(path)) return std::nullopt;
  // The path comes as sent, percent-encoded.
  char* decoded = g_uri_unescape_string(path.c_str(), "/");
  if (decoded == nullptr) return std::nullopt;
  const std::string name(decoded);
  g_free(decoded);
  if (!is_plain_path(name)) return std::nullopt;
  std::filesystem::path file = *folder_ / std::filesystem::path(name.substr(1));
  if (path.ends_with('/')) file /= "index.html";
  std::error_code error;
  const char* content_type = content_type_for(file);
  if (content_type == nullptr || !std::filesystem::is_regular_file(file, error)) {
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return Response{SOUP_STATUS_OK, content_type, std::move(body)};
}

bool Server::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                        std::chrono::milliseconds check_every) {
  return loopback::wait_until(context_, condition, timeout, check_every);
}

std::optional<nlohmann::json> Server::wait_for_report(
    const std::function<bool(const nlohmann::json&)>& match, std::chrono::milliseconds timeout,
    std::size_t from) {
  std::optional<nlohmann::json> found;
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
  return found;
}

}  // namespace loopback
