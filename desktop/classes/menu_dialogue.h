// Menu dialogues: windows opened in place of a menu (wimp_create_menu with
// a window).  While one is open the main frame is disabled; opening another
// closes the first, so the frame is disabled once however many follow.
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct WindowObject;

// Opens the window as the menu dialogue: the colour picker's window runs the
// colour dialogue instead (its result); with x and y both 0 the window is
// centred on the screen, else its top left goes to (x, y), screen OS units.
Err menu_dialogue_open(WindowObject* o, int32_t x, int32_t y);
// Ends the current menu dialogue, closing its window when `close` is set.
void menu_dialogue_close(bool close);
// Ends the modal run of the current menu dialogue's box, when it runs so.
void menu_dialogue_end();
// The window open as the menu dialogue, or null.
WindowObject* menu_dialogue_current();
