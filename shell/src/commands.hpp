#pragma once

// The commands a document may call through the command channel, by key ("window:title"). The
// access check has already allowed the call when one runs here.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "gobject_ptr.hpp"
#include "shell/config.hpp"

namespace shell::detail {

// A command's answer, or the error its Promise rejects with.
struct CommandError {
  std::string message;
};
using CommandResult = std::variant<nlohmann::json, CommandError>;

// The window and web view a call came from.
struct CallSite {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string window_label;
  std::string webview_label;
  // The calling document's id, known to the channel and the shell only (empty: none).
  std::string document;
};

class Commands {
 public:
  explicit Commands(const Config& config) : config_(config) {}
  ~Commands();
  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;

  [[nodiscard]] CommandResult run(std::string_view key, const nlohmann::json& args,
                                  const CallSite& site);

  // A document's standing request for the events of its listeners: answered with the events
  // already waiting, or kept until one comes. A newer request of the same document replaces it.
  void wait_for_events(const std::string& document, WebKitScriptMessageReply* reply);

 private:
  CommandResult app(std::string_view command, const nlohmann::json& args);
  CommandResult event(std::string_view command, const nlohmann::json& args, const CallSite& site);
  CommandResult image(std::string_view command, const nlohmann::json& args);
  CommandResult path(std::string_view command, const nlohmann::json& args);
  CommandResult resources(std::string_view command, const nlohmann::json& args);
  CommandResult webview(std::string_view command, const nlohmann::json& args, const CallSite& site);
  CommandResult window(std::string_view command, const nlohmann::json& args, const CallSite& site);

  // A resource the shell holds for documents (an image), by id, until closed.
  struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
  };
  CommandResult add_image(Image image);

  // Event listeners, by id. A document's events wait in its mailbox until its standing request
  // takes them; mailboxes are kept for a bounded number of documents, each holding a bounded
  // number of events, so documents that are gone cost nothing for long.
  struct Listener {
    std::string event;
    std::string webview_label;
    std::string document;
  };
  struct Mailbox {
    std::deque<nlohmann::json> events;
    WebKitScriptMessageReply* waiting = nullptr;
  };
  Mailbox& mailbox(const std::string& document);
  void deliver(Mailbox& box);
  static constexpr std::size_t kDocumentsWithMailboxes = 64;
  static constexpr std::size_t kEventsPerDocument = 256;
  void forget_document(const std::string& document);

  const Config& config_;
  std::map<std::int64_t, Image> images_;
  std::map<std::int64_t, Listener> listeners_;
  std::map<std::string, Mailbox> mailboxes_;
  std::deque<std::string> documents_;      // mailboxes, oldest first
  GObjectPtr<JSCContext> script_context_;  // where event lists are made into script values
  std::int64_t next_id_ = 1;
};

}  // namespace shell::detail
