#pragma once

// What the program reaches of the running application: the desktop notification service and the
// browser launcher. Plain C++, so that the program's decisions are tested with fakes, without a
// display or a bus.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

struct Config;

// One action a notification offers: the key the notification server reports back when the user
// chooses it, and the label it shows.
struct NotificationAction {
  std::string key;
  std::string label;
};

// What runs, on the main thread, when the user chooses an action of a notification: its key.
using NotificationActionHandler = std::function<void(const std::string& key)>;

// Shows desktop notifications. show() returns at once; whether the notification could be shown
// is never reported.
class NotificationService {
 public:
  virtual ~NotificationService() = default;
  // Called once by the shell with the build-time configuration, before any page loads.
  virtual void attach(const Config& /*config*/) {}
  // Called once by the shell when the window has shown its first page: what can wait until
  // then (connecting to the desktop, asking it what it renders) starts now rather than at
  // start-up. show() before that works all the same.
  virtual void prepare() {}
  virtual void show(std::string title, std::string body) = 0;
  // Like show(), and a server that offers actions (its capability "actions") shows `actions`
  // with it: `on_action` runs on the main thread with the key the user chose, at most once per
  // notification. Elsewhere, and by default, it is show().
  virtual void show_with_actions(std::string title, std::string body,
                                 std::vector<NotificationAction> /*actions*/,
                                 NotificationActionHandler /*on_action*/) {
    show(std::move(title), std::move(body));
  }
  // Called once by the shell when the last window has closed: sends what was already asked for,
  // waiting at most `limit`.
  virtual void finish(std::chrono::milliseconds /*limit*/) {}
  // A script that the shell runs at document start in the top frame of every page, after its
  // own scripts and before the program's; empty for none.
  [[nodiscard]] virtual std::string page_script() const { return {}; }
};

// Opens a URL in the user's default browser. The outcome is never reported.
class BrowserLauncher {
 public:
  virtual ~BrowserLauncher() = default;
  virtual void open(std::string_view url) = 0;
  // Opens a file the program itself saved, or the folder it is in, given as a file URI
  // (file:///…), with the desktop's default handler for its type. Never for an address a page
  // gave. Does nothing by default.
  virtual void open_file(std::string_view /*file_uri*/) {}
};

// A cloneable handle to the running application; every copy reaches the same services.
class AppHandle {
 public:
  AppHandle(std::shared_ptr<NotificationService> notifications,
            std::shared_ptr<BrowserLauncher> browser)
      : notifications_(std::move(notifications)), browser_(std::move(browser)) {}

  [[nodiscard]] NotificationService& notifications() const noexcept { return *notifications_; }
  [[nodiscard]] BrowserLauncher& browser() const noexcept { return *browser_; }

 private:
  std::shared_ptr<NotificationService> notifications_;
  std::shared_ptr<BrowserLauncher> browser_;
};

}  // namespace shell
