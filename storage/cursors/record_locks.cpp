// Edit states of store cursors and the record locks they take.
//
// States (the cursor layer's): 0 none, 1 and 2 editing a stored record
// (1 the stronger lock), 5 and 6 a new record, 7 and 8 a new record
// changed, 10 and up further states of the cursor layer; requests 9
// (a field changed), 11 (cancel), 19 (an edit cascaded from another
// cursor) and 20 (edit unless nothing is keyed) are mapped first.
#include "storage/cursors/cursor_states.h"
#include "storage/cursors/store_chains.h"
#include "storage/trees/tree.h"

namespace {

constexpr int32_t kStateNone = 0;
constexpr int32_t kStateLocked = 1;
constexpr int32_t kStateNew = 5;
constexpr int32_t kStateNewShared = 6;
constexpr int32_t kStateNewChanged = 7;
constexpr int32_t kStateNewSharedChanged = 8;
constexpr int32_t kRequestFieldChanged = 9;
constexpr int32_t kStateOther = 10;
constexpr int32_t kRequestCancel = 11;
constexpr int32_t kRequestCascade = 19;
constexpr int32_t kRequestEditIfKeyed = 20;

template <class Fn, class... Args>
Err hook(Fn fn, Args... args) {
  return fn ? fn(args...) : Err();
}

bool abandons_new(int32_t s) { return s == kStateNone || s == kStateNew || s == kStateNewShared || s == kStateOther; }

}  // namespace

Err store_cursor_change_state(StoreCursor* c, void* field, RecordBuffer* r, int32_t requested, int32_t* state_out) {
  const RecordStateHooks& h = store_record_hooks();
  const int32_t current = c->state;
  *state_out = current;
  int32_t s = requested;
  if (s == kRequestFieldChanged) {
    QB_TRY(hook(h.mark_dependents, r, field));
    s = kStateEditing;
  } else if (s == kRequestCancel) {
    if (current == kStateLocked || current == kStateEditing)
      s = kStateNone;
    else if (current == kStateNewChanged)
      s = kStateNew;
    else if (current == kStateNewSharedChanged)
      s = kStateNewShared;
    else {
      *state_out = kRequestCancel;  // nothing to cancel: the cursor layer's failed cancel
      return {};
    }
  } else if (s == kRequestEditIfKeyed) {
    const bool unkeyed = h.key_fields_null && h.key_fields_null(r);
    s = (current == kStateOther || unkeyed) ? current : kStateEditing;
  }
  if (s == kStateEditing) {
    if (current == kStateNew || current == kStateNewChanged || current == kStateOther)
      s = kStateNewChanged;
    else if (current == kStateNewShared || current == kStateNewSharedChanged)
      s = kStateNewSharedChanged;
  }
  if (s == current) return {};

  const int level = s == kStateLocked ? 2 : ((s == kStateEditing || s == kRequestCascade) ? 1 : 0);
  if (level > 0) {
    uint32_t count;
    QB_TRY(store_cursor_record_count(c, &count));
    if (c->record < 0 || static_cast<uint32_t>(c->record) >= count) return err_make(1, "ErLck", c->record);
    Err conflict;
    for_each_cursor(c->file, c->table, [&](StoreCursor* other) {
      if (conflict || other == c || other->record != c->record || (other->slot & kCursorBetween)) return;
      if (other->state < level || other->state >= 3) return;
      if (s == kRequestCascade && other->cascade) {
        conflict = hook(h.copy_to_cascade, r, other->cascade);
        return;
      }
      conflict = err_make(1, "Locked");
    });
    QB_TRY(conflict);
  }

  if (abandons_new(s) && (current == kStateNewChanged || current == kStateNewSharedChanged)) {
    QB_TRY(hook(h.give_back_surrogate, r));
    QB_TRY(hook(h.mark_dependents, r, field));
  }
  if (s == kStateNewChanged || s == kStateNewSharedChanged) {
    c->state = s;
    if (h.id_is_null && h.id_is_null(r)) QB_TRY(hook(h.new_surrogate, r));
    QB_TRY(hook(h.mark_dependents, r, field));
  }
  if (s == kRequestCascade) {
    *state_out = s;
    return {};
  }

  c->state = s;
  *state_out = s == kStateLocked || s == kStateEditing ? kStateEditing : s;
  return {};
}
