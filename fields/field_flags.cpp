// Field flags and key order.
#include <new>

#include "fields/field_desc.h"

namespace {

bool type_can_key(FieldType t) {
  return t == kTypeText || t == kTypeBoolean || t == kTypeInteger || t == kTypeReal || t == kTypeDate ||
         t == kTypeInterval;
}

// Moves the field to just before the first non-key field among the others
// of its chain (to the end when all are keys); a field already there stays.
void move_to_key_boundary(FieldDesc* field) {
  TableDesc* table = field->owner;
  if (!table) return;
  FieldDesc** link = &table->fields;
  while (*link && *link != field) link = &(*link)->next;
  if (!*link) return;
  *link = field->next;
  // The search starts after the field is unlinked, so its own key bit does not count. With keys K1
  // K2 and plain A B, moving B gives K1 K2 B A, and moving K1 gives K2 K1 A B.
  FieldDesc** boundary = &table->fields;
  while (*boundary && ((*boundary)->flags & kFieldKey)) boundary = &(*boundary)->next;
  field->next = *boundary;
  *boundary = field;
}

}  // namespace

Err field_type_can_key(const FieldDesc* field, Err error) {
  return type_can_key(field->type) ? Err() : error;
}

Err field_set_flags(FieldDesc* field, uint32_t bits, uint32_t mask) {
  if (field_kind(field) != kKindPlain) {
    // Dropping the two bits from value and mask alike leaves them as they were on a field that is
    // not plain, without an error.
    bits &= ~(kFieldKey | kFieldDescending);
    mask &= ~(kFieldKey | kFieldDescending);
  }
  uint32_t old_flags = field->flags;
  // A bit in both mask and value is set, one in the mask alone is cleared, and one in the value
  // alone is toggled.
  uint32_t new_flags = (old_flags & ~mask) ^ bits;
  bool key_changes = ((old_flags ^ new_flags) & kFieldKey) != 0;
  if (key_changes && (new_flags & kFieldKey)) {
    // Both refusals come before the field is touched or moved, so a rejected key leaves flags and
    // order unchanged.
    FieldType t = field_value_type(field);
    if (t == kTypeFormula) return err_make(1, "BadKey2", field_type_name(t));
    if (!type_can_key(t)) return err_make(1, "BadKey", field_type_name(t));
  }
  field_touch(field);
  if (key_changes) move_to_key_boundary(field);
  field->flags = new_flags;
  return Err();
}

void field_flags_update(FieldDesc* field, uint32_t bits, uint32_t mask) {
  field_touch(field);
  // Unlike field_set_flags, this neither checks the type nor moves the field when the key bit
  // changes.
  field->flags = (field->flags & ~mask) ^ bits;
}

void field_flags_update_pair(FieldDesc* field, uint32_t bits, uint32_t mask) {
  field_flags_update(field, bits, mask);
  if (field->source) field_flags_update(field->source, bits, mask);
}

void fieldlist_update_flags(TableDesc* list, uint32_t bits, uint32_t mask) {
  for (TableDesc* t = list; t; t = t->next)
    for (FieldDesc* f = t->fields; f; f = f->next) field_flags_update(f, bits, mask);
}

Err fieldlist_set_all_keys(TableDesc* table) {
  return fieldlist_set_flags_each(table, kFieldKey, kFieldKey);
}

Err fieldlist_set_flags_each(TableDesc* table, uint32_t bits, uint32_t mask) {
  // A field may move when its key bit changes: visit the original order.
  int count = 0;
  // Clearing the key of A in A B C, all keys, gives B C A; following A's next link would then end
  // the walk with B and C unvisited.
  for (FieldDesc* f = table->fields; f; f = f->next) ++count;
  FieldDesc** order = new (std::nothrow) FieldDesc*[static_cast<size_t>(count) + 1];
  if (!order) return err_make(1, "flex2");
  int n = 0;
  for (FieldDesc* f = table->fields; f; f = f->next) order[n++] = f;
  Err e;
  // Stops at the first error; fields handled before it keep their new flags and places.
  for (int i = 0; i < n && !e; ++i) e = field_set_flags(order[i], bits, mask);
  delete[] order;
  return e;
}
