/*
 * Reads the values of a relation's link fields out of record buffers, compares them, and finds the
 * records of a table that hold given ones. A Values runs parallel to the field list it was read
 * with, so both are passed around together and matched by index. MatchWalk then moves a caller's
 * cursor from match to match, by a seek and single steps where the fields lead the key, and over
 * the whole table otherwise. any_match and each_linked_record wrap such a search in a cursor of
 * their own and close it on failure too.
 */
#include "recordsets/relations/relation_values.h"

#include <cstring>

#include "fields/value_compare.h"
#include "host/base/internal_fault.h"
#include "storage/records/byte_buffer.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/store_cursor.h"

namespace rel_upkeep {

// With stored_only 1 the values are those before the pending change, with 0 those being written.
// `out` must arrive empty: types are appended, so leftovers would put types[i] out of step with
// v[i].
Err read_values(const std::vector<FieldDesc*>& fields, RecordBuffer* b, int stored_only, Values* out) {
  out->v = std::make_unique<TypedValue[]>(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    value_init_text(&out->v[i]);
    out->types.push_back(field_value_type(fields[i]));
    TypedValue have;
    QB_TRY(field_get_value_ex(fields[i], b, stored_only, &have));
    QB_TRY(value_copy(out->types[i], &out->v[i], &have));
  }
  return Err();
}

// As in read_values, `to` must arrive empty, since its types are appended.
Err copy_values(const Values& from, Values* to) {
  to->v = std::make_unique<TypedValue[]>(from.types.size());
  for (size_t i = 0; i < from.types.size(); ++i) {
    value_init_text(&to->v[i]);
    to->types.push_back(from.types[i]);
    QB_TRY(value_copy(from.types[i], &to->v[i], &from.v[i]));
  }
  return Err();
}

// One null is enough to make the whole link refer to nothing, so callers test this before they
// search.
bool any_null(const Values& values) {
  for (size_t i = 0; i < values.types.size(); ++i)
    if (value_is_null(values.types[i], values.v[i])) return true;
  return false;
}

// Unlike in record_matches, two nulls count as equal here: (3, null) against (3, null) is no
// change, against (3, 5) it is one.
bool same_values(const std::vector<FieldDesc*>& fields, const Values& a, const Values& b) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldType type = a.types[i];
    const bool an = value_is_null(type, a.v[i]), bn = value_is_null(type, b.v[i]);
    if (an != bn || (!an && value_compare(type, field_territory(fields[i]), a.v[i], b.v[i]) != 0)) return false;
  }
  return true;
}

// Whether the record's fields hold the values (a null matches nothing).
Err record_matches(const std::vector<FieldDesc*>& fields, RecordBuffer* b, const Values& want, bool* yes) {
  *yes = true;
  for (size_t i = 0; *yes && i < fields.size(); ++i) {
    const FieldType type = field_value_type(fields[i]);
    // value_compare takes a single type for both sides, so values of different types must not
    // reach it.
    if (type != want.types[i]) return internal_fault("A relation between fields of different types");
    TypedValue have;
    QB_TRY(field_get_value(fields[i], b, &have));
    *yes = !value_is_null(type, have) && value_compare(type, field_territory(fields[i]), have, want.v[i]) == 0;
  }
  return Err();
}

// The table's key fields in key order: the leading run of key fields.
std::vector<FieldDesc*> key_fields(TableDesc* table) {
  std::vector<FieldDesc*> keys;
  for (FieldDesc* f = field_first(table); f && (f->flags & kFieldKey); f = f->next) keys.push_back(f);
  return keys;
}

// Whether the fields are the first fields.size() key fields of the table,
// in any order: records holding given values in them then lie together in
// key order.
bool lead_the_key(TableDesc* table, const std::vector<FieldDesc*>& fields) {
  const std::vector<FieldDesc*> keys = key_fields(table);
  // Without this an empty list would pass the loop below, and a list longer than the key would
  // read past the end of `keys`.
  if (fields.empty() || fields.size() > keys.size()) return false;
  // For a key (A, B, C) the fields {B, A} pass, while {A, C} fail at k = 1 because B is not among
  // them.
  for (size_t k = 0; k < fields.size(); ++k) {
    bool named = false;
    for (const FieldDesc* g : fields) named = named || g == keys[k];
    if (!named) return false;
  }
  return true;
}

// Whether two buffers hold the same stored record (their stored keys are
// equal; the key is the leading, uncompressed part of an image).
bool same_record(const RecordBuffer* a, const RecordBuffer* b) {
  // A null buffer equals nothing, so any_match with a null `skip` leaves out no record.
  if (!a || !b || a->table != b->table || !buffer_has_record(a->entry) || !buffer_has_record(b->entry))
    return false;
  const uint32_t n = a->entry->key_length;
  return n == b->entry->key_length && std::memcmp(buffer_bytes(a->entry), buffer_bytes(b->entry), n) == 0;
}

// Reads the record at an absolute position; *there false past the ends.
Err read_at(RecordCursor* c, int32_t position, bool* there) {
  QB_TRY(cursor_locate(c, &position, nullptr, nullptr));
  *there = position >= 0;
  return Err();
}

MatchWalk::MatchWalk(RecordCursor* c, const std::vector<FieldDesc*>& fields, const Values& want)
    : c_(c), fields_(fields), want_(want), ranged_(lead_the_key(cursor_table(c), fields)) {}

uint64_t& whole_reads() {
  static thread_local uint64_t count = 0;
  return count;
}

Err each_linked_record(TableDesc* table, const std::vector<FieldDesc*>& fields,
                       const std::function<Err(std::shared_ptr<Values> link, RecordBuffer* record)>& each) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, kCursorKindTable, &c));
  ++whole_reads();
  Err e;
  // cursor_locate overwrites `position` with where it landed, so the request is kept apart and set
  // anew each round.
  for (int32_t request = kMoveFirst; !e; request = kMoveNext) {
    int32_t position = request;
    if ((e = cursor_locate(c, &position, nullptr, nullptr)) || position < 0) break;
    auto link = std::make_shared<Values>();
    if ((e = read_values(fields, cursor_record_buffer(c), 0, link.get()))) break;
    if (any_null(*link)) continue;
    e = each(std::move(link), cursor_record_buffer(c));
  }
  return cursor_close(c, e);
}

// Callers stop at the first false: in a range, another call would step on past its end.
Err MatchWalk::next(bool* found) {
  *found = false;
  if (ranged_) return started_ ? step_in_range(found) : range_start(found);
  // Counted on the first call only, so one walk counts once however many matches it returns.
  if (!started_) ++whole_reads();
  for (int32_t request = started_ ? kMoveNext : kMoveFirst;; request = kMoveNext) {
    started_ = true;
    int32_t position = request;
    QB_TRY(cursor_locate(c_, &position, nullptr, nullptr));
    if (position < 0) return Err();
    QB_TRY(record_matches(fields_, cursor_record_buffer(c_), want_, found));
    if (*found) return Err();
  }
}

Err MatchWalk::matches_here(bool* yes) { return record_matches(fields_, cursor_record_buffer(c_), want_, yes); }

// Seeks a record holding the link values and nulls elsewhere, which lands inside the range or
// right beside it, then moves back to the first match.
Err MatchWalk::range_start(bool* found) {
  started_ = true;
  RecordBuffer* wanted = nullptr;
  QB_TRY(recbuf_create(cursor_table(c_), &wanted));
  recbuf_set_nulls(wanted);
  Err e;
  for (size_t i = 0; !e && i < fields_.size(); ++i) e = recbuf_store_copy(fields_[i], wanted, &want_.v[i]);
  bool near = false;
  if (!e) e = cursor_seek_record(c_, wanted, 0, &near);
  QB_TRY(recbuf_free(&wanted, e));
  int32_t position = kMoveCurrent, count = 0;
  QB_TRY(cursor_locate(c_, &position, &count, nullptr));
  bool yes = false;
  if (position >= 0) QB_TRY(matches_here(&yes));
  // If matches lie at 3 to 6 and the seek lands on 7, position 6 is tried. If it lands past the
  // end of 10 records, 9 is tried; in an empty table nothing is.
  if (!yes) {
    // Nulls after the values: the range ends just before the record found.
    int32_t before = position >= 0 ? position - 1 : count - 1;
    bool there = false;
    if (before >= 0) QB_TRY(read_at(c_, before, &there));
    if (there) QB_TRY(matches_here(&yes));
    if (!yes) return Err();
    position = before;
  }
  while (position > 0) {
    bool there = false;
    QB_TRY(read_at(c_, position - 1, &there));
    yes = false;
    if (there) QB_TRY(matches_here(&yes));
    if (!yes) break;
    --position;
  }
  // The loop's last read may have left the cursor on the record before the range, so it is put
  // back on the first match.
  bool there = false;
  QB_TRY(read_at(c_, position, &there));
  *found = there;
  return Err();
}

// Matches lie together in key order, so the first record that differs ends the walk.
Err MatchWalk::step_in_range(bool* found) {
  int32_t position = kMoveNext;
  QB_TRY(cursor_locate(c_, &position, nullptr, nullptr));
  if (position < 0) return Err();
  return matches_here(found);
}

// Whether a record of the table other than `skip`'s stored one holds the
// values.  The primary side's fields are usually its key: one seek.
Err any_match(TableDesc* table, const std::vector<FieldDesc*>& fields, const Values& want, const RecordBuffer* skip,
              bool* found) {
  *found = false;
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, kCursorKindTable, &c));
  MatchWalk walk(c, fields, want);
  Err e;
  for (;;) {
    bool one = false;
    if ((e = walk.next(&one)) || !one) break;
    // Goes on rather than giving up, since another record may hold the same values.
    if (same_record(cursor_record_buffer(c), skip)) continue;
    *found = true;
    break;
  }
  return cursor_close(c, e);
}

}  // namespace rel_upkeep
