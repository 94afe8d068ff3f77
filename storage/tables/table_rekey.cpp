/*
 * Changes a table's key by relinking its own fields and then having the records rewritten to
 * match. The chosen fields are checked before anything changes; then a copy of the table is made
 * to describe the stored records, and the old order, flags and key types are noted. If the rewrite
 * fails, the notes are put back. If it succeeds, the unbind callback runs before a dropped
 * surrogate is freed.
 */
#include "storage/tables/table_rekey.h"

#include <algorithm>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "storage/tables/key_fields.h"

namespace {

bool is_own_surrogate(const FieldDesc* f) { return !f->source && (f->flags & kFieldSurrogate); }

// What the table was, to be put back when the records could not follow.
struct KeptShape {
  struct Field {
    FieldDesc* field;
    uint32_t flags;
    FieldType key_type;
  };
  // Holds pointers to the table's own fields, not copies, so none of them may be freed until the
  // rewrite has succeeded.
  std::vector<Field> chain;
  bool unique = false;
};

Err check_rekey_fields(const TableDesc* table, const std::vector<RekeyField>& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    FieldDesc* f = keys[i].field;
    if (!f || f->owner != table || is_own_surrogate(f)) return err_make(1, "ErBadRec");
    // A field given twice would damage the chain: relinking A, B, A ends it at A, and B drops out.
    for (size_t j = 0; j < i; ++j)
      if (keys[j].field == f) return err_make(1, "ErBadRec");
    // A Formula keeps no value to order the records by.
    if (f->type == kTypeFormula) return err_make(1, "BadKey2", field_type_name(kTypeFormula));
    const FieldType t = field_value_type(f);
    if (!type_can_be_key(t)) return err_make(1, "BadKey", field_type_name(t));
  }
  return Err();
}

// Links the fields into the table's chain in the order given.
void relink_chain(TableDesc* table, const std::vector<FieldDesc*>& order) {
  FieldDesc** at = &table->fields;
  for (FieldDesc* f : order) {
    *at = f;
    at = &f->next;
  }
  *at = nullptr;
  fieldlist_touch(table);
}

void put_shape_back(TableDesc* table, const KeptShape& kept) {
  std::vector<FieldDesc*> order;
  for (const KeptShape::Field& k : kept.chain) {
    k.field->flags = k.flags;
    k.field->key_type = k.key_type;
    order.push_back(k.field);
  }
  relink_chain(table, order);
  table->key_unique = kept.unique;
}

}  // namespace

Err table_rekey(TableDesc* table, const std::vector<RekeyField>& keys, bool unique,
                const std::function<void()>& unbind) {
  if (!table) return Err();
  DatabaseCatalogue* catalogue = table->catalogue ? table->catalogue : table->head ? table->head->catalogue : nullptr;
  if (!table->real_table || !catalogue || !catalogue->handle) return err_make(1, "ErNoDB");
  QB_TRY(check_rekey_fields(table, keys));
  // An empty key list keeps the surrogate even when a unique key is asked for, and key_unique is
  // then set to false.
  const bool keeps_surrogate = !unique || keys.empty();

  // The records as they are stored now.
  TableDesc* before = nullptr;
  QB_TRY(tabledesc_new(&before, table));
  KeptShape kept;
  kept.unique = table->key_unique;
  FieldDesc* surrogate = nullptr;
  for (FieldDesc* f = table->fields; f; f = f->next) {
    kept.chain.push_back({f, f->flags, f->key_type});
    if (!surrogate && is_own_surrogate(f)) surrogate = f;
  }
  FieldDesc* made = nullptr;
  if (keeps_surrogate && !surrogate) {
    Err e = fielditem_new(table, &made, nullptr);
    if (!e) {
      made->type = made->result_type = made->key_type = kTypeInteger;
      made->flags |= kFieldKey | kFieldSurrogate;
      e = field_set_name(made, "ID");
    }
    if (e) {
      if (made) fielditem_free(made);
      return fieldlist_free(before, std::move(e));
    }
    surrogate = made;
  }

  // The new chain: the chosen fields, the surrogate when kept, the rest.
  std::vector<FieldDesc*> order;
  for (const RekeyField& k : keys) {
    FieldDesc* f = k.field;
    f->flags = (f->flags | kFieldKey) & ~kFieldDescending;
    if (k.descending) f->flags |= kFieldDescending;
    order.push_back(f);
  }
  if (keeps_surrogate) order.push_back(surrogate);
  // With the chain ID, A, B, C and B chosen, the new order is B, ID, A, C. With a unique key it is
  // B, A, C: ID is unlinked but still allocated, since a failed rewrite has to link it in again.
  for (const KeptShape::Field& k : kept.chain) {
    FieldDesc* f = k.field;
    if (f == surrogate || std::find(order.begin(), order.end(), f) != order.end()) continue;
    if (is_own_surrogate(f)) continue;  // a unique key has no surrogate
    f->flags &= ~(kFieldKey | kFieldDescending);
    order.push_back(f);
  }
  relink_chain(table, order);
  table->key_unique = !keeps_surrogate;
  table_fix_key_fields(table);

  Err e = catalogue->handle->rewrite_records(table->table_number, before, table, table);
  if (e) {
    // A surrogate made here was never noted in the kept chain, so relinking that chain takes it
    // out of the table, and only then can it be freed.
    put_shape_back(table, kept);
    if (made) fielditem_free(made);
  } else {
    if (unbind) unbind();
    // The surrogate went with the records' old shape.
    if (!keeps_surrogate && surrogate) fielditem_free(surrogate);
  }
  return fieldlist_free(before, std::move(e));
}
