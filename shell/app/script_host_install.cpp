/*
 * Connects the script language to windows, menus and frames by filling a table of functions and
 * handing it over once. The functions that act on a document window test it with has_view first,
 * and without a view they do nothing, return null or pass a null owner. find_frame turns a field
 * name into a LayoutFrame, which the frame functions then read or change. Those that change the
 * text go through replace_text, which keeps layout, caret and repaint in step.
 */
#include "shell/app/script_host_install.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "dbwindows/files/db_save.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/window_titles.h"
#include "desktop/core/menus.h"
#include "desktop/core/wimp_calls.h"
#include "fields/field_desc.h"
#include "host/base/flex.h"
#include "language/scripts/script_host.h"
#include "language/scripts/script_objects.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/model/layout_object.h"
#include "net/client/busy_state.h"
#include "net/notices/layout_request.h"
#include "render/graphics/graphics.h"
#include "shell/menus/appmenu.h"
#include "shell/app/change_counter.h"
#include "shell/menus/menu_driver.h"
#include "shell/menus/menu_item_text.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr uint32_t kEveryWindow = 0xFFFFFFFFu;

// The order matters: w->view is read only after w has proved non-null and dbwin_is_window has
// accepted it.
bool has_view(const DocumentWindow* w) { return w && dbwin_is_window(w) && w->view; }

Err show_layout(DocumentWindow* w, int kind) { return has_view(w) ? dbwin_switch_show(w, kind) : Err(); }

Err show_named_layout(DocumentWindow* w, const char* name, const char* query) {
  return has_view(w) ? dbwin_set_layout_by_name(w, name, query) : Err();
}

Err save_database(const char* path, DocumentWindow* w, int flag) {
  return has_view(w) ? db_save_que4(path, w, flag) : Err();
}

Err menu_open_named(DocumentWindow* w, const char* menu) {
  int32_t entry = -1;
  // The name is looked up before the pointer is read, so an unknown name returns its error and
  // opens nothing.
  QB_TRY(appmenu_find_entry(menu, &entry));
  int32_t pointer[5] = {};
  QB_TRY(wimp_get_pointer_info(pointer));
  // The second argument is true just for the exact spelling "IconMenu". A window without a view is
  // passed on as a null owner, and the menu is opened all the same.
  return menu_open(entry, std::strcmp(menu, "IconMenu") == 0, pointer, appmenu_update, appmenu_select,
                   has_view(w) ? w : nullptr);
}

Err menu_close(DocumentWindow*) { return app_close_menu(0); }

Err menu_choose(DocumentWindow* w, const char* menu, const char* item) {
  void* owner = has_view(w) ? w : nullptr;
  // Without an item text, the first name is taken as a command, not as a menu to search.
  if (!item || !*item) return appmenu_run_by_name(owner, menu);
  int32_t entry = -1;
  QB_TRY(appmenu_find_entry(menu, &entry));
  // The menu with the lists the window's pass puts in it (a status from the
  // pass: nothing is chosen); as a command run by name, an item is run
  // whatever its shading.  The pass would open the window's root menu in
  // its place; the named menu is the one meant.
  int32_t root = entry;
  Err e = appmenu_update(&root, owner);
  if (e) return e.is_error() ? e : Err();
  uint32_t block = 0;
  QB_TRY(menu_prepare(owner, entry, &block));
  size_t room = 0;
  const uint8_t* b = menublock::at(block, &room);
  // A block that cannot be reached counts as having no items, so the search ends in the "ErMnu"
  // error below.
  const size_t count = b ? menublock::item_count(b, room) : 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* it = b + menublock::kHeaderSize + i * menublock::kItemSize;
    const char* text = menublock::item_text(it);
    // The label, without the key shortcut shown after it.
    if (!text || ::strcasecmp(menu_item_text_split(text).label.c_str(), item) != 0) continue;
    // The path is a list of item indexes ended by -1: a match on the third item gives {2, -1}.
    // menu_select_path gets the address of at and can move it along the path; the dispatch is
    // given at, not path, and so takes up from there.
    int32_t path[2] = {int32_t(i), -1};
    int32_t* at = path;
    const int32_t chosen = menu_select_path(entry, &at);
    if (chosen < 0) break;
    return appmenu_dispatch(owner, chosen, at, nullptr, nullptr);
  }
  return err_make(1, "ErMnu", item);
}

// Whether the object shows the field of that name.
bool shows_field(const LayoutObject* o, const char* name) {
  // The stored name serves when no field is linked; otherwise the field's own qualified name
  // replaces it. "Orders.Date" is then matched by "orders.date" or by "date", and "A.B.C" by "c"
  // but not by "b.c".
  std::string stored = o->field_name;
  if (o->field) {
    char qualified[257];
    field_qualified_name(o->field, qualified, sizeof qualified);
    stored = qualified;
  }
  // An object without a name is turned away here, or an empty name from a script would match it.
  if (stored.empty()) return false;
  if (::strcasecmp(stored.c_str(), name) == 0) return true;
  const size_t dot = stored.rfind('.');
  return dot != std::string::npos && ::strcasecmp(stored.c_str() + dot + 1, name) == 0;
}

LayoutFrame* find_frame(DocumentWindow* w, const char* name) {
  if (!has_view(w) || !name) return nullptr;
  // Goes through the records in chain order and their objects in list order; the first match wins.
  // Objects without a frame are passed over, so a later object with the same field can still be
  // found.
  for (WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (o->frame && shows_field(o, name)) return o->frame;
  return nullptr;
}

int32_t clamp_offset(const LayoutFrame* f, int32_t at) {
  // The size itself is allowed, as the place after the last character: in a text of 5, -1 becomes
  // 0, 5 stays and 9 becomes 5.
  return std::clamp<int32_t>(at, 0, int32_t(f->text.size()));
}

Err frame_set_caret(LayoutFrame* f, int32_t start, int32_t end) {
  start = clamp_offset(f, start);
  end = clamp_offset(f, end);
  // The swap comes after the clamping. In a text of 10, start 12 and end 4 become 10 and 4, then a
  // selection from 4 to 10 with the caret at 10.
  if (end < start) std::swap(start, end);
  f->selection[0] = start;
  f->selection[2] = end;
  f->caret[0] = end;
  return Err();
}

// The new text laid out and repainted where the frame is shown; the caret
// after the text written.
Err replace_text(LayoutFrame* f, const std::string& text, int32_t caret) {
  // Read before the new text is set, since the old line count is needed for the repaint.
  const int32_t lines_before = f->line_total;
  QB_TRY(frame_set_text(f, f->value_type, text.data(), long(text.size())));
  // Must follow frame_set_text, because the caret is clamped to the text the frame holds at that
  // moment.
  QB_TRY(frame_set_caret(f, caret, caret));
  // The larger line count is used so that lines the text no longer fills are repainted too: going
  // from 5 lines to 2 passes 6.
  return frame_redraw(f, kEveryWindow, std::max(lines_before, f->line_total) + 1);
}

Err frame_write_text(LayoutFrame* f, const char* bytes, uint32_t offset, uint32_t length) {
  const int32_t size = int32_t(f->text.size());
  int32_t from = f->selection[0], to = f->selection[2];
  // A selection that is negative, reversed or past the end gives way to an empty one at the
  // clamped caret. Both substr calls below rely on this to stay in range.
  if (from < 0 || to < 0 || from > size || to > size || to < from) from = to = clamp_offset(f, f->caret[0]);
  std::string text;
  try {
    // With "abcdef", a selection from 2 to 4 and the new text "XYZ", this gives "abXYZef" and a
    // caret at 5. The frame is not touched until the string is complete, so running out of memory
    // here leaves it unchanged.
    text = f->text.substr(0, size_t(from)) + std::string(bytes + offset, length) + f->text.substr(size_t(to));
  } catch (const std::bad_alloc&) {
    return err_make(0, "flex2");
  }
  return replace_text(f, text, from + int32_t(length));
}

Err frame_clear(LayoutFrame* f) { return replace_text(f, std::string(), 0); }

Err frame_read_value(LayoutFrame* f, int32_t* file_type, FlexAnchor* anchor, uint32_t* offset, uint32_t* length) {
  *file_type = f->value_type;
  *offset = 0;
  *length = uint32_t(f->text.size());
  // One byte more than the text, for the closing zero; the length given back leaves that byte out.
  // An empty text thus still gets a block.
  QB_TRY(flex_alloc(long(f->text.size()) + 1, anchor));
  std::memcpy(anchor->bytes(), f->text.data(), f->text.size());
  anchor->bytes()[f->text.size()] = '\0';
  return Err();
}

CatalogueItem* current_item(DocumentWindow* w) { return has_view(w) ? w->current_item : nullptr; }

// The records the window shows (its view's cursor, opened on demand).
RecordCursor* window_record_set(DocumentWindow* w) {
  if (!has_view(w)) return nullptr;
  RecordCursor* cursor = nullptr;
  if (Err e = dbwin_view_cursor(w->view, &cursor)) {
    // The caller receives just a pointer, so the error is reported here and null stands for "no
    // records".
    err_report(e).ignore();
    return nullptr;
  }
  return cursor;
}

}  // namespace

void shell_install_script_host() {
  ScriptHost h;
  h.busy_is_on = busy_is_on;
  h.busy_percent = busy_percent;
  h.show_layout = show_layout;
  h.show_named_layout = show_named_layout;
  h.save_database = save_database;
  h.menu_open = menu_open_named;
  h.menu_close = menu_close;
  h.menu_choose = menu_choose;
  h.layout_change_request = rpc_req54;
  h.find_frame = find_frame;
  h.frame_set_caret = frame_set_caret;
  h.frame_write_text = frame_write_text;
  h.frame_clear = frame_clear;
  h.frame_read_value = frame_read_value;
  h.current_query_item = current_item;
  h.beep = bbc_beep;
  language_set_script_host(h);
  // The record set is not part of the ScriptHost table; it is set straight in the script objects'
  // own host.
  script_object_host().current_record_set = window_record_set;
}

}  // namespace qb::shell
