#pragma once

// A JavaScriptCore context for tests of the scripts the shell puts into documents: run() evaluates
// code and gives back its value as JSON; an exception fails the test and gives null.

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace test_support {

class ScriptContext {
 public:
  ScriptContext() : context_(jsc_context_new()) {}

  nlohmann::json run(const std::string& code) {
    const std::unique_ptr<JSCValue, Unref> value(
        jsc_context_evaluate(context_.get(), code.data(), static_cast<gssize>(code.size())));
    if (JSCException* exception = jsc_context_get_exception(context_.get())) {
      const std::unique_ptr<char, Free> report(jsc_exception_report(exception));
      ADD_FAILURE() << report.get();
      jsc_context_clear_exception(context_.get());
      return nullptr;
    }
    const std::unique_ptr<char, Free> text(jsc_value_to_json(value.get(), 0));
    return text ? nlohmann::json::parse(text.get()) : nlohmann::json();
  }

 private:
  struct Unref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
  };
  struct Free {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
  };
  std::unique_ptr<JSCContext, Unref> context_;
};

}  // namespace test_support
