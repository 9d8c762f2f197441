#pragma once

// What the program reaches of the running application: the desktop notification service and the
// browser launcher. Plain C++, so that the program's decisions are tested with fakes, without a
// display or a bus.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

struct Config;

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
