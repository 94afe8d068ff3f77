#include "recordsets/cursors/view_edit.h"

#include <cstring>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/item_flags.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "fields/value_compare.h"
#include "host/base/internal_fault.h"
#include "recordsets/cursors/query_cursor_state.h"
#include "recordsets/results/row_source.h"
#include "recordsets/cursors/subview_search.h"
#include "sql/compiler/query_part.h"
#include "storage/cursors/cursor_states.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/store_cursor.h"

namespace {

constexpr int32_t kNoEdit = -100;

Err field_not_updatable() { return err_make(0, "ErFieldNonUpdatable"); }

// On a row that edits can reach: a cursor whose rows are stepped as they
// are read (no run of its own, recordsets/results/stepped_rows.h) keeps no marks.
bool on_row(const QueryCursorState* s) { return s->position >= 0 && s->position < s->rows().row_count(); }

bool updatable(const QueryCursorState* s) { return s->editable && rset_rows_editable(s->root); }

int32_t table_of_part(const QueryCursorState* s, const QueryPart* p) {
  const RowSource& rows = s->rows();
  for (size_t t = 0; t < rows.table_count(); ++t)
    if (rows.table(t).part == p) return static_cast<int32_t>(t);
  return -1;
}

// Walks the tables of the subtree that an edit reaches: `visit(part, level)`
// for each part that reads a table, level 0 for a side that takes the edit,
// 1 for the other side of a join whose both sides take edits (a new record
// there is blank, made only when its key is given).  Deeper others get none.
template <class Visit>
void edit_sides(const QueryPart* p, int level, Visit&& visit, int depth) {
  if (!p || depth > 10000 || level > 1) return;
  if (part_reads_item(p)) return visit(p, level);
  if (p->flags & kPartGrouping) return;
  if (!p->right) return edit_sides(p->left, level, visit, depth + 1);
  const bool first = p->flags & kPartLeftMarked, second = p->flags & kPartRightMarked;
  if (first && !second) return edit_sides(p->left, level, visit, depth + 1);
  if (second && !first) return edit_sides(p->right, level, visit, depth + 1);
  if (!first) return;
  // Both sides: the side whose join fields are not a unique key refers to
  // the other, and its records are the ones edited.
  const bool first_unique = p->flags & kPartLeftUnique, second_unique = p->flags & kPartRightUnique;
  const bool to_first = !(first_unique && !second_unique), to_second = first_unique;
  const int other = level + 1;
  edit_sides(p->left, to_first ? level : other, visit, depth + 1);
  edit_sides(p->right, to_second ? level : other, visit, depth + 1);
}

// Hands `mode` to the tables of the subtree that take an edit.
void give_edit(const QueryCursorState* s, const QueryPart* p, int32_t mode, std::vector<int32_t>* modes) {
  edit_sides(p, 0, [&](const QueryPart* leaf, int level) {
    const int32_t t = table_of_part(s, leaf);
    if (t < 0 || !(leaf->flags & kPartMarked)) return;
    if (level == 0) (*modes)[static_cast<size_t>(t)] = mode;
    else if (mode == kStateNewBlank) (*modes)[static_cast<size_t>(t)] = kStateNewRoot;
  }, 0);
}

Err base_cursor(QueryCursorState* s, size_t t, RecordCursor** out) {
  if (!s->bases[t]) {
    TableDesc* table = s->rows().table(t).table;
    if (!table) return field_not_updatable();
    QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, kCursorKindTable, &s->bases[t]));
  }
  *out = s->bases[t];
  return Err();
}

bool identifies(const FieldDesc* f) { return (f->flags & (kFieldKey | kFieldSurrogate)) != 0; }

// Whether the base cursor's record holds the values the rows read.
Err same_record(RecordCursor* c, const RowSource& rows, size_t t, int32_t record, bool* same) {
  const ReadTableDesc& read = rows.table(t);
  *same = true;
  for (size_t i = 0; *same && i < read.fields.size(); ++i) {
    if (!identifies(read.fields[i])) continue;
    TypedValue have;
    QB_TRY(field_get_value(read.fields[i], cursor_record_buffer(c), &have));
    const TypedValue& want = *rows.record_value(t, record, i);
    const FieldType type = read.types[i];
    const bool a = value_is_null(type, have), b = value_is_null(type, want);
    *same = a == b && (a || value_compare(type, field_territory(read.fields[i]), have, want) == 0);
  }
  return Err();
}

// Puts a cursor over table t of the rows on the record of the rows: looked
// up by its key (and identifier, for a key that is not unique).  A record
// gone since the rows were read is "ErDelRec".
Err seek_row_record(const RowSource& rows, RecordCursor* c, size_t t, int32_t record) {
  if (c->state >= kStateEditing) QB_TRY(cursor_change_state(c, kStateReading));
  const ReadTableDesc& read = rows.table(t);
  RecordBuffer* wanted = nullptr;
  QB_TRY(recbuf_create(read.table, &wanted));
  recbuf_set_nulls(wanted);
  Err e;
  for (size_t i = 0; !e && i < read.fields.size(); ++i)
    if (read.fields[i]->flags & kFieldKey) {
      TypedValue v;
      const TypedValue& held = *rows.record_value(t, record, i);
      if (field_type_is_text_form(read.types[i]))
        value_borrow(&v, &held);
      else
        std::memcpy(static_cast<void*>(&v), static_cast<const void*>(&held), sizeof(TypedValue));
      e = recbuf_store_copy(read.fields[i], wanted, &v);
    }
  bool near = false, same = false;
  if (!e) e = cursor_seek_record(c, wanted, 0, &near);
  e = recbuf_free(&wanted, e);
  int32_t position = kMoveCurrent;
  // Records with equal keys follow one another: the identifier tells them
  // apart.
  for (int steps = 0; !e && steps < 100000; ++steps) {
    e = cursor_locate(c, &position, nullptr, nullptr);
    if (e || position < 0) break;
    e = same_record(c, rows, t, record, &same);
    if (e || same) break;
    position = kMoveNext;
  }
  QB_TRY(e);
  return same ? Err() : err_make(0, "ErDelRec");
}

// Puts the table's cursor of the view on the record of the rows.
Err put_on_record(QueryCursorState* s, size_t t, int32_t record) {
  QB_TRY(s->source->settle_row());
  RecordCursor* c = nullptr;
  QB_TRY(base_cursor(s, t, &c));
  if (s->base_records[t] == record && cursor_has_record(c)) return Err();
  QB_TRY(seek_row_record(s->rows(), c, t, record));
  s->base_records[t] = record;
  return Err();
}

// The table and field of the rows a view field shows.
Err column_of(QueryCursorState* s, RecordCursor* view, const FieldDesc* field, size_t* table, size_t* index) {
  int32_t column = 0;
  for (const TableDesc* node = cursor_table(view); node; node = node->next)
    for (const FieldDesc* f = node->fields; f; f = f->next, ++column)
      if (f == field) {
        const auto [t, i] = s->rows().column(static_cast<size_t>(column));
        const ReadTableDesc& read = s->rows().table(static_cast<size_t>(t));
        if (!read.table || !read.part || !(read.part->flags & kPartMarked)) return field_not_updatable();
        *table = static_cast<size_t>(t);
        *index = static_cast<size_t>(i);
        return Err();
      }
  return field_not_updatable();
}

// Where a field of a link is held in the rows.
bool locate(const QueryCursorState* s, const FieldDesc* f, size_t* table, size_t* index) {
  for (int steps = 0; f && steps < 64; ++steps) {
    const RowSource& rows = s->rows();
    for (size_t t = 0; t < rows.table_count(); ++t)
      for (size_t i = 0; i < rows.table(t).fields.size(); ++i)
        if (rows.table(t).fields[i] == f) {
          *table = t;
          *index = i;
          return true;
        }
    f = f->source;
  }
  return false;
}

bool new_record(const RecordCursor* c) {
  const int32_t st = c->state;
  return st == kStateNewBlank || st == kStateNewCopy || st == kStateNewBlankChanged || st == kStateNewCopyChanged ||
         st == kStateNewRoot;
}

// After a field of a new record changed: the links that end at it carry
// its value into the referring fields of the other new records.
Err copy_links_from(QueryCursorState* s, size_t table, size_t index) {
  const FieldDesc* written = s->rows().table(table).fields[index];
  for (const JoinLink* link = s->root->links; link; link = link->next) {
    size_t st = 0, si = 0, ft = 0, fi = 0;
    if (!locate(s, link->second, &st, &si) || st != table || si != index) continue;
    if (!locate(s, link->first, &ft, &fi) || ft == table) continue;
    RecordCursor* target = s->bases[ft];
    FieldDesc* into = s->rows().table(ft).fields[fi];
    if (!target || !new_record(target) || into->type == kTypeFormula) continue;
    TypedValue v;
    QB_TRY(field_get_value(const_cast<FieldDesc*>(written), cursor_record_buffer(s->bases[table]), &v));
    if (value_is_null(field_value_type(into), v) || field_value_type(into) != s->rows().table(table).types[index])
      continue;
    QB_TRY(cursor_set_mode(target, into, kStateEditing));
    QB_TRY(recbuf_store_copy(into, cursor_record_buffer(target), &v));
    QB_TRY(cursor_set_mode(target, into, kStateFieldChanged));
  }
  return Err();
}

// Whether a cursor other than the view's own holds the record its base
// cursor stands on for editing (states 1 and 2 of the store).
bool edited_elsewhere(const QueryCursorState* s, RecordCursor* base) {
  const StoreCursor* mine = cursor_store_cursor(base);
  if (!mine) return false;
  for (RecordCursor* other = cursor_open_list(); other; other = other->next_open) {
    const StoreCursor* theirs = cursor_store_cursor(other);
    if (!theirs || theirs == mine || theirs->file != mine->file || theirs->table != mine->table) continue;
    bool own = false;
    for (const RecordCursor* b : s->bases) own = own || b == other;
    if (own || theirs->record != mine->record || (theirs->slot & kCursorBetween)) continue;
    if (theirs->state == 1 || theirs->state == 2) return true;
  }
  return false;
}

// Before a link (foreign key) field of the row is edited: the records it
// refers to must not be held by another editor, since the edit changes
// which of them the row shows.
Err check_links_unlocked(QueryCursorState* s, size_t table, size_t index) {
  if (!on_row(s)) return Err();
  const FieldDesc* edited = s->rows().table(table).fields[index];
  for (const JoinLink* link = s->root->links; link; link = link->next) {
    size_t ft = 0, fi = 0, st = 0, si = 0;
    if (!locate(s, link->first, &ft, &fi) || s->rows().table(ft).fields[fi] != edited) continue;
    if (!locate(s, link->second, &st, &si) || st == table) continue;
    const int32_t far = s->rows().record_of(s->position, st);
    if (far < 0 || !s->rows().table(st).table) continue;
    QB_TRY(put_on_record(s, st, far));
    if (edited_elsewhere(s, s->bases[st])) return err_make(0, "ErFieldLocked");
  }
  return Err();
}

bool is_main(const QueryCursorState* s, size_t table) {
  const QueryPart* part = s->rows().table(table).part;
  return part && (part->flags & kPartMaster);
}

// The value a field of the rows has now: being edited, from its table's
// cursor; else as read in the current row (none off a row or without a
// record there).
Err row_value(QueryCursorState* s, size_t table, size_t index, TypedValue* out, bool* present) {
  const ReadTableDesc& read = s->rows().table(table);
  RecordCursor* base = s->bases[table];
  *present = false;
  if (base && base->state >= kStateEditing) {
    QB_TRY(field_get_value(read.fields[index], cursor_record_buffer(base), out));
    *present = true;
    return Err();
  }
  const int32_t record = on_row(s) ? s->rows().record_of(s->position, table) : -1;
  if (record < 0) return Err();
  const TypedValue& held = *s->rows().record_value(table, record, index);
  if (field_type_is_text_form(read.types[index]))
    value_borrow(out, &held);
  else
    std::memcpy(static_cast<void*>(out), static_cast<const void*>(&held), sizeof(TypedValue));
  *present = true;
  return Err();
}

// In a view with a main table, a record below it is edited only with a
// main record to belong to: each link from a table of the view to the
// main table needs the main record's value ("ErNoMain").
Err check_main_record(QueryCursorState* s) {
  if (!(s->root->flags & kPartSubview)) return Err();
  for (const JoinLink* link = s->root->links; link; link = link->next) {
    size_t ft = 0, fi = 0, st = 0, si = 0;
    if (!locate(s, link->first, &ft, &fi) || !locate(s, link->second, &st, &si)) continue;
    if (is_main(s, ft) || !is_main(s, st)) continue;
    TypedValue v;
    bool present = false;
    QB_TRY(row_value(s, st, si, &v, &present));
    if (!present || value_is_null(s->rows().table(st).types[si], v)) return err_make(0, "ErNoMain");
  }
  return Err();
}

// New records take the values of the links they make: each link's value
// on the side it refers to is copied into the referring field of a new
// record (the main record's key into a new record below it).
Err copy_all_links(QueryCursorState* s) {
  for (const JoinLink* link = s->root->links; link; link = link->next) {
    size_t ft = 0, fi = 0, st = 0, si = 0;
    if (!locate(s, link->first, &ft, &fi) || !locate(s, link->second, &st, &si) || ft == st) continue;
    RecordCursor* target = s->bases[ft];
    FieldDesc* into = s->rows().table(ft).fields[fi];
    if (!target || !new_record(target) || into->type == kTypeFormula) continue;
    if (s->rows().table(st).types[si] != s->rows().table(ft).types[fi]) continue;
    TypedValue v;
    bool present = false;
    QB_TRY(row_value(s, st, si, &v, &present));
    if (!present || value_is_null(s->rows().table(ft).types[fi], v)) continue;
    QB_TRY(cursor_set_mode(target, into, kStateEditing));
    QB_TRY(recbuf_store_copy(into, cursor_record_buffer(target), &v));
    QB_TRY(cursor_set_mode(target, into, kStateFieldChanged));
  }
  return Err();
}

Err field_mode(QueryCursorState* s, RecordCursor* view, FieldDesc* field, int32_t mode) {
  size_t t = 0, i = 0;
  QB_TRY(column_of(s, view, field, &t, &i));
  RecordCursor* base = nullptr;
  QB_TRY(base_cursor(s, t, &base));
  if (!new_record(base)) {
    const int32_t record = on_row(s) ? s->rows().record_of(s->position, t) : -1;
    if (record < 0) {
      // No record of this table in the row: nothing to write to.
      if (mode == kStateEditing || mode == kStateViewEditEnd) return field_not_updatable();
    } else {
      QB_TRY(put_on_record(s, t, record));
    }
  }
  if (mode == kStateEditing && !new_record(base)) QB_TRY(check_main_record(s));
  if (mode == kStateEditing) QB_TRY(check_links_unlocked(s, t, i));
  int32_t reached = mode;
  if (mode == kStateViewEdit) reached = kStateFieldChanged;
  if (mode == kStateViewEditEnd) reached = kStateEditing;
  FieldDesc* base_field = s->rows().table(t).fields[i];
  QB_TRY(cursor_set_mode(base, base_field, reached));
  view->state = base->state;
  if (reached == kStateFieldChanged && new_record(base)) QB_TRY(copy_links_from(s, t, i));
  return Err();
}

}  // namespace

void rset_parts_taking_edit(const QueryPart* root, std::vector<const QueryPart*>* parts) {
  if (!root) return;
  edit_sides(root->left, 0, [&](const QueryPart* leaf, int level) {
    if (level == 0 && (leaf->flags & kPartMarked)) parts->push_back(leaf);
  }, 0);
}

bool rset_rows_editable(const QueryPart* root) {
  if (!root || (root->flags & kPartReadOnly)) return false;
  const CatalogueItem* item = root->item;
  if (!item || !(item->flags & kItemNotUpdatable)) return true;
  // A served query's parts are its server's: its mark is all there is.
  if (item->catalogue && cat_is_remote(item->catalogue)) return false;
  // Here the mark is also set whenever a query is stored with SQL text (the
  // text, not a model of tables, defines it), which says nothing about its
  // rows: for such a query the compiled parts above decide.
  return cat_item_has_sql_text(item);
}

Err rset_set_mode(RecordCursor* view, FieldDesc* field, int32_t mode) {
  QueryCursorState* s = query_cursor_state(view);
  if (!s) return internal_fault("A query cursor without its rows");
  const bool deleted = on_row(s) && s->row_deleted();
  if (deleted && (mode == kStateEditing || mode == kStatePrepareDelete || mode == kStateNewCopy))
    return err_make(0, "ErDelRec");
  if (!updatable(s)) {
    if (mode == kStateEditing || mode == kStatePrepareDelete) return err_make(0, "ErNonUpdatable");
    if (!field && (mode == kStateIdle || mode == kStateReading || mode == kStateCancel))
      view->state = mode == kStateCancel ? kStateReading : mode;
    return Err();
  }
  if (field) return field_mode(s, view, field, mode);
  const size_t tables = s->rows().table_count();
  switch (mode) {
    case kStateIdle:
    case kStateReading:
    case kStateNewRoot:
    case kStateCancel: {
      Err e;
      for (size_t t = 0; t < tables; ++t) {
        RecordCursor* base = s->bases[t];
        if (!base) continue;
        const bool pending = base->state >= kStateEditing, adding = new_record(base);
        if (!e) e = cursor_set_mode(base, nullptr, mode);
        // A store (or a blank record dropped) changes what the rows are.
        if (pending && mode == kStateReading) {
          s->stale = true;
          if (adding) s->added = true;
        }
        if (new_record(base) || mode == kStateCancel) s->base_records[t] = -1;
      }
      QB_TRY(e);
      view->state = mode == kStateCancel ? kStateReading : mode;
      return Err();
    }
    case kStateEditing:
    case kStateNewBlank:
    case kStateNewCopy:
    case kStatePrepareDelete: {
      QB_TRY(check_main_record(s));
      std::vector<int32_t> modes(tables, kNoEdit);
      give_edit(s, s->root->left, mode, &modes);
      const bool needs_record = mode != kStateNewBlank;
      if (needs_record && !on_row(s)) return err_make(1, "ErLockNoRec");
      for (size_t t = 0; t < tables; ++t) {
        if (modes[t] == kNoEdit) continue;
        if (needs_record) {
          const int32_t record = s->rows().record_of(s->position, t);
          if (record < 0) continue;
          QB_TRY(put_on_record(s, t, record));
        }
        RecordCursor* base = nullptr;
        QB_TRY(base_cursor(s, t, &base));
        QB_TRY(cursor_set_mode(base, nullptr, modes[t]));
        if (!needs_record) s->base_records[t] = -1;
      }
      view->state = mode == kStatePrepareDelete ? kStateEditing : mode;
      if (mode == kStateNewBlank || mode == kStateNewCopy) QB_TRY(copy_all_links(s));
      return Err();
    }
    default:
      return Err();
  }
}

Err field_map_to_base(RecordCursor* view, FieldDesc* field, FieldDesc** base_out, RecordBuffer** record_out) {
  *base_out = nullptr;
  *record_out = nullptr;
  QueryCursorState* s = query_cursor_state(view);
  if (!s) return internal_fault("A query cursor without its rows");
  size_t t = 0, i = 0;
  QB_TRY(column_of(s, view, field, &t, &i));
  RecordCursor* base = nullptr;
  QB_TRY(base_cursor(s, t, &base));
  if (!new_record(base)) {
    const int32_t record = on_row(s) ? s->rows().record_of(s->position, t) : -1;
    if (record < 0) return field_not_updatable();
    QB_TRY(put_on_record(s, t, record));
  }
  *base_out = s->rows().table(t).fields[i];
  *record_out = cursor_record_buffer(base);
  return Err();
}

Err rset_store_value(RecordCursor* view, FieldDesc* field, TypedValue* value) {
  QB_TRY(rset_set_mode(view, field, kStateEditing));
  FieldDesc* base = nullptr;
  RecordBuffer* record = nullptr;
  QB_TRY(field_map_to_base(view, field, &base, &record));
  QB_TRY(recbuf_store_copy(base, record, value));
  return rset_set_mode(view, field, kStateFieldChanged);
}

Err rset_delete_record(RecordCursor* view, uint32_t flags) {
  QueryCursorState* s = query_cursor_state(view);
  if (!s) return internal_fault("A query cursor without its rows");
  if (!s->editable) return err_make(0, "ErNonUpdatable");
  if (!on_row(s)) return err_make(1, "ErLockNoRec");
  if (s->row_deleted()) return err_make(0, "ErDelRec");
  // Nothing edited is kept: the records are deleted as they are stored.
  for (RecordCursor* base : s->bases)
    if (base && base->state >= kStateEditing) QB_TRY(cursor_change_state(base, kStateCancel));
  QB_TRY(rset_set_mode(view, nullptr, kStatePrepareDelete));
  Err e;
  for (size_t t = 0; t < s->bases.size(); ++t) {
    RecordCursor* base = s->bases[t];
    if (!base || base->state != kStateEditing) continue;
    if (!e) e = cursor_delete(base, kCursorByState | kCursorBracket | (flags & kCursorFlush));
    if (!e) {
      s->stale = true;
      s->deleted_tables.push_back(t);
    }
    const Err settled = cursor_change_state(base, e ? kStateCancel : kStateReading);
    if (!e) e = settled;
    s->base_records[t] = -1;
  }
  view->state = kStateReading;
  QB_TRY(e);
  s->deleted_row = s->position;
  return Err();
}

bool rset_record_deleted(RecordCursor* view) {
  QueryCursorState* s = query_cursor_state(view);
  return s && on_row(s) && s->row_deleted();
}

namespace {

// The value of a table's field in the record a cursor stands on: a cursor
// over the table itself, or a view cursor whose rows read the table.
Err source_value(RecordCursor* source, FieldDesc* field, TypedValue* out, bool* present) {
  *present = false;
  if (QueryCursorState* s = query_cursor_state(source)) {
    size_t t = 0, i = 0;
    if (!on_row(s) || !locate(s, field, &t, &i)) return Err();
    return row_value(s, t, i, out, present);
  }
  if (cursor_table(source) != field->owner || !cursor_has_record(source)) return Err();
  QB_TRY(field_get_value(field, cursor_record_buffer(source), out));
  *present = true;
  return Err();
}

}  // namespace

Err view_link_record(RecordCursor* view, FieldDesc* field, RecordCursor* source, bool* linked_out) {
  *linked_out = false;
  QueryCursorState* s = query_cursor_state(view);
  if (!s) return internal_fault("A query cursor without its rows");
  size_t t = 0, i = 0;
  QB_TRY(column_of(s, view, field, &t, &i));
  // The key the field refers to: the far end of its link.
  FieldDesc* partner = nullptr;
  for (const JoinLink* link = s->root->links; link && !partner; link = link->next) {
    size_t ft = 0, fi = 0, st = 0, si = 0;
    if (!locate(s, link->first, &ft, &fi) || ft != t || fi != i) continue;
    if (locate(s, link->second, &st, &si) && st != t) partner = s->rows().table(st).fields[si];
  }
  if (!partner) return field_not_updatable();
  TypedValue v;
  bool present = false;
  QB_TRY(source_value(source, partner, &v, &present));
  if (!present || value_is_null(field_value_type(partner), v)) return Err();
  if (field_value_type(partner) != s->rows().table(t).types[i]) return field_not_updatable();
  // The value borrowed from the source stays put while the view writes.
  TypedValue copy;
  value_init_text(&copy);
  QB_TRY(value_copy(field_value_type(partner), &copy, &v));
  Err e = rset_store_value(view, field, &copy);
  if (!e) e = rset_set_mode(view, nullptr, kStateReading);
  if (e) rset_set_mode(view, nullptr, kStateCancel).ignore();
  e = value_release(field_value_type(partner), &copy, e);
  QB_TRY(e);
  *linked_out = true;
  return Err();
}

Err rset_open_subview(RecordCursor* running, int32_t table_number, bool strict, RecordCursor** cursor_out) {
  *cursor_out = nullptr;
  QueryCursorState* s = query_cursor_state(running);
  if (!s) return Err();
  const QueryPart* answer = nullptr;
  const QueryPart* leaf = nullptr;
  QB_TRY(subview_search(s->root, table_number, strict, &answer, &leaf));
  if (!answer) return Err();
  // The cursor stands on the record the current row holds of the table
  // found: the rows are told by their tables' records, a stored query read
  // as a table included.
  const RowSource& rows = s->rows();
  size_t found = rows.table_count();
  for (size_t t = 0; t < rows.table_count() && found == rows.table_count(); ++t)
    if (rows.table(t).part == leaf && rows.table(t).table) found = t;
  for (size_t t = 0; t < rows.table_count() && found == rows.table_count(); ++t)
    if (rows.table(t).table && rows.table(t).table->table_number == table_number) found = t;
  if (found == rows.table_count()) return Err();
  TableDesc* table = rows.table(found).table;
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, kCursorKindTable, &c));
  const int32_t record = on_row(s) ? rows.record_of(s->position, found) : -1;
  // The current row holds no record of the table (an outer join's missing
  // side): the cursor stands before its first record.
  Err e = record >= 0 ? seek_row_record(rows, c, found, record) : Err();
  if (e) return cursor_close(c, e);
  *cursor_out = c;
  return Err();
}
