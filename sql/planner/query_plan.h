// What the files of the planner share (view_build.h is the entry).
//
// A planning state holds, for one part being planned, up to 32 required
// fields in three groups: the fields bound by equality, then the fields
// whose order the result must follow, then at most one field bounded by a
// range.  Its ordering status says whether that order is required (1), must
// be met by the chosen path (2), or is not needed or met already (3); 0 is
// not yet set.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "catalogue/tables/access_path.h"
#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "host/base/error.h"
#include "sql/compiler/query_part.h"

struct CatalogueItem;
struct CodeBlock;

inline constexpr int kMaxRequired = 32;

// Operator numbers of comparisons (the keyword table's).
enum : uint32_t {
  kOpLess = 2,
  kOpLessEqual = 3,
  kOpEqual = 4,
  kOpLike = 5,
  kOpGreaterEqual = 8,
  kOpGreater = 9,
};

// What one planning of a whole tree knows.
struct PlanContext {
  QueryPart* root = nullptr;
  CatalogueItem* item = nullptr;  // the query's own item
  DatabaseCatalogue* catalogue = nullptr;
  bool subview = false;
  bool update = false;  // an UPDATE query (item kind 4)
  bool single_table = false;
};

struct QueryState {
  QueryPart* part = nullptr;
  QueryState* parent = nullptr;
  PlanContext* context = nullptr;
  QueryPart** slot = nullptr;  // where the part hangs (a path or an ordering replaces it there)
  FieldDesc* fields[kMaxRequired] = {};
  int equality_count = 0;
  int ordering_end = 0;
  int range_end = 0;
  int status = 0;
  uint32_t descending = 0;  // bit n: required field n is read descending
  uint32_t flags = 0;
  // The last search for the best path and what it was searched for: it
  // answers again while the part, the required fields, their directions
  // and whether an order is wanted are all as they were.
  struct Searched {
    const QueryPart* part = nullptr;
    FieldDesc* fields[kMaxRequired] = {};
    int equality_count = -1;
    int ordering_end = 0;
    int range_end = 0;
    uint32_t descending = 0;
    bool ordered = false;
    AccessCandidate best;
    CatalogueItem* item = nullptr;
  } searched;
  bool keyed = false;    // the part is the probed operand of a join
  bool reverse = false;  // the driving operand reads its path backwards
  // The parts whose conditions bound fields of this state, outermost first:
  // the key pairs are made from their conditions.
  std::vector<QueryPart*> binders;

  bool has_range() const { return range_end > ordering_end; }
  FieldDesc* range_field() const { return has_range() ? fields[ordering_end] : nullptr; }
  int ordering_count() const { return ordering_end - equality_count; }
  bool has_required() const { return range_end > 0; }
};

namespace plan {

// --- Conditions (plan_conditions.cpp) ----------------------------------------------

// A simple comparison: a field compared with a literal, a parameter, or a
// field; the field on the left as written.  Owns a text literal.
struct SimpleCompare {
  SimpleCompare() = default;
  SimpleCompare(const SimpleCompare&) = delete;
  SimpleCompare& operator=(const SimpleCompare&) = delete;
  ~SimpleCompare();

  FieldDesc* left = nullptr;   // the left operand, when it is a field
  FieldDesc* right = nullptr;  // the right operand, when it is a field
  FieldType value_type = 0;    // the literal operand's type (0: none)
  TypedValue value;
  uint32_t op = 0;             // 2, 3, 4, 8, 9, or 5 (Like with a prefix: the value is the prefix)
};
// Reads a condition block as a simple comparison; false when it is not one.
// A literal operand is any field-free run of literals, operators and
// conversions, worked out now; Like counts only between a Text field and a
// text whose part before the first "*", "?" or "#" is not empty.
bool read_simple_compare(const CodeBlock* block, SimpleCompare* out);
// The two fields a comparison compares when each operand reads one field,
// alone or converted (an Integer field compared with a Real one is read as
// a Real); false otherwise.  Such a comparison is no simple one when the
// fields' types differ, and so joins nothing by key.
bool read_field_pair(const CodeBlock* block, FieldDesc** left, FieldDesc** right);
// The comparison as seen from the field when it stood on the right.
uint32_t mirror_op(uint32_t op);
// Whether the field is one of the query's parameters (a value, not a column).
bool is_parameter(const PlanContext& x, const FieldDesc* field);

// Replaces every field reference of the block through `map` (null: unchanged).
void code_map_fields(CodeBlock* block, const std::function<FieldDesc*(FieldDesc*)>& map);
// A copy of one block (not its chain).
Err code_copy_block(const CodeBlock* block, CodeBlock** copy_out);
// Rewrites the block to read below `part`: a reference to a field of the
// part's own lists becomes the field it shows, or that field's code spliced
// in.  False (the block untouched) when some reference cannot be rewritten.
Err substitute_through(CodeBlock* block, QueryPart* part, bool* done);

// Appends a chain to the end of another.
void chain_append(CodeBlock** chain, CodeBlock* more);

// --- Field sets (plan_fields.cpp) ---------------------------------------------------

// Every field list node of the parts of a subtree (not inside the items the
// leaves read).
void subtree_lists(const QueryPart* part, std::vector<const TableDesc*>* out);
// Whether the part is a name over exactly one read (a table read under an
// alias, perhaps with filters or an ordering between): it stands for that
// read.
bool part_stands_for_read(const QueryPart* p);
// 1 when the field (followed through its sources) belongs to the set, 2
// when not, 0 when it cannot be told (a parameter).
int field_side(const PlanContext& x, FieldDesc* field, const std::vector<const TableDesc*>& left,
               const std::vector<const TableDesc*>& right);
// The side a condition reads: 1 left only (or no field), 2 right only, 3 both.
int condition_side(const PlanContext& x, const CodeBlock* block, const std::vector<const TableDesc*>& left);
// Whether two fields are the same column (their base fields are equal).
bool same_field(const FieldDesc* a, const FieldDesc* b);
// The field of the list that is, or shows, the column of `field`; none.
FieldDesc* list_field_for(const TableDesc* list, const FieldDesc* field);

// Whether a field that a condition of the part `at` names is a field of the
// read `read` (a part that reads a table, or its ordering): named through
// the read's alias part, or through the read's own lists where no alias
// part stands between.
bool field_of_read(const PlanContext& x, FieldDesc* field, QueryPart* read, const QueryPart* at);

// Remaps every reference to a field of the whole tree (item lists' sources
// and code, orderings, conditions, key pairs), leaving `skip`'s subtree
// alone.
void tree_map_fields(QueryPart* tree, const QueryPart* skip, const std::function<FieldDesc*(FieldDesc*)>& map);
// The same for the references that mean one read of a table, `read` (a
// part that now reads in place of the read of `list`, left alone): when
// another part of the tree reads through `list` too (one table read twice),
// a read under an alias is named only inside its alias part, and a read
// without one everywhere but inside the other reads' alias parts.
void read_map_fields(QueryPart* root, QueryPart* read, const TableDesc* list,
                     const std::function<FieldDesc*(FieldDesc*)>& map);

// --- Placement (plan_place.cpp) ----------------------------------------------------

Err place_conditions(PlanContext& x, QueryPart** slot, CodeBlock* incoming);
// Puts the operands of the product of tables at *slot (a FROM list) in an
// order where each is linked by one of `incoming`'s conditions to those
// before it, when the written order has a step that pairs every row with
// every row and another order has fewer (plan_product_order.cpp).
void order_product(PlanContext& x, QueryPart** slot, const CodeBlock* incoming);

// --- States and paths (plan_states.cpp) --------------------------------------------

// Adds a bound field: false when the state is full or holds a range already.
bool state_bind(QueryState* state, FieldDesc* field, uint32_t op, bool swap);
void state_add_ordering(QueryState* state, FieldDesc* field, bool descending);
// Binds the simple comparisons of the part's conditions that compare one
// of the state's fields with a value.
void state_bind_values(QueryState* state, QueryPart* part);
// The item the state's part reads (a table or stored query), or none.
CatalogueItem* state_item(const QueryState* state);
// The catalogue's best path for the state's part, searched again only when
// what it is searched for has changed.
Err best_path(QueryState* state, AccessCandidate* candidate, CatalogueItem** item);
// Evaluates an ordering (a chain of fields) against the state.
void evaluate_ordering(const FieldDesc* first, const QueryState* state, AccessCandidate* candidate);
// Whether a part's ordering determines its records (its fields include the
// whole key of the table it reads).
bool ordering_unique(const FieldDesc* first, const QueryPart* reader);
// The own ordering of a part: the key fields of a table, or a stored
// query's ordering list.
FieldDesc* own_ordering(const QueryPart* leaf);
// The best path for the state's part and whether it is usable (the strict
// test asks for a unique one).
struct PathChoice {
  AccessCandidate candidate;
  CatalogueItem* item = nullptr;  // an ordering of the catalogue, or none for the own order
  bool usable = false;
};
Err usable_ordering(QueryState* state, bool strict, PathChoice* out);
// The measure that decides between two usable paths: 1 for a stored
// ordering whose rows are worked out already (its table access is
// complete), else -1; 0x7FFFFFFF for no usable path.
int32_t path_measure(const PathChoice& choice);
// Installs the evaluators of candidates into the catalogue.
void install_access_paths();

// --- Joins and leaves (plan_joins.cpp, plan_leaf.cpp) ------------------------------

Err plan_part(QueryState* state);
Err leaf_access(QueryState* state, bool keyed, bool reverse);
// Reads the leaf through a path (an ordering item, or the own order when
// none) or, with `create`, through a temporary ordering made for it.
Err use_path(QueryState* state, CatalogueItem* path, const AccessCandidate& candidate, bool create, bool keyed);
// Sorts a part's output by the state's required fields: a part with an
// empty name and a temporary item above it.
Err push_temporary_ordering(QueryState* state, bool keyed, bool* complete);

// --- The view's field lists after planning (view_fields.cpp) ----------------------

Err prepare_view_fields(PlanContext& x);

// --- Printing helpers --------------------------------------------------------------

const char* comparator_text(int32_t comparator);

}  // namespace plan
