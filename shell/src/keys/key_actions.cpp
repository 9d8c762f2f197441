/*
 * Turns a key press or a mouse button into an optional action, keeping no state and touching no
 * window. The functions without a span hold the key tables and judge one key symbol together with
 * the modifiers. The overloads with a span pass through on_any_group, which asks the same table
 * again with the symbols of other layout groups. An empty result means that the press is no
 * shortcut here.
 */
#include "keys/key_actions.hpp"

namespace shell::detail {

namespace {

// The modifiers a shortcut is made of; lock keys and mouse buttons held are none.
GdkModifierType shortcut_modifiers(GdkModifierType state) noexcept {
  return static_cast<GdkModifierType>(
      state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK));
}

// A key matched on the active group, else, unless it types an ASCII character there, on the other
// groups in their order (see key_action).
template <class Match>
auto on_any_group(guint keyval, std::span<const guint> same_key_in_other_groups,
                  Match match) noexcept -> decltype(match(keyval)) {
  // A match here ends the search, so the active layout wins over the others. A miss may come from
  // the symbol or from the modifiers; the two are not told apart.
  if (auto action = match(keyval)) return action;
  // Key symbols of ASCII characters are their code points (X11 keysymdef.h).
  const bool types_ascii = keyval >= GDK_KEY_space && keyval <= GDK_KEY_asciitilde;
  // ASCII letters, digits and punctuation stop here, while Cyrillic letters and function keys go
  // on. Ctrl with GDK_KEY_Cyrillic_ka misses the table and is not ASCII, so a span holding
  // GDK_KEY_r yields reload.
  if (types_ascii) return std::nullopt;
  for (const guint other : same_key_in_other_groups) {
    if (auto action = match(other)) return action;
  }
  return std::nullopt;
}

}  // namespace

std::optional<KeyAction> key_action(guint keyval, GdkModifierType state) noexcept {
  const auto modifiers = shortcut_modifiers(state);
  // Shift is read from the state and not from the letter's case: Ctrl+R with Caps Lock on arrives
  // as GDK_KEY_R without the Shift bit and is still a plain reload.
  const bool shift = (modifiers & GDK_SHIFT_MASK) != 0;
  // Shift is part of typing "+" on most layouts, so the zoom keys take it or leave it.
  const bool ctrl_alone = (modifiers & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK;
  switch (keyval) {
    case GDK_KEY_F5:
      if ((modifiers & ~GDK_SHIFT_MASK) != 0) return std::nullopt;
      return shift ? KeyAction::reload_bypassing_cache : KeyAction::reload;
    case GDK_KEY_r:
    case GDK_KEY_R:
      if (!ctrl_alone) return std::nullopt;
      return shift ? KeyAction::reload_bypassing_cache : KeyAction::reload;
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      return ctrl_alone ? std::optional(KeyAction::zoom_in) : std::nullopt;
    case GDK_KEY_minus:
    // Shift turns minus into underscore on a US layout, and ctrl_alone lets Shift pass, so both
    // symbols zoom out.
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      return ctrl_alone ? std::optional(KeyAction::zoom_out) : std::nullopt;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    // The keypad's 0 key gives this symbol while Num Lock is off.
    case GDK_KEY_KP_Insert:
      return ctrl_alone ? std::optional(KeyAction::zoom_reset) : std::nullopt;
    case GDK_KEY_q:
    case GDK_KEY_Q:
      // The comparison is exact, so Ctrl+Shift+Q does not close. It still matches with Caps Lock
      // or Num Lock on because shortcut_modifiers dropped those bits.
      return modifiers == GDK_CONTROL_MASK ? std::optional(KeyAction::close) : std::nullopt;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return modifiers == GDK_MOD1_MASK ? std::optional(KeyAction::back) : std::nullopt;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return modifiers == GDK_MOD1_MASK ? std::optional(KeyAction::forward) : std::nullopt;
    case GDK_KEY_Back:
      return modifiers == 0 ? std::optional(KeyAction::back) : std::nullopt;
    case GDK_KEY_Forward:
      return modifiers == 0 ? std::optional(KeyAction::forward) : std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<KeyAction> key_action(guint keyval, GdkModifierType state,
                                    std::span<const guint> same_key_in_other_groups) noexcept {
  return on_any_group(keyval, same_key_in_other_groups,
                      [state](guint key) noexcept { return key_action(key, state); });
}

std::optional<PageKeyAction> page_key_action(guint keyval, GdkModifierType state) noexcept {
  const auto modifiers = shortcut_modifiers(state);
  switch (keyval) {
    case GDK_KEY_f:
    case GDK_KEY_F:
      return modifiers == GDK_CONTROL_MASK ? std::optional(PageKeyAction::find) : std::nullopt;
    case GDK_KEY_F3:
      if (modifiers == 0) return PageKeyAction::find_next;
      if (modifiers == GDK_SHIFT_MASK) return PageKeyAction::find_previous;
      return std::nullopt;
    case GDK_KEY_p:
    case GDK_KEY_P:
      return modifiers == GDK_CONTROL_MASK ? std::optional(PageKeyAction::print) : std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<PageKeyAction> page_key_action(
    guint keyval, GdkModifierType state, std::span<const guint> same_key_in_other_groups) noexcept {
  return on_any_group(keyval, same_key_in_other_groups,
                      [state](guint key) noexcept { return page_key_action(key, state); });
}

std::optional<KeyAction> mouse_button_action(guint button) noexcept {
  switch (button) {
    case 8:
      return KeyAction::back;
    case 9:
      return KeyAction::forward;
    default:
      return std::nullopt;
  }
}

}  // namespace shell::detail
