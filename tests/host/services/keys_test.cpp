/*
 * Sets simulated host keys down or up and checks what the key and Escape queries answer.
 */
#include <gtest/gtest.h>

#include "host/services/keys.h"
#include "platform/keyboard.h"

namespace QB_FILE_NS {

TEST(Keys, ModifierKeysByRiscOsNumber) {
  keyboard_release_all();
  keyboard_set_down(HostKey::kCtrl, true);
  EXPECT_EQ(os_key_down(-2), -1);
  EXPECT_EQ(os_key_down(-1), 0);
  keyboard_set_down(HostKey::kShift, true);
  keyboard_set_down(HostKey::kLeftAlt, true);
  EXPECT_EQ(os_key_down(-1), -1);
  // Left Alt answers to -6 and not to -3; a key that is down reads as -1, one that is up as 0.
  EXPECT_EQ(os_key_down(-6), -1);
  EXPECT_EQ(os_key_down(-3), 0);
  EXPECT_EQ(os_key_down(-4), 0);  // not a key we report
  EXPECT_EQ(os_key_down(0), 0);
  keyboard_release_all();
  EXPECT_EQ(os_key_down(-2), 0);
}

TEST(Keys, EscapeHeldBeforeWatchingCountsOnlyAfterARelease) {
  keyboard_release_all();
  os_escape_reset();
  keyboard_set_down(HostKey::kEscape, true);
  EXPECT_EQ(os_escape_pressed(), 0);  // already held: not a new press
  EXPECT_EQ(os_escape_pressed(), 0);
  keyboard_set_down(HostKey::kEscape, false);
  // This poll sees the key up, so the next press counts as new.
  EXPECT_EQ(os_escape_pressed(), 0);
  keyboard_set_down(HostKey::kEscape, true);
  EXPECT_NE(os_escape_pressed(), 0);
  // The key is still down, but disarming stops it from being reported.
  escape_disarm();
  EXPECT_EQ(os_escape_pressed(), 0);
  keyboard_release_all();
}

}  // namespace
