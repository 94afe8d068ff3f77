/*
 * Keeps one table of function pointers that starts out filled with harmless defaults, so callers
 * can call through upper() without testing for null. set_upper_hooks lays new pointers over that
 * table member by member, and upper_installed compares it with a fresh set of defaults to find
 * which members were replaced.
 */
#include "desktop/core/upper_hooks.h"

namespace {

// The answers of layers that are not there.
UpperHooks absent() {
  // Starts with every pointer null, so a hook added to the struct needs a default here too, or a
  // call before its installation goes through null.
  UpperHooks h{};
  h.dbwin_list = []() -> DocumentWindow* { return nullptr; };
  h.dbwin_close = [](DocumentWindow*, Err pending) { return pending; };
  h.dbwin_unsaved_count = []() { return 0; };
  h.entity_savetext = [](uint32_t, int32_t, int32_t, WindowHandle, int32_t, int32_t, int32_t, int32_t) {
    return Err::status(1);  // nothing to save
  };
  h.drag_hook = [](WindowHandle, DragEventHandler) { return Err(); };
  // Writes 0 so that the caller reads a definite answer, and the drop goes on.
  h.drop_confirm = [](int, int* cancel) {
    *cancel = 0;
    return Err();
  };
  h.drop_complete = [](Err so_far) { return so_far; };
  h.drag_receiver_override = []() -> WindowHandle { return 0; };
  h.import_file = [](int32_t, int32_t file_type, const char*) { return err_bad_type(file_type); };
  h.station_quit_message = [](char* buffer, size_t size) {
    // A buffer of size 0 has no room even for the terminator.
    if (size > 0) buffer[0] = '\0';
    return 0;
  };
  return h;
}

UpperHooks g_hooks = absent();

// Skipping null lets several layers each install their own part: a call that sets only drag_hook
// leaves an import_file set earlier in place.
template <class F>
void take(F& to, F from) {
  if (from) to = from;
}

}  // namespace

const UpperHooks& upper() { return g_hooks; }

// What the layers above installed: the members that are not the defaults.
const UpperHooks& upper_installed() {
  // Shared by all calls and rebuilt by each, so a reference from an earlier call shows the newer
  // contents.
  static UpperHooks out;
  // The comparisons rely on absent() giving the same function addresses each time; a hook still at
  // its default stays null in the result.
  const UpperHooks standins = absent();
  out = UpperHooks{};
  if (g_hooks.dbwin_list != standins.dbwin_list) out.dbwin_list = g_hooks.dbwin_list;
  if (g_hooks.dbwin_close != standins.dbwin_close) out.dbwin_close = g_hooks.dbwin_close;
  if (g_hooks.dbwin_unsaved_count != standins.dbwin_unsaved_count) out.dbwin_unsaved_count = g_hooks.dbwin_unsaved_count;
  if (g_hooks.entity_savetext != standins.entity_savetext) out.entity_savetext = g_hooks.entity_savetext;
  if (g_hooks.drag_hook != standins.drag_hook) out.drag_hook = g_hooks.drag_hook;
  if (g_hooks.drop_confirm != standins.drop_confirm) out.drop_confirm = g_hooks.drop_confirm;
  if (g_hooks.drop_complete != standins.drop_complete) out.drop_complete = g_hooks.drop_complete;
  if (g_hooks.drag_receiver_override != standins.drag_receiver_override) out.drag_receiver_override = g_hooks.drag_receiver_override;
  if (g_hooks.import_file != standins.import_file) out.import_file = g_hooks.import_file;
  if (g_hooks.station_quit_message != standins.station_quit_message) out.station_quit_message = g_hooks.station_quit_message;
  return out;
}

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
}
