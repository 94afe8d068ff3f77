/*
 * Gives the table fields behind a layout's selected frames a new type, converting their stored
 * values. The work runs in two phases: the first gathers the fields, counts the values that would
 * be lost and asks the user, changing nothing; the second closes the cursors on the database,
 * rebinds the fields one after another and remakes the captions. A field is handled once however
 * many frames show it.
 */
#include "recordviews/frames/frame_types.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_state.h"
#include "fields/field_desc.h"
#include "fields/field_edit.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "layouts/model/layout_object.h"
#include "recordviews/frames/frame_captions.h"
#include "sql/symbols/sqlcol_fields.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/table_rewrite.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

WindowRecord* design_chain(DocumentWindow* w) {
  if (const LayoutEntry* e = view_current_layout(w->view))
    if (e->chain) return static_cast<WindowRecord*>(e->chain);
  return w->view->first_chain;
}

// The table fields the selected frames show, each once, through the chain's
// records and the chains its portals show (as the number format box picks
// its fields).
void collect_selected_fields(WindowRecord* chain, std::vector<FieldDesc*>* fields, int depth) {
  if (depth > 32) return;  // portals nest far less deep; a cycle stops here
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      // Comes before the selection test, so frames selected inside a portal are found even when
      // the portal itself is not selected.
      if (WindowRecord* child = object_subview_window(o)) collect_selected_fields(child, fields, depth + 1);
      if (!o->field || !layout_object_is_selected(o)) continue;
      // Works on the underlying table field, so two frames reaching the same one by different
      // routes give one entry, and its losses are counted once. Fields without an owning table are
      // left out.
      FieldDesc* f = field_base_field(o->field);
      if (f && f->owner && std::find(fields->begin(), fields->end(), f) == fields->end()) fields->push_back(f);
    }
}

std::vector<FieldDesc*> selected_fields(WindowRecord* chain) {
  std::vector<FieldDesc*> fields;
  collect_selected_fields(chain, &fields, 0);
  return fields;
}

// Frees the copied field list on leaving the scope, including the early returns of QB_TRY.
struct OwnedList {
  TableDesc* list = nullptr;
  ~OwnedList() { fieldlist_free(list, Err()).ignore(); }
};

// The stored values of the field that the type would not keep; -1 when
// they cannot be counted here (the records are another station's).
Err losses(DatabaseHandle* handle, FieldDesc* field, FieldType type, int32_t* lost) {
  *lost = 0;
  TableDesc* table = field->owner;
  // Formula fields and tables that are not real ones count as no loss; so does a table without
  // records, below.
  if (!table->real_table || field->type == kTypeFormula) return Err();
  DatabaseLink* link = table->catalogue ? table->catalogue->handle : nullptr;
  if (!link || link->record_count(table->table_number) <= 0) return Err();
  if (!handle || !handle->file) {
    *lost = -1;
    return Err();
  }
  // Two copies of the table's field list, alike but for the one type, describe the records before
  // and after. The live field is not touched, so a "No" from the user needs no undoing.
  OwnedList before, after;
  QB_TRY(tabledesc_new(&before.list, table));
  QB_TRY(tabledesc_new(&after.list, table));
  // The copy has field objects of its own, so the field is matched by id, not by pointer.
  for (FieldDesc* f = after.list->fields; f; f = f->next)
    if (f->id == field->id) f->type = type;
  return table_rewrite_losses(handle, table->table_number, before.list, after.list, lost);
}

}  // namespace

Err frames_describe_all(DocumentWindow* w, int32_t type) {
  if (!w || !w->view || type < 0 || type > kTypeInterval) return Err();
  DocumentViewData* v = w->view;
  WindowRecord* chain = design_chain(w);
  std::vector<FieldDesc*> fields = selected_fields(chain);
  const auto to = static_cast<FieldType>(type);
  // Done before the read-only test, so a read-only view gives an error only when something would
  // really change.
  std::erase_if(fields, [&](const FieldDesc* f) { return f->type == to; });
  if (fields.empty()) return Err();
  if (v->read_only) return err_make(0, "ErNonUpdatable");
  int32_t lost = 0;
  bool uncounted = false;
  for (FieldDesc* f : fields) {
    int32_t n = 0;
    QB_TRY(losses(v->handle, f, to, &n));
    // The -1 is kept out of the sum. Results of 3, -1 and 2 give lost = 5 with uncounted set, and
    // the question is then the one without a number.
    if (n < 0) uncounted = true;
    else lost += n;
  }
  if (lost > 0 || uncounted) {
    char question[256];
    if (uncounted) std::snprintf(question, sizeof question, "%s", msgs_lookup("ChgType2"));
    else std::snprintf(question, sizeof question, msgs_lookup("ChgType"), static_cast<int>(lost));
    // 0 is the first button, Yes. The cursors are closed only after this, so declining leaves the
    // open views undisturbed.
    if (ask_question_box(question, {"Yes", "No"}) != 0) return Err::status(1);
  }
  // The records are packed anew: every view of the database reads them
  // afresh through a cursor opened after.
  for (DocumentWindow* other = dbwin_first(); other; other = other->next)
    if (other->view && other->view->database == v->database)
      QB_TRY(dbwin_view_cursor_close(other->view, Err()));
  for (FieldDesc* f : fields) {
    // The edit is filled from the field as it stands, and kEditType limits the change to the type.
    // An error ends the loop, with the fields before it already converted.
    FieldEdit edit;
    field_to_edit(f, &edit);
    edit.type = to;
    QB_TRY(sqlcol_bind_field(f, nullptr, f->owner, edit, kEditType, true));
  }
  return chain ? frames_make_captions(chain, uint32_t(w->handle)) : Err();
}

}  // namespace qb::recordviews
