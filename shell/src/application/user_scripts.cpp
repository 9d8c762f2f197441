/*
 * Wraps a script's text in a WebKit user script and adds it to the content manager it is given.
 */
#include "application/user_scripts.hpp"

#include <string>

#include "support/c_boundary.hpp"

namespace shell::detail {

void add_document_start_script(WebKitUserContentManager* content, std::string_view source,
                               Frames frames, const char* world) {
  // WebKit takes a null-terminated string, which a string_view does not promise.
  const std::string text(source);
  const WebKitUserContentInjectedFrames injected = frames == Frames::all
                                                       ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                                       : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  // The null lists leave no address out. The manager takes its own reference, so the one adopted
  // here can go on return.
  const auto script = adopt(
      world == nullptr
          ? webkit_user_script_new(text.c_str(), injected,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(text.c_str(), injected,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

}  // namespace shell::detail
