#include "spelling/spelling.hpp"

#include <enchant.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "spelling/spelling_languages.hpp"
#include "support/c_boundary.hpp"

namespace shell::detail {

namespace {

using Languages = std::vector<std::string>;

// The dictionaries as the engine's checker will see them: Enchant's broker, with every provider
// it loads (hunspell, aspell, …), lists each dictionary it can open by its tag.
Languages installed_dictionaries() {
  Languages tags;
  EnchantBroker* broker = enchant_broker_init();
  if (broker == nullptr) return tags;
  enchant_broker_list_dicts(
      broker,
      +[](const char* tag, const char*, const char*, const char*, void* data) noexcept {
        guarded([&] { static_cast<Languages*>(data)->emplace_back(tag != nullptr ? tag : ""); });
      },
      &tags);
  enchant_broker_free(broker);
  return tags;
}

void find_languages_cb(GTask* task, gpointer, gpointer data, GCancellable*) noexcept {
  auto* languages = guarded(static_cast<Languages*>(nullptr), [&] {
    const auto* names = static_cast<const Languages*>(data);
    return std::make_unique<Languages>(spelling_languages(*names, installed_dictionaries()))
        .release();
  });
  g_task_return_pointer(task, languages, [](gpointer p) { delete static_cast<Languages*>(p); });
}

void languages_found_cb(GObject* source, GAsyncResult* result, gpointer) noexcept {
  std::unique_ptr<Languages> languages(
      static_cast<Languages*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
  if (!languages || languages->empty()) return;
  guarded([&] {
    std::vector<const char*> tags;
    for (const std::string& tag : *languages) tags.push_back(tag.c_str());
    tags.push_back(nullptr);
    auto* context = WEBKIT_WEB_CONTEXT(source);
    webkit_web_context_set_spell_checking_languages(context, tags.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
  });
}

}  // namespace

void start_spell_checking(WebKitWebContext* context) {
  // GLib reads LANGUAGE, LC_ALL, LC_MESSAGES and LANG here, on the main thread.
  auto* names = new Languages;
  for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) {
    names->emplace_back(*name);
  }
  // The task holds the context until the answer is in.
  const auto task = adopt(g_task_new(context, nullptr, languages_found_cb, nullptr));
  g_task_set_task_data(task.get(), names, [](gpointer p) { delete static_cast<Languages*>(p); });
  g_task_run_in_thread(task.get(), find_languages_cb);
}

}  // namespace shell::detail
