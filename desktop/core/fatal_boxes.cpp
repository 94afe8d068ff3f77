/*
 * Shows an error or a formatted message in a box, then asks the shell to end the program.
 */
#include "desktop/core/fatal_boxes.h"

#include <cstdarg>
#include <cstdio>

#include "desktop/core/shell_hooks.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"

void fatal_error_check(const Err& error) {
  if (!error.is_error()) return;
  report_error_box(error).ignore();
  shell().app_exit(1);
}

int fatal_error_box(bool exit, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const int chosen = ask_question_box(text, {msgs_lookup("OK:OK")});
  if (exit) shell().app_exit(1);
  // Reached after an exit request too, if the shell returns from it. The box's index 0 becomes 1.
  return chosen + 1;
}
