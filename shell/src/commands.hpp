#pragma once

// The commands a document may call through the command channel, by key ("window:title"). The
// access check has already allowed the call when one runs here.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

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
};

class Commands {
 public:
  explicit Commands(const Config& config) : config_(config) {}

  [[nodiscard]] CommandResult run(std::string_view key, const nlohmann::json& args,
                                  const CallSite& site);

 private:
  CommandResult app(std::string_view command, const nlohmann::json& args);
  CommandResult event(std::string_view command, const nlohmann::json& args, const CallSite& site);
  CommandResult image(std::string_view command, const nlohmann::json& args);
  CommandResult path(std::string_view command, const nlohmann::json& args);
  CommandResult resources(std::string_view command, const nlohmann::json& args);
  CommandResult webview(std::string_view command, const nlohmann::json& args,
                        const CallSite& site);
  CommandResult window(std::string_view command, const nlohmann::json& args,
                       const CallSite& site);

  // A resource the shell holds for documents (an image), by id, until closed.
  struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
  };
  CommandResult add_image(Image image);

  const Config& config_;
  std::map<std::int64_t, Image> images_;
  std::map<std::int64_t, std::pair<std::string, std::string>> listeners_;  // id -> event, webview
  std::int64_t next_id_ = 1;
};

}  // namespace shell::detail
