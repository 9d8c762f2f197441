#include "downloads/downloads.hpp"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "desktop_integration/launcher_badge.hpp"
#include "downloads/body_length.hpp"
#include "downloads/download_name.hpp"
#include "downloads/download_notice.hpp"
#include "downloads/download_progress.hpp"
#include "support/c_boundary.hpp"

namespace shell::detail {

namespace {

constexpr const char* kAllowedKey = "brightdock-downloads-allowed";
constexpr const char* kChooserTitle = "Guardar descarga";

// The user's Downloads folder; the home folder when there is none.
std::string downloads_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder != nullptr && g_file_test(folder, G_FILE_TEST_IS_DIR)) return folder;
  return g_get_home_dir();
}

// Whether the view shows one of its window's own documents.
bool view_allows(WebKitWebView* view) {
  if (view == nullptr) return false;
  const auto* allowed = static_cast<std::function<bool(const url::Url&)>*>(
      g_object_get_data(G_OBJECT(view), kAllowedKey));
  const char* address = webkit_web_view_get_uri(view);
  if (allowed == nullptr || !*allowed || address == nullptr) return false;
  const auto parsed = url::parse(address);
  return parsed && (*allowed)(*parsed);
}

// The Content-Encoding of the download's response; empty when none.
std::string content_encoding(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* encoding =
      headers != nullptr ? soup_message_headers_get_list(headers, "Content-Encoding") : nullptr;
  return encoding != nullptr ? encoding : "";
}

// How far the download has come, for the launcher's progress bar.
TransferProgress progress_of(WebKitDownload* download) {
  TransferProgress progress;
  progress.received = webkit_download_get_received_data_length(download);
  WebKitURIResponse* response = webkit_download_get_response(download);
  // A coded body (gzip, br, …) announces the length of its coded bytes while the engine counts
  // the decoded ones, and its estimate weighs the one against the other, reaching 1 long before
  // the end: such a download has nothing to be weighed by, and counts as not begun until it ends.
  if (response == nullptr || !is_uncoded(content_encoding(response))) return progress;
  progress.estimated = webkit_download_get_estimated_progress(download);
  // The engine gives 0 for a response that announced no length.
  const guint64 length = webkit_uri_response_get_content_length(response);
  if (length > 0) progress.expected = length;
  return progress;
}

// Whether the body came whole, as far as the program can tell: the engine fails a transfer
// whose connection ends before the announced length, but a file is only presented as complete
// when the program has seen that itself.
bool received_whole(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response == nullptr) return false;
  // The engine gives 0 for a response that announced no length.
  const guint64 length = webkit_uri_response_get_content_length(response);
  const std::optional<std::uint64_t> announced =
      length > 0 ? std::optional<std::uint64_t>(length) : std::nullopt;
  return received_whole_body(announced, content_encoding(response),
                             webkit_download_get_received_data_length(download));
}

}  // namespace

struct Downloads::Transfer {
  Downloads* owner = nullptr;
  Owned<WebKitDownload> download;
  std::string suggested;   // made safe
  std::string temporary;   // where it is written, once chosen
  std::string final_path;  // where it goes when complete
  Owned<GtkFileChooserNative> chooser;
  bool failed = false;
  bool asked = false;     // the chooser has been shown for it
  bool declined = false;  // the user cancelled the chooser

  static gboolean decide_destination_cb(WebKitDownload*, const char* suggested,
                                        gpointer data) noexcept {
    auto* self = static_cast<Transfer*>(data);
    guarded([&] {
      self->suggested = safe_download_name(suggested != nullptr ? suggested : "");
      self->owner->waiting_.push_back(self);
      self->owner->ask_next();
    });
    return TRUE;  // the destination is set when the user has answered
  }
  static void failed_cb(WebKitDownload*, GError*, gpointer data) noexcept {
    static_cast<Transfer*>(data)->failed = true;
  }
  static void received_data_cb(WebKitDownload*, guint64, gpointer data) noexcept {
    auto* self = static_cast<Transfer*>(data);
    if (self->temporary.empty()) return;  // not being written yet
    guarded([&] { self->owner->show_progress(); });
  }
  static void finished_cb(WebKitDownload*, gpointer data) noexcept {
    auto* self = static_cast<Transfer*>(data);
    guarded([&] { self->owner->ended(*self); });
  }
  static void response_cb(GtkNativeDialog*, gint response, gpointer data) noexcept {
    auto* self = static_cast<Transfer*>(data);
    guarded([&] { self->owner->answered(*self, response == GTK_RESPONSE_ACCEPT); });
  }
};

Downloads::Downloads(WebKitWebContext* context, NotificationService& notifications,
                     BrowserLauncher& launcher, LauncherBadge& entry)
    : context_(context), notifications_(notifications), launcher_(launcher), entry_(entry) {
  g_signal_connect(context, "download-started", G_CALLBACK(started_cb), this);
}

Downloads::~Downloads() {
  g_signal_handlers_disconnect_by_data(context_, this);
  // Downloads still running at exit are cancelled; what they wrote goes with them.
  for (const auto& transfer : transfers_) {
    g_signal_handlers_disconnect_by_data(transfer->download.get(), transfer.get());
    if (transfer->chooser) {
      g_signal_handlers_disconnect_by_data(transfer->chooser.get(), transfer.get());
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(transfer->chooser.get()));
    }
    webkit_download_cancel(transfer->download.get());
    if (!transfer->temporary.empty()) g_unlink(transfer->temporary.c_str());
  }
}

void Downloads::allow_from(WebKitWebView* view, std::function<bool(const url::Url&)> allowed) {
  g_object_set_data_full(
      G_OBJECT(view), kAllowedKey, new std::function<bool(const url::Url&)>(std::move(allowed)),
      [](gpointer data) { delete static_cast<std::function<bool(const url::Url&)>*>(data); });
}

void Downloads::started_cb(WebKitWebContext*, WebKitDownload* download, gpointer data) noexcept {
  guarded([&] { static_cast<Downloads*>(data)->start(download); });
}

void Downloads::start(WebKitDownload* download) {
  if (!view_allows(webkit_download_get_web_view(download))) {
    webkit_download_cancel(download);
    return;
  }
  auto transfer = std::make_unique<Transfer>();
  transfer->owner = this;
  transfer->download = take_ref(download);
  g_signal_connect(download, "decide-destination", G_CALLBACK(Transfer::decide_destination_cb),
                   transfer.get());
  g_signal_connect(download, "failed", G_CALLBACK(Transfer::failed_cb), transfer.get());
  g_signal_connect(download, "finished", G_CALLBACK(Transfer::finished_cb), transfer.get());
  g_signal_connect(download, "received-data", G_CALLBACK(Transfer::received_data_cb),
                   transfer.get());
  transfers_.push_back(std::move(transfer));
}

void Downloads::ask_next() {
  while (asking_ == nullptr && !waiting_.empty()) {
    Transfer* next = waiting_.front();
    waiting_.pop_front();
    if (next->failed) continue;
    asking_ = next;
    next->asked = true;
    GtkWidget* view = GTK_WIDGET(webkit_download_get_web_view(next->download.get()));
    GtkWidget* window = view != nullptr ? gtk_widget_get_toplevel(view) : nullptr;
    next->chooser = adopt(gtk_file_chooser_native_new(
        kChooserTitle,
        window != nullptr && gtk_widget_is_toplevel(window) ? GTK_WINDOW(window) : nullptr,
        GTK_FILE_CHOOSER_ACTION_SAVE, "_Guardar", "_Cancelar"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(next->chooser.get());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, downloads_folder().c_str());
    gtk_file_chooser_set_current_name(chooser, next->suggested.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(next->chooser.get()), TRUE);
    g_signal_connect(next->chooser.get(), "response", G_CALLBACK(Transfer::response_cb), next);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(next->chooser.get()));
  }
}

void Downloads::answered(Transfer& transfer, bool accepted) {
  std::string chosen;
  if (accepted) {
    const auto file = adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(transfer.chooser.get())));
    const auto path = file ? adopt(g_file_get_path(file.get())) : Owned<char>();
    if (path) chosen = path.get();
  }
  g_signal_handlers_disconnect_by_data(transfer.chooser.get(), &transfer);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(transfer.chooser.get()));
  transfer.chooser.reset();
  asking_ = nullptr;

  if (chosen.empty() || transfer.failed) {
    transfer.declined = chosen.empty();
    webkit_download_cancel(transfer.download.get());
  } else {
    // A hidden file beside the chosen one, made now so that its name is ours alone.
    const auto folder = adopt(g_path_get_dirname(chosen.c_str()));
    const auto name = adopt(g_path_get_basename(chosen.c_str()));
    std::string pattern =
        std::string(folder.get()) + "/." + std::string(name.get()).substr(0, 200) + ".XXXXXX.part";
    const int fd = g_mkstemp_full(pattern.data(), O_RDWR, 0600);
    if (fd < 0) {
      transfer.final_path = chosen;
      webkit_download_cancel(transfer.download.get());
    } else {
      close(fd);
      transfer.temporary = pattern;
      transfer.final_path = chosen;
      const auto uri = adopt(g_filename_to_uri(pattern.c_str(), nullptr, nullptr));
      webkit_download_set_allow_overwrite(transfer.download.get(), TRUE);
      webkit_download_set_destination(transfer.download.get(), uri.get());
      show_progress();
    }
  }
  ask_next();
}

void Downloads::ended(Transfer& transfer) {
  if (asking_ == &transfer) {
    // It failed while the user was being asked: nothing to ask about any more.
    g_signal_handlers_disconnect_by_data(transfer.chooser.get(), &transfer);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(transfer.chooser.get()));
    asking_ = nullptr;
  }
  std::erase(waiting_, &transfer);
  bool saved = false;
  if (!transfer.temporary.empty()) {
    if (!transfer.failed && received_whole(transfer.download.get()) &&
        g_rename(transfer.temporary.c_str(), transfer.final_path.c_str()) == 0) {
      saved = true;
      tell_saved(transfer.final_path);
    } else {
      g_unlink(transfer.temporary.c_str());
    }
  }
  // A download the user has been asked about and did not cancel, which ends without its file:
  // the transfer broke or came short, or the chosen folder took no file. (At exit the downloads
  // are cancelled without coming here.)
  if (!saved && transfer.asked && !transfer.declined) {
    const std::string path = transfer.final_path.empty() ? transfer.suggested : transfer.final_path;
    const auto name = adopt(g_path_get_basename(path.c_str()));
    notifications_.show(kFailedTitle, failed_body(name.get()));
  }
  g_signal_handlers_disconnect_by_data(transfer.download.get(), &transfer);
  std::erase_if(transfers_, [&](const auto& held) { return held.get() == &transfer; });
  show_progress();
  ask_next();
}

// "Descarga terminada" with the file's name; its actions open the file or its folder through the
// launcher, for this path only, while the downloads live.
void Downloads::tell_saved(const std::string& path) {
  const auto name = adopt(g_path_get_basename(path.c_str()));
  std::vector<NotificationAction> actions;
  for (const auto& [key, label] : kFinishedActions) {
    actions.push_back({std::string(key), std::string(label)});
  }
  notifications_.show_with_actions(
      kFinishedTitle, shown_name(name.get()), std::move(actions),
      [alive = std::weak_ptr<Downloads*>(alive_), path](const std::string& key) {
        const auto downloads = alive.lock();
        if (!downloads) return;
        if (const auto uri = uri_to_open(key, path)) (*downloads)->launcher_.open_file(*uri);
      });
}

// The launcher entry's progress: the downloads being written to their files, together.
void Downloads::show_progress() {
  std::vector<TransferProgress> running;
  for (const auto& transfer : transfers_) {
    if (!transfer->temporary.empty()) running.push_back(progress_of(transfer->download.get()));
  }
  const auto progress = joint_progress(running);
  // A download cancelled before it was written has no bar to hide: the bus is left alone.
  if (!progress && !progress_shown_) return;
  progress_shown_ = progress.has_value();
  entry_.set_progress(progress);
}

}  // namespace shell::detail
