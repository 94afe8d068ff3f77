#include "sql/lookup/field_lookup.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fields/field_lookup.h"
#include "fields/table_item.h"
#include "host/text/territory.h"

namespace {

constexpr int kNameSize = 256;
// What a field without a name is known by.
constexpr const char* kNoNameText = "(No name)";

std::string_view after_last_dot(std::string_view s) {
  size_t dot = s.rfind('.');
  return dot == std::string_view::npos ? s : s.substr(dot + 1);
}

// The field's name with its own table's name in front, "" when either is missing.
std::string name_with_own_table(const FieldDesc* field) {
  const char* table = tabledesc_table_name(field->owner);
  const char* name = field_name(field);
  if (table == nullptr || *table == '\0' || name == nullptr) return {};
  return std::string(table) + "." + name;
}

// The name a field is matched by, qualified with the table of the field it
// shows; for a field that shows no other its own name (or the text of no
// name), which needs no copy.  `buffer` holds the qualified name made.
std::string_view qualified_name_of(const FieldDesc* field, char (&buffer)[kNameSize]) {
  if (field->source && field_kind(field) == kKindPlain) {
    field_qualified_name(field, buffer, sizeof buffer);
    return buffer;
  }
  const char* own = field_name(field);
  return own ? own : kNoNameText;
}

// Whether the name names the field whose qualified name is `qualified`
// (`name_has_dot`: the name holds a ".", found once by a caller that asks
// for every field of a list).
bool name_matches_qualified(const FieldDesc* field, std::string_view qualified, std::string_view name,
                            bool name_has_dot) {
  // A column renamed with As is known by that name to whoever reads the
  // query (also through an alias's "*" above it), as well as by the field
  // it shows.  The outermost renaming is the name.
  {
    const FieldDesc* shown = field;
    for (int steps = 0; shown && shown->source && field_kind(shown) == kKindPlain && steps < 64;
         ++steps, shown = shown->source) {
      if (!(shown->column_flags & kColumnNamed)) continue;
      const char* given = field_name(shown);
      if (given && field_names_equal_nocase(given, name)) return true;
      break;
    }
  }
  if (field_names_equal_nocase(qualified, name)) return true;
  if (qualified.size() > name.size() && qualified[qualified.size() - name.size() - 1] == '.' &&
      field_names_equal_nocase(qualified.substr(qualified.size() - name.size()), name))
    return true;
  // The field's table and name spell a name with a dot in it.
  if (!name_has_dot) return false;
  return field_names_equal_nocase(after_last_dot(qualified), after_last_dot(name)) &&
         field_names_equal_nocase(name_with_own_table(field), name);
}

bool name_matches(const FieldDesc* field, std::string_view name) {
  char buffer[kNameSize];
  return name_matches_qualified(field, qualified_name_of(field, buffer), name,
                                name.find('.') != std::string_view::npos);
}

FieldDesc* find_by_id(const TableDesc* view, uint32_t id) {
  return id == 0 ? nullptr : fieldlist_find_by_id(view, id);
}

// "%" followed by decimal digits; false for anything else.
bool parse_id(const char* text, uint32_t* id) {
  if (*text == '\0') return false;
  uint64_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > 0xFFFFFFFFu) return false;
  }
  *id = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

bool field_names_equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const uint8_t* fold = territory_casefold_table(territory_current());
  for (size_t i = 0; i < a.size(); ++i)
    if (fold[static_cast<uint8_t>(a[i])] != fold[static_cast<uint8_t>(b[i])]) return false;
  return true;
}

int view_find_field(const TableDesc* view, const char* name, uint32_t preferred_id, FieldDesc** field_out) {
  *field_out = nullptr;
  if (view == nullptr) return 0;
  if (name == nullptr || *name == '\0') {
    *field_out = find_by_id(view, preferred_id);
    return 0;
  }
  if (name[0] == '%') {
    uint32_t id = 0;
    FieldDesc* by_id = parse_id(name + 1, &id) ? find_by_id(view, id) : nullptr;
    *field_out = by_id ? by_id : find_by_id(view, preferred_id);
    return 0;
  }
  // Measured once: every field of the view is tried against it.
  const std::string_view wanted(name);
  FieldDesc* match = nullptr;
  for (const TableDesc* table = view; table != nullptr; table = table->next) {
    for (FieldDesc* field = table->fields; field != nullptr; field = field->next) {
      if (!name_matches(field, wanted)) continue;
      if (match == nullptr) {
        match = field;
      } else if (preferred_id == 0 || field->id == match->id) {
        *field_out = match;
        return kFieldAmbiguous;
      } else if (field->id == preferred_id) {
        match = field;
      }
    }
  }
  *field_out = match ? match : find_by_id(view, preferred_id);
  return 0;
}

ViewNameIndex::ViewNameIndex(const TableDesc* view) : view_(view) {
  size_t count = 0;
  for (const TableDesc* table = view; table != nullptr; table = table->next)
    for (FieldDesc* field = table->fields; field != nullptr; field = field->next) ++count;
  entries_.reserve(count);
  for (const TableDesc* table = view; table != nullptr; table = table->next)
    for (FieldDesc* field = table->fields; field != nullptr; field = field->next) {
      entries_.push_back({field, {}});
      fill(&entries_.back());
    }
}

void ViewNameIndex::fill(Entry* e) {
  char buffer[kNameSize];
  e->shows = e->field->source && field_kind(e->field) == kKindPlain;
  e->qualified = e->shows ? std::string(qualified_name_of(e->field, buffer)) : std::string();
  // A qualified name made through a table does not hold the field's own
  // name; one that could be the own name (perhaps cut short) is made again
  // when the field is renamed.
  const char* own = field_name(e->field);
  e->holds_own_name = e->shows && std::string_view(own ? own : kNoNameText).starts_with(e->qualified);
}

void ViewNameIndex::renamed(const FieldDesc* field) {
  // Fields are mostly renamed in their order: the search starts after the
  // last one found.
  const size_t count = entries_.size();
  for (size_t k = 0; k < count; ++k) {
    const size_t at = (last_renamed_ + k) % count;
    if (entries_[at].field != field) continue;
    last_renamed_ = at + 1;
    // A field that shows no other is matched by its name as it is then.
    if (entries_[at].holds_own_name) fill(&entries_[at]);
    return;
  }
}

int ViewNameIndex::find(const char* name, FieldDesc** field_out) const {
  // An empty name and "%" with an id are answered by ids.
  if (name == nullptr || *name == '\0' || name[0] == '%') return view_find_field(view_, name, 0, field_out);
  *field_out = nullptr;
  const std::string_view wanted(name);
  const bool dotted = wanted.find('.') != std::string_view::npos;
  FieldDesc* match = nullptr;
  for (const Entry& e : entries_) {
    // A field that shows no other is known by its own name as it now is.
    const char* own = field_name(e.field);
    const std::string_view qualified = e.shows ? std::string_view(e.qualified) : own ? own : kNoNameText;
    if (!name_matches_qualified(e.field, qualified, wanted, dotted)) continue;
    if (match != nullptr) {
      *field_out = match;
      return kFieldAmbiguous;
    }
    match = e.field;
  }
  *field_out = match;
  return 0;
}

int view_find_field_any(const TableDesc* view, const char* name, FieldDesc** field_out) {
  return view_find_field(view, name, 0, field_out);
}

void view_find_field_pair(const TableDesc* view, const char* name, FieldDesc** field_out, FieldDesc** second_out) {
  FieldDesc* first = nullptr;
  FieldDesc* second = nullptr;
  if (view_find_field(view, name, 0, &first) == kFieldAmbiguous) {
    const std::string_view wanted(name);
    bool past_first = false;
    for (const TableDesc* table = view; table && !second; table = table->next)
      for (FieldDesc* field = table->fields; field; field = field->next) {
        if (field == first) {
          past_first = true;
        } else if (past_first && name_matches(field, wanted)) {
          second = field;
          break;
        }
      }
  }
  if (field_out) *field_out = first;
  if (second_out) *second_out = second;
}

void field_lookup_install() {
  FieldLookupServices& s = field_lookup_services();
  s.names_equal = [](const char* a, const char* b) { return a && b && field_names_equal_nocase(a, b); };
  s.find_any = view_find_field_pair;
}

Err field_lookup_result(int result, const char* name) {
  if (result == kFieldAmbiguous) return err_make(0, "ErAmbig", name ? name : "");
  return {};
}

Err name_split(bool use_last_dot, const char* name, const char** field_part, char* table_part,
               size_t table_part_size) {
  const char* dot = use_last_dot ? std::strrchr(name, '.') : std::strchr(name, '.');
  if (dot == nullptr) {
    if (table_part_size > 0) table_part[0] = '\0';
    *field_part = name;
    return {};
  }
  const size_t length = static_cast<size_t>(dot - name);
  if (length >= table_part_size) return err_make(0, "ErLong", name);
  std::memcpy(table_part, name, length);
  table_part[length] = '\0';
  *field_part = dot + 1;
  return {};
}

Err view_expand_star(const TableDesc* view, const char* text, const std::function<Err(FieldDesc*)>& add) {
  std::string_view all(text);
  const bool one_table = all.size() > 2 && all.substr(all.size() - 2) == ".*";
  const std::string wanted = one_table ? std::string(all.substr(0, all.size() - 2)) : std::string();
  bool found = !one_table;
  for (const TableDesc* table = view; table != nullptr; table = table->next) {
    if (one_table) {
      const char* own = tabledesc_table_name(table);
      if (own == nullptr || !field_names_equal_nocase(own, wanted)) continue;
      found = true;
    }
    for (FieldDesc* field = table->fields; field != nullptr; field = field->next) QB_TRY(add(field));
    if (one_table) break;
  }
  if (!found) return err_make(0, "ErNoFld", wanted.c_str());
  return {};
}

Err view_check_distinct_ordering(const TableDesc* ordering, const TableDesc* select_list) {
  for (const TableDesc* table = ordering; table != nullptr; table = table->next) {
    for (const FieldDesc* field = table->fields; field != nullptr; field = field->next) {
      const FieldDesc* base = field->source ? field->source : field;
      bool plain = !(base->source == nullptr && !base->expression.empty());
      bool listed = false;
      for (const TableDesc* s = select_list; plain && s && !listed; s = s->next)
        for (const FieldDesc* f = s->fields; f && !listed; f = f->next)
          listed = f == base || f->source == base;
      if (!plain || !listed) {
        char name[kNameSize];
        field_qualified_name(field, name, sizeof name);
        return err_make(0, "ErOrderBy", name);
      }
    }
  }
  return {};
}

JoinLink* linklist_find_key_link(const FieldDesc* field, JoinLink* links) {
  for (JoinLink* link = links; link != nullptr; link = link->next)
    if (link->first == field && (link->flags & (kLinkBothUnique | kLinkNeitherUnique | kLinkNoPairs)) == 0)
      return link;
  return nullptr;
}

JoinLink* linklist_find_both_unique_link(const FieldDesc* field, JoinLink* links) {
  for (JoinLink* link = links; link != nullptr; link = link->next)
    if (link->first == field && !(link->flags & kLinkNoPairs) && (link->flags & kLinkBothUnique)) return link;
  return nullptr;
}

JoinLink* linklist_find_neither_unique_link(const FieldDesc* field, JoinLink* links) {
  for (JoinLink* link = links; link != nullptr; link = link->next)
    if (link->first == field && !(link->flags & kLinkNoPairs) && (link->flags & kLinkNeitherUnique)) return link;
  return nullptr;
}
