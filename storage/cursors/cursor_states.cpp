// Edit states of record cursors, whole-table lock accounting, and the
// record-buffer steps of store cursor state changes.
#include "storage/cursors/cursor_states.h"

#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/tables/table_list.h"
#include "fields/table_item.h"
#include "storage/records/record_codec.h"
#include "storage/records/record_fill.h"
#include "storage/passwords/record_rights.h"
#include "storage/cursors/store_chains.h"
#include "storage/tables/table_fields.h"

namespace {

// Both bits are looked up in the database's file flags by table_lock_account, which refuses a
// shared lock on the table concerned while its bit is set.
constexpr uint32_t kFileNewFieldRows = 1u << 8;   // table 1 not stored yet
constexpr uint32_t kFileNewLayoutRows = 1u << 9;  // table 2 not stored yet

// cursor_set_node_state lets such nodes change state without holding a record.
bool is_interior(const RecordCursor* n) { return n->first_child && !n->part; }

// The access bits of a field whose catalogue has applied a login's rights.
constexpr uint32_t kFieldMayEdit = 1u << 25;

// Formulas and fields of read-only items are refused in every case. The edit bit counts only once
// the catalogue has applied the rights, and moving records sets aside this last test alone.
bool field_editable(const FieldDesc* field, bool moving_records) {
  if (field->type == kTypeFormula) return false;
  const TableDesc* t = field->owner;
  if (t && t->item && (t->item->item_flags() & kItemReadOnly)) return false;
  const DatabaseCatalogue* c = t ? tabledesc_catalogue(t) : nullptr;
  if (c && (c->state & kCatRightsApplied) && !(field->flags & kFieldMayEdit) && !moving_records) return false;
  return true;
}

// The right an edit state asks of the log-in (0: none).
uint32_t right_to_enter(const RecordCursor* c, int32_t s) {
  switch (s) {
    case kStateEditing: return cursor_state_is_new(c->state) ? 0u : uint32_t{kPwUpdate};
    case kStatePrepareDelete: return c->moving_records ? kPwUpdate : kPwDelete;
    case kStateNewBlank:
    case kStateNewRoot:
    case kStateNewCopy: return c->moving_records ? kPwUpdate : kPwAdd;
    default: return 0;
  }
}

}  // namespace

// Fills the record buffer for a new record, either with nulls or from the record shown. The copy
// takes two passes: the first turns new values into old ones, the second nulls whatever must not
// be carried over. Both ways end by marking all fields loaded.
Err cursor_prepare_new_record(RecordCursor* c, bool copy) {
  RecordBuffer* b = c->record;
  if (!copy) {
    recbuf_mark_all_unread(b);
    recbuf_set_nulls(b);
    recbuf_mark_all_loaded(b);
    return Err();
  }
  // The values shown now become the old values of the new record.
  for (FieldDesc* f = field_first(b->table); f; f = f->next)
    if (recbuf_has_new(f, b)) QB_TRY(recbuf_put(f, b, recbuf_new_value_slot(f, b), true, true));
  recbuf_clear_bit2(b);
  for (FieldDesc* f = field_first(b->table); f; f = f->next) {
    // The field has no place in this buffer, so there is nothing to clear.
    if (recbuf_slot(b, f) < 0) continue;
    // An ordinary field with an old value keeps it. A surrogate or a no-copy field goes on to be
    // nulled even though it has a value, so the copy does not repeat the number of its original.
    if (!(f->flags & (kFieldSurrogate | kFieldNoCopy)) && recbuf_has_old(f, b)) continue;
    TypedValue null;
    // A formula field's own type says nothing about its result, so the null is made in the type of
    // its value.
    value_set_null(f->type == kTypeFormula ? field_value_type(f) : f->type, &null);
    QB_TRY(recbuf_put(f, b, &null, false, true));
  }
  recbuf_mark_all_loaded(b);
  return Err();
}

// Chooses between updating the record and adding a new one by the present state. kStateEditing
// counts as pending even before a field has changed, while a new record that nobody has changed is
// not stored and gives no error.
Err cursor_store_pending_edit(RecordCursor* c) {
  switch (c->state) {
    case kStateEditing:
    case kStateFieldChanged: return cursor_store_changed(c, kCursorByState | kCursorBracket);
    case kStateNewBlankChanged:
    case kStateNewCopyChanged: return cursor_store_new(c, kCursorByState | kCursorBracket);
    default: return Err();
  }
}

namespace {

// ---- Steps of store cursor state changes on the record buffer ----

RecordCursor* owner_of(RecordBuffer* b) { return b ? b->owner : nullptr; }

Err hook_mark_dependents(RecordBuffer* b, void* field) {
  if (b && field) recbuf_invalidate_dependants(static_cast<FieldDesc*>(field), b);
  return Err();
}

// Hands out the field along with the value, so a caller can tell a table without a surrogate field
// from a surrogate that has no value yet.
const TypedValue* surrogate_value(RecordBuffer* b, FieldDesc** id_out) {
  FieldDesc* id = b ? table_surrogate_field(b->table) : nullptr;
  *id_out = id;
  return id ? recbuf_current_value(id, b) : nullptr;
}

// A missing value counts as null, but a table without a surrogate field answers false.
bool hook_id_is_null(RecordBuffer* b) {
  FieldDesc* id;
  const TypedValue* v = surrogate_value(b, &id);
  return id && (!v || value_is_null(kTypeInteger, *v));
}

// A new record's numbers, and giving them back when it is abandoned: the
// record layer's own (storage/records/record_fill.h), for records of a cursor on
// a file.
Err hook_new_surrogate(RecordBuffer* b) {
  RecordCursor* c = owner_of(b);
  if (!c || !c->file) return Err();
  return record_assign_surrogates(b);
}

Err hook_give_back_surrogate(RecordBuffer* b) {
  RecordCursor* c = owner_of(b);
  if (!c || !c->file) return Err();
  return record_reset_surrogate(b);
}

bool hook_key_fields_null(RecordBuffer* b) { return b && recbuf_keys_null(b, false); }

// Does nothing unless both records belong to the same table. Formulas and fields without a current
// value are passed over, so the cascade record keeps what it has there. An error midway leaves the
// fields before it already copied.
Err hook_copy_to_cascade(RecordBuffer* b, RecordCursor* cascade) {
  if (!b || !cascade || !cascade->record || cascade->record->table != b->table) return Err();
  for (FieldDesc* f = field_first(b->table); f; f = f->next) {
    const TypedValue* v = recbuf_current_value(f, b);
    if (!v || f->type == kTypeFormula) continue;
    TypedValue copy;
    QB_TRY(value_copy(recbuf_current_type(f, b), &copy, v));
    QB_TRY(recbuf_store_value(f, cascade->record, &copy));
  }
  return Err();
}

void hook_table_locks(TreeFile* f, int32_t table, int* shared_out, int* exclusive_out) {
  table_lock_counts(f, table, shared_out, exclusive_out);
}

}  // namespace

void cursor_install_record_hooks() {
  record_install_database_driver();
  RecordStateHooks h;
  h.mark_dependents = hook_mark_dependents;
  h.id_is_null = hook_id_is_null;
  h.new_surrogate = hook_new_surrogate;
  h.give_back_surrogate = hook_give_back_surrogate;
  h.key_fields_null = hook_key_fields_null;
  h.copy_to_cascade = hook_copy_to_cascade;
  h.table_locks = hook_table_locks;
  store_set_record_hooks(h);
}

bool cursor_state_is_new(int32_t s) {
  return s == kStateNewBlank || s == kStateNewCopy || s == kStateNewBlankChanged || s == kStateNewCopyChanged ||
         s == kStateNewRoot;
}

// With no field named, cursor_set_mode also applies the state to a linked cursor, except for the
// two lock states.
Err cursor_change_state(RecordCursor* cursor, int32_t state) { return cursor_set_mode(cursor, nullptr, state); }

Err cursor_store_field(RecordCursor* c, FieldDesc* field, TypedValue* value) {
  if (c->driver && c->driver->store_field) return c->driver->store_field(c, field, value);
  // Entering the edit state first lets the read-only, rights and field checks refuse before the
  // buffer is touched. The changed state follows only once the value is stored.
  QB_TRY(cursor_set_mode(c, field, kStateEditing));
  QB_TRY(recbuf_store_copy(field, c->record, value));
  return cursor_set_mode(c, field, kStateFieldChanged);
}

// Every state change of a cursor comes through here, unless its driver has its own set_mode. The
// checks that can refuse come first, then the change on the node and its linked cursor, then the
// spreading of the state reached, and last the record buffer, which needs to know that state.
Err cursor_set_mode(RecordCursor* c, FieldDesc* field, int32_t s) {
  if (c->driver && c->driver->set_mode) return c->driver->set_mode(c, field, s);
  RecordCursor* target = c;
  // A blank record on a cursor without a parent has a state of its own, and the tests further down
  // rely on this replacement.
  if (s == kStateNewBlank && !c->parent) s = kStateNewRoot;
  if (s == kStateEditing || s == kStatePrepareDelete) {
    RecordCursor* root = cursor_root(c);
    // The read-only test is made on the root of the cursor tree and covers both the database and
    // the file, either of which can forbid the change.
    CursorDatabase db;
    QB_TRY(cursor_database_of(root->table, &db));
    if (db.read_only || (root->file && root->file->read_only())) return err_make(1, "ErRdOnly");
  }
  // The log-in's right is asked before an edit begins as well as when it
  // is stored: a refusal then holds no lock and loses no typing.
  if (const uint32_t right = right_to_enter(c, s)) QB_TRY(record_right_refused(cursor_root(c)->table, right));
  // Going back to reading stores unsaved changes first; if that fails, the cursor stays in its
  // edit state.
  if (s == kStateReading) QB_TRY(cursor_store_pending_edit(c));
  // Taken after the pending store, which may itself change the state, so the comparisons below see
  // only the change made here.
  const int32_t before = c->state;
  QB_TRY(cursor_set_node_state(target, field, s));
  // A change made for one field stays with this cursor, and lock states are left out because they
  // count against the table of the single node.
  if (!field && target->linked && s != kStateLockShared && s != kStateLockExclusive)
    QB_TRY(cursor_set_node_state(target->linked, nullptr, s));
  cursor_propagate_state(c);
  // The buffer is prepared only when the state really changed, so asking again for a blank record
  // does not wipe it. Coming back from kStateNewCopyChanged does not copy a second time either. A
  // cancel is recognised by the state asked for, since the store decides which state is reached.
  if (!c->part && c->store) {
    // A plain cursor makes its own new records and forgets a cancelled edit.
    if (c->state != before && (c->state == kStateNewRoot || c->state == kStateNewBlank))
      QB_TRY(cursor_prepare_new_record(c, false));
    else if (c->state != before && c->state == kStateNewCopy && before != kStateNewCopyChanged)
      QB_TRY(cursor_prepare_new_record(c, true));
    else if (s == kStateCancel && c->state != before)
      recbuf_clear_bit2(c->record);
  }
  return Err();
}

Err cursor_set_node_state(RecordCursor* n, FieldDesc* field, int32_t s) {
  // A cursor with neither parent nor children needs a current record for most states. Starting a
  // new blank record, cancelling and locking are exempt, because they make sense without one.
  if (s > 0 && s != kStateNewBlank && s != kStateNewRoot && s != kStateCancel && s != kStateLockShared &&
      s != kStateLockExclusive && !is_interior(n) && !n->parent && !cursor_has_record(n))
    return err_make(1, "ErLockNoRec");
  if (s == kStateEditing && field && !field_editable(field, n->moving_records)) {
    char name[192];
    field_qualified_name(field, name, sizeof name);
    return err_make(1, "ErFrmRd", name);
  }
  if (n->part) return record_damaged_error();  // nodes of queries belong to the record-set layer
  if (s == kStateLockShared || s == kStateLockExclusive) {
    const int32_t mode = s == kStateLockShared ? kLockShared : kLockExclusive;
    // Asking again for the mode already held must not count it twice. The new mode is noted only
    // after the accounting accepts it, so a refusal leaves the two in step. The edit state is not
    // touched by locks.
    if (n->lock_mode == mode) return Err();
    QB_TRY(table_lock_account(n->table, n->lock_mode, mode));
    n->lock_mode = mode;
    return Err();
  }
  if (!n->store) return Err();
  // The store may settle on a state other than the one asked for, and reports it here. On an error
  // the function returns before the node takes it over.
  int32_t reached = n->state;
  QB_TRY(store_cursor_change_state(n->store, field, n->record, s, &reached));
  n->state = reached;
  return Err();
}

// Copies the state of the lowest node's store to the nodes above it. In a chain A, B, C, a call on
// B takes C's state and sets C, B and also A, since the climb follows parents beyond the starting
// node. At a node with two children each branch is handled by itself, the nodes from the fork
// upward keep their states, and the result is -1.
int32_t cursor_propagate_state(RecordCursor* c) {
  RecordCursor* last = nullptr;
  RecordCursor* fork = nullptr;
  for (RecordCursor* n = c; n; n = n->first_child) {
    if (n->second_child) {
      fork = n;
      break;
    }
    last = n;
  }
  if (fork) {
    cursor_propagate_state(fork->first_child);
    cursor_propagate_state(fork->second_child);
    return -1;
  }
  if (!last || !last->store) return -1;
  const int32_t s = store_cursor_state(last->store);
  for (RecordCursor* n = last; n && !n->second_child; n = n->parent) {
    n->state = s;
    if (n->linked) n->linked->state = s;
  }
  return s;
}

// Searches the node and everything below it. `holding` takes precedence over `any`; with neither,
// a blank root record does not count as being edited. The tests with >= depend on the numeric
// order of the state constants, so a new state must be placed with care.
bool cursor_in_edit_state(const RecordCursor* c, bool holding, bool any) {
  if (!c) return false;
  const int32_t s = c->state;
  bool yes;
  if (holding)
    yes = s == kStateHolding || s == kStateEditing || s == kStateNewBlankChanged || s == kStateNewCopyChanged ||
          s == kStateFieldChanged;
  else if (any)
    yes = s >= kStateEditing;
  else
    yes = s >= kStateEditing && s != kStateNewRoot;
  if (yes) return true;
  if (c->first_child && cursor_in_edit_state(c->first_child, holding, any)) return true;
  return c->second_child && cursor_in_edit_state(c->second_child, holding, any);
}

// ---- Whole-table locks ----

Err table_lock_account(TableDesc* t, int32_t from, int32_t to) {
  CursorDatabase db;
  QB_TRY(cursor_database_of(t, &db));
  // Locks of a remote database are not counted here, so the counts of its tables stay as they are.
  if (db.remote) return Err();
  const int32_t number = t->table_number;
  if (number >= 0 && number < 3 && to == kLockShared &&
      ((number == 1 && (db.file_flags & kFileNewFieldRows)) || (number == 2 && (db.file_flags & kFileNewLayoutRows))))
    return err_make(1, "ErNew", db.name ? db.name : "");
  // The conflict tests come before any count changes, so a refusal leaves the counts intact. They
  // also still include the caller's own old lock. Going to a mode that is neither shared nor
  // exclusive is not refused here.
  if (to != from) {
    if (to == kLockExclusive && t->lock_counts[kLockShared] > 0) return err_make(1, "Locked22s");
    if ((to == kLockShared || to == kLockExclusive) && t->lock_counts[kLockExclusive] > 0)
      return err_make(1, "Locked22u");
  }
  // A mode outside 0 to 2 is not counted on either side, which keeps the index within the array.
  if (from >= 0 && from <= 2) --t->lock_counts[from];
  if (to >= 0 && to <= 2) ++t->lock_counts[to];
  return Err();
}

// Adds up the locks on one table of a file over the open cursors. If two cursors read through one
// node with 2 shared locks and a third through another node with 1, the result is 3, not 5.
void table_lock_counts(TreeFile* file, int32_t table, int* shared_out, int* exclusive_out) {
  // Each table node counts once, however many cursors read through it.
  // (Asked at every store: the nodes seen are kept without allocating
  // while there are few.)
  const TableDesc* few[8];
  size_t count = 0;
  std::vector<const TableDesc*> more;
  int shared = 0, exclusive = 0;
  for (RecordCursor* c = cursor_open_list(); c; c = c->next_open) {
    if (c->file != file || c->table_number != table || !c->table) continue;
    bool counted = false;
    for (size_t i = 0; i < count && !counted; ++i) counted = few[i] == c->table;
    for (const TableDesc* t : more) counted = counted || t == c->table;
    if (counted) continue;
    // The vector is used only from the ninth distinct node on, so the search above has to look in
    // both places.
    if (count < 8)
      few[count++] = c->table;
    else
      more.push_back(c->table);
    shared += c->table->lock_counts[kLockShared];
    exclusive += c->table->lock_counts[kLockExclusive];
  }
  *shared_out = shared;
  *exclusive_out = exclusive;
}

// Fails on a lock held through any open cursor, the caller's own included, and reports a shared
// lock before an exclusive one.
Err table_check_unlocked(TreeFile* file, int32_t table) {
  int shared = 0, exclusive = 0;
  table_lock_counts(file, table, &shared, &exclusive);
  if (shared > 0) return err_make(1, "Locked12s");
  if (exclusive > 0) return err_make(1, "Locked12u");
  return Err();
}
