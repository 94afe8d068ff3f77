/*
 * Runs the tool icons of a layout design window. A click on a tool becomes a mode word set on the
 * layout's chain, and the selected icons are then worked out again from the chain's flags, so the
 * chain decides which tool is current. The window keeps only the icons last selected and
 * field_mode, which turns a click on a field type from choosing a tool into a call on the frames.
 * Events enter through dbwin_design_events, which shares them out between the layout, these tools
 * and the menus.
 */
#include "dbwindows/design/design_tools.h"

#include <string>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_modes.h"
#include "dbwindows/views/window_services.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "host/text/messages.h"
#include "layouts/model/layout_object.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

constexpr int32_t kSelect = 4, kMenu = 2, kAdjust = 1;
// Covers every bit that dbwin_design_tool_mode can return, including the field type in bits 24 to
// 27.
constexpr uint32_t kToolMask = 0xAF8377FF;
constexpr uint32_t kMayChange = 1u << 30;  // the layout's access word: may be designed
constexpr uint32_t kSelectedBit = 1u << 21;

// The field type each tool icon places (-1: none), icons 0 to 20.
constexpr int32_t kToolTypes[21] = {-1, -1, -1, 1, 2, 3, 4, 7, 9, 5, 6, -1, -1, -1, -1, -1, -1, 8, -1, -1, 0};
// The icon of each field type 0 to 10.
constexpr int32_t kTypeIcons[11] = {-1, 3, 4, 5, 6, 9, 10, 7, 17, 8, -1};
// The tool the Fields button takes up when there is no field to add.
constexpr int32_t kNewFieldTool = kTypeIcons[1];  // Text

// Prefers the current layout's own chain and falls back to the view's first one when there is no
// entry or the entry has no chain. The result can be null, so callers test it.
WindowRecord* design_chain(DocumentWindow* w) {
  if (!w->view) return nullptr;
  if (const LayoutEntry* e = view_current_layout(w->view))
    if (e->chain) return static_cast<WindowRecord*>(e->chain);
  return w->view->first_chain;
}

uint32_t access_word(const DocumentWindow* w) {
  const LayoutEntry* e = w->view ? view_current_layout(w->view) : nullptr;
  return e ? e->mask : kLayoutAllRights;
}

// Moves a remembered icon's selection: the old loses bit 21, the new gains it.
Err move_selection(DocumentWindow* w, int slot, int32_t icon) {
  // Slot 0 remembers the tool icon and slot 1 the field type icon, with a negative value for none.
  // The memory changes only after both icon calls succeed, so after a failure the next call tries
  // the move again.
  int32_t& remembered = w->tool_icons[slot];
  if (remembered == icon) return Err();
  if (remembered >= 0) QB_TRY(wimp_set_icon_state(w->handle, remembered, 0, kSelectedBit));
  if (icon >= 0) QB_TRY(wimp_set_icon_state(w->handle, icon, kSelectedBit, kSelectedBit));
  remembered = icon;
  return Err();
}

}  // namespace

// Zero means the icon is no tool. Icon 17 has type 8 and gives 0x08020011. Icon 20 has type 0 and
// so gives 0x20011, the same word as icon 2; the two differ only in field mode, where icon 2 has
// no type to apply.
uint32_t dbwin_design_tool_mode(int32_t icon) {
  switch (icon) {
    case 0: return 0x20001;
    case 1: return 9;
    case 2: return 0x20011;
    case 18: return 0x20020001;
    default: break;
  }
  const int32_t type = dbwin_design_tool_type(icon);
  return type < 0 ? 0 : (uint32_t(type) << 24) | 0x20011;
}

int32_t dbwin_design_tool_type(int32_t icon) { return icon >= 0 && icon <= 20 ? kToolTypes[icon] : -1; }

int32_t dbwin_design_type_icon(int32_t type) { return type >= 0 && type <= 10 ? kTypeIcons[type] : -1; }

Err dbwin_design_tool(DocumentWindow* w, int32_t icon) {
  if (!w || w->view_kind != 0) return Err();
  const uint32_t mode = dbwin_design_tool_mode(icon);
  if (!mode) return Err();
  const int32_t type = dbwin_design_tool_type(icon);
  // In field mode a type icon hands its type to frames_describe_all and leaves the chain's mode as
  // it was.
  if (type >= 0 && w->field_mode) {
    if (window_services().frames_describe_all) return window_services().frames_describe_all(w, type);
    return dbwin_service_missing("frames_describe_all");
  }
  WindowRecord* chain = design_chain(w);
  if (!chain) return Err();
  // The mode must be set before the icons are refreshed, since the refresh reads the chain's
  // flags.
  QB_TRY(dbwin_set_mode(chain, mode, kToolMask, uint32_t(w->handle)));
  return dbwin_design_tool_icons(w);
}

Err dbwin_design_tool_icons(DocumentWindow* w) {
  if (!w || !w->handle || w->template_kind != 0) return Err();
  WindowRecord* chain = design_chain(w);
  const uint32_t flags = chain ? dbwin_flags(chain) : 0;
  // Undoes the shift made in dbwin_design_tool_mode: type 8 in these bits leads back to icon 17.
  // Type 0 has no icon, so no field icon is then selected.
  const int32_t type = int32_t((flags >> 24) & 0xF);
  int32_t tool = 0, field = -1;
  if (flags & kModeTextEdit) {
    tool = 1;
  } else if (flags & kModePlace) {
    tool = 2;
    field = dbwin_design_type_icon(type);
  } else if (flags & kModePlacePortal) {
    tool = 18;
  } else {
    field = dbwin_design_type_icon(type);
    // Only this branch updates field_mode; while one of the other tools is up it keeps its last
    // value.
    w->field_mode = (flags >> 16) & 1;
  }
  QB_TRY(move_selection(w, 0, tool));
  return move_selection(w, 1, field);
}

Err dbwin_design_tools_shade(DocumentWindow* w) {
  if (!w || !w->handle || w->template_kind != 0) return Err();
  const bool may_change = access_word(w) & kMayChange;
  const WindowRecord* chain = design_chain(w);
  const bool has_fields = chain && chain->fields;
  static const int32_t kIcons[12] = {2, 18, 3, 4, 5, 6, 7, 8, 9, 10, 17, 20};
  for (int i = 0; i < 12; ++i) {
    // The first two icons in the list, 2 and 18, need only the right to change the layout. The
    // other ten also need the chain to have fields.
    const bool usable = may_change && (i < 2 || has_fields);
    QB_TRY(wimp_set_icon_shaded(w->handle, kIcons[i], !usable));
  }
  return Err();
}

Err dbwin_design_events(WimpEvent* event, void* handle, int* claimed) {
  auto* w = static_cast<DocumentWindow*>(handle);
  if (!dbwin_is_window(w) || !w->view) return Err();
  // Handled before the live window test below, which could turn the event away. The layout's
  // result is ignored so that a failure there cannot stop the tool font being closed.
  if (event->reason() == -2) {
    dbwin_layout_events(w, event, claimed).ignore();
    return dbwin_tool_font_close(w);
  }
  if (!dbwin_live_window(handle)) return Err();
  switch (event->reason()) {
    case wimp::kMouseClick: {
      QB_TRY(dbwin_click_focus(w));
      const int32_t icon = event->word[5], buttons = event->word[3];
      // A click on the layout itself: the designer's (select, move,
      // resize, place).
      if (icon < 0 && buttons != kMenu) {
        QB_TRY(dbwin_layout_events(w, event, claimed));
        if (*claimed) return Err();
      }
      *claimed = 1;
      if (icon == 11 && (buttons == kSelect || buttons == kMenu || buttons == kAdjust))
        return dbwin_open_window_menu(w, event->word[1], event->word[2]);
      if (icon == 12 && (buttons == kSelect || buttons == kMenu)) {
        // Without the right to change the layout the click is swallowed: it counts as claimed, but
        // nothing opens.
        if (!(access_word(w) & kMayChange)) return Err();
        if (!window_services().menu_open_numbered) return dbwin_service_missing("menu_open_numbered");
        const Err opened = window_services().menu_open_numbered(w, 7, event->word[1], event->word[2]);
        // Only a status result goes on to the fallback; anything else is handed back as it stands.
        if (!opened.is_status()) return opened;
        // No field to add: the table has no saved field yet (a blank
        // database's layout).  A new field is made by placing it, so the
        // button takes up the Text tool and says how, rather than do nothing.
        QB_TRY(dbwin_design_tool(w, kNewFieldTool));
        if (::shell().statusbar_set_text) ::shell().statusbar_set_text(msgs_lookup("FldNone"));
        return Err();
      }
      if (buttons == kSelect) {
        if (icon == 13) return dbwin_switch_show(w, -1);
        if (icon == 16) return dbwin_leave_design(w);
        // Tools answer to Select alone. Other buttons, and icons not listed here, fall through to
        // dbwin_menu_click with the claim withdrawn.
        if ((icon >= 0 && icon <= 10) || icon == 17 || icon == 18 || icon == 20) return dbwin_design_tool(w, icon);
      }
      *claimed = 0;
      return dbwin_menu_click(w, event, claimed);
    }
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded:
      if (event->word[5] == 0x400C1) {  // the screen mode changed: the tool font again
        // The font is closed before it is opened again, and a failed close leaves it unopened.
        QB_TRY(dbwin_tool_font_close(w));
        return dbwin_tool_font_open(w);
      }
      QB_TRY(dbwin_layout_events(w, event, claimed));
      if (*claimed) return Err();
      // Reached only when the layout has not claimed the message. The help prefix follows
      // field_mode because the type icons act differently in it.
      return dbwin_answer_help(event, w->field_mode ? "htm" : "htl", claimed);
    default: return dbwin_layout_events(w, event, claimed);
  }
}

}  // namespace qb::dbwindows
