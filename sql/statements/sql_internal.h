// What the files of the SQL statement compiler share.
//
// Clauses are read in one pass with the language's lexer, but select items,
// ORDER BY and GROUP BY items and HAVING are only captured while they are
// read (the tables they name come later in the statement): each becomes a
// field whose column text is the item as written, and a capture that keeps
// the item's tokens.  Once the statement's tables are known the captures
// are rewritten (aggregate calls become hidden fields of the grouping part)
// and resolved (names looked up in the tree, expressions compiled).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fields/field_desc.h"
#include "host/base/error.h"
#include "language/compiler/compile_context.h"
#include "language/compiler/lexer.h"

struct CatalogueItem;
struct DatabaseCatalogue;
struct QueryPart;

namespace sqlc {

// One token of a captured item: its class, value and place in the source.
struct Token {
  int32_t cls = 0;
  int32_t value = 0;
  size_t start = 0;
  size_t end = 0;
  std::string text;
};

// An item as read: its field, its tokens, and what it is.
struct Capture {
  FieldDesc* field = nullptr;
  std::vector<Token> tokens;
  size_t start = 0, end = 0;  // of the item's text in the source
  bool lone_name = false;     // one field-name token
  std::string name;           // that name, unquoted
  std::string star;           // "*" or "Table.*" for a star item
};

// Item list modes: the token class that opened the list.
enum : int {
  kListSelect = 64,
  kListOrder = 67,
  kListGroup = 69,
  kListHaving = 70,  // the HAVING condition, read as one item
  kListUpdate = 85,
  kListCreate = 90,
};

struct Compile {
  CompileContext* cx = nullptr;
  DatabaseCatalogue* catalogue = nullptr;
  QueryPart* root = nullptr;   // the statement's root (parameters, INSERT)
  QueryPart* query = nullptr;  // the part the SELECT rules run on (the root, or an INSERT's SELECT part)
  int32_t* kind = nullptr;
  int nesting = 0;      // bracketed table lists entered
  int next_hidden = 1;  // every "__Aggr_<n>" below it is taken
  int hidden_like = -1; // whether a name the query sees looks like "__Aggr_<n>" (-1: not looked yet)
  std::vector<Capture> captures;

  Capture* capture_of(const FieldDesc* field);
  // Where each field's capture was first seen, so that finding one stays
  // quick in a list of thousands of items (captures_indexed: how many are
  // in the index).
  std::unordered_map<const FieldDesc*, size_t> capture_index;
  size_t captures_indexed = 0;
  // The item last appended to `end_list` by the item list being read
  // (none outside one).
  TableDesc* end_list = nullptr;
  FieldDesc* list_end = nullptr;
  // A table read more than once shares its fields between its leaves, so a
  // leaf without an alias of such a table stands under an alias of the
  // table's own name, and each copy has fields of its own.  Whether a table
  // is read again is known only at the statement's end: the statement is
  // then compiled again with `bare_aliased` holding those tables.
  std::unordered_map<int32_t, int> table_reads;  // item number -> leaves
  std::unordered_set<int32_t> bare_leaves;       // tables read by a leaf without an alias
  std::unordered_set<int32_t> bare_aliased;
  bool writing_target = false;  // the table ref read is an INSERT's target
};

// --- Tokens (sql_statement.cpp) ----------------------------------------------------

Err next(Compile* c);
inline int32_t cls(const Compile* c) { return c->cx->lexer->token_class; }
inline bool is(const Compile* c, int32_t token_class) { return c->cx->lexer->token_class == token_class; }
const char* text(const Compile* c);
// A name: a field-name token (a quoted name), or a bare word.
bool is_name(const Compile* c);

// --- Clauses (sql_statement.cpp) ---------------------------------------------------

// A condition into the chain: compiled with `part` as the current part,
// Boolean, split at its final And.
Err parse_condition(Compile* c, QueryPart* part, CodeBlock** chain);
// A table list into *slot.
Err parse_table_list(Compile* c, QueryPart** slot);

// --- Items (sql_items.cpp) ---------------------------------------------------------

// Reads the items of a list of the mode into the list of `part` (or, for
// kListOrder, its ordering list); the first item starts at the current
// token.
Err parse_item_list(Compile* c, QueryPart* part, int mode);
// Reads the HAVING condition as one item of the query's list, kind 7.
Err parse_having(Compile* c, QueryPart* query);

// --- Aggregates (aggregates.cpp) ----------------------------------------------------

// The grouping part of a query, when its select list made one.
QueryPart* grouping_part(QueryPart* query);
// Looks at a captured select item for aggregate calls: marks the query as
// aggregate and makes its grouping part; "ErNestedAgg", "ErSQL14".
Err note_aggregates(Compile* c, QueryPart* query, const Capture& item);
// Rewrites the captured items of the query's list (select items and
// HAVING): each aggregate call becomes a hidden field of the grouping part,
// and the item's expression refers to it.
Err rewrite_aggregates(Compile* c, QueryPart* query);
// After both parts are resolved: the query becomes a grouping result.
Err aggregate_merge(Compile* c, QueryPart* query, QueryPart* inner);

// --- Resolution (item_resolve.cpp) --------------------------------------------------

// Resolves the items of a part's list against the tree below it: stars
// expanded, names looked up, expressions compiled.
Err resolve_item_list(Compile* c, QueryPart* part);
// Resolves the query's ordering list (aliases of the select list first).
Err resolve_ordering(Compile* c, QueryPart* query);
// Names the unnamed fields of a list: a reference by its source's name
// (qualified when the short name is ambiguous), a calculation "Expr_1001" on.
Err name_fields(QueryPart* part);
// DISTINCT: a new part below the query takes over its list, which becomes
// references to that part's fields.
Err distinct_wrap(Compile* c, QueryPart* query);
// Compiles an expression text of the source with `part` current; with
// `aggregate` (an aggregate kind) the text is that aggregate's argument.
Err compile_expression(Compile* c, QueryPart* part, const std::string& text, FieldType wanted, bool condition,
                       CodeBlock** block, int aggregate = 0);
// A new field appended to a list, with the item's text as its column text.
Err append_item_field(TableDesc* list, const char* column, FieldDesc** field_out, FieldDesc* after = nullptr);

}  // namespace sqlc
