#include "recovery/recovery.hpp"

#include <chrono>
#include <string_view>
#include <utility>

#include "recovery/recovery_policy.hpp"
#include "shell/local_origin.hpp"
#include "shell_scripts.hpp"
#include "support/c_boundary.hpp"
#include "support/markup.hpp"

namespace shell::detail {

namespace {

constexpr const char* kRecoveryKey = "brightdock-recovery";

// Load failures that a later try may not meet: the network or the service was away. A load the
// user or the shell cancelled, a policy decision, or a TLS handshake that failed are not.
bool is_network_failure(const GError* error) noexcept {
  if (error == nullptr) return false;
  if (error->domain == G_IO_ERROR) return error->code != G_IO_ERROR_CANCELLED;
  if (error->domain == G_RESOLVER_ERROR) return true;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    return error->code == WEBKIT_NETWORK_ERROR_FAILED ||
           error->code == WEBKIT_NETWORK_ERROR_TRANSPORT;
  }
  return false;
}

// What is wrong with a certificate, one phrase per problem, in the program's words.
std::string certificate_problems(GTlsCertificateFlags errors) {
  struct Phrase {
    GTlsCertificateFlags flag;
    const char* text;
  };
  constexpr Phrase kPhrases[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, "lo firma una autoridad desconocida"},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, "no corresponde a este sitio"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "todavía no es válido"},
      {G_TLS_CERTIFICATE_EXPIRED, "ha caducado"},
      {G_TLS_CERTIFICATE_REVOKED, "ha sido revocado"},
      {G_TLS_CERTIFICATE_INSECURE, "usa un algoritmo inseguro"},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, "no se ha podido comprobar"},
  };
  std::string text;
  for (const Phrase& phrase : kPhrases) {
    if ((errors & phrase.flag) == 0) continue;
    if (!text.empty()) text += ", ";
    text += phrase.text;
  }
  return text.empty() ? "no se ha podido comprobar" : text;
}

// The failure handling of one web view; owned by the view.
class Recovery {
 public:
  Recovery(WebKitWebView* view, RecoveryOptions options)
      : view_(view), options_(std::move(options)) {}
  ~Recovery() { stop(); }
  Recovery(const Recovery&) = delete;
  Recovery& operator=(const Recovery&) = delete;

  // The web process ended: reload what the window showed, when the schedule says. A process the
  // window ended itself (the user chose to reload a page that did not answer) is no crash: it
  // reloads at once and counts nothing toward the pauses of a process that keeps ending.
  void on_terminated(WebKitWebProcessTerminationReason reason) {
    if (stopped_ || window_closing()) return;
    const char* current = webkit_web_view_get_uri(view_);
    std::string address = options_.home.href();
    if (current != nullptr) {
      const auto shown = url::parse(current);
      if (shown && (shown->scheme == kLocalScheme ||
                    (options_.stays_in_window && options_.stays_in_window(*shown)))) {
        address = current;
      }
    }
    const auto delay = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API
                           ? std::chrono::milliseconds(0)
                           : restarts_.on_termination(RecoveryClock::now());
    start_timer(delay, std::move(address), Reason::restart);
  }

  // The main frame's load failed: a network failure gets the failure page and a retry; anything
  // else is left to the engine.
  bool on_load_failed(const char* address, const GError* error) {
    current_load_failed_ = true;
    if (stopped_ || address == nullptr || !is_network_failure(error)) return false;
    watch_network();
    show_failure_page(scripts::unreachable, address);
    start_timer(retries_.on_failure(), address, Reason::network);
    return true;
  }

  // A certificate that is not valid is never bypassed and never retried.
  bool on_certificate_failed(const char* address, GTlsCertificateFlags errors) {
    current_load_failed_ = true;
    if (stopped_ || address == nullptr) return false;
    cancel_timer();
    const auto parsed = url::parse(address);
    const std::string host = parsed ? std::string(parsed->hostname()) : std::string(address);
    const auto& [before_host, before_problem, after] = scripts::certificate;
    std::string page;
    page.append(before_host)
        .append(escaped_markup(host, Quotes::escape))
        .append(before_problem)
        .append(escaped_markup(certificate_problems(errors), Quotes::escape))
        .append(after);
    show_failure_page(page, address);
    return true;
  }

  void on_load_changed(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_STARTED) {
      current_load_failed_ = false;
      current_is_failure_page_ = failure_pages_on_their_way_ > 0;
      if (current_is_failure_page_) --failure_pages_on_their_way_;
    } else if (event == WEBKIT_LOAD_FINISHED && !current_load_failed_ &&
               !current_is_failure_page_) {
      // Something loaded: the service is back.
      retries_.on_success();
      failed_address_.clear();
      if (reason_ == Reason::network) cancel_timer();
    }
  }

  void on_network_changed(bool available) {
    if (stopped_ || !available || timer_ == 0 || reason_ != Reason::network) return;
    std::string address = std::move(pending_address_);
    cancel_timer();
    load(address);
  }

  void reload(bool bypass_cache) {
    if (stopped_) return;
    if (timer_ != 0 && reason_ == Reason::restart) {
      // A reload the user asks for while a restart waits out its pause loads at once.
      std::string address = std::move(pending_address_);
      cancel_timer();
      load(address);
    } else if (!failed_address_.empty()) {
      cancel_timer();
      load(failed_address_);
    } else if (bypass_cache) {
      webkit_web_view_reload_bypass_cache(view_);
    } else {
      webkit_web_view_reload(view_);
    }
  }

  // The view is going: nothing more is loaded into it.
  void stop() noexcept {
    stopped_ = true;
    cancel_timer();
  }

 private:
  enum class Reason { none, restart, network };

  // The network monitor is only needed once a load has failed for want of the network; made at
  // start-up it would cost every start (GIO looks for its monitors then) for a rare case.
  void watch_network() {
    if (watching_network_) return;
    watching_network_ = true;
    g_signal_connect_object(g_network_monitor_get_default(), "network-changed",
                            G_CALLBACK(network_changed_cb), view_, GConnectFlags{});
  }

  static void network_changed_cb(GNetworkMonitor*, gboolean available, gpointer view) noexcept;

  void show_failure_page(std::string_view html, const char* address) {
    failed_address_ = address;
    ++failure_pages_on_their_way_;
    const std::string text(html);
    webkit_web_view_load_alternate_html(view_, text.c_str(), address, nullptr);
  }

  void start_timer(std::chrono::milliseconds delay, std::string address, Reason reason) {
    cancel_timer();
    if (delay.count() == 0) {
      load(address);
      return;
    }
    pending_address_ = std::move(address);
    reason_ = reason;
    timer_ = g_timeout_add(static_cast<guint>(delay.count()), timer_cb, this);
  }

  void cancel_timer() noexcept {
    if (timer_ != 0) g_source_remove(timer_);
    timer_ = 0;
    reason_ = Reason::none;
  }

  void load(const std::string& address) { webkit_web_view_load_uri(view_, address.c_str()); }

  [[nodiscard]] bool window_closing() const { return options_.closing && options_.closing(); }

  static gboolean timer_cb(gpointer data) noexcept {
    auto* self = static_cast<Recovery*>(data);
    self->timer_ = 0;
    const Reason reason = std::exchange(self->reason_, Reason::none);
    guarded([self, reason] {
      std::string address = std::exchange(self->pending_address_, {});
      if (reason == Reason::restart && self->window_closing()) return;
      self->load(address);
    });
    return G_SOURCE_REMOVE;
  }

  WebKitWebView* view_;
  RecoveryOptions options_;
  RestartSchedule restarts_;
  RetrySchedule retries_;
  bool stopped_ = false;
  bool watching_network_ = false;
  guint timer_ = 0;
  Reason reason_ = Reason::none;
  std::string pending_address_;  // what the timer loads
  std::string failed_address_;   // the address under the failure page shown, if one is
  // Which load is which: a failure page is loaded as a load of its own, after the failed one.
  int failure_pages_on_their_way_ = 0;
  bool current_is_failure_page_ = false;
  bool current_load_failed_ = false;
};

Recovery* recovery_of(WebKitWebView* view) {
  return static_cast<Recovery*>(g_object_get_data(G_OBJECT(view), kRecoveryKey));
}

// Runs `body` with the view's recovery, if it still has one; `fallback` otherwise, or when it
// throws.
template <class R, class Body>
R with_recovery(WebKitWebView* view, R fallback, Body body) noexcept {
  return guarded(fallback, [&] {
    Recovery* recovery = recovery_of(view);
    return recovery != nullptr ? body(*recovery) : fallback;
  });
}

void terminated_cb(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                   gpointer) noexcept {
  with_recovery(view, false, [reason](Recovery& r) {
    r.on_terminated(reason);
    return true;
  });
}

gboolean load_failed_cb(WebKitWebView* view, WebKitLoadEvent, gchar* address, GError* error,
                        gpointer) noexcept {
  return with_recovery(view, FALSE, [&](Recovery& r) -> gboolean {
    return r.on_load_failed(address, error) ? TRUE : FALSE;
  });
}

gboolean tls_failed_cb(WebKitWebView* view, gchar* address, GTlsCertificate*,
                       GTlsCertificateFlags errors, gpointer) noexcept {
  return with_recovery(view, FALSE, [&](Recovery& r) -> gboolean {
    return r.on_certificate_failed(address, errors) ? TRUE : FALSE;
  });
}

void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
  with_recovery(view, false, [event](Recovery& r) {
    r.on_load_changed(event);
    return true;
  });
}

// Connected with the view as its object: GLib disconnects it when the view goes.
void Recovery::network_changed_cb(GNetworkMonitor*, gboolean available, gpointer view) noexcept {
  with_recovery(static_cast<WebKitWebView*>(view), false, [available](Recovery& r) {
    r.on_network_changed(available != FALSE);
    return true;
  });
}

void destroy_cb(GtkWidget* view, gpointer) noexcept {
  with_recovery(WEBKIT_WEB_VIEW(view), false, [](Recovery& r) {
    r.stop();
    return true;
  });
}

}  // namespace

void keep_showing(WebKitWebView* view, RecoveryOptions options) {
  g_object_set_data_full(G_OBJECT(view), kRecoveryKey, new Recovery(view, std::move(options)),
                         [](gpointer data) { delete static_cast<Recovery*>(data); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(terminated_cb), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(load_failed_cb), nullptr);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(tls_failed_cb), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(destroy_cb), nullptr);
}

void reload(WebKitWebView* view, bool bypass_cache) {
  if (Recovery* recovery = recovery_of(view)) recovery->reload(bypass_cache);
}

}  // namespace shell::detail
