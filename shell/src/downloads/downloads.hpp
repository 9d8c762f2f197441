#pragma once

// Files a page downloads. The user is asked where to save each one with the desktop's file
// chooser (a portal where one runs), one download at a time; the file is written under a
// temporary name in the chosen folder and takes its name only when complete, so that a failed or
// cancelled download leaves nothing behind. A finished one is told with a notification whose
// actions (where the server shows them) open the file or its folder; one that failed after the
// user was asked about it is told too; one the user or the program cancelled is not. While
// downloads are written, the launcher entry shows their joint progress. Downloads started while
// the window shows a document that is not one of its own are cancelled.

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "shell/app_handle.hpp"
#include "url/url.hpp"

namespace shell::detail {

class LauncherBadge;

class Downloads {
 public:
  // Handles every download of the context's web views, for as long as it lives. `launcher`
  // opens what a notification's action asks for; `entry` shows the progress.
  Downloads(WebKitWebContext* context, NotificationService& notifications,
            BrowserLauncher& launcher, LauncherBadge& entry);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Which documents of the view may download: those whose address `allowed` holds for.
  static void allow_from(WebKitWebView* view, std::function<bool(const url::Url&)> allowed);

 private:
  struct Transfer;

  static void started_cb(WebKitWebContext*, WebKitDownload* download, gpointer data) noexcept;
  void start(WebKitDownload* download);
  void ask_next();
  void answered(Transfer& transfer, bool accepted);
  void ended(Transfer& transfer);
  void show_progress();
  void tell_saved(const std::string& path);

  WebKitWebContext* context_;
  NotificationService& notifications_;
  BrowserLauncher& launcher_;
  LauncherBadge& entry_;
  // Held while this object lives: a notification's action that comes later does nothing.
  std::shared_ptr<Downloads*> alive_ = std::make_shared<Downloads*>(this);
  std::vector<std::unique_ptr<Transfer>> transfers_;  // every download not yet ended
  std::deque<Transfer*> waiting_;                     // waiting for the chooser, oldest first
  Transfer* asking_ = nullptr;                        // the one the chooser is open for
  bool progress_shown_ = false;                       // the launcher entry has been given one
};

}  // namespace shell::detail
