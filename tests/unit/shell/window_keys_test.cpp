// The keys the window answers, by key value and modifiers as GDK reports them, and the zoom steps.

#include "window/window_keys.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using shell::detail::key_action;
using shell::detail::KeyAction;
using shell::detail::next_zoom_level;

// An empty action means that the window leaves the key to the page.
struct KeyCase {
  const char* name;
  guint keyval;
  // An int because combining GDK's masks with | gives an int in C++; the test casts it back to
  // GdkModifierType for the call.
  int state;
  std::optional<KeyAction> action;
};

constexpr int kCtrl = GDK_CONTROL_MASK;
constexpr int kShift = GDK_SHIFT_MASK;
constexpr int kAlt = GDK_MOD1_MASK;
// Lock keys and mouse buttons held are not modifiers of a shortcut.
constexpr int kNumLock = GDK_MOD2_MASK;
constexpr int kCapsLock = GDK_LOCK_MASK;

// Shift and Caps Lock both turn r into R, so the letter's case cannot tell the two reloads apart:
// R with Caps Lock is a plain reload, R with the Shift mask bypasses the cache. For plus, Shift
// makes no difference, since some layouts need it to type the sign.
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
};

TEST(WindowKeys, MapsTheUsualShortcutsAndLeavesOtherKeysToThePage) {
  for (const KeyCase& c : kKeys) {
    EXPECT_EQ(key_action(c.keyval, static_cast<GdkModifierType>(c.state)), c.action) << c.name;
  }
}

TEST(WindowKeys, ZoomWalksTheUsualLevelsAndStaysAtTheEnds) {
  const std::vector<double> levels = {0.67, 0.75, 0.8, 0.9,  1.0, 1.1,
                                      1.25, 1.5,  1.75, 2.0, 2.5, 3.0};
  // Starts at the lowest level and takes one step more than there are levels left: 13 entries for
  // 12 levels, the last one a step up from 3.0.
  std::vector<double> up = {levels.front()};
  while (up.size() < levels.size() + 1) up.push_back(next_zoom_level(up.back(), 1));
  // Vectors compare their doubles exactly, so each step must return the listed level itself and
  // not a product or sum close to it.
  EXPECT_EQ(std::vector<double>(up.begin(), up.end() - 1), levels);
  EXPECT_EQ(up.back(), 3.0) << "past the last level";

  struct Step {
    double from;
    int steps;
    double to;
  };
  // Three steps up from 1.0 pass 1.1 and 1.25 and end at 1.5; four down pass 0.9, 0.8 and 0.75 and
  // end at 0.67. From between two levels, a step goes to the neighbour in its direction: 1.05
  // gives 1.1 or 1.0.
  const Step steps[] = {
      {1.0, -1, 0.9},   {0.75, -1, 0.67}, {0.67, -1, 0.67}, {1.0, 3, 1.5},
      {1.0, -4, 0.67},  {1.05, 1, 1.1},   {1.05, -1, 1.0},  {1.1000001, 1, 1.25},
      {1.0999999, -1, 1.0},
  };
  for (const Step& s : steps) {
    EXPECT_DOUBLE_EQ(next_zoom_level(s.from, s.steps), s.to) << s.from << " by " << s.steps;
  }
}

}  // namespace
