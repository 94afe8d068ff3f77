/*
 * Keeps one table of calls out of the shell, usable from program start because it begins with the
 * defaults. app_hooks() returns a reference to that table, so a reference taken earlier also sees
 * hooks installed later.
 */
#include "shell/app/app_hooks.h"

#include "desktop/core/event_queue.h"
#include "host/services/message_box.h"
#include "platform/program_runner.h"
#include "render/graphics/graphics.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

AppHooks defaults() {
  AppHooks h{};
  h.send = [](int32_t reason, int32_t* data, WindowHandle task) { return wimp_queue_event(reason, data, task); };
  h.beep = []() { bbc_beep().ignore(); };
  h.message_box = [](const char* text) { message_box(text); };
  h.open_url = [](const char* address) {
    if (program_runner().open_document(address, "") != 0) return err_make(1, "NoWeb:The web page could not be opened.");
    return Err();
  };
  return h;
}

AppHooks g_hooks = defaults();

}  // namespace

const AppHooks& app_hooks() { return g_hooks; }

void set_app_hooks(const AppHooks& h) {
  // Starting again from the defaults drops hooks set by an earlier call; an empty AppHooks
  // therefore restores them.
  g_hooks = defaults();
  if (h.send) g_hooks.send = h.send;
  if (h.beep) g_hooks.beep = h.beep;
  if (h.message_box) g_hooks.message_box = h.message_box;
  if (h.open_url) g_hooks.open_url = h.open_url;
}

}  // namespace qb::shell
