// Query items: making them, their SQL text, and opening them.
//
// A query item is compiled into its view when it is first opened and keeps
// that view while it is open: every open adds a reference and every release
// drops one; at none the view goes.  An item that is being compiled cannot
// be opened again ("ErQuLp"): a query that reads itself, directly or
// through others, is refused instead of recursing.
//
// The SQL text of a query is the text entry of kind 2 (value word 4095) in
// its text stream 0, always kept in the stored syntax (mode 2: field and
// table names in single quotes, texts in double quotes); the item remembers
// the syntax it was stored in.
//
// The compiling itself, the conversion between the two SQL syntaxes and the
// writing of SQL text belong to the query compiler, a layer above; it
// installs the hooks of QueryServices at start-up.
//
// This is the least the query compiler needs; stored queries, searches and
// query models complete it later.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/items/catalogue_item.h"
#include "host/base/error.h"

struct CompiledView;  // the query compiler's compiled state of an open query
struct QueryPart;     // a part of a compiled query tree
struct AggregateColumn;  // an aggregate column of a query (aggregate_queries.h)

struct QueryServices {
  // Compiles the item into a new compiled view.
  Err (*compile)(CatalogueItem* item, CompiledView** view_out) = nullptr;
  // Makes the part the compiled tree of the (temporary) item it was made
  // for; the part keeps owning the tree.
  Err (*attach_part)(CatalogueItem* item, QueryPart* part) = nullptr;
  // Converts SQL text between syntaxes 2 and 3.
  Err (*convert_syntax)(std::string_view text, int from_mode, int to_mode, std::string* out) = nullptr;
  // Writes the SQL text of an item that holds none, from its compiled view.
  Err (*generate_sql)(CatalogueItem* item, int mode, std::string* out) = nullptr;
  // Builds (plans) the result view of an open item's compiled query; once
  // built it is kept until the item's last release.
  Err (*build_view)(CatalogueItem* item) = nullptr;
  // The result view of an open item.
  TableDesc* (*result_view)(const CatalogueItem* item) = nullptr;
  // The parameter fields (PARAMETERS) of an open item, or none.
  TableDesc* (*parameter_list)(const CatalogueItem* item) = nullptr;
  // The item whose rows the freshly compiled item orders, when it is an
  // ordering (a sorted query of all the fields of one table); else none.
  CatalogueItem* (*ordering_of)(const CatalogueItem* item) = nullptr;
};
QueryServices& query_services();

// --- Making items -------------------------------------------------------------------

// A new query item of the catalogue (the given one, or the base table's),
// marked changed, not linked.  Class -1 is unnumbered; 0x30001 a unique
// constraint ("Unique_Con%d"), 0x40000 a join constraint ("Join_Con%d"),
// 0x50000 the cascade item of join constraint `join_number`
// ("Cascade%d"), 0x10000000 a table alias: each numbered from its class's
// counter ("ErClassFull" when the class has run out).  With a base table
// the item's definition holds that table (a join query's base gives kind
// 1); the result of a temporary query gives a copy of that query instead.
// The sort order is the template's, else (not for an alias) the base
// table's key fields.
Err cat_item_create(CatalogueItem** item_out, DatabaseCatalogue* catalogue, TableDesc* base_table, int32_t cls,
                    int32_t join_number, const CatalogueItem* sort_template);
// A new unnumbered query item, marked changed, not linked, whose
// definition holds the stored query `base` as its one table (item->table
// its number): a search or sort over that query's records.  No sort order
// of its own: the query's order stands until keys are added.
Err cat_item_create_on_query(CatalogueItem** item_out, CatalogueItem* base);
// Appends a sort key for the field to the symbol slot: descending 1 or 0,
// or -1 for the field's own key flags (the query compiler's service;
// "NoHook" without it).
Err cat_sort_add_field(ItemSymbols* symbols, const FieldDesc* field, int descending = -1);
// A new item with the next temporary number, linked live; with a part, its
// compiled tree is that part, and the item is held open once for it.
Err cat_create_temp_item(DatabaseCatalogue* catalogue, QueryPart* part, CatalogueItem** item_out);

// --- Text streams -------------------------------------------------------------------

// The first text entry of the stream with that kind (and, when a label is
// given, that label without regard to case): its text as offset into the
// stream's block and length.  *length is 0 (and *offset 0) when none.
// A damaged stream is an error.
Err cat_item_text_entry(const CatalogueItem* item, int stream, uint32_t kind, const char* label, long* offset,
                        long* length);
// The text of that entry, copied (empty when none).
Err cat_item_text_copy(const CatalogueItem* item, int stream, uint32_t kind, std::string* text);
// True when stream 0 holds an SQL text of at least one character.
bool cat_item_has_sql_text(const CatalogueItem* item);
// Appends a text entry.  Kind 2 (SQL text) first removes the stream's first
// SQL entry; an empty text adds nothing.
Err cat_stream_add_text(CatalogueItem* item, int stream, uint32_t kind, const char* label, uint32_t value,
                        const char* text, long length);
// Reduces the stream to its first SQL-text entry, or empties it when it has
// none.
Err cat_stream_drop_text(CatalogueItem* item, int stream);
// Removes the first SQL-text entry of stream 0, keeping the form entries.
Err cat_stream_remove_sql(CatalogueItem* item);

// --- SQL text -----------------------------------------------------------------------

// Replaces the item's definition by SQL text given in syntax 2 or 3: the
// form texts of both streams go, the text is stored in syntax 2 (converted
// when given in 3).  An empty text leaves the item without SQL text.
Err cat_query_set_sql(CatalogueItem* item, int mode, std::string_view text);
// The SQL text in syntax 2 or 3: the stored text (converted when asked in
// the other syntax), or, when none is stored, the text written from the
// compiled query.
Err cat_query_get_sql(CatalogueItem* item, int mode, std::string* text);

// --- Opening ------------------------------------------------------------------------

// Opens the item's compiled view, compiling it on the first open.  "ErQuLp"
// while the item is being compiled; a failed compile leaves the reference
// count as it was.
Err cat_query_open(CatalogueItem* item, CompiledView** view_out);
// The parameter fields of an open item's compiled query; none for a table,
// a query without parameters, or an item that is not open.
TableDesc* cat_query_parameters(const CatalogueItem* item);
// Drops one reference; at none the compiled view is freed, and a hidden
// item, or a linked temporary one without locks, is discarded.
Err cat_query_release(CatalogueItem* item, Err pending);

// --- Flags the compiler reports -----------------------------------------------------

inline bool cat_item_is_distinct(const CatalogueItem* i) { return cat_item_flag(i, kItemSqlBit7); }
inline bool cat_item_is_distinctrow(const CatalogueItem* i) { return cat_item_flag(i, kItemSqlBit8); }
inline bool cat_item_is_aggregate(const CatalogueItem* i) { return cat_item_flag(i, kItemSqlAggregateFlag); }
inline void cat_item_set_distinct(CatalogueItem* i, bool on) { cat_item_put_flag(i, kItemSqlBit7, on); }
inline void cat_item_set_distinctrow(CatalogueItem* i, bool on) { cat_item_put_flag(i, kItemSqlBit8, on); }
inline void cat_item_set_aggregate(CatalogueItem* i, bool on) { cat_item_put_flag(i, kItemSqlAggregateFlag, on); }

// --- Aggregate columns of stored queries --------------------------------------------

// Readies the item's symbols before its select list is built: the
// aggregate queries generated for an earlier build of a served item leave
// its model, so that each build generates its own.
Err cat_item_prepare_symbols(CatalogueItem* item);
// Expands a group of `n` aggregate columns (same join path and root) into
// top-level entries: calls add(text, context) once per column, in order,
// and advances *count by n.  For an item of a served database the group's
// aggregate query is generated (aggregate_queries.h, numbered from
// *count + 1) and each entry reads its column of that query,
// '__Aggregate<k>.__AggrTop<n>'; otherwise each entry is the column's own
// expression, which the query computes itself.
Err cat_aggregate_expand(CatalogueItem* item, const AggregateColumn* group, int n, int* count,
                         Err (*add)(const char* text, void* context), void* context);
