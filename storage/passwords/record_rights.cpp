/*
 * Decides whether a log-in may change or see records, fields and the design. Each question first
 * finds the catalogue whose log-in counts; where there is none, or the table is not a user table,
 * the record and field checks let everything through. Table rights come from that catalogue's
 * rights word, field rights from flags already set on the field descriptions, so those flags must
 * be applied before these checks mean anything. record_fields_refused joins the two by comparing a
 * buffer's new values with its old ones.
 */
#include "storage/passwords/record_rights.h"

#include <string>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "fields/value_compare.h"
#include "storage/records/record_buffer.h"
#include "storage/files/stdb_format.h"

namespace {

// The catalogue whose log-in decides: the catalogue itself, or for a
// working copy the database's it was derived from.
const DatabaseCatalogue* logged_in(const DatabaseCatalogue* c) {
  // The nearest catalogue with applied rights wins. The depth limit ends the walk even if the
  // parent links form a loop, and the answer is then the same as for no log-in.
  for (int depth = 0; c && depth < 64; c = c->parent, ++depth)
    if (c->state & kCatRightsApplied) return c;
  return nullptr;
}

const DatabaseCatalogue* deciding_catalogue(const TableDesc* table) {
  return table ? logged_in(tabledesc_catalogue(table)) : nullptr;
}

bool user_table(const TableDesc* table) {
  return table && cat_is_table_number(table->table_number) &&
         table->table_number >= static_cast<int32_t>(kFirstUserTable);
}

FieldType held_type(const RecordBuffer* b, int32_t slot, bool is_new) {
  // `held` is two runs of slot_count types, old values first. With 5 slots, slot 2 has its old
  // type at index 2 and its new type at index 7.
  return b->held[(is_new ? b->slot_count : 0) + static_cast<uint32_t>(slot)];
}

}  // namespace

bool record_rights_of(const TableDesc* table, uint32_t* rights_out) {
  *rights_out = kPwAllRights;
  const DatabaseCatalogue* c = user_table(table) ? deciding_catalogue(table) : nullptr;
  if (!c) return false;
  *rights_out = cat_rights(c);
  return true;
}

Err record_right_refused(const TableDesc* table, uint32_t right) {
  uint32_t rights = 0;
  if (!record_rights_of(table, &rights)) return {};
  return passwd_records_refused(rights, right);
}

Err record_design_refused(const DatabaseCatalogue* catalogue) {
  const DatabaseCatalogue* c = logged_in(catalogue);
  // Either right is enough, and a catalogue without a log-in is not restricted.
  if (!c || (cat_rights(c) & (kPwFull | kPwLayoutsChange))) return {};
  return err_make(1, "SvrDesign");
}

bool record_field_writable(const FieldDesc* field) {
  const TableDesc* t = field ? field->owner : nullptr;
  if (!user_table(t) || !deciding_catalogue(t)) return true;
  return (field->flags & kFieldEditable) != 0;
}

bool record_field_readable(const FieldDesc* field) {
  // Visibility is judged on the base field, so a field that stands for another can't show what the
  // base hides; record_field_writable looks at the field itself.
  const FieldDesc* base = field ? field_base_field(field) : nullptr;
  const TableDesc* t = base ? base->owner : nullptr;
  if (!user_table(t) || !deciding_catalogue(t)) return true;
  return (base->flags & kFieldStored) != 0;
}

std::string record_field_label(const FieldDesc* field) {
  const char* table = field->owner ? tabledesc_table_name(field->owner) : nullptr;
  const char* name = field_name(field);
  std::string text = table && *table ? std::string(table) + "." : std::string();
  return text + (name ? name : "");
}

Err record_field_unseen(const FieldDesc* field) {
  const FieldDesc* base = field_base_field(field);
  return err_make(1, "SvrFieldR", record_field_label(base ? base : field).c_str());
}

Err record_field_refused(const FieldDesc* field) {
  return err_make(1, "ErFrmRd", record_field_label(field).c_str());
}

Err record_fields_refused(RecordBuffer* b, bool is_new) {
  if (!b || !b->table || !deciding_catalogue(b->table)) return {};
  for (FieldDesc* f = field_first(b->table); f; f = f->next) {
    const int32_t slot = recbuf_slot(b, f);
    // Only a slot with a new value can be a write. Formula fields and fields without a slot are
    // passed over, and writable ones need no comparison.
    if (slot < 0 || f->type == kTypeFormula || !(b->states[slot] & kSlotNew) || record_field_writable(f)) continue;
    const TypedValue& now = b->new_values[slot];
    const FieldType now_type = held_type(b, slot, true);
    // A held type of 0 means that no value is there, which counts as null.
    const bool now_null = !now_type || value_is_null(now_type, now);
    if (is_new) {
      // The store numbers a new record's identifier itself.
      if (now_null || (f->flags & kFieldSurrogate)) continue;
      return record_field_refused(f);
    }
    const TypedValue* was = (b->states[slot] & kSlotOld) ? recbuf_old_value_slot(f, b) : nullptr;
    const FieldType was_type = was ? held_type(b, slot, false) : 0;
    const bool was_null = !was_type || value_is_null(was_type, *was);
    if (now_null && was_null) continue;
    // The order matters: value_compare is reached only when both values are non-null and of one
    // type, so `was` can be dereferenced. Writing back the same value is no change and passes.
    if (now_null != was_null || now_type != was_type ||
        value_compare(now_type, field_territory(f), now, *was) != 0)
      return record_field_refused(f);
  }
  return {};
}
