// The editable form of a query: its tables and the joins between them.
//
// A query is edited as a picture of table boxes joined by lines.  Its
// QueryModel lists the query tables (each showing one catalogue item, a
// table or another query, under an optional alias) in order of addition
// and the joins between fields of two of them.  The model is built from the
// item's stored definition block (query_definition.h) and written back into
// it when changed.  The relationships of a database are the model of the
// item numbered 0x30000.
//
// The join list itself (adding joins, their kinds, relationships into
// constraint items, the join tree handed to the query compiler) belongs to
// the database windows' join list, a layer above; it installs the hooks of
// QueryModelServices at start-up.  Without them joins are appended as given
// and no join tree can be built.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"

struct CatalogueItem;
struct DatabaseCatalogue;
struct FieldDesc;
struct SymbolList;
struct TableDesc;
struct QueryModel;
struct QueryTable;

// Join flags.
enum : uint32_t {
  kJoinKeepA = 1u << 0,        // left outer join: every row of side A
  kJoinKeepB = 1u << 1,        // right outer join; both bits: full outer join
  kJoinEnforced = 1u << 2,     // integrity enforced (relationships)
  kJoinCascadeUpdate = 1u << 3,
  kJoinCascadeDelete = 1u << 4,
  kJoinGenerated = 1u << 5,    // made by the join ordering
  kJoinOrderMark6 = 1u << 6,
  kJoinOrderMark7 = 1u << 7,
};

// One side of a join: a query table and the field's place in its list.
struct QueryJoinSide {
  QueryTable* table = nullptr;
  int32_t field = -1;
  int32_t word2 = 0;
  int32_t word3 = 0;
};

struct QueryJoin {
  QueryJoin* next = nullptr;
  QueryJoinSide a;
  QueryJoinSide b;
  uint32_t flags = 0;
  int32_t ends[4] = {};      // the drawn line's end points
  int32_t line_box[4] = {};
  int32_t reversed = 0;      // 1 when side B is drawn on the left
};

// Query table flags.
enum : uint32_t {
  kQTableForMoment = 1u << 0,  // added for the moment (with bit 4)
  kQTableMain = 1u << 1,
  kQTableSub = 1u << 2,
  kQTableVisited = 1u << 3,    // the join ordering's walk
  kQTableRemove = 1u << 4,     // the next tidy-up removes it
};

struct QueryTable {
  QueryModel* model = nullptr;
  QueryTable* next = nullptr;
  CatalogueItem* item = nullptr;   // opened while the table is in the model
  std::string alias;               // empty: the item's own name is the title
  bool has_alias = false;
  int32_t box[4] = {-1, -1, -1, -2};  // x0, y0, x1, y1; x0 < 0 means not placed
  int32_t scroll = 0;
  int32_t field_count = 0;
  int32_t natural_width = 0;
  int32_t natural_height = 0;
  void* node = nullptr;            // the compiled node matched while rebuilding
  TableDesc* sub_fields = nullptr; // a sub-query's fields that replace the item's
  int32_t ordinal = -1;
  uint32_t flags = 0;
  uint32_t old_flags = 0;
  int32_t label_box[4] = {0x10000000, 0x10000000, static_cast<int32_t>(0xF0000000u),
                          static_cast<int32_t>(0xF0000000u)};
  void* tree_node = nullptr;       // the join tree's node while one is built
};

struct QueryModel {
  DatabaseCatalogue* catalogue = nullptr;
  CatalogueItem* item = nullptr;
  QueryTable* tables = nullptr;
  QueryJoin* joins = nullptr;
  QueryTable* caret_table = nullptr;
  QueryJoin* selected_join = nullptr;
  uint8_t edited = 0;
  uint8_t changed = 0;
  uint8_t commit_pending = 0;
  uint8_t active = 0;
};

// The join list's operations, installed by the layer that owns it.
struct QueryModelServices {
  // Adds a join unless the tables are the same or the join exists.
  Err (*join_add)(QueryModel* model, QueryTable* a, int32_t field_a, QueryTable* b, int32_t field_b,
                  uint32_t flags) = nullptr;
  // Whether two fields may be joined: "ErExpr9" when their value types differ.
  Err (*join_check_types)(FieldDesc* a, FieldDesc* b) = nullptr;
  // Turns the enforced joins of the relationships model into join
  // constraint and cascade items of the catalogue.
  Err (*relations_store)(QueryModel* relationships) = nullptr;
  // Appends a sort key for the field to the list, making the list when
  // there is none: descending when `descending` is 1, ascending when 0,
  // as the field's own key flags say when -1.  Without it sort orders
  // cannot be made from fields ("NoHook").
  Err (*sort_add_field)(SymbolList** list, const FieldDesc* field, int descending) = nullptr;
  // The width in OS units of a text in the font the token names.
  int32_t (*text_width)(const char* font_token, const char* text) = nullptr;
  // Stores an edited model in its item, for the views that show the query
  // to follow (catalogue/queries/query_design.h).
  Err (*commit)(QueryModel* model) = nullptr;
  // Puts the tables and joins of an item that holds SQL text into a model,
  // from its compiled query (sql/compiler/query_model_apply.h).  Without it the
  // model of such an item cannot be built ("NoHook" naming the hook).
  Err (*apply_sql)(CatalogueItem* item, QueryModel* model) = nullptr;
};
QueryModelServices& query_model_services();

// --- Life ---------------------------------------------------------------------------

Err query_model_new(DatabaseCatalogue* catalogue, CatalogueItem* item, QueryModel** model_out);
// Removes every table and join.  Returns the pending error or the first new one.
Err query_clear(QueryModel* model, Err pending);
// Clears and frees the model; *model becomes null.
Err query_free(QueryModel** model, Err pending);
// The catalogue's hook: query_free.
void query_model_install();

// Builds the model of an item: from the definition block when it has one.
// (An item held as SQL text is rebuilt from its compiled query by the query
// compiler.)  On success the caller's model is freed and replaced.
Err query_model_build(DatabaseCatalogue* catalogue, CatalogueItem* item, QueryModel** model);
// The item's model, built on first use and kept in the item.
Err cat_item_query_model(CatalogueItem* item, QueryModel** model_out);
// When the model has changes, writes it into the item's definition block
// and marks the item changed; the model's change marks are cleared.
Err cat_item_store_query_model(CatalogueItem* item, QueryModel* model);

// --- State ----------------------------------------------------------------------------

void query_mark_changed(QueryModel* model, bool changed);
inline bool query_is_changed(const QueryModel* m) { return m->changed || m->edited; }
bool query_is_relationships(const QueryModel* model);

// --- Tables ---------------------------------------------------------------------------

// A new query table of the item (opened here), appended; the model is
// marked changed.  With a table to copy from, its box, scroll and flags.
Err query_table_new(QueryModel* model, CatalogueItem* item, const QueryTable* from, int32_t ordinal,
                    QueryTable** table_out);
// Adds a table of the item, named automatically (query_table_set_name
// without a name).  Unless the model is the relationships model or the
// table is for the moment, the relationships that link it to tables
// already in the model are copied: type with bit 2 cleared, bits 0 and 1
// swapped when the new table is the relationship's left side.  A table
// that cannot be added (its item is the query itself, "ErQuLp") to a model
// shown in a window (`active`) is reported to the person as "BadQuer" and
// left out: the call succeeds without a table.  Otherwise the error is
// returned.
Err query_add_table(QueryModel* model, CatalogueItem* item, bool for_moment, QueryTable** table_out);
Err query_table_remove(QueryModel* model, QueryTable* table, Err pending);
// Removes the tables marked for removal (bit 4) and the joins touching them.
Err query_remove_marked(QueryModel* model, Err pending);
QueryTable* query_find_table(const QueryModel* model, int32_t item_number);
// The table at that ordinal (its place in the stored block), or none.
QueryTable* query_table_by_ordinal(const QueryModel* model, int32_t ordinal);
// The alias, else the item's name, else "".
const char* query_table_title(const QueryTable* table);
QueryTable* query_table_find_by_title(const QueryModel* model, const char* title, const QueryTable* except);
// With a name: "ErTabNm" when another table has that title; otherwise it
// becomes the alias.  Without: the item's name, or stem_N counting on.
Err query_table_set_name(QueryTable* table, const char* name);
// The fields the table lists: a sub-query's, else the item's own.
TableDesc* query_table_fields(const QueryTable* table);
// The field at that place of the table's list, or none.
FieldDesc* query_table_field(const QueryTable* table, int32_t position);
// Whether a field of the table's list is one of its key fields: for a
// stored table its primary key (cat_field_in_table_key), else the field's
// own key flag.
bool query_table_key_field(const QueryTable* table, const FieldDesc* field);
// The place of a field in the table's list: by display name, with the id
// as a hint; -1 when none.
int32_t query_table_find_field(const QueryTable* table, const char* display_name, uint32_t id);

// --- Joins ----------------------------------------------------------------------------

// Through the join list's hook; without it the join is appended unless it
// exists or joins a table with itself.
Err query_join_add(QueryModel* model, QueryTable* a, int32_t field_a, QueryTable* b, int32_t field_b,
                   uint32_t flags);
Err query_join_remove(QueryModel* model, QueryJoin* join, Err pending);
// The number of the item on side 0 (A) or 1 (B).
int32_t query_join_side_item(const QueryJoin* join, int side);

// --- Measuring ------------------------------------------------------------------------

// Natural size of a table (title and field names): height 40 per field +
// 64, width of the widest text + 40; the box is adjusted when given.
void query_table_measure(QueryTable* table, int32_t* box);
