/*
 * Fills a local table of function pointers with the Qt calls and hands it to the platform, which
 * copies it, so the local one may go when the function returns.
 */
#include "platform/qt/window_system_qt.h"

void qt_window_system_install() {
  WindowSystemCalls c;
  c.run_messages = qt_run_messages;
  c.wake_messages = qt_wake_messages;
  c.busy_turn = qt_busy_turn;
  c.busy_end = qt_busy_end;
  c.create_window = qt_host_window_factory;
  c.window_at = qt_host_window_at;
  c.create_tab_strip = qt_tab_strip_create;
  c.create_font = qt_host_font_create;
  c.create_image = qt_image_surface_create;
  c.dialog_units = qt_dialog_units;
  c.radio_width = qt_radio_width;
  c.scrollbar_width = qt_scrollbar_width;
  c.menu_bar_height = qt_menu_bar_height;
  c.pointer = qt_pointer;
  c.set_pointer = qt_set_pointer;
  c.set_pointer_shape = qt_set_pointer_shape;
  c.wait_pointer = qt_wait_pointer;
  c.has_pointer = qt_has_pointer;
  c.beep = qt_beep;
  c.watch_outside_presses = qt_watch_outside_presses;
  c.message_box = qt_message_box;
  c.file_dialogue = qt_file_dialogue_run;
  c.colour_dialogue = qt_colour_dialogue_run;
  c.text_entry_dialogue = qt_text_entry_dialogue_run;
  // Replaces the whole table: a member not assigned above is null, and host_window_create, for
  // one, then returns null.
  window_system_install(c);
}
