// Compiled queries: trees of query parts.
//
// A query (a stored query, an SQL statement, or a base table) compiles into
// a tree of `QueryPart`s.  The root's field list is the query's result view;
// the view's owner link (its `item`) is the root part, which is why a part is
// a TableItem: the field layer asks it for a name and flags like any table.
//
// Links: `left` is a join's left operand, the next table of a FROM list, or
// the inner part of a DISTINCT or aggregate wrapper; `right` a join's right
// operand or an INSERT statement's SELECT part; `next_tree` the next
// independent tree.  Joins chain to the left: A JOIN B JOIN C is
// ((A JOIN B) JOIN C).
//
// Ownership: a part owns its field lists, its condition chain, its join
// pairs and links, its name, and its left and right parts.  A part that reads
// a catalogue item (a table or stored query named in a FROM list) holds one
// open reference on the item and borrows the item's view as its field list;
// freeing the part releases the item and frees nothing else of it.  A part
// made for a temporary item of its own (the SELECT part of an INSERT) owns
// its contents and lets go of the item when freed.
#pragma once

#include <cstdint>
#include <memory>

#include "fields/field_desc.h"
#include "fields/table_access.h"
#include "fields/table_item.h"
#include "fields/typed_value.h"
#include "host/base/error.h"
#include "host/base/flex.h"
#include "sql/lookup/field_lookup.h"

struct CatalogueItem;
struct CodeBlock;
struct DatabaseCatalogue;
struct QueryRunChain;  // defined by the record sets

// Room for a name (of a table, field or query) and its terminator.
inline constexpr int kNameBufferSize = 256;
// How deep a walk of a tree of query parts (or of a chain of field
// sources) goes: a guard against a tree that loops.
inline constexpr int kPartTreeMaxDepth = 10000;

// Flag bits of a part (`flags`).
enum : uint32_t {
  kPartInsertRoot = 1u << 0,
  kPartDistinct = 1u << 1,
  kPartDistinctRow = 1u << 2,
  kPartGrouping = 1u << 3,       // the inner part of an aggregate query
  kPartAggregateList = 1u << 4,  // the select list holds aggregate calls
  kPartSorted = 1u << 5,         // the result is sorted by the ordering list
  kPartReadOnly = 1u << 6,
  kPartNoLinks = 1u << 7,        // DISTINCT, reads an UPDATE's item, aggregate with ORDER BY
  kPartGroupedResult = 1u << 8,
  kPartViewBuilt = 1u << 9,
  kPartViewBuilding = 1u << 10,
  kPartReverse = 1u << 11,       // read the access path in reverse
  kPartFieldsPrepared = 1u << 12,
  kPartAllFields = 1u << 13,     // "*" selected
  kPartLeftUnique = 1u << 15,    // the join fields of the left operand are a unique key
  kPartRightUnique = 1u << 16,
  kPartMarked = 1u << 17,        // table marked for update-ability
  kPartLeftMarked = 1u << 18,
  kPartRightMarked = 1u << 19,
  kPartRelationShift = 20,       // bits 20-23: relation flags of a join constraint
  kPartConditionsPlaced = 1u << 24,
  kPartSubview = 1u << 25,
  kPartMaster = 1u << 26,        // master table of a subview
  kPartSubviewTarget = 1u << 27, // the table a subview query is shown from
  kPartOnMasterPath = 1u << 28,
};

// Bits of a part's second flag word (`flags2`) beyond the subview's two.
enum : uint32_t {
  kPart2TemporaryOrdering = 1u << 2,  // a part the planner made to sort rows for the query
};

// Join types: the token classes of Inner, Left, Right and Outer; 78 and 79
// say which operand drives (the right, the left), as the subview rule and
// join planning decide.
enum : int32_t {
  kJoinNone = 0,
  kJoinInner = 77,
  kJoinRightDrives = 78,
  kJoinLeftDrives = 79,
  kJoinLeft = 80,
  kJoinRight = 81,
  kJoinOuter = 82,
};

// One key pair: a leading key field of the ordering a part is read through,
// bound by the field of the driving side (or a query parameter) or by a
// literal.  Comparator 4 is an equality; 2 bounds the key from above and 9
// from below in the ordering's own direction (both inclusive: the condition
// still decides each record); 5 is a Like whose value is the text before
// its first wildcard (the key range holds every text that begins with it).
// The pairs of one part follow the ordering's key fields in order; the
// array ends with an entry of comparator kPairEnd.
struct JoinPair {
  JoinPair() = default;
  JoinPair(const JoinPair&) = delete;
  JoinPair& operator=(const JoinPair&) = delete;

  FieldDesc* other = nullptr;  // the field compared with, or none for a literal
  TypedValue value;            // the literal (owned when a text)
  FieldType value_type = 0;    // 0 when there is no literal
  int32_t comparator = 0;
  uint8_t descending = 0;      // 127 when the key field sorts descending
  FieldDesc* key = nullptr;    // the key field of the ordering
};
inline constexpr int32_t kPairEqual = 4;
inline constexpr int32_t kPairBelow = 2;   // the key is at most the value
inline constexpr int32_t kPairAbove = 9;   // the key is at least the value
inline constexpr int32_t kPairPrefix = 5;  // the key begins with the value
inline constexpr int32_t kPairEnd = 21;
// Frees a pairs array and the texts it owns.
void join_pairs_free(JoinPair** pairs);

struct QueryPart : TableItem {
  QueryPart() = default;
  QueryPart(const QueryPart&) = delete;
  QueryPart& operator=(const QueryPart&) = delete;

  CatalogueItem* item = nullptr;        // 1  the table or stored query read (opened), or the query's own
  int32_t number = 0;                   // 2  the item's catalogue number
  uint32_t flags = 0;                   // 3
  uint32_t flags2 = 0;                  // 4  bits 0-1: subview handling of outer joins
  int32_t join_type = kJoinNone;        // 5
  int32_t join_type_written = kJoinNone;// 6  as the statement wrote it
  FlexAnchor name;                      // 7  CREATE/DROP table name, or a table's alias
  TableDesc* fields = nullptr;          // 8  select list, INSERT columns, SET targets, CREATE columns
  CodeBlock* condition = nullptr;       // 9  WHERE, or a join's ON (a chain: all must hold)
  JoinPair* join_pairs = nullptr;       // 10
  JoinLink* links = nullptr;            // 11
  TableDesc* linked_fields = nullptr;   // 12 fields added for joins
  TableDesc* ordering = nullptr;        // 13 ORDER BY (field flag bit 3: descending)
  TableDesc* parameters = nullptr;      // 14 PARAMETERS, and an inner part's grouping fields
  TableDesc* extra_fields = nullptr;    // 15
  // 16 table accesses: the record sets' runs of this part (its worked-out
  // results), kept from one cursor to the next.  The chain goes with the
  // part; a run still read stays with its readers.
  std::shared_ptr<QueryRunChain> runs;
  QueryPart* left = nullptr;            // 17
  QueryPart* right = nullptr;           // 18
  QueryPart* next_tree = nullptr;       // 19

  // The text of a HAVING condition as written, kept for the SQL writer
  // (the condition itself joins the root's condition chain).
  FlexAnchor having_text;

  // The catalogue number of the stored query this part is a fresh compile
  // of, where the planner put that query's own tree in place of a part
  // reading it (0 for any other part), and that query's fingerprint as it
  // was compiled (query_item_fingerprint).  Kept results say by them which
  // queries, as written then, their rows come from.
  int32_t expanded_from = 0;
  uint64_t expanded_print = 0;

  uint32_t item_flags() const override { return flags; }
  const char* item_name() const override;
};

// The record sets call a part a join node; its kind letter is its join
// type read as a character ("O", "P", "Q", "R" for 79 to 82).
using JoinNode = QueryPart;
inline char join_kind_letter(const QueryPart* p) { return static_cast<char>(p->join_type); }

// The compiled state of an open query, kept by its catalogue item.
struct CompiledView {
  QueryPart* root = nullptr;
  TableDesc* view = nullptr;  // the result view: the root's field list
};

// A new zeroed part.
Err query_part_new(QueryPart** part_out);
// A new field list owned by the part (its owner link is the part).
Err query_part_new_list(QueryPart* part, TableDesc** list_out);
// A field appended to a part's list that shows `source`: its type and name,
// and the column text it was written as (none for null).
Err query_list_add_reference(TableDesc* list, FieldDesc* source, const char* column, FieldDesc** field_out);
// Makes a field show `source`, with its type.
void field_make_reference(FieldDesc* field, FieldDesc* source);

// Frees the chain held by *root (left operands, right operands recursively,
// further trees) and empties the holder.
Err query_part_free(QueryPart** root, Err pending);
// The same for a query's own root: its item link is cleared first, so the
// item's own view is not released.
Err query_part_free_root(QueryPart** root, Err pending);

// The table access of a part whose rows are all worked out and current,
// or null: what the planner measures a path by.  The record sets keep the
// runs and install the finder at start-up; until then there is none.
using PartAccessFinder = const TableAccess* (*)(const QueryPart* root);
void query_part_set_access_finder(PartAccessFinder finder);
bool query_part_set_access_finder_installed();  // something is installed (the start-up check)
const TableAccess* query_part_complete_access(const QueryPart* root);

// --- What the rest of the query compiler asks of a part ----------------------------

// A fingerprint of a stored query as written: its text streams,
// definition, options and kind (equal queries, equal prints).
uint64_t query_item_fingerprint(const CatalogueItem* item);

// Whether the part reads a table or query opened for it (not the query it
// is the compiled root of, nor the temporary item made for it).
bool part_reads_item(const QueryPart* p);
inline bool part_is_join(const QueryPart* p) { return p->right != nullptr; }
const char* part_name(const QueryPart* p);  // the part's own name, or null
// The part's own name, else the name of its item (null when neither).
const char* query_table_name(const QueryPart* p);
// The leftmost part of a join tree: follows left operands while the part
// has no right operand; none when a right operand is met.
QueryPart* view_leftmost_table(QueryPart* p);
// The base part of an alias: follows left operands while the part has a name.
QueryPart* part_alias_base(QueryPart* p);
// The catalogue of the query: its item's, else its left operand's.
DatabaseCatalogue* part_catalogue(const QueryPart* p);
// True when `part` is the tree or lies below it through left and right.
bool jointree_contains(const QueryPart* tree, const QueryPart* part);
// The part of the tree whose name, or item's name, equals the name (without
// regard to case), or none.  The search goes down left and right operands
// and stops at parts that read an item or have a name.
QueryPart* tree_find_table(QueryPart* tree, const char* name);
// The part that owns a field list, when the list's owner link is a part.
QueryPart* part_of_list(const TableDesc* list);
