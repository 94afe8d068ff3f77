// The caret: one caret block for the program (window, icon, x and y offset
// in work-area OS units, height and flags: bits 0-15 the height, bit 25 set
// for no visible caret; index into the icon's text), and for each window
// the host caret that shows it (a bar 2 pixels wide that the window draws).
// A window remembers where its caret belongs while it lacks the focus and
// shows it when the focus comes.
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct WindowObject;

constexpr uint32_t kCaretInvisible = 1u << 25;

Err wimp_set_caret_position(int32_t window, int32_t icon, int32_t x, int32_t y, int32_t height, int32_t index);
Err wimp_get_caret_position(int32_t caret[6]);

void window_set_caret_block(WindowObject* o, const int32_t caret[6]);
// Height in pixels (below 1 hides), point in client pixels.
void window_caret_set(WindowObject* o, int32_t height, int32_t x, int32_t y);
void window_caret_show(WindowObject* o, bool on, const int32_t* point);
// The host window got the focus, or lost it.
void window_caret_enable(WindowObject* o);
void window_caret_disable(WindowObject* o);
void window_caret_destroy(WindowObject* o);

void caret_forget_window(WindowObject* o, bool deleting);
void caret_reset();  // tests
