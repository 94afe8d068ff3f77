// Fatal error boxes: the error is shown, then the program ends in order
// (through the shell, with status 1), never from inside a dispatch.
#pragma once

#include "host/base/error.h"

// Shows an error block and asks for the end of the program; nothing for
// success or a status.
void fatal_error_check(const Err& error);
// Formats (bounded to 256 bytes, always terminated) and shows the text; with
// `exit` set asks for the end of the program.  The index of the button
// chosen, from 1.
int fatal_error_box(bool exit, const char* format, ...) __attribute__((format(printf, 2, 3)));
