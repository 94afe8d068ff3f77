// RecordSet values: the methods 115 to 133, and CurrentRecSet.
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "fields/value_compare.h"
#include "fields/value_text.h"
#include "host/base/hook_missing.h"
#include "language/vm/interpreter.h"
#include "language/scripts/script_objects.h"
#include "language/scripts/script_objects_internal.h"
#include "language/vm/vm_run.h"
#include "sql/lookup/field_lookup.h"
#include "storage/cursors/cursor_states.h"
#include "storage/cursors/cursor_subview_hook.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/files/update_bracket.h"

namespace sobj {

namespace {

constexpr uint32_t kNoFlush = 16;  // flags bit 4: the caller flushes

RecordCursor* cursor_of(const ScriptValue& v) { return static_cast<RecordCursor*>(v.value.object); }

void mark_changed(RecordCursor* c, uint32_t flags) {
  if (flags & kNoFlush) return;
  if (DatabaseHandle* h = dbhandle_of_table(cursor_table(c))) blockfile_mark_pending(h->file);
}

Err refresh(RecordCursor* c, int32_t* position_out = nullptr, int32_t* count_out = nullptr,
            uint32_t* flags_out = nullptr) {
  int32_t position = 0, count = 0;
  uint32_t flags = 0;
  // The whole count is asked for only when wanted: a cursor over a query's
  // rows stepped live counts them by stepping through them.
  QB_TRY(cursor_get_position(c, &position, count_out ? &count : nullptr, nullptr, &flags));
  if (position_out) *position_out = position;
  if (count_out) *count_out = count;
  if (flags_out) *flags_out = flags;
  return {};
}

// Moves to a position (-1 first, -2 last, -3 next, -4 previous, or a record
// number): true unless past either end.
Err move(RecordCursor* c, int32_t request, ScriptValue* result) {
  QB_TRY(cursor_change_state(c, kStateReading));
  int32_t position = request, count = 0;
  QB_TRY(cursor_locate(c, &position, &count, nullptr));
  set_boolean(result, position != kPositionNone);
  return {};
}

// Updating flags: Yes asks for a flush with the change, else a bracket.
Err update_flags(VmRun& run, ScriptValue* flag, uint32_t* flags) {
  bool flush = false;
  QB_TRY(boolean_of(run, flag, &flush));
  *flags = flush ? 0x210 : 0x280;
  return {};
}

Err delete_record(VmRun& run, RecordCursor* c, ScriptValue* flag) {
  QB_TRY(require_current_record(c));
  uint32_t flags = 0;
  QB_TRY(update_flags(run, flag, &flags));
  QB_TRY(cursor_change_state(c, kStatePrepareDelete));
  Err e = cursor_delete(c, flags & ~kCursorByState);
  if (!e) mark_changed(c, flags);
  Err settled = cursor_change_state(c, kStateReading);
  return e ? e : settled;
}

Err update_record(VmRun& run, RecordCursor* c, ScriptValue* flag) {
  QB_TRY(require_current_record(c));
  uint32_t flags = 0;
  QB_TRY(update_flags(run, flag, &flags));
  mark_changed(c, flags);
  QB_TRY(cursor_store_changed(c, flags));
  int32_t position = kMoveCurrent, count = 0;
  QB_TRY(cursor_locate(c, &position, &count, nullptr));
  return refresh(c);
}

// The key fields of the record set's main table take the values in order;
// the rest the first value of their key order.  True when a record was
// found whose leading key fields equal the values given.
Err seek(VmRun& run, RecordCursor* c, ScriptValue* keys, uint32_t count, ScriptValue* result) {
  std::vector<std::string> texts(count);
  for (uint32_t i = 0; i < count; ++i) QB_TRY(text_of(run, &keys[i], &texts[i]));
  TableDesc* table = cursor_table(c);
  std::vector<FieldDesc*> key_fields;
  for (FieldDesc* f = field_first(table); f && (f->flags & kFieldKey); f = f->next) key_fields.push_back(f);
  if (texts.size() > key_fields.size()) return err_make(1, "ErSeek", cursor_name(c));
  QB_TRY(cursor_change_state(c, kStateReading));
  RecordBuffer* key = nullptr;
  QB_TRY(recbuf_create(table, &key));
  recbuf_set_nulls(key);
  Err e;
  for (size_t i = 0; i < key_fields.size() && !e; ++i) {
    FieldDesc* f = key_fields[i];
    TypedValue v;
    if (i < texts.size()) {
      FlexAnchor text;
      e = flex_set_string(&text, texts[i].c_str());
      if (!e) e = field_parse_text(f, &v, kContentText, &text, 0, static_cast<int32_t>(texts[i].size()));
      if (!e) e = recbuf_store_copy(f, key, &v);
      flex_free(&text).ignore();
    } else {
      // The value that comes first in the field's key order.
      const FieldType type = field_value_type(f);
      if (field_type_is_text_form(type)) value_init_text(&v);
      if (f->flags & kFieldDescending) value_set_null(type, &v);
      else value_set_start_bound(type, &v);
      e = recbuf_store_copy(f, key, &v);
      if (field_type_is_text_form(type)) value_free_text(&v, Err()).ignore();
    }
  }
  bool found = false;
  if (!e) e = cursor_seek_record(c, key, 0, &found);
  int32_t position = kMoveCurrent, records = 0;
  if (!e) e = cursor_locate(c, &position, &records, nullptr);
  bool equal = !e && position != kPositionNone;
  for (size_t i = 0; equal && i < texts.size(); ++i) {
    FieldDesc* f = key_fields[i];
    TypedValue wanted, have;
    e = field_get_value(f, key, &wanted);
    if (!e) e = field_get_value(f, cursor_record_buffer(c), &have);
    equal = !e && value_compare(field_value_type(f), field_territory(f), wanted, have) == 0;
  }
  e = recbuf_free(&key, e);
  QB_TRY(e);
  set_boolean(result, equal);
  return {};
}

// The field of the view after `field` (the first with none), through the
// view's tables.
FieldDesc* next_field(const TableDesc* view, const FieldDesc* field) {
  if (!field) return field_first(view);
  if (field->next) return field->next;
  for (const TableDesc* t = field->owner ? field->owner->next : nullptr; t; t = t->next)
    if (t->fields) return t->fields;
  return nullptr;
}

}  // namespace

Err require_current_record(RecordCursor* c) {
  if (cursor_has_record(c) || cursor_state_is_new(cursor_state(c))) return {};
  return err_make(1, "ErNoCurrentRecord", cursor_name(c));
}

Err recordset_method(VmRun& run, uint32_t number, ScriptValue* ops, uint32_t count, ScriptValue* result,
                     bool* has_result) {
  RecordCursor* c = cursor_of(ops[0]);
  switch (number) {
    case 115:
    case 116:
      if (number == 116) QB_TRY(require_current_record(c));
      QB_TRY(cursor_change_state(c, number == 115 ? kStateNewBlank : kStateNewCopy));
      return refresh(c);
    case 117:
      QB_TRY(require_current_record(c));
      // Abandons the edit (state 0 would store it).
      return cursor_change_state(c, kStateCancel);
    case 118: return err_make(1, "ErRcCls");
    case 119: return delete_record(run, c, &ops[1]);
    case 120: return update_record(run, c, &ops[1]);
    case 121:
    case 122:
    case 123:
    case 124:
      *has_result = true;
      return move(c, -static_cast<int32_t>(number - 120), result);
    case 125: {
      int32_t n = 0;
      QB_TRY(integer_of(run, &ops[1], &n));
      *has_result = true;
      if (n >= 0 && n != kIntNull) return move(c, n, result);
      // Record numbers count from 0: anything else is past the end.
      QB_TRY(cursor_change_state(c, kStateReading));
      set_boolean(result, false);
      return {};
    }
    case 126:
      *has_result = true;
      return seek(run, c, ops + 1, count - 1, result);
    case 127:
    case 128: {
      RecordCursor* root = cursor_root(c);
      const TableDesc* view = cursor_table(root);
      const FieldDesc* after = number == 128 ? static_cast<FieldDesc*>(ops[1].value.object) : nullptr;
      if (number == 128 && !after) return err_make(1, "ErNullObject");
      *has_result = true;
      return field_result(next_field(view, after), root, result);
    }
    case 129: {
      std::string name;
      QB_TRY(text_of(run, &ops[1], &name));
      FieldDesc* field = nullptr;
      if (view_find_field_any(cursor_table(c), name.c_str(), &field) != 0 || !field)
        return err_make(1, "ErBadField", cursor_name(c), name.c_str());
      *has_result = true;
      return field_result(field, c, result);
    }
    case 130:
    case 131:
    case 133: {
      int32_t position = 0, records = 0;
      uint32_t flags = 0;
      QB_TRY(refresh(c, &position, &records, &flags));
      *has_result = true;
      if (number == 130) set_integer(result, records);
      else if (number == 131) set_integer(result, position >= 0 && position < records ? position : -1);
      else set_boolean(result, (flags & kPositionCurrent) != 0);
      return {};
    }
    case 132: {
      RecordCursor* other = cursor_of(ops[1]);
      QB_TRY(cursor_change_state(c, kStateReading));
      bool found = false;
      QB_TRY(cursor_sync_to(c, other, 1, &found));
      int32_t position = kMoveCurrent, records = 0;
      QB_TRY(cursor_locate(c, &position, &records, nullptr));
      *has_result = true;
      set_boolean(result, position != kPositionNone);
      return {};
    }
    default: return err_make(1, "ErVmStack");
  }
}

Err current_record_set(VmRun& run, ScriptValue* ops, uint32_t count, ScriptValue* result) {
  if (!run.context || !run.context->window) return err_make(1, "NoContext");
  std::string name;
  if (count > 0) QB_TRY(text_of(run, &ops[0], &name));
  if (!script_object_host().current_record_set) return hook_missing("ScriptObjectHost.current_record_set");
  RecordCursor* running = script_object_host().current_record_set(run.context->window);
  if (name.empty()) {
    set_object(result, kTypeRecordSet, nullptr);
    if (!running) return {};
    QB_TRY(recordset_reference(running, true));
    result->value.object = running;
    return {};
  }
  DatabaseCatalogue* catalogue = running ? tabledesc_catalogue(cursor_table(running)) : run.context->database;
  CatalogueItem* item = catalogue ? cat_find_item_by_name(catalogue, name.c_str()) : nullptr;
  if (!item || (item->flags & kItemHidden)) return err_make(1, "ErSQL6", name.c_str());
  // A subview cursor: the named table as the running record set reads it,
  // on the record its current row holds of it.
  RecordCursor* subview = nullptr;
  if (running) QB_TRY(cursor_open_subview(running, item->number, &subview));
  if (!subview) return err_make(1, "ErQ8", name.c_str());
  // The value holds what a record set holds (its query open, its file in
  // use) with the one reference the opener gave.
  Err e = recordset_reference(subview, true);
  e = cursor_close(subview, e);
  if (e) return e;
  set_object(result, kTypeRecordSet, subview);
  return {};
}

}  // namespace sobj
