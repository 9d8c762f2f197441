// The keys the window answers, by key value and modifiers as GDK reports them (on one layout group
// and on several), before its page and after it, and the mouse's side buttons.

#include "keys/key_actions.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using shell::detail::key_action;
using shell::detail::KeyAction;
using shell::detail::mouse_button_action;
using shell::detail::page_key_action;
using shell::detail::PageKeyAction;

struct KeyCase {
  const char* name;
  guint keyval;
  int state;
  std::optional<KeyAction> action;
};

constexpr int kCtrl = GDK_CONTROL_MASK;
constexpr int kShift = GDK_SHIFT_MASK;
constexpr int kAlt = GDK_MOD1_MASK;
// Lock keys and mouse buttons held are not modifiers of a shortcut.
constexpr int kNumLock = GDK_MOD2_MASK;
constexpr int kCapsLock = GDK_LOCK_MASK;

const KeyCase kKeys[] = {
    {"F5", GDK_KEY_F5, 0, KeyAction::reload},
    {"F5 with Num Lock on", GDK_KEY_F5, kNumLock, KeyAction::reload},
    {"Ctrl+R", GDK_KEY_r, kCtrl, KeyAction::reload},
    {"Ctrl+R with Caps Lock on", GDK_KEY_R, kCtrl | kCapsLock, KeyAction::reload},
    {"Shift+F5", GDK_KEY_F5, kShift, KeyAction::reload_bypassing_cache},
    {"Ctrl+Shift+R", GDK_KEY_R, kCtrl | kShift, KeyAction::reload_bypassing_cache},
    {"Ctrl+plus, typed with Shift", GDK_KEY_plus, kCtrl | kShift, KeyAction::zoom_in},
    {"Ctrl+plus on a layout without Shift", GDK_KEY_plus, kCtrl, KeyAction::zoom_in},
    {"Ctrl+=", GDK_KEY_equal, kCtrl, KeyAction::zoom_in},
    {"Ctrl+keypad plus", GDK_KEY_KP_Add, kCtrl, KeyAction::zoom_in},
    {"Ctrl+minus", GDK_KEY_minus, kCtrl, KeyAction::zoom_out},
    {"Ctrl+keypad minus", GDK_KEY_KP_Subtract, kCtrl, KeyAction::zoom_out},
    {"Ctrl+0", GDK_KEY_0, kCtrl, KeyAction::zoom_reset},
    {"Ctrl+keypad 0", GDK_KEY_KP_0, kCtrl, KeyAction::zoom_reset},
    {"Ctrl+Q", GDK_KEY_q, kCtrl, KeyAction::close},
    {"Alt+Left", GDK_KEY_Left, kAlt, KeyAction::back},
    {"Alt+keypad Left", GDK_KEY_KP_Left, kAlt, KeyAction::back},
    {"Alt+Right", GDK_KEY_Right, kAlt, KeyAction::forward},
    {"Alt+keypad Right", GDK_KEY_KP_Right, kAlt, KeyAction::forward},
    {"the keyboard's Back key", GDK_KEY_Back, 0, KeyAction::back},
    {"the keyboard's Forward key", GDK_KEY_Forward, 0, KeyAction::forward},
    // Keys a page keeps.
    {"R alone", GDK_KEY_r, 0, std::nullopt},
    {"Alt+F5", GDK_KEY_F5, kAlt, std::nullopt},
    {"Ctrl+F5", GDK_KEY_F5, kCtrl, std::nullopt},
    {"Ctrl+Alt+R", GDK_KEY_r, kCtrl | kAlt, std::nullopt},
    {"plus alone", GDK_KEY_plus, kShift, std::nullopt},
    {"0 alone", GDK_KEY_0, 0, std::nullopt},
    {"Ctrl+Shift+Q", GDK_KEY_Q, kCtrl | kShift, std::nullopt},
    {"Q alone", GDK_KEY_q, 0, std::nullopt},
    {"Ctrl+W", GDK_KEY_w, kCtrl, std::nullopt},
    {"F6", GDK_KEY_F6, 0, std::nullopt},
    {"Left alone", GDK_KEY_Left, 0, std::nullopt},
    {"Ctrl+Left (a word back in a field)", GDK_KEY_Left, kCtrl, std::nullopt},
    {"Alt+Shift+Left", GDK_KEY_Left, kAlt | kShift, std::nullopt},
    {"Alt+Up", GDK_KEY_Up, kAlt, std::nullopt},
    {"Ctrl+Back", GDK_KEY_Back, kCtrl, std::nullopt},
};

TEST(KeyActions, MapsTheUsualShortcutsAndLeavesOtherKeysToThePage) {
  for (const KeyCase& c : kKeys) {
    EXPECT_EQ(key_action(c.keyval, static_cast<GdkModifierType>(c.state)), c.action) << c.name;
  }
}

// A key typed with another layout group active: the symbol it gives there, and those the same key
// gives in the other groups, as the window reads them from the keymap.
struct GroupCase {
  const char* name;
  guint keyval;
  int state;
  std::vector<guint> other_groups;
  std::optional<KeyAction> action;
};

const GroupCase kGroups[] = {
    // Russian active, US the other group: the key of R types "к", the key of Q types "й".
    {"Ctrl+R on Russian", GDK_KEY_Cyrillic_ka, kCtrl, {GDK_KEY_r}, KeyAction::reload},
    {"Ctrl+Shift+R on Russian",
     GDK_KEY_Cyrillic_KA,
     kCtrl | kShift,
     {GDK_KEY_R},
     KeyAction::reload_bypassing_cache},
    {"Ctrl+R on Russian with Caps Lock on",
     GDK_KEY_Cyrillic_KA,
     kCtrl | kCapsLock,
     {GDK_KEY_R},
     KeyAction::reload},
    {"Ctrl+Q on Russian", GDK_KEY_Cyrillic_shorti, kCtrl, {GDK_KEY_q}, KeyAction::close},
    {"Ctrl+R on Greek", GDK_KEY_Greek_rho, kCtrl, {GDK_KEY_r}, KeyAction::reload},
    // A symbol that is ours in the active group wins over the other groups.
    {"Ctrl+plus on Russian, typed there",
     GDK_KEY_plus,
     kCtrl | kShift,
     {GDK_KEY_plus},
     KeyAction::zoom_in},
    {"Ctrl+R typed on US while Russian is the other group",
     GDK_KEY_r,
     kCtrl,
     {GDK_KEY_Cyrillic_ka},
     KeyAction::reload},
    // Three groups: the first other group that gives one of ours.
    {"Ctrl on Russian, Greek then US",
     GDK_KEY_Cyrillic_shorti,
     kCtrl,
     {GDK_KEY_Greek_finalsmallsigma, GDK_KEY_q},
     KeyAction::close},
    // A letter outside ASCII on a Latin layout is re-read too, as GTK does: Ctrl+à on French
    // AZERTY, with US beside it, is Ctrl+0.
    {"Ctrl+à on French with US", GDK_KEY_agrave, kCtrl, {GDK_KEY_0}, KeyAction::zoom_reset},
    {"no symbol in the active group", GDK_KEY_VoidSymbol, kCtrl, {GDK_KEY_q}, KeyAction::close},
    // Keys the page keeps.
    {"к alone", GDK_KEY_Cyrillic_ka, 0, {GDK_KEY_r}, std::nullopt},
    {"Shift+к", GDK_KEY_Cyrillic_KA, kShift, {GDK_KEY_R}, std::nullopt},
    {"Ctrl+Alt+к", GDK_KEY_Cyrillic_ka, kCtrl | kAlt, {GDK_KEY_r}, std::nullopt},
    {"Ctrl+Shift+й", GDK_KEY_Cyrillic_SHORTI, kCtrl | kShift, {GDK_KEY_Q}, std::nullopt},
    {"Ctrl+к with no other group", GDK_KEY_Cyrillic_ka, kCtrl, {}, std::nullopt},
    {"Ctrl+ц, W in US", GDK_KEY_Cyrillic_tse, kCtrl, {GDK_KEY_w}, std::nullopt},
    // An ASCII character in the active group is what the layout types there: Ctrl+P on Dvorak
    // (where US has R) and Ctrl+A on AZERTY (where US has Q) are not re-read.
    {"Ctrl+P on Dvorak", GDK_KEY_p, kCtrl, {GDK_KEY_r}, std::nullopt},
    {"Ctrl+A on AZERTY", GDK_KEY_a, kCtrl, {GDK_KEY_q}, std::nullopt},
    {"Ctrl+' on Dvorak, Q in US", GDK_KEY_apostrophe, kCtrl, {GDK_KEY_q}, std::nullopt},
};

TEST(KeyActions, OtherLayoutGroupsGiveTheSameKeysAsGtkAcceleratorsDo) {
  for (const GroupCase& c : kGroups) {
    EXPECT_EQ(key_action(c.keyval, static_cast<GdkModifierType>(c.state), c.other_groups), c.action)
        << c.name;
  }
}

struct PageKeyCase {
  const char* name;
  guint keyval;
  int state;
  std::vector<guint> other_groups;
  std::optional<PageKeyAction> action;
};

const PageKeyCase kPageKeys[] = {
    {"Ctrl+F", GDK_KEY_f, kCtrl, {}, PageKeyAction::find},
    {"Ctrl+F with Caps Lock on", GDK_KEY_F, kCtrl | kCapsLock, {}, PageKeyAction::find},
    {"F3", GDK_KEY_F3, 0, {}, PageKeyAction::find_next},
    {"F3 with Num Lock on", GDK_KEY_F3, kNumLock, {}, PageKeyAction::find_next},
    {"Shift+F3", GDK_KEY_F3, kShift, {}, PageKeyAction::find_previous},
    {"Ctrl+P", GDK_KEY_p, kCtrl, {}, PageKeyAction::print},
    {"Ctrl+F on Russian (Ctrl+а)", GDK_KEY_Cyrillic_a, kCtrl, {GDK_KEY_f}, PageKeyAction::find},
    {"Ctrl+P on Russian (Ctrl+з)", GDK_KEY_Cyrillic_ze, kCtrl, {GDK_KEY_p}, PageKeyAction::print},
    // Keys that stay the page's alone.
    {"F alone", GDK_KEY_f, 0, {}, std::nullopt},
    {"Ctrl+Shift+F", GDK_KEY_F, kCtrl | kShift, {}, std::nullopt},
    {"Ctrl+Alt+F", GDK_KEY_f, kCtrl | kAlt, {}, std::nullopt},
    {"Ctrl+F3", GDK_KEY_F3, kCtrl, {}, std::nullopt},
    {"Ctrl+Shift+P", GDK_KEY_P, kCtrl | kShift, {}, std::nullopt},
    {"Ctrl+P on Dvorak, R in US", GDK_KEY_p, kCtrl, {GDK_KEY_r}, PageKeyAction::print},
    {"Ctrl+U on Dvorak, F in US", GDK_KEY_u, kCtrl, {GDK_KEY_f}, std::nullopt},
};

TEST(KeyActions, ThePageKeysOnAnyGroupAndTheKeysThePageKeeps) {
  for (const PageKeyCase& c : kPageKeys) {
    EXPECT_EQ(page_key_action(c.keyval, static_cast<GdkModifierType>(c.state), c.other_groups),
              c.action)
        << c.name;
  }
  // The window's own keys are not the page's, and the other way round.
  EXPECT_EQ(page_key_action(GDK_KEY_r, static_cast<GdkModifierType>(kCtrl)), std::nullopt);
  EXPECT_EQ(page_key_action(GDK_KEY_Left, static_cast<GdkModifierType>(kAlt)), std::nullopt);
  EXPECT_EQ(key_action(GDK_KEY_f, static_cast<GdkModifierType>(kCtrl)), std::nullopt);
}

TEST(KeyActions, TheMouseSideButtonsStepThroughHistory) {
  EXPECT_EQ(mouse_button_action(8), KeyAction::back);
  EXPECT_EQ(mouse_button_action(9), KeyAction::forward);
  for (const guint other : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u}) {
    EXPECT_EQ(mouse_button_action(other), std::nullopt) << "button " << other;
  }
}

}  // namespace
