/*
 * Finds fields by name or by source, through hooks when they are installed and by its own
 * comparison otherwise. The hooks are read at each call and are independent: with only the name
 * comparison installed, the built-in search still runs and uses it.
 */
#include "fields/field_lookup.h"

#include <cstring>

#include "host/text/territory.h"

FieldLookupServices& field_lookup_services() {
  static FieldLookupServices services;
  return services;
}

bool field_names_equal(const char* a, const char* b) {
  // A missing name equals nothing, not even another missing name, so unnamed fields are never
  // found or counted as duplicates.
  if (!a || !b) return false;
  if (field_lookup_services().names_equal) return field_lookup_services().names_equal(a, b);
  return territory_collate(territory_current(), a, static_cast<long>(std::strlen(a)), b,
                           static_cast<long>(std::strlen(b))) == 0;
}

void view_find_field_any(const TableDesc* list, const char* name, FieldDesc** field_out,
                         FieldDesc** second_out) {
  if (field_lookup_services().find_any) {
    FieldDesc* first = nullptr;
    FieldDesc* second = nullptr;
    field_lookup_services().find_any(list, name, &first, &second);
    if (field_out) *field_out = first;
    if (second_out) *second_out = second;
    return;
  }
  FieldDesc* first = nullptr;
  FieldDesc* second = nullptr;
  // The break leaves only the inner loop; the test on second ends the outer one. Two matches prove
  // the name ambiguous, so a third is not looked for.
  for (const TableDesc* t = list; t && !second; t = t->next)
    for (FieldDesc* f = t->fields; f; f = f->next) {
      if (!field_names_equal(field_name(f), name)) continue;
      if (!first) {
        first = f;
      } else {
        second = f;
        break;
      }
    }
  if (field_out) *field_out = first;
  if (second_out) *second_out = second;
}

FieldDesc* fieldlist_find_named(const TableDesc* list, const char* name) {
  if (!list) return nullptr;
  // Any node of the list may be passed: the search goes to the head's fields, or to the node's own
  // when it has no head.
  for (FieldDesc* f = list->head ? list->head->fields : list->fields; f; f = f->next)
    if (field_names_equal(field_name(f), name)) return f;
  return nullptr;
}

FieldDesc* fieldlist_find_source(const TableDesc* list, const FieldDesc* source) {
  if (!list) return nullptr;
  for (FieldDesc* f = list->head ? list->head->fields : list->fields; f; f = f->next)
    if (field_derives_from(f, source)) return f;
  return nullptr;
}

Err field_check_found(const FieldDesc* field, const char* name) {
  if (field) return Err();
  return err_make(1, "ErField", name ? name : "");
}
