// Which of the keys that the program asks about are held down.
//
// The window layer records presses and releases as the host reports them;
// tests set the state themselves.  Any thread may read it.
#pragma once

enum class HostKey { kShift, kCtrl, kAlt, kLeftAlt, kEscape };

void keyboard_set_down(HostKey key, bool down);
bool keyboard_is_down(HostKey key);
// How many times the key has gone down since the program began: a press
// and its release that both came between two looks still count.
unsigned keyboard_presses(HostKey key);
// Every key up (tests).
void keyboard_release_all();
