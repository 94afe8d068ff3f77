// Field names: setting, numbering, sanitising and qualified names.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fields/field_desc.h"
#include "fields/field_lookup.h"
#include "host/text/messages.h"

namespace {

constexpr int kNameBuffer = 256;

const char* kNoName = "(No name)";

// True when a field of the table other than `self` has the name.
bool name_in_use(const TableDesc* table, const FieldDesc* self, const char* name) {
  for (const FieldDesc* f = table ? table->fields : nullptr; f; f = f->next)
    if (f != self && field_names_equal(field_name(f), name)) return true;
  return false;
}

// Writes "<base>_<n>" for the first n from `n` that no other field of the
// table uses.
void first_free_number(const TableDesc* table, const FieldDesc* self, const char* base, long n,
                       char* out, size_t size) {
  // With Total_2 taken and n = 2, Total_3 is returned. The field itself is skipped, so it may get
  // back the number it already has.
  for (;; ++n) {
    std::snprintf(out, size, "%s_%ld", base, n);
    if (!name_in_use(table, self, out)) return;
  }
}

bool is_name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '_' || c == '-' || c == '/' || c == 129 || c == 130 || c == 133 || c == 134 || c >= 161;
}

}  // namespace

const char* field_name(const FieldDesc* field) {
  return field && !field->name.empty() ? field->name.bytes() : nullptr;
}

Err field_set_name(FieldDesc* field, const char* text) {
  const char* current = field_name(field);
  // The comparison is exact, so a change of case alone is still stored, although field_names_equal
  // may treat both spellings as one name.
  if (current && text && std::strcmp(current, text) == 0) return Err();
  field_touch(field);
  if (!text || !*text) return flex_free(&field->name);
  FlexAnchor fresh;
  // The copy is made before the old name is given up, so a failed copy leaves the field with its
  // old name.
  QB_TRY(flex_strdup(text, &fresh));
  flex_move(&field->name, &fresh);
  return Err();
}

Err field_set_name_unique(FieldDesc* field, const char* text, bool user_given, bool check) {
  TableDesc* table = field->owner;
  bool has_catalogue = table && table->head && table->head->catalogue;
  char unique[kNameBuffer + 32];
  if (check && has_catalogue && text && *text) {
    FieldDesc* other = nullptr;
    FieldDesc* second = nullptr;
    view_find_field_any(table, text, &other, &second);
    // Finding the field itself is no clash, but a second field of that name is.
    if (other == field) other = second;
    if (other) {
      // "Name_7" continues from 7; any other text is a whole base, from 1.
      std::string base = text;
      long n = 1;
      size_t underscore = base.rfind('_');
      // The suffix needs one to nine digits, since the size limit of 10 includes the underscore;
      // this keeps n + 1 within an int. Total_7 gives base Total and n = 7, so Total_8 is tried
      // first. Plain Total tries Total_2, and Total_ stays a whole base and tries Total__2.
      if (underscore != std::string::npos && underscore + 1 < base.size() && base.size() - underscore <= 10 &&
          base.find_first_not_of("0123456789", underscore + 1) == std::string::npos) {
        n = std::atol(base.c_str() + underscore + 1);
        base.resize(underscore);
      }
      // Refuses texts of 255 bytes or more, and only when a clash calls for a number; a name
      // without a clash is not measured here.
      if (std::strlen(text) + 2 >= 257)
        return err_make(1, "ErFldLng", base.c_str(), static_cast<int>(n + 1));
      first_free_number(table, field, base.c_str(), n + 1, unique, sizeof unique);
      text = unique;
    }
  }
  QB_TRY(field_set_name(field, text));
  // Runs even when the name was already the same, so a user who confirms a generated name turns it
  // into a given one.
  field->flags = user_given ? field->flags & ~kFieldGeneratedName : field->flags | kFieldGeneratedName;
  field_touch(field);
  field_reset_cache(field);
  return Err();
}

Err field_name_numbered(FieldDesc* field, const char* base, int first) {
  char name[kNameBuffer + 32];
  first_free_number(field->owner, field, base, first, name, sizeof name);
  QB_TRY(field_set_name(field, name));
  field->flags |= kFieldGeneratedName;
  field_touch(field);
  return Err();
}

Err fieldlist_make_names_unique(TableDesc* table) {
  // The first holder of a name keeps it and later ones are numbered from 2: A, A, A becomes A,
  // A_2, A_3. A number already in the name is not continued here, so a second A_2 becomes A_2_2.
  for (FieldDesc* f = table->fields; f; f = f->next) {
    const char* name = field_name(f);
    if (!name) {
      QB_TRY(field_name_numbered(f, msgs_lookup("FieldName"), 1));
      continue;
    }
    bool used_before = false;
    for (FieldDesc* e = table->fields; e != f && !used_before; e = e->next)
      used_before = field_names_equal(field_name(e), name);
    if (used_before) {
      char base[kNameBuffer];
      // Cutting the base to 255 bytes leaves room for the underscore and number in the 288 byte
      // buffer of field_name_numbered.
      std::snprintf(base, sizeof base, "%s", name);
      QB_TRY(field_name_numbered(f, base, 2));
    }
  }
  return Err();
}

void name_sanitise(char* out, const char* text, int size) {
  if (size <= 0) return;
  int n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && n < size - 1; ++p) {
    unsigned char c = *p;
    // The dot goes too, as field_qualified_name puts one between table and field.
    if (c < 32 || c == 160 || c == '.') c = ' ';
    if (!is_name_char(c)) continue;
    // Looks at the last character written, not the last one read, so spaces around a dropped
    // character also merge: "a * b" becomes "a b", and "..Net..Total." becomes "Net Total".
    if (c == ' ' && (n == 0 || out[n - 1] == ' ')) continue;
    out[n++] = static_cast<char>(c);
  }
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = '\0';
}

namespace {

// Appends a text at *at, within size - 1 bytes, and terminates.  Names are
// looked up for every field of a view at every look-up: no formatting.
void append_bounded(char* out, int size, int* at, const char* text) {
  while (*text && *at < size - 1) out[(*at)++] = *text++;
  out[*at] = '\0';
}

}  // namespace

void field_qualified_name(const FieldDesc* field, char* out, int size) {
  if (size <= 0) return;
  const char* table = nullptr;
  const FieldDesc* reached = field;
  // Looks for the nearest source whose table has a name that may be shown, passing through hidden
  // tables. A named source in a table that is not hidden but has no name ends the search without a
  // prefix. The step limit ends this walk if the source links form a loop.
  for (int steps = 0; reached->source && field_kind(reached) == kKindPlain && steps < 10000; ++steps) {
    const FieldDesc* src = reached->source;
    const TableItem* item = src->owner ? src->owner->item : nullptr;
    bool hidden = item && (item->item_flags() & kItemNameHidden);
    const char* name = tabledesc_table_name(src->owner);
    reached = src;
    if (!hidden && name && *name) {
      table = name;
      break;
    }
    if (field_name(reached) && !hidden) break;
  }
  int at = 0;
  out[0] = '\0';
  if (table) {
    // The inner name is built aside: `out` may be where it comes from.
    char inner[kNameBuffer];
    // The recursion adds the tables further down: a field showing one in Q1, which itself shows
    // City of People, gives Q1.People.City. A result longer than the buffer is cut.
    field_qualified_name(reached, inner, sizeof inner);
    append_bounded(out, size, &at, table);
    append_bounded(out, size, &at, ".");
    append_bounded(out, size, &at, inner);
    return;
  }
  // Without a table the field's own name is used, not that of the source reached by the walk.
  const char* own = field_name(field);
  append_bounded(out, size, &at, own ? own : kNoName);
}

const char* tabledesc_table_name(const TableDesc* node) {
  if (!node) return nullptr;
  // A node with an item takes its name from there; the installed service is asked only for nodes
  // without one.
  if (node->item) return table_name(node->item);
  return field_services().table_name ? field_services().table_name(node) : nullptr;
}

void field_display_name(const FieldDesc* field, const TableDesc* view, char* out, int size) {
  if (size <= 0) return;
  // Both sides are reduced to their list heads, so a field in another table of the same view does
  // not count as foreign and gets no owner prefix here.
  const TableDesc* own = field->owner ? (field->owner->head ? field->owner->head : field->owner) : nullptr;
  const TableDesc* seen = view ? (view->head ? view->head : view) : nullptr;
  const TableItem* item = field->owner ? field->owner->item : nullptr;
  const char* table = tabledesc_table_name(field->owner);
  const char* name = field_name(field);
  const bool hidden = item && (item->item_flags() & kItemNameHidden);
  if (seen && own && own != seen && table && *table && name && !hidden) {
    std::snprintf(out, static_cast<size_t>(size), "%s.%s", table, name);
    return;
  }
  field_qualified_name(field, out, size);
}

void fieldlist_drop_duplicate_names(TableDesc* table) {
  for (FieldDesc* f = table->fields; f;) {
    // Read before the field may be deleted, as its link cannot be used afterwards.
    FieldDesc* next = f->next;
    const FieldDesc* shown = nullptr;
    int steps = 0;
    // Stops at the nearest source whose item hides repeats. If there is none, shown stays null,
    // field_name gives null for it and the field is kept.
    for (const FieldDesc* s = f->source; s && steps < 10000; s = s->source, ++steps) {
      const TableItem* item = s->owner ? s->owner->item : nullptr;
      if (item && (item->item_flags() & kItemHidesRepeats)) {
        shown = s;
        break;
      }
    }
    const char* own = field_name(f);
    const char* theirs = field_name(shown);
    if (own && theirs) {
      const char* dot = std::strrchr(own, '.');
      // Only the part after the last dot is compared, with case: People.City repeats a source
      // named City and is deleted, while People.city stays.
      if (std::strcmp(dot ? dot + 1 : own, theirs) == 0) field_delete(f);
    }
    f = next;
  }
}

Err field_join_types_check(FieldDesc* a, FieldDesc* b) {
  // A missing field passes as compatible, and value types are compared rather than the types the
  // fields declare.
  if (!a || !b || field_value_type(a) == field_value_type(b)) return Err();
  char na[64], nb[64];
  field_qualified_name(a, na, sizeof na);
  field_qualified_name(b, nb, sizeof nb);
  return err_make(0, "ErExpr9", na, nb);
}
