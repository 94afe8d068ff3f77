#include "desktop/core/upper_hooks.h"

namespace {

// The answers of layers that are not there.
UpperHooks absent() {
  UpperHooks h{};
  h.dbwin_list = []() -> DocumentWindow* { return nullptr; };
  h.dbwin_close = [](DocumentWindow*, Err pending) { return pending; };
  h.dbwin_unsaved_count = []() { return 0; };
  h.entity_savetext = [](uint32_t, int32_t, int32_t, WindowHandle, int32_t, int32_t, int32_t, int32_t) {
    return Err::status(1);  // nothing to save
  };
  h.drag_hook = [](WindowHandle, DragEventHandler) { return Err(); };
  h.drop_confirm = [](int, int* cancel) {
    *cancel = 0;
    return Err();
  };
  h.drop_complete = [](Err so_far) { return so_far; };
  h.drag_receiver_override = []() -> WindowHandle { return 0; };
  h.import_file = [](int32_t, int32_t file_type, const char*) { return err_bad_type(file_type); };
  h.station_quit_message = [](char* buffer, size_t size) {
    if (size > 0) buffer[0] = '\0';
    return 0;
  };
  return h;
}

UpperHooks g_hooks = absent();
UpperHooks g_upper_installed{};

template <class F>
void take(F& to, F from) {
  if (from) to = from;
}

}  // namespace

const UpperHooks& upper() { return g_hooks; }

const UpperHooks& upper_installed() { return g_upper_installed; }

void set_upper_hooks(const UpperHooks& h) {
  take(g_hooks.dbwin_list, h.dbwin_list);
  take(g_hooks.dbwin_close, h.dbwin_close);
  take(g_hooks.dbwin_unsaved_count, h.dbwin_unsaved_count);
  take(g_hooks.entity_savetext, h.entity_savetext);
  take(g_hooks.drag_hook, h.drag_hook);
  take(g_hooks.drop_confirm, h.drop_confirm);
  take(g_hooks.drop_complete, h.drop_complete);
  take(g_hooks.drag_receiver_override, h.drag_receiver_override);
  take(g_hooks.import_file, h.import_file);
  take(g_hooks.station_quit_message, h.station_quit_message);
  take(g_upper_installed.dbwin_list, h.dbwin_list);
  take(g_upper_installed.dbwin_close, h.dbwin_close);
  take(g_upper_installed.dbwin_unsaved_count, h.dbwin_unsaved_count);
  take(g_upper_installed.entity_savetext, h.entity_savetext);
  take(g_upper_installed.drag_hook, h.drag_hook);
  take(g_upper_installed.drop_confirm, h.drop_confirm);
  take(g_upper_installed.drop_complete, h.drop_complete);
  take(g_upper_installed.drag_receiver_override, h.drag_receiver_override);
  take(g_upper_installed.import_file, h.import_file);
  take(g_upper_installed.station_quit_message, h.station_quit_message);
}
