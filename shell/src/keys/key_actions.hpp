#pragma once

// The keys a desktop client without browser chrome answers: reload, zoom, history steps and
// closing the window, which the window takes before its page; and the browser keys a page may keep
// for itself (find, print), answered only when the page left them alone. Plain decisions on key
// values, shared by the window and the find bar.

#include <gdk/gdk.h>

#include <optional>
#include <span>

namespace shell::detail {

enum class KeyAction {
  reload,                  // F5, Ctrl+R
  reload_bypassing_cache,  // Shift+F5, Ctrl+Shift+R
  zoom_in,                 // Ctrl+plus, Ctrl+=
  zoom_out,                // Ctrl+minus
  zoom_reset,              // Ctrl+0
  close,                   // Ctrl+Q
  // Before the page as well: the engine takes an arrow key the page leaves alone to scroll.
  back,     // Alt+Left, the keyboard's Back key
  forward,  // Alt+Right, the keyboard's Forward key
};

// The action of a key press, by its key value and modifier state; nothing for any other key.
// Keypad keys count as their main-keyboard twins.
[[nodiscard]] std::optional<KeyAction> key_action(guint keyval, GdkModifierType state) noexcept;

// The same, for a key on a keyboard with more than one layout group (e.g. "us,ru"), matched as
// GTK matches its own accelerators: by the symbol the key types in the active group first; when
// that is none of ours, by the symbols the same key (the same hardware keycode, with the same
// modifiers) gives in the other groups, `same_key_in_other_groups`, in their order. So Ctrl+R
// reloads while a Russian layout types "к" on that key. A key whose active symbol is an ASCII
// character is never re-read: the layout types that character there (Ctrl+P on Dvorak is not
// Ctrl+R because US has R on that key).
[[nodiscard]] std::optional<KeyAction> key_action(
    guint keyval, GdkModifierType state, std::span<const guint> same_key_in_other_groups) noexcept;

// The keys the window answers after its page, when the page did not take them.
enum class PageKeyAction {
  find,           // Ctrl+F
  find_next,      // F3
  find_previous,  // Shift+F3
  print,          // Ctrl+P
};

// As key_action, for the keys a page may keep: on the active group, then on the other groups by
// the same rule.
[[nodiscard]] std::optional<PageKeyAction> page_key_action(guint keyval,
                                                           GdkModifierType state) noexcept;
[[nodiscard]] std::optional<PageKeyAction> page_key_action(
    guint keyval, GdkModifierType state, std::span<const guint> same_key_in_other_groups) noexcept;

// The history step of a mouse button: the back (8) and forward (9) side buttons.
[[nodiscard]] std::optional<KeyAction> mouse_button_action(guint button) noexcept;

}  // namespace shell::detail
