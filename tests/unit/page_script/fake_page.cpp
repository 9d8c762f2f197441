/*
 * Runs scripts in a JavaScriptCore context against a fake location and a fake clock, and records
 * what they ask for. Scripts enter through Evaluate, which turns an uncaught exception into text.
 * Three static callbacks bring control back from JavaScript, each finding its page through the
 * user data pointer. A setTimeout call only queues a timer; AdvanceBy is the one place that fires
 * it. Open must run before code that uses `window`, because the constructor defines only
 * setTimeout and fakeLocation.
 */
#include "fake_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ajustes.hpp"
#include "guion.hpp"
#include "huella.hpp"

namespace page_script_test {

namespace {

std::string ReportOf(JSCException* exception) {
  const GCharPtr report(jsc_exception_report(exception));
  return report ? std::string(report.get()) : std::string(jsc_exception_get_message(exception));
}

}  // namespace

FakePage::FakePage() : context_(jsc_context_new()) {
  // The callbacks keep this object's raw address, so the page must not move while the context
  // lives; the deleted copy operations see to that. JSC_TYPE_VALUE hands over the first argument
  // unconverted, while G_TYPE_DOUBLE turns the delay into a number.
  GObjectPtr<JSCValue> set_timeout(
      jsc_value_new_function(context_.get(), "setTimeout", G_CALLBACK(set_timeout_cb), this,
                             nullptr, G_TYPE_DOUBLE, 2, JSC_TYPE_VALUE, G_TYPE_DOUBLE));
  jsc_context_set_value(context_.get(), "setTimeout", set_timeout.get());

  GObjectPtr<JSCValue> location(jsc_value_new_object(context_.get(), nullptr, nullptr));
  jsc_value_object_define_property_accessor(
      location.get(), "href",
      static_cast<JSCValuePropertyFlags>(JSC_VALUE_PROPERTY_CONFIGURABLE |
                                         JSC_VALUE_PROPERTY_ENUMERABLE),
      G_TYPE_STRING, G_CALLBACK(get_href_cb), G_CALLBACK(set_href_cb), this, nullptr);
  jsc_context_set_value(context_.get(), "fakeLocation", location.get());
}

// Pending timers hold JavaScript values of the context, so they go before it.
FakePage::~FakePage() { timers_.clear(); }

std::optional<std::string> FakePage::Open(std::string_view window_expression) {
  std::string setup = "Object.freeze(Object.prototype);\nvar window = (";
  setup.append(window_expression);
  setup.append(");\n");
  // The prefix tells a failure in the setup from one in the page script, which is reported without
  // it.
  if (Outcome outcome = Evaluate(setup); outcome.report) return "window: " + *outcome.report;

  const std::string script = guion::producir(huella::recolectar().dump(), ajustes::ESQUEMA_AVISOS);
  return Evaluate(script).report;
}

Outcome FakePage::Evaluate(std::string_view code) {
  // An exception left by earlier code would otherwise be reported as this script's.
  jsc_context_clear_exception(context_.get());
  Outcome outcome;
  outcome.value.reset(
      jsc_context_evaluate(context_.get(), code.data(), static_cast<gssize>(code.size())));
  if (JSCException* exception = jsc_context_get_exception(context_.get())) {
    // The context owns the exception, so its texts are copied before it is cleared.
    outcome.error_name = jsc_exception_get_name(exception);
    outcome.report = ReportOf(exception);
    jsc_context_clear_exception(context_.get());
  }
  return outcome;
}

nlohmann::json FakePage::Json(std::string_view code) {
  const Outcome outcome = Evaluate(code);
  if (outcome.report) {
    ADD_FAILURE() << "uncaught exception: " << *outcome.report << "\nin: " << code;
    // This becomes a JSON null, so the caller goes on with its comparison after the recorded
    // failure.
    return nullptr;
  }
  const GCharPtr text(jsc_value_to_json(outcome.value.get(), 0));
  if (!text) {
    ADD_FAILURE() << "the value has no JSON form\nin: " << code;
    return nullptr;
  }
  return nlohmann::json::parse(text.get());
}

std::string FakePage::ErrorName(std::string_view code) {
  return Evaluate(code).error_name.value_or("");
}

GObjectPtr<JSCValue> FakePage::Global(const char* name) {
  return GObjectPtr<JSCValue>(jsc_context_get_value(context_.get(), name));
}

void FakePage::AdvanceBy(std::int64_t ms) {
  const std::int64_t target = now_ms_ + ms;
  for (;;) {
    const auto next =
        std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
          return a.due_ms != b.due_ms ? a.due_ms < b.due_ms : a.sequence < b.sequence;
        });
    if (next == timers_.end() || next->due_ms > target) break;
    now_ms_ = next->due_ms;
    // The callback may call setTimeout, which grows timers_ and can invalidate `next`, so the
    // timer is taken out before the call. That also keeps it from firing twice.
    const GObjectPtr<JSCValue> callback = std::move(next->callback);
    timers_.erase(next);

    if (!jsc_value_is_function(callback.get())) {
      ADD_FAILURE() << "setTimeout was given something other than a function";
      continue;
    }
    jsc_context_clear_exception(context_.get());
    const GObjectPtr<JSCValue> result(jsc_value_function_call(callback.get(), G_TYPE_NONE));
    if (JSCException* exception = jsc_context_get_exception(context_.get())) {
      ADD_FAILURE() << "a timer threw at " << now_ms_ << " ms: " << ReportOf(exception);
      jsc_context_clear_exception(context_.get());
    }
  }
  // The clock ends at the target even if the last timer fired earlier: advancing 1000 ms past a
  // timer due at 250 leaves it at 1000, not 250.
  now_ms_ = target;
}

std::vector<std::string> FakePage::urls() const {
  std::vector<std::string> result;
  result.reserve(navigations_.size());
  for (const Navigation& navigation : navigations_) result.push_back(navigation.url);
  return result;
}

gdouble FakePage::set_timeout_cb(JSCValue* callback, gdouble delay, gpointer self) noexcept {
  auto* page = static_cast<FakePage*>(self);
  page->timer_delays_.push_back(delay);
  // A browser treats a missing, negative or non-numeric delay as 0.
  const auto wait = std::isfinite(delay) && delay > 0 ? static_cast<std::int64_t>(delay) : 0;
  // One number serves as the id returned to the script and as the tie-break between timers due at
  // the same time.
  const std::uint64_t sequence = page->next_sequence_++;
  page->timers_.push_back(Timer{page->now_ms_ + wait, sequence,
                                GObjectPtr<JSCValue>(JSC_VALUE(g_object_ref(callback)))});
  return static_cast<gdouble>(sequence);
}

char* FakePage::get_href_cb(gpointer self) noexcept {
  // The engine frees the returned string, so it gets its own copy of href_.
  return g_strdup(static_cast<FakePage*>(self)->href_.c_str());
}

void FakePage::set_href_cb(const char* url, gpointer self) noexcept {
  auto* page = static_cast<FakePage*>(self);
  if (page->refusals_left_ > 0) {
    // A refused assignment uses up one refusal and leaves both href_ and the recorded navigations
    // as they were.
    --page->refusals_left_;
    jsc_context_throw(page->context_.get(), "navigation refused by the fake location");
    return;
  }
  page->href_ = url;
  page->navigations_.push_back(Navigation{url, page->now_ms_});
}

}  // namespace page_script_test
