// The state of the modifier keys and of Escape, by RISC OS key numbers.
#pragma once

// -1 when the key is held down, else 0.  Keys: -1 Shift, -2 Ctrl, -3 Alt,
// -6 left Alt; any other number gives 0.
int os_key_down(int key);

// Non-zero while Escape is held, but only once Escape has been seen released
// since the last os_escape_reset(): an Escape already held when the program
// began to watch does not count as a new press.
int os_escape_pressed();
// How many times Escape has been pressed since the program began, each
// press counted even when its release came before anyone looked.
unsigned os_escape_presses();
// Forgets that Escape was seen released.
void os_escape_reset();
inline void escape_disarm() { os_escape_reset(); }
// Escape checking around network waits needs no work on this host.
inline void os_escape_enable() {}
inline void os_escape_disable() {}
