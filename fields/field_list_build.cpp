/*
 * Adds fields to a list that is created on first use, then fills in their texts, types and source
 * links. Look-ups by name or by source come first where a field may be reused, and only a miss
 * makes a new one. Collecting a table repeats the source look-up for each of its fields, so a
 * second run over the same table finds the fields of the first. When a text cannot be stored, the
 * field just appended is unlinked and freed before the error is returned.
 */
#include "fields/field_list_build.h"

#include "fields/field_lookup.h"
#include "fields/field_type.h"

namespace {

Err ensure_list(TableDesc** list, TableItem* item) {
  // An existing list keeps the item it has; the given one is used only for a list made here.
  if (*list) return Err();
  QB_TRY(fieldlist_new(list));
  (*list)->item = item;
  return Err();
}

Err set_text(FlexAnchor* text, const char* value) {
  if (!value) return Err();
  return flex_set_string(text, value);
}

// Unlinks a field just appended to the table's chain and frees it.
void drop_appended(TableDesc* table, FieldDesc* field) {
  fieldlist_touch(table);
  for (FieldDesc** at = &table->fields; *at; at = &(*at)->next)
    if (*at == field) {
      *at = field->next;
      break;
    }
  field->next = nullptr;
  fielditem_free(field);
}

}  // namespace

Err fieldlist_add_field(TableDesc** list, TableItem* item, const char* expression, const char* column,
                        const char* name, FieldDesc** field_out) {
  if (field_out) *field_out = nullptr;
  QB_TRY(ensure_list(list, item));
  FieldDesc* f = nullptr;
  QB_TRY(fieldlist_append_new(*list, &f));
  Err e = set_text(&f->expression, expression);
  if (!e && name) {
    e = field_set_name(f, name);
    if (!e) f->column_flags |= kColumnNamed;
  }
  if (!e) e = set_text(&f->column, column);
  if (e) {
    drop_appended(*list, f);
    return e;
  }
  // Only a null column makes a Formula; an empty string counts as a column text given.
  if (!column) f->type = kTypeFormula;
  if (field_out) *field_out = f;
  return Err();
}

Err fieldlist_add_named(TableDesc** list, TableItem* item, const char* name, FieldDesc** field_out) {
  if (*list) {
    if (FieldDesc* f = fieldlist_find_named(*list, name)) {
      if (field_out) *field_out = f;
      return Err();
    }
  }
  // With neither expression nor column passed, a field made here is a Formula. A null name matches
  // no field, so it adds a new unnamed one on each call.
  return fieldlist_add_field(list, item, nullptr, nullptr, name, field_out);
}

Err fieldlist_add_item(TableDesc** list, FieldDesc** chain, TableItem* item, FieldDesc* source,
                       FieldDesc** field_out) {
  if (field_out) *field_out = nullptr;
  QB_TRY(ensure_list(list, item));
  FieldDesc* f = nullptr;
  if (chain) {
    QB_TRY(fielditem_new(*list, &f, nullptr));
    fieldlist_touch(*list);
    // Pushing on the front reverses the order of calls: adding A and then B gives B A.
    f->next = *chain;
    *chain = f;
  } else {
    QB_TRY(fieldlist_append_new(*list, &f));
  }
  f->id = source->id;
  f->type = field_value_type(source);
  f->result_type = f->type;
  f->flags = source->flags & ~kFieldKindMask;
  f->source = source;
  if (field_out) *field_out = f;
  return Err();
}

Err fieldlist_add_source(TableDesc** list, TableItem* item, FieldDesc* source, FieldDesc** field_out,
                         bool* created) {
  if (created) *created = false;
  if (*list) {
    if (FieldDesc* f = fieldlist_find_source(*list, source)) {
      if (field_out) *field_out = f;
      return Err();
    }
  }
  QB_TRY(fieldlist_add_item(list, nullptr, item, source, field_out));
  if (created) *created = true;
  return Err();
}

Err fieldlist_collect(TableDesc** list, TableItem* item, TableDesc* table, const char* column) {
  for (FieldDesc* s = table ? table->fields : nullptr; s; s = s->next) {
    FieldDesc* f = nullptr;
    bool created = false;
    QB_TRY(fieldlist_add_source(list, item, s, &f, &created));
    // A field that was already in the list keeps its column text, and only one made in this round
    // may be dropped on failure. Fields added in earlier rounds stay.
    if (created && column) {
      if (Err e = flex_set_string(&f->column, column)) {
        drop_appended(*list, f);
        return e;
      }
    }
  }
  return Err();
}
