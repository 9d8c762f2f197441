#pragma once

// The test build whose local origin holds tests/fixtures/local-app, and how a test drives its page.
// The page (ordenes.js) makes the command calls that its address lists, and reports by navigating
// to an address of the server with the report in the query: the local origin's policy lets it run
// nothing it is handed and fetch nothing from the server.

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.hpp"

namespace e2e {

inline const std::filesystem::path kLocalAppProgram = BRIGHTDOCK_E2E_LOCAL_APP;
inline constexpr const char* kLocalPage = "brightdock://localhost/index.html";

// One command call as a document makes it.
struct Call {
  std::string key;
  Json args = Json::object();
};

inline std::string js_text(const std::string& text) { return Json(text).dump(); }

inline std::string server_address(std::string_view path, std::string_view host = "localhost") {
  return "http://" + std::string(host) + ":" + std::to_string(kPort) + std::string(path);
}

// Percent-encodes everything but the unreserved characters.
inline std::string uri_escape(const std::string& text) {
  char* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string result(escaped);
  g_free(escaped);
  return result;
}

// The calls as the page's "llamadas" takes them: a JSON list of [key, args].
inline std::string calls_json(const std::vector<Call>& calls) {
  Json list = Json::array();
  for (const Call& call : calls) list.push_back(Json::array({call.key, call.args}));
  return list.dump();
}

// The local page's address with the given query, percent-encoded.
inline std::string local_page(const std::vector<std::pair<std::string, std::string>>& query) {
  std::string address = kLocalPage;
  char separator = '?';
  for (const auto& [name, value] : query) {
    address += separator + name + "=" + uri_escape(value);
    separator = '&';
  }
  return address;
}

// The value of `name` in a request target's query, application/x-www-form-urlencoded.
inline std::optional<std::string> query_param(std::string_view target, const char* name) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  const std::string query(target.substr(question + 1));
  GHashTable* table = g_uri_parse_params(query.c_str(), -1, "&", G_URI_PARAMS_WWW_FORM, nullptr);
  if (table == nullptr) return std::nullopt;
  std::optional<std::string> value;
  if (const auto* found = static_cast<const char*>(g_hash_table_lookup(table, name))) {
    value = found;
  }
  g_hash_table_unref(table);
  return value;
}

// The report that the local page delivered by navigating to `path` (with "vuelta" set to that
// address on the server), among the requests since `from`.
inline std::optional<Json> wait_for_local_report(Session& session, std::string_view path,
                                                 std::size_t from) {
  std::optional<Json> report;
  session.wait_until([&] {
    const auto& requests = session.server().requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
      if (requests[i].path != path) continue;
      const auto text = query_param(requests[i].target, "informe");
      if (!text) return false;
      Json parsed = Json::parse(*text, nullptr, false);
      if (!parsed.is_discarded()) report = std::move(parsed);
      return true;
    }
    return false;
  });
  return report;
}

}  // namespace e2e
