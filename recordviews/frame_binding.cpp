/*
 * Walks the layout records' objects and resolves each one's stored id or name to a field
 * descriptor, writing only the object's field pointer, so binding can be repeated against another
 * list.
 */
#include "recordviews/frame_binding.h"

#include <strings.h>

#include "fields/field_desc.h"
#include "layouts/layout_object.h"

FieldDesc* frame_find_field(TableDesc* list, const LayoutObject* o) {
  if (!list) return nullptr;
  if (o->field_id)
    if (FieldDesc* f = fieldlist_find_by_id(list, o->field_id)) return f;
  if (o->field_name.empty()) return nullptr;
  FieldDesc* found = nullptr;
  char name[256];
  for (TableDesc* t = list; t; t = t->next)
    for (FieldDesc* f = t->fields; f; f = f->next) {
      field_qualified_name(f, name, sizeof name);
      const char* plain = field_name(f);
      // Either form matches, so a stored plain "Town" fits a field of that name in two tables and
      // gives null, while a table-qualified name can still pick one.
      if (::strcasecmp(name, o->field_name.c_str()) != 0 && !(plain && ::strcasecmp(plain, o->field_name.c_str()) == 0))
        continue;
      if (found && found != f) return nullptr;  // ambiguous: left unbound
      found = f;
    }
  return found;
}

int frames_bind_fields(WindowRecord* chain, TableDesc* fields, bool all) {
  if (!chain) return 0;
  // The list comes from the chain's head, though the walk below starts at the record passed in.
  TableDesc* list = fields ? fields : chain->head ? chain->head->fields : chain->fields;
  int bound = 0;
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      if (o->field && !all) {
        ++bound;
        continue;
      }
      if (!o->field_id && o->field_name.empty()) continue;
      // The stored id and name stay whether or not the field is found.
      o->field = frame_find_field(list, o);
      // With `all`, a failed lookup has just cleared any earlier binding, so the object is not
      // counted.
      if (o->field) ++bound;
    }
  return bound;
}
