/*
 * Runs a modal text dialogue on a caller's fixed buffer by way of a std::string, and copies the
 * answer back only when it was accepted.
 */
#include "desktop/classes/text_entry.h"

#include <cstring>
#include <string>

#include "desktop/classes/modal_idle.h"
#include "desktop/core/coroutine.h"
#include "platform/common_dialogs.h"

int text_entry_run(const char* title, char* buffer, size_t size, const char* prompt) {
  if (!buffer || size == 0) return kDialogueCancel;
  // strnlen stops at size, so a buffer without a terminator is not read past its end.
  std::string text(buffer, strnlen(buffer, size));
  if (text.size() > size - 1) text.resize(size - 1);
  hourglass_on();
  const bool ok = text_entry_dialogue_run(title ? title : "", &text, size - 1, desktop_modal_idle(), prompt ? prompt : "");
  hourglass_off();
  if (!ok) return kDialogueCancel;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  buffer[size - 1] = '\0';
  return kDialogueOk;
}
