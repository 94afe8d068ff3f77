// The film builder's message: the text of the last failure of the film
// builder, the GIF reader or the LZW codec of pictures.
//
// Those operations answer 1 or 0 (or a pointer or null) and leave the reason
// of a failure here; the caller that turns the failure into an error reads
// it.  One message for the process: it is set and read within one call of
// the builder, which runs on the thread that holds the coroutine baton.
#pragma once

#include "host/base/error.h"

// "Out of memory (" + context + ")", the context naming the operation.
void builder_error_nomem(const char* context);
// The text of the message token, formatted with the arguments (printf).
void builder_error(const char* token, ...);
void builder_error_clear();

// The last failure's text, or null when none is set.
const char* builder_message();
// The message as error number 1; when no message is set, `fallback_token`'s
// text.
Err builder_message_error(const char* fallback_token);
