/*
 * Answers position and count questions by walking a table's linked chain of fields from its head
 * on each call, so the cost grows with the number of fields. Only the slot numbering writes to the
 * fields.
 */
#include "storage/tables/table_fields.h"

int32_t table_field_index(const FieldDesc* field) {
  if (!field || !field->owner) return -1;
  int32_t n = 0;
  for (const FieldDesc* f = field->owner->fields; f; f = f->next, ++n)
    if (f == field) return n;
  return -1;
}

FieldDesc* table_field_at(const TableDesc* table, int32_t n) {
  if (n < 0) return nullptr;
  FieldDesc* f = field_first(table);
  for (; f && n > 0; --n) f = f->next;
  return f;
}

uint32_t table_field_count(TableDesc* table) {
  int32_t n = 0;
  for (FieldDesc* f = field_first(table); f; f = f->next) f->slot = field_is_derived(f) ? -1 : n++;
  return static_cast<uint32_t>(n);
}

int32_t table_non_surrogate_count(const TableDesc* table) {
  int32_t n = 0;
  for (const FieldDesc* f = field_first(table); f; f = f->next)
    if (!(f->flags & kFieldSurrogate)) ++n;
  return n;
}

int32_t table_key_count(const TableDesc* table) {
  int32_t n = 0;
  // Stops at the first field without the key flag, so a key field standing after a plain one is
  // not counted.
  for (const FieldDesc* f = field_first(table); f && (f->flags & kFieldKey); f = f->next) ++n;
  return n;
}
