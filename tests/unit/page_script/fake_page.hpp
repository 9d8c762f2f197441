#pragma once

// A page for the page script to run in: a JavaScriptCore context whose global `window` is a small
// fake (a plain object or a Proxy, with a `location` whose `href` setter records every request),
// a global `setTimeout` on a fake clock that only the test moves, and the engine's own
// encodeURIComponent, Object, String and Promise.

#include <jsc/jsc.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace page_script_test {

struct GObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

// One assignment of window.location.href that the setter accepted, and when it happened on the
// fake clock.
struct Navigation {
  std::string url;
  std::int64_t at_ms = 0;

  friend bool operator==(const Navigation&, const Navigation&) = default;
  friend void PrintTo(const Navigation& navigation, std::ostream* out) {
    *out << '"' << navigation.url << "\" at " << navigation.at_ms << " ms";
  }
};

// The uncaught exception of an evaluation, or none.
struct Outcome {
  GObjectPtr<JSCValue> value;
  std::optional<std::string> error_name;
  std::optional<std::string> report;
};

class FakePage {
 public:
  // The window of most tests: a plain object that holds the fake location.
  static constexpr std::string_view kPlainWindow = "({ location: fakeLocation })";

  FakePage();
  ~FakePage();
  FakePage(const FakePage&) = delete;
  FakePage& operator=(const FakePage&) = delete;

  // Freezes Object.prototype as the shell's own page script does before ours, sets the global
  // `window` to the value of `window_expression` (in which `fakeLocation` names the fake
  // location), then runs the page script produced from the real identity record and scheme.
  // Returns the report of an exception that escaped any of that.
  [[nodiscard]] std::optional<std::string> Open(std::string_view window_expression = kPlainWindow);

  // Runs `code` as a global script.
  [[nodiscard]] Outcome Evaluate(std::string_view code);

  // The value of the script's last statement as JSON; a test failure when it throws or the value
  // has no JSON form.
  [[nodiscard]] nlohmann::json Json(std::string_view code);

  // The name of the error that `code` throws ("TypeError"); empty when it throws nothing.
  [[nodiscard]] std::string ErrorName(std::string_view code);

  // A global variable, read without running any script.
  [[nodiscard]] GObjectPtr<JSCValue> Global(const char* name);

  // The next `count` assignments of location.href throw an Error and are not recorded.
  void RefuseNextNavigations(int count) { refusals_left_ = count; }

  // Moves the clock forward, firing each timer that falls due on the way, in order of due time
  // and, for equal times, of creation; a timer set by a firing timer fires too if it falls due.
  void AdvanceBy(std::int64_t ms);

  [[nodiscard]] std::int64_t now_ms() const { return now_ms_; }
  [[nodiscard]] const std::vector<Navigation>& navigations() const { return navigations_; }
  [[nodiscard]] std::vector<std::string> urls() const;
  // The delay of every setTimeout call so far, in call order.
  [[nodiscard]] const std::vector<double>& timer_delays() const { return timer_delays_; }
  [[nodiscard]] std::size_t pending_timers() const { return timers_.size(); }

 private:
  struct Timer {
    std::int64_t due_ms;
    std::uint64_t sequence;
    GObjectPtr<JSCValue> callback;
  };

  static gdouble set_timeout_cb(JSCValue* callback, gdouble delay, gpointer self) noexcept;
  static char* get_href_cb(gpointer self) noexcept;
  static void set_href_cb(const char* url, gpointer self) noexcept;

  GObjectPtr<JSCContext> context_;
  std::int64_t now_ms_ = 0;
  std::uint64_t next_sequence_ = 1;
  std::vector<Timer> timers_;
  std::vector<double> timer_delays_;
  std::vector<Navigation> navigations_;
  std::string href_ = "https://app.brightdock.example/";
  int refusals_left_ = 0;
};

}  // namespace page_script_test
