#pragma once

// The keys a desktop client without browser chrome answers: reload, zoom, and closing the window.

#include <gdk/gdk.h>

#include <optional>

namespace shell::detail {

enum class KeyAction {
  reload,                  // F5, Ctrl+R
  reload_bypassing_cache,  // Shift+F5, Ctrl+Shift+R
  zoom_in,                 // Ctrl+plus, Ctrl+=
  zoom_out,                // Ctrl+minus
  zoom_reset,              // Ctrl+0
  close,                   // Ctrl+Q
};

// The action of a key press, by its key value and modifier state; nothing for any other key.
// Keypad keys count as their main-keyboard twins.
[[nodiscard]] std::optional<KeyAction> key_action(guint keyval, GdkModifierType state) noexcept;

// The zoom level one step in (`steps` > 0) or out (< 0) from `level`, through the levels
// browsers offer (0.67 … 3.0); it stays at the ends.
[[nodiscard]] double next_zoom_level(double level, int steps) noexcept;

}  // namespace shell::detail
