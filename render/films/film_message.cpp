/*
 * Formats a failure's text into one static buffer and marks it as set; each new failure replaces
 * the last.
 */
#include "render/films/film_message.h"

#include <cstdarg>
#include <cstdio>

#include "host/text/messages.h"

namespace {

// 256 bytes, always terminated: the text of an error block fits.
char message_text[256];
bool message_set = false;

void set_formatted(const char* token, va_list args) {
  std::vsnprintf(message_text, sizeof message_text, msgs_lookup(token), args);
  message_set = true;
}

}  // namespace

void builder_error_nomem(const char* context) { builder_error("FilmNoMem", context); }

void builder_error(const char* token, ...) {
  va_list args;
  va_start(args, token);
  set_formatted(token, args);
  va_end(args);
}

// Only the flag is dropped; the old text stays in the buffer but is no longer reported.
void builder_error_clear() { message_set = false; }

const char* builder_message() { return message_set ? message_text : nullptr; }

// Reading does not clear the message, so a caller clears it before a new attempt.
Err builder_message_error(const char* fallback_token) {
  if (message_set) return Err::block(1, message_text);
  return err_make(1, fallback_token);
}
