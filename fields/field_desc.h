// Field descriptors and field lists.
//
// A table, a query's result and every view over joined tables are described
// by a field list: a chain of table nodes (`TableDesc`, linked by `next`,
// each pointing at the first node through `head`), each holding a chain of
// field descriptors (`FieldDesc`, linked by `next`).  Fields of views point
// at the fields they show through `source`.
//
// Key order: within a table's chain every key field (kFieldKey) comes first,
// in the order in which they became keys; the other fields follow.
//
// Texts belong to the field (owned blocks; an empty anchor is "none"), as do
// its compiled code lists.  Fields and nodes are created and freed only
// through this module.  Services of higher layers (catalogue serial numbers,
// record buffers, compiled code, the error list) are reached through the
// hooks of FieldServices, which those layers install.
#pragma once

#include <cstdint>

#include "fields/display_format.h"
#include "fields/field_type.h"
#include "fields/table_item.h"
#include "host/base/error.h"
#include "host/base/flex.h"

struct DatabaseCatalogue;  // the catalogue's record of an open database
struct RecordBuffer;       // a record buffer of the storage layer
struct CodeBlock;          // compiled code of the language
struct TableDesc;

// Flag word of a field.
enum : uint32_t {
  kFieldKey = 1u << 0,
  kFieldUnique = 1u << 1,
  kFieldRequired = 1u << 2,
  kFieldDescending = 1u << 3,
  kFieldSurrogate = 1u << 4,
  kFieldNoCopy = 1u << 5,
  kFieldGeneratedName = 1u << 6,
  kFieldKindShift = 8,
  kFieldKindMask = 7u << 8,
  kFieldTerritoryShift = 16,
  kFieldTerritoryMask = 0xFFu << 16,
  kFieldStored = 1u << 24,
  kFieldEditable = 1u << 25,
  kFieldViewOwnMask = 7u << 28,
};

// Summary kinds (flag bits 8-10).
enum : int {
  kKindPlain = 0,
  kKindSum = 1,
  kKindCount = 2,
  kKindAverage = 3,
  kKindMin = 4,
  kKindMax = 5,
  kKindGroup = 6,
};

// Column flags.
enum : uint32_t {
  kColumnNamed = 1u << 0,
  kColumnAggregate = 1u << 1,
};

struct FieldDesc {
  FieldDesc() = default;
  FieldDesc(const FieldDesc&) = delete;
  FieldDesc& operator=(const FieldDesc&) = delete;

  TableDesc* owner = nullptr;
  FieldDesc* next = nullptr;
  FlexAnchor name;              // none for an unnamed field
  FieldType type = 0;           // kTypeFormula for a Formula field
  FieldType result_type = 0;    // the declared type (a Formula's result, 0 or 8 when not declared)
  uint32_t flags = 0;
  FieldDesc* source = nullptr;  // the field this one shows or derives from
  FlexAnchor expression;
  FlexAnchor check;
  FlexAnchor text3;
  uint32_t id = 0;              // serial number within the database; 0 for none
  uint32_t constraint = 0;      // unique constraint number; 0 for none
  int32_t ident3 = -1;
  int32_t slot = -1;            // value slot in record buffers; -1 without storage
  DisplayFormat format;
  FieldType result_cache = 0;   // compiled result type of the formula; 0 when not compiled
  CodeBlock* code = nullptr;
  CodeBlock* check_code = nullptr;
  FlexAnchor column;            // a query column's text as written (may hold "*")
  int32_t cache_index = -1;
  FlexAnchor alt_expression;
  uint32_t column_flags = 0;
  // Kept by the record layer: the type the field's key part is packed as (a
  // key field's value type, else its declared type), and the field's number
  // in its table (its position in stored field rows).
  FieldType key_type = 0;
  int32_t number = 0;
};

struct TableDesc {
  TableDesc() = default;
  TableDesc(const TableDesc&) = delete;
  TableDesc& operator=(const TableDesc&) = delete;

  DatabaseCatalogue* catalogue = nullptr;
  int32_t table_number = -1;
  TableItem* item = nullptr;
  TableDesc* catalogue_link = nullptr;  // next node of the catalogue's table list
  bool in_catalogue = false;            // linked into the catalogue's table list
  TableDesc* head = nullptr;            // the first node of this list
  TableDesc* next = nullptr;            // the next (joined) table
  FieldDesc* link_field = nullptr;      // the field of an earlier table that joins this one
  RecordBuffer* record_buffer = nullptr;
  FieldDesc* fields = nullptr;
  FlexAnchor cache;
  uint32_t real_table = 0;              // 1 for a real table of the database
  void* query = nullptr;                // the query whose column list this is
  bool key_unique = false;              // the primary key is unique: no surrogate ID field (record layer)
  int32_t lock_counts[3] = {};          // cursors holding whole-table lock modes 0, 1, 2 (storage's)
  // The change mark of a catalogue table's field list: not 0 while the
  // field entries last written from this node are still what its fields
  // give.  The catalogue's writer gives it a new number once it has
  // written or checked them (and an item's kept bytes remember the number
  // they were made under); every change of the node's fields where they
  // stand (a member set, a text replaced, a field added, removed or moved)
  // clears it through field_touch or fieldlist_touch, so that the next
  // write walks them again.  A new node starts without it.
  uint64_t fields_mark = 0;
};

// Clears the change mark of the node and of its list's first node: call
// after changing a field of it in place.
inline void fieldlist_touch(TableDesc* node) {
  if (!node) return;
  node->fields_mark = 0;
  if (node->head) node->head->fields_mark = 0;
}
inline void field_touch(FieldDesc* field) {
  if (field) fieldlist_touch(field->owner);
}

// Services of higher layers; each may be left null (nothing to do).
struct FieldServices {
  // The catalogue's next serial number, for the id of a new field.
  uint32_t (*next_serial)(DatabaseCatalogue* catalogue) = nullptr;
  // Unlinks a first node from its catalogue's table list.
  void (*table_unlink)(TableDesc* list) = nullptr;
  // Frees a node's record buffer.
  Err (*record_buffer_free)(RecordBuffer* buffer, Err pending) = nullptr;
  // Removes the error list's entries (kind 0 or 1) for a field.
  void (*errlist_remove_field)(FieldDesc* field, int kind) = nullptr;
  // Frees a list of compiled code blocks and empties the variable.
  Err (*code_list_free)(CodeBlock** code, Err pending) = nullptr;
  // Compiles a Formula field's formula when needed; gives its result type.
  Err (*compiled_formula)(FieldDesc* field, FieldType* result_type) = nullptr;
  // Reports an error where the user is.
  void (*raise_error)(const Err& error) = nullptr;
  // The name of the table a node stands for when the node has no item of
  // its own (a table of a catalogue's table list).
  const char* (*table_name)(const TableDesc* node) = nullptr;
  // The name of the catalogue item an aggregate column of a query's list
  // is worked out for (its symbol refers to that item by number), or null.
  const char* (*aggregate_item_name)(const FieldDesc* column) = nullptr;
};
FieldServices& field_services();
// Reports an error where the user is: through the installed raise_error
// (which hands it to a remote station while serving one), else in the
// error box.  Status codes show nothing.
void field_raise_error(const Err& error);

// --- Creation, copy and release ---------------------------------------------

// An empty first node.
Err fieldlist_new(TableDesc** list_out);
// A new list; with a template, a copy of every node and field of it, the
// joins of later nodes going through the copies of their link fields.
Err tabledesc_new(TableDesc** list_out, const TableDesc* template_list);
// A new field of `table` (not linked into its chain); with a template, a
// copy of it.
Err fielditem_new(TableDesc* table, FieldDesc** field_out, const FieldDesc* template_field);
// A new field linked at the end of the table's chain.
Err fieldlist_append_new(TableDesc* table, FieldDesc** field_out);
// Frees every node of the list and everything they hold.
Err fieldlist_free(TableDesc* list, Err pending);
void fielditem_free(FieldDesc* field);
// Unlinks the field from whichever table of its list holds it and frees it.
void field_delete(FieldDesc* field);
// Copies flags, name (made unique, keeping the generated-name bit), texts and
// display format from another field.
Err fielddesc_copy_from(FieldDesc* field, const FieldDesc* from);

// --- Names ------------------------------------------------------------------

// The name, or null for an unnamed field.
const char* field_name(const FieldDesc* field);
// Sets the name (a copy); null or "" leaves the field unnamed.
Err field_set_name(FieldDesc* field, const char* text);
// Sets the name, generated (flag bit 6) unless `user_given`; with `check`
// and a catalogue behind the list, a name another field of the table has is
// numbered ("Name" -> "Name_2", "Name_7" -> "Name_8").  "ErFldLng" when too
// long.
Err field_set_name_unique(FieldDesc* field, const char* text, bool user_given, bool check);
// Names the field "<base>_<n>" for the first n from `first` not in use, as a
// generated name.
Err field_name_numbered(FieldDesc* field, const char* base, int first);
// Unnamed fields become "FieldName_1", "FieldName_2", ...; a name used by an
// earlier field of the chain (without regard to case) is numbered from 2.
Err fieldlist_make_names_unique(TableDesc* table);
// Copies at most size - 1 characters of a name: control characters, hard
// spaces and "." become spaces; letters, digits, space, "_", "-", "/", 129,
// 130, 133, 134 and 161 up are kept; others dropped; runs of spaces become
// one; no leading or trailing space.
void name_sanitise(char* out, const char* text, int size);
// The name shown for a field in messages and query texts: "Table.Field"
// when the field shows a field of a named table, else its own name, else
// "(No name)".  At most size - 1 characters.
void field_qualified_name(const FieldDesc* field, char* out, int size);
// Fields joined must hold values of one type (a link compares values of
// one type only): "ErExpr9" with both qualified names when their value
// types differ, else no error.
Err field_join_types_check(FieldDesc* a, FieldDesc* b);
// The name of the table a node stands for: its item's, else the one the
// catalogue knows it by; null when it has none.
const char* tabledesc_table_name(const TableDesc* node);
// The name of a field as seen from a view: "Table.Name" when the field
// belongs to another list than the view and its table shows a name, else
// its qualified name.  At most size - 1 characters.
void field_display_name(const FieldDesc* field, const TableDesc* view, char* out, int size);
// Deletes fields whose name repeats that of the source field in a table
// whose item hides repeats.
void fieldlist_drop_duplicate_names(TableDesc* table);

// --- Flags and keys -----------------------------------------------------------

// new flags = (old AND NOT mask) XOR bits, with the key checks and moves:
// "BadKey" / "BadKey2" for a field that cannot be a key.
Err field_set_flags(FieldDesc* field, uint32_t bits, uint32_t mask);
void field_flags_update(FieldDesc* field, uint32_t bits, uint32_t mask);
void field_flags_update_pair(FieldDesc* field, uint32_t bits, uint32_t mask);
void fieldlist_update_flags(TableDesc* list, uint32_t bits, uint32_t mask);
Err fieldlist_set_all_keys(TableDesc* table);
Err fieldlist_set_flags_each(TableDesc* table, uint32_t bits, uint32_t mask);
// Success when the field's own type can be a key, else `error`.
Err field_type_can_key(const FieldDesc* field, Err error);

// --- Types ------------------------------------------------------------------

inline int field_kind(const FieldDesc* field) {
  return static_cast<int>((field->flags & kFieldKindMask) >> kFieldKindShift);
}
inline int field_territory(const FieldDesc* field) {
  return static_cast<int>((field->flags & kFieldTerritoryMask) >> kFieldTerritoryShift);
}
// Follows `source` while the kind is plain or group key.
FieldDesc* field_base_field(FieldDesc* field);
const FieldDesc* field_base_field(const FieldDesc* field);
// The type of the field's values (a Formula's result type; Integer for a
// Count).  Inline for a stored field, asked for on every value read.
FieldType field_formula_value_type(FieldDesc* field);
inline FieldType field_value_type(FieldDesc* field) {
  if (field->type != kTypeFormula) return field_kind(field) == kKindCount ? kTypeInteger : field->type;
  // A plain formula of its own, already compiled: its result type as kept.
  if (!field->source && field->result_cache != 0 && field_kind(field) == kKindPlain) return field->result_cache;
  return field_formula_value_type(field);
}
// Clears the compiled result type of every base field, so formulas compile
// again.
void fieldlist_clear_links(TableDesc* list);
// Forgets the field's cached value: cache_index -1, the table's cache freed.
void field_reset_cache(FieldDesc* field);

// --- Accessors --------------------------------------------------------------

inline TableDesc* field_owner(const FieldDesc* f) { return f->owner; }
inline FieldDesc* field_next(const FieldDesc* f) { return f ? f->next : nullptr; }
inline FieldDesc* field_first(const TableDesc* t) { return t ? t->fields : nullptr; }
inline FieldType field_type(const FieldDesc* f) { return f->type; }
inline uint32_t field_flags(const FieldDesc* f) { return f->flags; }
inline FieldDesc* field_source(const FieldDesc* f) { return f ? f->source : nullptr; }
inline uint32_t field_id(const FieldDesc* f) { return f ? f->id : 0; }
inline void field_set_id(FieldDesc* f, uint32_t id) { f->id = id; }
inline bool field_is_derived(const FieldDesc* f) { return f->source && field_kind(f) == kKindPlain; }
bool field_derives_from(const FieldDesc* field, const FieldDesc* other);
bool field_column_has_star(const FieldDesc* field);
inline bool field_is_aggregate_column(const FieldDesc* f) { return (f->column_flags & kColumnAggregate) != 0; }
// The first field with that id in any table of the list; none for id 0.
FieldDesc* fieldlist_find_by_id(const TableDesc* list, uint32_t id);
inline uint32_t fieldlist_word21(const TableDesc* t) { return t->real_table; }
// 0 for the first table of its list, 1 for a table without link field, else
// the link field's id.
uint32_t table_link_id(const TableDesc* table);
