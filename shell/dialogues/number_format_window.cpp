/*
 * Runs the number-format window over the state kept in number_format. Opening reads the selected
 * fields' format into that state and shows it in the icons; events change the state and redraw the
 * icons from it. OK or Return reads the writable icons back and applies the state to the owner's
 * selection. State, definition bytes, handle and owner are shared by all these steps, so just one
 * such window can be open.
 */
#include "shell/dialogues/number_format_window.h"

#include <cstdio>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/window_services.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "shell/app/change_counter.h"
#include "shell/menus/command_names.h"
#include "shell/app/main_frame.h"
#include "shell/dialogues/number_format.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int32_t kSelectButton = 4, kAdjustButton = 1;

// The one window of the run: its state, its definition (which the window
// keeps using) and the database window it writes to.
struct NumFmtWindow {
  NumFmtState state;
  std::vector<uint8_t> block;
  WindowHandle window = 0;
  // May be closed while the box is open, so it is checked with dbwin_is_window before each use.
  DocumentWindow* owner = nullptr;
};
NumFmtWindow g_box;

// Gives null for a closed window or one without a view; the selection functions take that as an
// empty chain.
WindowRecord* chain_of(DocumentWindow* w) {
  return w && dbwin_is_window(w) && w->view ? w->view->first_chain : nullptr;
}

Err close_box(bool close_menus) { return app_close_box_window(&g_box.window, close_menus); }

Err show_places(WindowHandle window) {
  // Room for two digits and the end is enough, as the state keeps the places within 0 to 99.
  char text[4];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(g_box.state.format.places));
  return window_set_icon_text(window, kNumFmtPlaces, text);
}

}  // namespace

WindowHandle numfmt_window() { return g_box.window; }
DocumentWindow* numfmt_owner() { return g_box.owner; }

Err numfmt_show_options(WindowHandle window) {
  // The loop also passes numbers that are no option, such as 5 and 10, which come out unselected
  // and unshaded. The two text icons are left out.
  for (int icon = kNumFmtPlacesOption; icon <= kNumFmtRedBrackets; ++icon) {
    if (icon == kNumFmtBefore || icon == kNumFmtAfter) continue;
    QB_TRY(wimp_set_icon_selected(window, icon, numfmt_icon_selected(g_box.state, icon)));
    QB_TRY(wimp_set_icon_shaded(window, icon, numfmt_icon_shaded(g_box.state, icon)));
  }
  return Err();
}

Err numfmt_open(void* argument, const int32_t*, void* handle, SubmenuRecord* record) {
  // Must come first: the steps below replace the state and the definition bytes that an open
  // window still uses.
  QB_TRY(close_box(false));
  DocumentWindow* owner = handle && dbwin_is_window(handle) ? static_cast<DocumentWindow*>(handle) : nullptr;
  if (!owner)
    if (MainFrame* f = main_frame(); f && f->menu_owner() && dbwin_is_window(f->menu_owner()))
      owner = static_cast<DocumentWindow*>(f->menu_owner());
  g_box.owner = owner;
  g_box.state = numfmt_begin(static_cast<const char*>(argument), numfmt_selection_format(chain_of(owner)));
  const uint8_t* stored = template_named("NumFormat");
  if (!stored) return err_make(0x81A07, "NoTemp", "NumFormat");
  g_box.block.assign(wimp::window_size(wimp::icon_count(stored)), 0);
  QB_TRY(template_copy(g_box.block.data(), g_box.block.size(), stored));
  WindowHandle window = 0;
  QB_TRY(wimp_create_window(g_box.block.data(), &window));
  // Stored before the icons are filled, because the failure path below closes the window through
  // this handle.
  g_box.window = window;
  Err e = wind_register_event_handler(window, nullptr, nullptr, numfmt_event, nullptr);
  if (!e) e = show_places(window);
  if (!e) e = window_set_icon_text(window, kNumFmtBefore, g_box.state.format.prefix);
  if (!e) e = window_set_icon_text(window, kNumFmtAfter, g_box.state.format.suffix);
  if (!e) e = numfmt_show_options(window);
  if (e) {
    close_box(false).ignore();
    return e;
  }
  if (record) record->window = window;
  return Err();
}

Err numfmt_apply(WindowHandle window) {
  // The texts exist just in the icons until now; clicks keep the places up to date but not the
  // affixes.
  numfmt_set_affixes(&g_box.state, wimp_get_icon_text(window, kNumFmtBefore),
                     wimp_get_icon_text(window, kNumFmtAfter));
  numfmt_set_places_text(&g_box.state, wimp_get_icon_text(window, kNumFmtPlaces));
  // If the owner has gone there is nothing to write to, and success lets the caller close the box.
  DocumentWindow* owner = g_box.owner && dbwin_is_window(g_box.owner) ? g_box.owner : nullptr;
  if (!owner) return Err();
  // Works on a copy, so the window's own state keeps its type and mode if the box stays open after
  // an error.
  NumFmtState format_only = g_box.state;
  if (format_only.has_type) {
    // A new type goes through the designer's type tools, which convert the
    // stored records (asking first when values would be lost); setting it
    // on the field alone would leave the old bytes to be read as the new
    // type.  Declined or failed, the field keeps its type and its format.
    if (!window_services().frames_describe_all) return dbwin_service_missing("frames_describe_all");
    Err typed = window_services().frames_describe_all(owner, format_only.type);
    // A status, unlike an error, ends the apply quietly: the format is not written, and the box
    // closes as after a success.
    if (typed.is_status()) return Err();
    if (typed) return typed;
    // The type is already set by then, so what remains is the format alone, mode 0x40.
    format_only.apply_mode = kNumFmtFormatOnly;
  }
  QB_TRY(numfmt_apply_selection(format_only, chain_of(owner)));
  return dbwin_force_redraw(owner);
}

Err numfmt_event(WimpEvent* event, void*, int* claimed) {
  const WindowHandle window = g_box.window;
  if (!window) return Err();
  switch (event->reason()) {
    case wimp::kMouseClick: {
      const int32_t buttons = event->word[3], icon = event->word[5];
      // Other buttons are left unclaimed for the handlers that follow.
      if (buttons != kSelectButton && buttons != kAdjustButton) return Err();
      *claimed = 1;
      // The arrows step the places as typed so far.
      numfmt_set_places_text(&g_box.state, wimp_get_icon_text(window, kNumFmtPlaces));
      const NumFmtAction action = numfmt_click(&g_box.state, icon);
      if (action == NumFmtAction::kNone) {
        // Writes the places back even if the icon clicked did nothing, so a typed "250" turns into
        // 99. With fixed places on, a typed 7 and a click on the up arrow show 8.
        QB_TRY(show_places(window));
        return numfmt_show_options(window);
      }
      // With select the whole menu tree closes; adjust leaves it open.
      if (action == NumFmtAction::kApplyAndClose) {
        const Err e = numfmt_apply(window);
        // An error returns before the close, so the box stays open with what was typed.
        if (e) return e;
      }
      // Cancel comes straight here; its edits are lost because the next opening builds the state
      // anew.
      return close_box(buttons == kSelectButton);
    }
    case wimp::kKeyPressed:
      // Keys other than Return stay unclaimed, which lets the writable icons have them.
      if (numfmt_key(&g_box.state, event->word[7]) != NumFmtAction::kApplyAndClose) return Err();
      *claimed = 1;
      QB_TRY(numfmt_apply(window));
      return close_box(true);
    default:
      return Err();
  }
}

Err numfmt_attach_entries() {
  // Again after the menus were loaded anew (a fresh record each).
  for (const char* name : {"FTint", "FTreal"}) {
    const int32_t entry = command_name_find(name);
    // An entry that already has its dialogue is passed over, so calling this again makes no second
    // record.
    if (entry < 0 || menu_kind(entry) == kMenuDialogue) continue;
    uint32_t record = 0;
    // The name travels as the record's argument and comes back to numfmt_open, where it picks the
    // type. Being a string literal, it lasts as long as the program, so the pointer may be kept.
    QB_TRY(submenu_new_record(const_cast<char*>(name), numfmt_open, &record));
    menu_set_kind4(entry, record);
  }
  return Err();
}

}  // namespace qb::shell
