/*
 * Builds the box from its template at each opening, fills in two texts and hands the window to the
 * submenu record. Handle and definition bytes are shared state, so one box exists at a time.
 * Attaching makes infobox_open the creator for the menu entry's record.
 */
#include "shell/dialogues/info_box.h"

#include <vector>

#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "host/text/messages.h"
#include "shell/app/change_counter.h"
#include "shell/menus/command_names.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

struct InfoBoxState {
  std::vector<uint8_t> block;  // the window's definition, which it keeps using
  WindowHandle window = 0;
};
InfoBoxState g_program_box;

}  // namespace

WindowHandle infobox_window() { return g_program_box.window; }

Err infobox_open(void*, const int32_t*, void*, SubmenuRecord* record) {
  QB_TRY(app_close_box_window(&g_program_box.window, false));
  const uint8_t* stored = template_named("InfoBox");
  if (!stored) return err_make(0x81A07, "NoTemp", "InfoBox");
  // The former window must be closed by now, since this overwrites the definition bytes it was
  // using.
  g_program_box.block.assign(wimp::window_size(wimp::icon_count(stored)), 0);
  QB_TRY(template_copy(g_program_box.block.data(), g_program_box.block.size(), stored));
  WindowHandle window = 0;
  QB_TRY(wimp_create_window(g_program_box.block.data(), &window));
  g_program_box.window = window;
  Err e = window_set_icon_text(window, kInfoBoxName, msgs_lookup("Tit2"));
  if (!e) e = window_set_icon_text(window, kInfoBoxVersion, msgs_lookup("version"));
  if (e) {
    // The handle is already stored, so a failed text closes the new window through it.
    app_close_box_window(&g_program_box.window, false).ignore();
    return e;
  }
  if (record) record->window = window;
  return Err();
}

Err infobox_attach_entry() {
  const int32_t entry = command_name_find("Info");
  // A missing entry, or one that already is a dialogue, counts as success, so a repeated call
  // makes no second record.
  if (entry < 0 || menu_kind(entry) == kMenuDialogue) return Err();
  uint32_t record = 0;
  QB_TRY(submenu_new_record(nullptr, infobox_open, &record));
  menu_set_kind4(entry, record);
  return Err();
}

}  // namespace qb::shell
