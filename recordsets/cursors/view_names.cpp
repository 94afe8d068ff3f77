/*
 * Follows a field's source chain to the first name that is not empty, then trims that name or puts
 * a table name before it. The lookups hand back the pointer they found without copying; only
 * field_display_name_in writes text, into the caller's buffer.
 */
#include "recordsets/cursors/view_names.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "fields/field_desc.h"

namespace {

void copy_cut(const char* text, char* out, int size) {
  if (size <= 0) return;
  std::snprintf(out, static_cast<size_t>(size), "%s", text);
}

const TableDesc* head_of(const TableDesc* t) { return t && t->head ? t->head : t; }

}  // namespace

const char* field_view_name(const FieldDesc* field) {
  const FieldDesc* f = field;
  // The step limit ends the walk with null should the sources form a loop.
  for (int steps = 0; f && steps < 10000; ++steps) {
    const char* name = field_name(f);
    if (name && *name) return name;
    if (field_kind(f) != kKindPlain) return nullptr;
    f = f->source;
  }
  return nullptr;
}

const char* field_short_name(const FieldDesc* field) {
  const char* name = field_view_name(field);
  if (!name) return nullptr;
  const char* dot = std::strrchr(name, '.');
  return dot ? dot + 1 : name;
}

void field_display_name_in(const FieldDesc* field, const TableDesc* view, bool prefix_wanted, char* out, int size) {
  if (size <= 0) return;
  const char* name = field ? field_view_name(field) : nullptr;
  if (!name) {
    copy_cut(field && (field->flags & kFieldSurrogate) ? "ID" : "(No name)", out, size);
    return;
  }
  const TableDesc* own = head_of(field->owner);
  const char* table = tabledesc_table_name(field->owner);
  if (!prefix_wanted || !table || !*table || own == head_of(view) || std::strchr(name, '.')) {
    copy_cut(name, out, size);
    return;
  }
  // This length leaves out the terminator: "Orders" and "Id" make 9, so a size of 10 takes the
  // prefix and 9 gets the bare name.
  const size_t whole = std::strlen(table) + 1 + std::strlen(name);
  if (whole + 1 > static_cast<size_t>(size)) {
    copy_cut(name, out, size);
    return;
  }
  copy_cut((std::string(table) + "." + name).c_str(), out, size);
}
