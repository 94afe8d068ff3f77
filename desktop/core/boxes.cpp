/*
 * Shows error and question boxes through one modal helper, which holds the hourglass on around the
 * message box; the question hook returns the chosen button, the error hook drops it.
 */
#include "desktop/core/boxes.h"

#include <string>
#include <vector>

#include "desktop/core/coroutine.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "platform/window_system.h"

namespace {

int modal_box(const std::string& text, const std::vector<std::string>& buttons) {
  hourglass_on();
  const int chosen = window_system_message_box(text, buttons);
  hourglass_off();
  return chosen;
}

}  // namespace

void desktop_install_boxes() {
  set_error_box_hook([](const std::string& text) { modal_box(text, {msgs_lookup("OK:OK")}); });
  set_question_box_hook(modal_box);
}
