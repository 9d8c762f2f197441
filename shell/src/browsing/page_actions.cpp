#include "browsing/page_actions.hpp"

#include <memory>

#include "browsing/page_zoom.hpp"
#include "support/c_boundary.hpp"

namespace shell::detail {

namespace {

// Set on the view while its print dialog is asked for or open.
constexpr const char* kPrintingKey = "brightdock-printing";

struct PrintRequest {
  WeakRef<GtkWindow> window;
  WeakRef<WebKitWebView> view;
};

// The dialog runs a loop of its own until it is closed: from an idle callback rather than from
// the key's handler, which the engine calls while it hands back the event the page left alone.
gboolean print_cb(gpointer data) noexcept {
  const std::unique_ptr<PrintRequest> request(static_cast<PrintRequest*>(data));
  const auto view = request->view.get();
  const auto window = request->window.get();
  if (!view) return G_SOURCE_REMOVE;
  if (window) {
    const auto operation = adopt(webkit_print_operation_new(view.get()));
    webkit_print_operation_run_dialog(operation.get(), window.get());
  }
  g_object_set_data(G_OBJECT(view.get()), kPrintingKey, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

void print_page(GtkWindow* window, WebKitWebView* view) {
  if (g_object_get_data(G_OBJECT(view), kPrintingKey) != nullptr) return;
  g_object_set_data(G_OBJECT(view), kPrintingKey, GINT_TO_POINTER(1));
  g_idle_add(print_cb, new PrintRequest{WeakRef<GtkWindow>(window), WeakRef<WebKitWebView>(view)});
}

void step_history(WebKitWebView* view, bool forward) {
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view);
  WebKitBackForwardListItem* item = forward ? webkit_back_forward_list_get_forward_item(history)
                                            : webkit_back_forward_list_get_back_item(history);
  if (item != nullptr) go_at_its_level(view, item);
}

}  // namespace shell::detail
