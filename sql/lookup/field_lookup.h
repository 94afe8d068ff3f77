// Finding fields by the names that queries, conditions and scripts write.
//
// A view is a field list (TableDesc nodes chained by `next`, each with its
// fields).  A name is matched, without regard to case, against each field's
// qualified name ("Table.Field" when its table must be named, else the
// field's name): whole, as the part after a "." of a longer qualified name,
// or by its last part when the field's own table and name spell the whole
// name.  "%" and a number names a field by id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fields/field_desc.h"
#include "host/base/error.h"

// Names of fields and tables compare without regard to case, as the
// territory folds it.
bool field_names_equal_nocase(std::string_view a, std::string_view b);

// The result of a look-up that found more than one field: not an error in
// itself; field_lookup_result() turns it into "ErAmbig".
inline constexpr int kFieldAmbiguous = -1;

// Finds a field of the view by name.  Returns 0 with the field (or none in
// *field_out), or kFieldAmbiguous with the first match in *field_out.  With
// a preferred id (not 0), a later match replaces an earlier one only when it
// has that id, and the field with that id answers an empty name, an id that
// no field has, and a name that nothing matches.
int view_find_field(const TableDesc* view, const char* name, uint32_t preferred_id, FieldDesc** field_out);
// The fields of one view with their qualified names made once, for
// finding many names in it: find() answers as view_find_field(view, name,
// 0, ...) does, as long as the view's fields, their sources and their
// tables stay as they were, and a field whose own name changes is told
// with renamed().
class ViewNameIndex {
 public:
  explicit ViewNameIndex(const TableDesc* view);
  void renamed(const FieldDesc* field);
  int find(const char* name, FieldDesc** field_out) const;

 private:
  struct Entry {
    FieldDesc* field;
    std::string qualified;  // made once for a field that shows another
    bool shows = false;           // the field shows another
    bool holds_own_name = false;  // its qualified name may be its own name
  };
  void fill(Entry* entry);
  const TableDesc* view_;
  std::vector<Entry> entries_;
  size_t last_renamed_ = 0;
};
// The same without a preferred id.
int view_find_field_any(const TableDesc* view, const char* name, FieldDesc** field_out);
// The first field that the name names and, when it is ambiguous, the next
// field the name also names (both none when nothing matches): the field
// lists' look-up (fields/field_lookup.h).
void view_find_field_pair(const TableDesc* view, const char* name, FieldDesc** field_out, FieldDesc** second_out);
// Installs field_names_equal_nocase and view_find_field_pair as the field
// lists' look-up.
void field_lookup_install();
// "ErAmbig" with the name for the ambiguity marker; success otherwise.
Err field_lookup_result(int result, const char* name);

// Splits "Table.Field" at its first "." (or its last): the table part is
// copied into `table_part` (empty without a "."), *field_part points into
// `name` after the ".".  "ErLong" when the table part does not fit.
Err name_split(bool use_last_dot, const char* name, const char** field_part, char* table_part,
               size_t table_part_size);

// The fields that "*" (every table of the view, in order) or "Table.*" (the
// named table; "ErNoFld" when the view has none of that name) stand for.
Err view_expand_star(const TableDesc* view, const char* text, const std::function<Err(FieldDesc*)>& add);

// A DISTINCT query can be sorted only on plain fields of its select list:
// "ErOrderBy" with the name of the first ordering field that is calculated
// or not among the select list's fields (directly or through its source).
Err view_check_distinct_ordering(const TableDesc* ordering, const TableDesc* select_list);

// Join links of a result view: which fields of joined tables are equal,
// recorded on the root part when its view is built (sql/planner/view_build.h).
// A pair of fields joined by equality gives one link from the field of a
// side whose join fields are no unique key to the field of the side whose
// are (a key link: none of the flags 8, 16 and 32), or, when both sides are
// unique or neither is, one link each way, the driving side's field first.
// With kLinkSecond clear the link's second field is the primary side.
struct CatalogueItem;
struct JoinLink {
  JoinLink* next = nullptr;
  FieldDesc* first = nullptr;
  FieldDesc* second = nullptr;
  uint32_t flags = 0;
  CatalogueItem* ordering = nullptr;  // the ordering the first field's table is read through, or none
  int32_t ordinal = -1;               // the link's place in the current propagation of link values
  int32_t written = -1;               // the propagation step that last wrote it
};
enum : uint32_t {
  kLinkMark0 = 1u << 0,          // marks of the dependency pass
  kLinkMark1 = 1u << 1,
  kLinkFixed = 1u << 2,
  kLinkBothUnique = 1u << 3,     // both sides' join fields are unique keys
  kLinkNeitherUnique = 1u << 4,  // neither side's join fields are
  kLinkNoPairs = 1u << 5,        // the join has no key pairs array
  kLinkSecond = 1u << 6,         // the second link made for a pair of unique sides
  kLinkConstraint = 1u << 7,     // a link of a join constraint
};
// The first key link (none of flags 8, 16 and 32) from the field.
JoinLink* linklist_find_key_link(const FieldDesc* field, JoinLink* links);
// The first link from the field, of a join with key pairs, whose sides are
// both unique, and whose sides are neither unique.
JoinLink* linklist_find_both_unique_link(const FieldDesc* field, JoinLink* links);
JoinLink* linklist_find_neither_unique_link(const FieldDesc* field, JoinLink* links);
