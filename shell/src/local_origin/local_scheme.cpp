/*
 * Connects shell::serve_local to WebKit's custom scheme interface. WebKit calls start_request_cb
 * with the config registered beside it; answer builds and sends the reply, and if that fails the
 * request is finished with an error instead. The config is borrowed for as long as the context may
 * call back.
 */
#include "local_origin/local_scheme.hpp"

#include <string>
#include <utility>

#include "shell/local_origin.hpp"
#include "support/c_boundary.hpp"

namespace shell::detail {

namespace {

void answer(WebKitURISchemeRequest* request, const Config& config) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  LocalResponse response = serve_local(config, path != nullptr ? path : "/");

  const std::size_t length = response.body.size();
  auto* body = new std::string(std::move(response.body));
  // The GBytes take over the heap string and delete it with their last reference, so the body
  // reaches the stream without a copy.
  const auto bytes = adopt(g_bytes_new_with_free_func(
      body->data(), length, [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  const auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto reply =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(reply.get(), response.content_type.c_str());
  if (!response.content_security_policy.empty()) {
    // The response takes the headers over.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                response.content_security_policy.c_str());
    soup_message_headers_set_content_type(headers, response.content_type.c_str(), nullptr);
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);
  }
  // Finishing comes last: the steps that may throw, such as building the body, lie before it, so
  // the error path in start_request_cb does not finish a request twice.
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

// WebKit calls this from C code, which no C++ exception may cross; noexcept would end the process
// if one got out, hence the guarded call.
void start_request_cb(WebKitURISchemeRequest* request, gpointer data) noexcept {
  const auto* config = static_cast<const Config*>(data);
  if (guarded(false, [&] {
        answer(request, *config);
        return true;
      })) {
    return;
  }
  // Every request is finished, or its load would wait for ever.
  const auto error = adopt(
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the local origin could not answer"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, const Config& config) {
  // The C functions below need a null-terminated name.
  const std::string scheme(kLocalScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), start_request_cb,
                                         const_cast<Config*>(&config), nullptr);
  // Secure, so that pages served over https may link to it without mixed-content blocking.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), scheme.c_str());
}

}  // namespace shell::detail
