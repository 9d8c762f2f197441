#pragma once

// Recording stand-ins for the services the program reaches through the application handle.

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app_handle.hpp"

namespace fakes {

struct Notification {
  std::string title;
  std::string body;

  friend bool operator==(const Notification&, const Notification&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Notification& n) {
    return out << "{title \"" << n.title << "\", body \"" << n.body << "\"}";
  }
};

class RecordingNotifications final : public shell::NotificationService {
 public:
  void show(std::string title, std::string body) override {
    shown.push_back({std::move(title), std::move(body)});
  }
  std::vector<Notification> shown;
};

class RecordingBrowser final : public shell::BrowserLauncher {
 public:
  void open(std::string_view url) override { opened.emplace_back(url); }
  std::vector<std::string> opened;
};

// A handle over fresh recorders, with the recorders kept at hand for the checks.
struct RecordingApp {
  std::shared_ptr<RecordingNotifications> notifications =
      std::make_shared<RecordingNotifications>();
  std::shared_ptr<RecordingBrowser> browser = std::make_shared<RecordingBrowser>();
  shell::AppHandle handle{notifications, browser};
};

}  // namespace fakes
