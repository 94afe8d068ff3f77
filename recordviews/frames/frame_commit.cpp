#include "recordviews/frames/frame_commit.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/queries/query_windows.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_state.h"
#include "fields/field_desc.h"
#include "fields/value_text.h"
#include "host/base/flex.h"
#include "layouts/frames/field_focus.h"
#include "layouts/model/layout_object.h"
#include "recordsets/cursors/view_edit.h"
#include "platform/window_system.h"
#include "recordviews/values/lookup_list.h"
#include "recordviews/portals/portal_edit.h"
#include "recordviews/portals/portal_rows.h"
#include "recordviews/frames/record_display.h"
#include "storage/cursors/cursor_states.h"
#include "storage/files/file_drivers.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

int g_beeps = 0;

RecordCursor* cursor_of(DocumentWindow* w) {
  RecordCursor* c = nullptr;
  if (w && w->view) dbwin_view_cursor(w->view, &c).ignore();
  return c;
}

// A cursor over a query's result: its fields show fields of other tables.
bool shows_other_records(const RecordCursor* c) { return c && c->driver && c->driver->field_value; }

bool reformatted_type(FieldType type) {
  return type == kTypeInteger || type == kTypeReal || type == kTypeDate || type == kTypeInterval;
}

// Parses the frame's text into the field's slot of the record being edited.
Err parse_into_record(DocumentWindow* w, LayoutObject* o, RecordCursor* c) {
  FieldDesc* f = o->field;
  const std::string& text = o->frame->text;
  // The bytes as they are: a picture's hold NULs.
  FlexAnchor source;
  QB_TRY(flex_alloc(long(text.size()) + 1, &source));
  std::memcpy(source.bytes(), text.data(), text.size());
  source.bytes()[text.size()] = 0;
  // Graphic and File values keep the type of their bytes (a picture's, a
  // reference's); every other value is parsed from text.
  const FieldType type = field_value_type(f);
  const int32_t value_type = o->frame->value_type;
  const uint32_t content =
      (type == kTypeGraphic || type == kTypeFile) && value_type > 0 ? uint32_t(value_type) : uint32_t(kContentText);
  TypedValue v;
  Err e = field_parse_text(f, &v, content, &source, 0, int32_t(text.size()));
  if (!e && !w->view->editing) e = dbwin_start_editing(w);
  // Parsed texts borrow the source: the record keeps a copy of its own.
  // A search's result shows fields of the tables it read: the value goes
  // into the found record of the field's own table.
  if (!e) e = shows_other_records(c) ? rset_store_value(c, f, &v) : recbuf_store_copy(f, cursor_record_buffer(c), &v);
  return flex_free_pass(&source, e);
}

}  // namespace

void record_view_beep() {
  ++g_beeps;
  window_system_beep();
}
int record_view_beeps() { return g_beeps; }

void frame_clear_pending(LayoutObject* o) { o->flags &= ~(kObjValuePending | kObjListPending); }

bool frame_field_takes_input(const DocumentWindow* w, const LayoutObject* o) {
  // A read-only window takes nothing into any of its frames, patterns
  // included; moving between records and copying out still work.
  if (o && layout_window_read_only(o->owner)) return false;
  // A portal's row stores into its related record, not the window's.
  if (o && portal_of_object(o)) return portal_row_takes_input(w, o);
  // Any bound frame takes a pattern in a search or sort view, even where
  // its field takes no value (a formula, a read-only file).
  if (w && dbwin_is_query_kind(w->view_kind)) return o && o->field && o->frame;
  if (!o || !o->field || !o->frame || (o->flags & kObjNeverEditable)) return false;
  // A field of a search's result holds no value of its own: it shows the
  // field it comes from, which takes the typing when it can store it.
  const FieldDesc* base = field_base_field(o->field);
  if (o->field->type == kTypeFormula || !base || base->type == kTypeFormula || base->slot < 0) return false;
  if (!w || !w->view || w->view->read_only) return false;
  const LayoutEntry* entry = view_current_layout(w->view);
  const uint32_t need = w->view->new_record ? 0x4 : 0x8;
  return !entry || (entry->mask & need);
}

Err frame_store_value(DocumentWindow* w, LayoutObject* o) {
  if (!o || !o->field) return Err();
  if (portal_of_object(o)) return portal_row_store_value(w, o);
  // What a search or sort view's frames hold are patterns, not values; a
  // second field searched offers "All" and "Any" in the search window.
  if (dbwin_is_query_kind(w->view_kind)) return dbwin_search_option_icons(w);
  // Typed while its look-up list is open: the list follows the text, and
  // the commit matches the text against it.
  if (lookup_is_open(o)) {
    o->flags |= kObjListPending;
    lookup_move_to_text(o->frame ? o->frame->text : std::string());
    return Err();
  }
  if (!w->view->editing) QB_TRY(dbwin_start_editing(w));
  o->flags |= kObjValuePending;
  w->view->modified = 1;
  return Err();
}

namespace {

// The commit's work before the look-up list closes.
Err commit_value(DocumentWindow* w, LayoutObject* o) {
  if (!w || !w->view || !o || !o->field || !o->frame) return Err();
  // A pattern typed into a search or sort view stays in its frame.
  if (dbwin_is_query_kind(w->view_kind)) {
    o->flags &= ~(kObjValuePending | kObjListPending);
    return Err();
  }
  RecordCursor* c = cursor_of(w);
  if (!c) return Err();
  if (o->flags & kObjListPending) {
    // Typed while the look-up list was open: a text that is a row of the
    // list (ignoring case) takes that row's record.
    bool taken = false;
    if (lookup_is_open(o) && lookup_move_to_text(o->frame->text)) {
      const std::string row = lookup_row_text();
      if (row.size() == o->frame->text.size() && ::strncasecmp(row.data(), o->frame->text.data(), row.size()) == 0) {
        QB_TRY(lookup_take(0, true));
        taken = true;
      }
    }
    if (!taken) {
      // Otherwise the text is taken as typed, when the field can take it.
      QB_TRY(lookup_close());
      o->flags &= ~kObjListPending;
      if (!frame_field_takes_input(w, o)) {
        record_view_beep();
        return Err();
      }
      QB_TRY(frame_store_value(w, o));
    }
  }
  if (!(o->flags & kObjValuePending)) return Err();
  QB_TRY(parse_into_record(w, o, c));
  const uint32_t window = uint32_t(w->handle);
  if (reformatted_type(field_value_type(o->field)))
    QB_TRY(frame_show_value(o, cursor_record_buffer(c), window));
  o->flags &= ~kObjValuePending;
  Err e;
  if (!cursor_state_is_new(c->state)) e = cursor_set_mode(c, o->field, kStateFieldChanged);
  else recbuf_invalidate_dependants(o->field, cursor_record_buffer(c));
  if (!e) e = dbwin_edit_changed(w);
  if (!e) e = frames_show_values(w->view->first_chain, c, window);
  if (e) o->flags |= kObjValuePending;
  return e;
}

}  // namespace

Err frame_commit(DocumentWindow* w, LayoutObject* o) {
  Err e = o && portal_of_object(o) ? portal_row_commit(w, o) : commit_value(w, o);
  // The look-up list and the value menu close with every commit.
  Err closed = lookup_close();
  return e ? e : closed;
}

Err frame_abandon(DocumentWindow* w, LayoutObject* o) {
  if (o && portal_of_object(o)) return portal_row_abandon(w, o);
  if (!w || !w->view || !w->view->editing || !o || !o->field || !o->frame) return Err();
  RecordCursor* c = cursor_of(w);
  if (!c) return Err();
  const uint32_t window = uint32_t(w->handle);
  if (o->flags & (kObjValuePending | kObjListPending)) {
    QB_TRY(frame_show_value(o, cursor_record_buffer(c), window));
    frame_clear_pending(o);
    return Err();
  }
  // Nothing pending: the record's changes go.  A record nobody changed
  // leaves editing; a changed one is read again and stays in editing.
  const bool changed = w->view->edited[0] != 0;
  const bool is_new = w->view->new_record != 0;
  if (!changed || is_new) {
    if (!is_new) QB_TRY(dbwin_end_editing(w));
  } else {
    QB_TRY(cursor_change_state(c, kStateCancel));
    QB_TRY(dbwin_end_editing(w));
    int32_t position = kMoveCurrent, count = 0;
    QB_TRY(cursor_locate(c, &position, &count, nullptr));
    QB_TRY(dbwin_start_editing(w));
  }
  return frames_show_values(w->view->first_chain, c, window);
}

}  // namespace qb::recordviews
