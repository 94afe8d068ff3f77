// Characters typed ahead: the rest of a burst of keys that the host
// delivered in one event, waiting for the program.
//
// The window layer takes a key event that carries several characters
// (the host compresses keys typed faster than they are read): it posts
// the first as a key press and queues the rest here.  A handler of that
// key press may gather the queued characters at once (typeahead_collect);
// whatever it leaves is posted by the window layer in turn, so no
// character is lost either way.  The queue belongs to the thread that
// reads the keys.
#pragma once

#include <cstdint>

// Queues one character behind those waiting.
void typeahead_push(int32_t code);
// Takes the first waiting character; false when none waits.
bool typeahead_pop(int32_t* code);
// How many characters wait.
int32_t typeahead_waiting();
// Appends waiting characters to `buffer` from *count on, while they are
// printable (32 to 255 but 127) and *count is below `limit`; anything else
// stops the gathering and stays queued.  *count is updated; returns 0.
int typeahead_collect(char* buffer, int32_t* count, int32_t limit);
// Drops every waiting character (tests, and a window losing the keys).
void typeahead_clear();
