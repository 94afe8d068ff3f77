// What the window classes do with the window system's messages, shared by
// the editor window and the dialogue windows: mouse messages become presses
// (left 1024, left double 4, right 256, right double 1) and moves, typed
// characters key presses, focus the caret, closing a Close_Window_Request,
// dropped files a DataLoad.
#pragma once

#include <cstdint>

#include "platform/host_window.h"

struct WindowObject;

void message_mouse(WindowObject* o, HostWindowReceiver::Mouse message, uint32_t keys, int32_t x, int32_t y);
// True when a handler claimed the key.
bool message_character(WindowObject* o, int32_t code);
// A typed character that Latin-1 cannot hold: refused with a message
// ("TypeLatin1") rather than dropped.  True when the message was shown.
bool message_refused_character(WindowObject* o, uint32_t code);
void message_focus(WindowObject* o, bool gained);
void message_close(WindowObject* o);
// Files dropped from the file manager: a DataLoad of the first one.
void message_drop(WindowObject* o, const HostDrop& drop);
