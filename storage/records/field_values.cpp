#include "storage/records/field_values.h"

#include <cstring>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/db_error.h"
#include "storage/records/field_checks.h"
#include "storage/records/plain_field_value.h"
#include "storage/records/record_buffer.h"
#include "storage/records/record_codec.h"
#include "storage/cursors/record_cursor.h"

namespace {

FormulaEvaluator g_evaluator = nullptr;

void null_of(FieldType type, TypedValue* out) {
  value_init_text(out);
  value_set_null(type, out);
}

// A word copy of a slot: a text borrows it.
void copy_out(FieldType type, const TypedValue* slot, TypedValue* out) {
  if (field_type_is_text_form(type)) {
    value_borrow(out, slot);
    return;
  }
  std::memcpy(static_cast<void*>(out), static_cast<const void*>(slot), sizeof(TypedValue));
}

// Works the formula out into one of its slots: the null of the value type
// when its compiled type is another.
Err work_out(FieldDesc* f, RecordBuffer* b, bool new_slot, int which, FieldType type, FieldType compiled) {
  TypedValue result;
  value_init_text(&result);
  FieldType result_type = type;
  if (type == compiled && f->code && g_evaluator) {
    // The slot's block, if any, becomes the evaluation's workspace (only a
    // text's slot holds one).
    if (field_type_is_text_form(type)) recbuf_lend_block(b, f, new_slot, &result);
    Err e = g_evaluator(f->code, f, b, which, &result_type, &result);
      if (e) return value_free_text(&result, e);
    if (result_type != type) {
      value_release(result_type, &result, Err()).ignore();
      null_of(type, &result);
    }
  } else {
    null_of(type, &result);
  }
  return recbuf_replace_value(b, f, new_slot, type, &result);
}

Err formula_value(FieldDesc* f, RecordBuffer* b, int stored_only, FieldType type, TypedValue* out) {
  FieldType compiled = f->result_cache;
  if (!compiled) {
    compiled = kTypeFormula;
    if (field_services().compiled_formula) QB_TRY(field_services().compiled_formula(f, &compiled));
  }
  if (!stored_only && (recbuf_has_new(f, b) || !recbuf_is_current(f, b))) {
    if (!recbuf_is_current(f, b)) {
      QB_TRY(work_out(f, b, true, 0, type, compiled));
      recbuf_set_new(f, b, true);
      recbuf_set_current(f, b, true);
    }
    copy_out(type, recbuf_new_value_slot(f, b), out);
    return {};
  }
  if (!recbuf_has_old(f, b)) {
    QB_TRY(work_out(f, b, false, stored_only, type, compiled));
    recbuf_set_old(f, b, true);
  }
  copy_out(type, recbuf_old_value_slot(f, b), out);
  return {};
}

}  // namespace

void field_values_set_evaluator(FormulaEvaluator evaluator) { g_evaluator = evaluator; }
bool field_values_set_evaluator_installed() { return g_evaluator != nullptr; }

Err field_get_value_ex(FieldDesc* field, RecordBuffer* b, int stored_only, TypedValue* out) {
  // A query's cursor (below) first: no slot of its buffer is looked at.
  if (b && !b->damaged && b->owner && b->owner->driver && b->owner->driver->field_value)
    return b->owner->driver->field_value(b, field, out);
  if (field_get_plain_value(field, b, stored_only, out)) return {};
  // A record read from the file whose fields, found as they were asked
  // for, were not as its length says.
  if (b && b->damaged) {
    null_of(field_value_type(field), out);
    return record_stored_damage(record_damaged_error());
  }
  const FieldType type = field_value_type(field);
  FieldDesc* f = field;
  // A query's cursor shows fields of the tables it reads: its driver knows
  // their values.  A field's slot number is its own table's, so it says
  // nothing about such a buffer: the driver is asked for every field.
  if (b && b->owner && b->owner->driver && b->owner->driver->field_value)
    return b->owner->driver->field_value(b, field, out);
  if (b && recbuf_slot(b, f) < 0) {
    FieldDesc* base = field_base_field(f);
    f = base != f && recbuf_slot(b, base) >= 0 ? base : nullptr;
  }
  if (!b || !f) {
    null_of(type, out);
    return {};
  }
  if (f->type == kTypeFormula && field_kind(f) == kKindPlain) return formula_value(f, b, stored_only, type, out);
  if (!stored_only && recbuf_has_new(f, b)) {
    copy_out(recbuf_current_type(f, b) ? recbuf_current_type(f, b) : type, recbuf_new_value_slot(f, b), out);
    return {};
  }
  if (!recbuf_has_old(f, b)) {
    // A key names the record: without its value there is no record to read.
    if ((f->flags & kFieldKey) && !f->source) return db_make_error(kDbErrNotFetchable);
    // The stored record is read by its key (a buffer of no cursor's holds
    // nothing more to read: the value is null).
    bool found = false;
    QB_TRY(recbuf_lookup_by_key(b, &found));
    if (!recbuf_has_old(f, b)) {
      null_of(type, out);
      return {};
    }
  }
  copy_out(type, recbuf_old_value_slot(f, b), out);
  if (b->damaged) {
    null_of(type, out);
    return record_stored_damage(record_damaged_error());
  }
  return {};
}

Err field_check_formula_type(RecordBuffer* b, bool stored_only, bool validate) {
  const TableDesc* table = recbuf_table(b);
  for (FieldDesc* field = field_first(table); field; field = field->next) {
    FieldDesc* f = field_base_field(field);
    if (recbuf_slot(b, f) < 0) continue;
    if (f->type == kTypeFormula && f->result_type != kTypeFormula) {
      const FieldType declared = f->result_type;
      FieldType compiled = f->result_cache;
      if (!compiled) {
        // Without the language to compile it the formula's type is not
        // known: nothing to check.
        if (!field_services().compiled_formula) continue;
        compiled = kTypeFormula;
        QB_TRY(field_services().compiled_formula(f, &compiled));
      }
      if (compiled != declared) {
        TypedValue null;
        null_of(declared, &null);
        QB_TRY(recbuf_replace_value(b, f, false, declared, &null));
        char name[256];
        field_qualified_name(f, name, sizeof name);
        return err_make(1, "ErFTypeS", name, field_type_name(declared), field_type_name(compiled));
      }
      QB_TRY(work_out(f, b, false, stored_only ? 1 : 0, declared, compiled));
      recbuf_set_old(f, b, true);
      recbuf_set_current(f, b, true);
    } else if (!stored_only && (f->type == kTypeFormula || !recbuf_has_new(f, b))) {
      // A value still to be read is read now (a value just given is
      // there already: reading it would only copy it).
      TypedValue v;
      QB_TRY(field_get_value(f, b, &v));
    }
  }
  if (!validate) return {};
  const auto* item = dynamic_cast<const CatalogueItem*>(table ? table->item : nullptr);
  const bool force = item && cat_number_class(item->number) == ItemClass::kPrimaryKey;
  return record_validate_fields(b, force);
}
