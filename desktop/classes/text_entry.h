// The text-entry dialogue: one line of text with a title and a length limit
// (the window system's dialogue, its edit named "1210").  The program's
// idle work goes on while it runs.
#pragma once

#include <cstddef>

constexpr int kDialogueOk = 1, kDialogueCancel = 2;

// The buffer (`size` bytes, terminator included) gives the first text and
// receives the answer: at most size - 1 characters, always terminated.
// `prompt` (none when null or empty) labels the line: what it asks for.
// kDialogueOk when the text was accepted.
int text_entry_run(const char* title, char* buffer, size_t size, const char* prompt = nullptr);
