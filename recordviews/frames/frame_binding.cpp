#include "recordviews/frames/frame_binding.h"

#include <strings.h>

#include <cstring>

#include <string>
#include <utility>

#include "catalogue/database/catalogue_services.h"
#include "fields/field_desc.h"
#include "layouts/model/layout_object.h"
#include "recordsets/cursors/view_names.h"
#include "sql/lookup/field_lookup.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

// What the layout writer stores for an object's field: the bound field's id
// and qualified name, else the ones it was read with.
std::pair<uint32_t, std::string> stored_field(const LayoutObject* o) {
  if (!o->field) return {o->field_id, o->field_name};
  char name[257];
  field_qualified_name(o->field, name, sizeof name);
  return {field_id(o->field), name};
}

Err rebind_hook(WindowChain* chain, TableDesc* fields, bool* changed) {
  int bound = 0;
  return frames_rebind(static_cast<WindowRecord*>(chain), fields, &bound, changed);
}

}  // namespace

void frames_rebind_install() { catalogue_services().frames_rebind = rebind_hook; }

Err frames_rebind(WindowRecord* chain, TableDesc* fields, int* bound_out, bool* changed) {
  *bound_out = 0;
  *changed = false;
  if (!chain) return Err();
  WindowRecord* head = chain->head ? chain->head : chain;
  for (WindowRecord* r = head; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      if (o->flags & kObjOwnField) {
        if (o->field) ++*bound_out;
        continue;
      }
      if (!o->field && !o->field_id && o->field_name.empty()) continue;
      const auto before = stored_field(o);
      if (o->field && fields) {
        char name[257];
        field_display_name_in(o->field, fields, true, name, sizeof name);
        if (o->field_name != name) o->field_name = name;
      }
      o->field = nullptr;
      FieldDesc* found = nullptr;
      if (fields && view_find_field(fields, o->field_name.c_str(), o->field_id, &found) == 0 && found) {
        o->field = found;
        o->field_id = field_id(found);
        ++*bound_out;
      }
      if (stored_field(o) != before) *changed = true;
    }
  head->fields = fields;
  return Err();
}

namespace {

// A query's result names its fields afresh: the one made from the frame's
// own field (by its id) is that frame's, even where another table of the
// query has a field of the same name (Town of People and of Towns).  Null
// when none is, or when two are (the name then decides).
FieldDesc* made_from(TableDesc* list, uint32_t id) {
  FieldDesc* found = nullptr;
  for (TableDesc* t = list; t; t = t->next)
    for (FieldDesc* f = t->fields; f; f = f->next) {
      const FieldDesc* base = field_base_field(f);
      if (base == f || !base || base->id != id) continue;
      if (found && found != f) return nullptr;
      found = f;
    }
  return found;
}

}  // namespace

FieldDesc* frame_find_field(TableDesc* list, const LayoutObject* o) {
  if (!list) return nullptr;
  if (o->field_id) {
    if (FieldDesc* f = fieldlist_find_by_id(list, o->field_id)) return f;
    if (FieldDesc* f = made_from(list, o->field_id)) return f;
  }
  if (o->field_name.empty()) return nullptr;
  FieldDesc* found = nullptr;
  char name[256];
  for (TableDesc* t = list; t; t = t->next)
    for (FieldDesc* f = t->fields; f; f = f->next) {
      field_qualified_name(f, name, sizeof name);
      const char* plain = field_name(f);
      if (::strcasecmp(name, o->field_name.c_str()) != 0 && !(plain && ::strcasecmp(plain, o->field_name.c_str()) == 0))
        continue;
      if (found && found != f) return nullptr;  // ambiguous: left unbound
      found = f;
    }
  // A frame kept while its window showed a sort or a search of the table
  // names its field as that query's result did ("People.Name", with an id
  // only the result had): the field of that table and name is its own.
  if (!found && std::strchr(o->field_name.c_str(), '.') &&
      view_find_field(list, o->field_name.c_str(), 0, &found) != 0)
    found = nullptr;
  return found;
}

int frames_bind_fields(WindowRecord* chain, TableDesc* fields, bool all) {
  if (!chain) return 0;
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
      if (o->field) ++bound;
    }
  return bound;
}

}  // namespace qb::recordviews
