// Stepping the rows of a planned view: the builder of the tables the rows
// read, their fields and conditions, shared by the files that each do one
// step of it:
//   result_tables.cpp      the tables read, locating fields, values of a row
//   result_conditions.cpp  deciding conditions over rows
//   result_integrity.cpp   a relation's check over the rows
//   result_fold.cpp        groups folded as their rows come
//   result_order.cpp       orderings: sort keys and comparing rows
//   live_*.cpp             rows stepped live from the tables (recordsets/live/live_rows.h)
//   result_steps.cpp       the stepping sources, first the live rows (recordsets/results/stepped_rows.h)
//   result_step_groups.cpp groups stepped in the key order of their input, or gathered
//   result_step_sort.cpp   stepped rows read once, then sorted or made distinct
//   result_step_derived.cpp queries read as tables, stepped and read like tables
//   result_upkeep*.cpp     a run's rows patched for a record changed or deleted
// Nothing outside these files includes this header.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <cstring>
#include <map>
#include <span>
#include <tuple>
#include <unordered_map>

#include "recordsets/results/result_rows.h"
#include "recordsets/results/result_stamps.h"
#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/tables/table_list.h"
#include "fields/value_compare.h"
#include "language/compiler/code_block.h"
#include "language/compiler/code_query.h"
#include "language/compiler/quick_formula.h"
#include "language/vm/vm_entries.h"
#include "sql/compiler/query_part.h"
#include "sql/planner/query_plan.h"
#include "storage/cursors/cursor_states.h"
#include "storage/records/field_values.h"
#include "storage/files/file_drivers.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/remote/request_link.h"
#include "storage/trees/tree_file.h"

namespace result_build {

using Row = std::vector<int32_t>;

constexpr uint32_t kDistinctFlags = kPartDistinct | kPartDistinctRow;

inline void word_copy(FieldType type, TypedValue* out, const TypedValue* v) {
  if (field_type_is_text_form(type))
    value_borrow(out, v);
  else
    std::memcpy(static_cast<void*>(out), static_cast<const void*>(v), sizeof(TypedValue));
}

// The field whose code works out `f`'s value where no table of the rows
// holds it: `f` itself when it has code, else the first plain field down
// its source chain that has (a calculated item of a select below a
// DISTINCT, or of a query read as a table, that `f` refers to); null when
// nothing works it out.
inline FieldDesc* worked_field(FieldDesc* f) {
  for (int steps = 0; f && steps < 64; ++steps, f = f->source) {
    if (f->code) return f;
    if (field_kind(f) != kKindPlain) return nullptr;
  }
  return nullptr;
}

// The table a part that reads an item reads: the item itself, or the table
// below an ordering of the catalogue.
Err table_read_by(const QueryPart* p, TableDesc** table_out);
// Whether a part that reads an item is stepped as a table read in its key
// order: a catalogue table, or a stored ordering of one that reads that
// table and nothing else (its rows are the table's records, and are read,
// in the table's own key order).
bool leaf_steps(const QueryPart* p);

struct Builder;

// Whether a part below the root is a query read as a table with a
// grouping or DISTINCT of its own (a derived table): it reads no item
// itself (recordsets/results/result_step_derived.h).
bool derived_part(const QueryPart* p);

// An input row of a grouping (its index among the rows folded) with its
// group key values, owned.
struct GroupKeyed {
  size_t row;
  std::unique_ptr<TypedValue[]> values;
};

// One field of an ordering: where its value is found in a row (a group
// key's field read from its group; table kWorkedKey: an ordering field
// worked out by its code, `field` its index among LeftToSort::worked) and
// how the sort compares it.
constexpr int32_t kWorkedKey = -1;
struct SortKey {
  int32_t table = 0, field = 0;
  FieldType type = 0;
  int collation = 0;
  bool descending = false;
};

// How two rows' values of an ordering field compare (below 0: a first).
// No record, or a null, sorts last, and first when descending.
int order_compare(const SortKey& key, const TypedValue* a, const TypedValue* b);

// What a stepped source leaves to the sort step above it
// (recordsets/results/result_step_sort.h): the root's DISTINCT over its columns,
// then its ordering.  Such a source gives its rows in the order the rows
// step in before DISTINCT and sorting.
struct LeftToSort {
  bool distinct = false;
  std::vector<SortKey> keys;  // the ordering (none: rows stay in their order)
  // Ordering fields that show no field of the rows and name no summary:
  // worked out by their code over each row (WorkedFields).
  std::vector<FieldDesc*> worked;
};

// A stepping source that works out a field's code over one of its rows,
// as the rows in memory work out an ordering field (Builder::sort).
class WorkedFields {
 public:
  virtual ~WorkedFields() = default;
  // The value of `f` over row `row` (the source's read_row has run for
  // it), of type `type`, owned by *out.
  virtual Err worked_value(int32_t row, FieldDesc* f, FieldType type, TypedValue* out) = 0;
  // The row of the rows' tables that worked_value works a field out over
  // for row `row`, readied; null when the source has none such at hand
  // (or cannot ready it: worked_value then says why).
  virtual const Row* worked_row(int32_t row) {
    (void)row;
    return nullptr;
  }
};

// The root's fields that show no field of the tables read, over stepped
// rows: a table of the rows of their own,
// whose record in a row is the row's number and whose values are worked
// out by their code over that one row when a reader readies it.
class WorkedColumns {
 public:
  WorkedColumns() = default;
  WorkedColumns(const WorkedColumns&) = delete;
  WorkedColumns& operator=(const WorkedColumns&) = delete;
  ~WorkedColumns() { release(); }
  // Adds their table to the builder's rows (nothing when every field of
  // the root shows a field of the tables); false when a field is neither
  // shown nor worked out.  Run once the tables are collected.
  bool prepare(Builder& b);
  int32_t index() const { return index_; }
  bool is(size_t t) const { return index_ >= 0 && t == static_cast<size_t>(index_); }
  // Works out the fields over row `row` of `source` (ready to be read),
  // unless they are worked out for it already.
  Err load(WorkedFields& source, int32_t row);
  // The row's values are to be worked out again (its records were written).
  void forget() {
    if (table_) release();
  }
  // Field i's value in the row last loaded, or null when `row` is not it.
  const TypedValue* value(int32_t row, size_t i) const {
    return row == row_ && row >= 0 ? &values_[i] : nullptr;
  }

 private:
  void release();
  // A column whose code is a formula of numbers alone (language/
  // quick_formula.h) over fields found at one place in every row: worked
  // out by the formula's plan from the values where they lie, without the
  // language's cursor or interpreter.  Whatever the plan gives up on (a
  // null, a row without the record, an overflow) goes the general way.
  struct Direct {
    bool usable = false;
    std::vector<FieldDesc*> fields;                   // as the plan reads them
    std::vector<std::pair<int32_t, int32_t>> places;  // each one's table and index
    std::vector<char> real;                           // each one a Real (else an Integer)
    std::vector<QuickStep> steps;                     // the plan
    std::vector<uint32_t> words;                      // the code it was made from
  };
  bool direct_value(size_t i, const Row& row);
  void plan_direct();
  Builder* builder_ = nullptr;
  const ReadTable* table_ = nullptr;
  int32_t index_ = -1, row_ = -1;
  std::unique_ptr<TypedValue[]> values_;
  std::vector<Direct> direct_;
  bool any_direct_ = false;
  size_t direct_tables_ = 0;  // the tables of the rows when the plans were made (0: not yet)
  double null_real_ = 0;
  std::vector<size_t> texts_;  // the columns of a text form (whose values may own a block)
};

// One summary of a grouping part and how it is folded, read once per
// grouping.
struct SummaryPlan {
  size_t field = 0;  // among the grouping part's fields
  int kind = 0;
  FieldType type = 0;
  FieldDesc* direct = nullptr;  // the one field it reads as it is (Builder::direct_field), or none
  // Where `direct` is found in every row alike (Builder::locate_fixed), or -1.
  int32_t direct_table = -1, direct_slot = -1;
  bool joined = false;          // a Sum of texts, pictures or files: joined in record order
  bool refused = false;         // a Sum or Count of what is not a number
  // A Sum, Min or Max of an Integer or Real field found at the fixed place,
  // of the summary's own type: folded from the value where it lies.
  bool plain = false;
};

// The groups of a grouping folded as their input rows come: each open
// group's record: its keys, then every summary over its rows (Sum and
// Count start at 0, Minimum and Maximum at null).  Nothing else is kept
// per group: a grouping may have as many groups as rows.  Rows added in input
// order fold the same whether a group's rows come together or spread
// through the input.
class GroupFold {
 public:
  GroupFold(Builder& builder, ReadTable& groups, const std::vector<size_t>& keys, const std::vector<SummaryPlan>& plan);
  GroupFold(const GroupFold&) = delete;
  GroupFold& operator=(const GroupFold&) = delete;
  ~GroupFold();
  // Opens a group with its keys' values (key_values[keys[j]], copied: a
  // record of the grouping's shape) as the group numbered `open_count()`;
  // on error no group is opened.
  Err start(const TypedValue* key_values);
  size_t open_count() const { return open_.size(); }
  // The open group's record so far (its keys at keys[j]); null once finished.
  const TypedValue* record(size_t group) const { return open_[group].get(); }
  Err add(size_t group, const Row& row);
  // Folds `rows` input rows at once, for a plan of Count(*) summaries only
  // (counts_rows_only), which read nothing of a row.
  void add_counted(size_t group, int64_t rows);
  // Whether every summary of `plan` is a Count(*), which a count of the
  // input rows decides alone.
  static bool counts_rows_only(const ReadTable& groups, const std::vector<SummaryPlan>& plan);
  // Appends the group's record to the grouping's records.
  Err finish(size_t group);
  // Forgets every group (those not finished released).
  void clear();

 private:
  void release(TypedValue* values);
  Builder& builder_;
  ReadTable& groups_;
  const std::vector<size_t>& keys_;
  const std::vector<SummaryPlan>& plan_;
  std::vector<std::unique_ptr<TypedValue[]>> open_;  // per group: its record, until finished
  const double real_null_;      // the Real null, looked up once
};

// The cursor the language reads a row through: every field it asks for is
// found among the tables of the rows.
struct EvalState : CursorDriverState {
  Builder* builder = nullptr;
  const Row* row = nullptr;
  // Fields found at one place in every row alike, remembered as they are
  // found (a calculation reads the same few fields row after row): the
  // field asked for, the field found at (table, index), and the rows and
  // their number of tables then.
  struct Found {
    const FieldDesc* asked = nullptr;
    const FieldDesc* found = nullptr;
    int32_t table = -1, index = -1;
    const ResultRows* rows = nullptr;
    size_t tables = 0;
  };
  static constexpr size_t kFound = 8;
  Found found[kFound];
};

// The language's reading of a field through the cursor of a row.
Err eval_field_value(RecordBuffer* b, FieldDesc* field, TypedValue* out);
const FileDriver& eval_driver();

struct Builder {
  ResultRows* out = nullptr;
  QueryPart* root = nullptr;
  RecordBuffer* parameters = nullptr;
  int64_t to_read = 0, records_read = 0;                     // records of the tables, for progress
  std::vector<std::pair<const QueryPart*, int32_t>> leaves;  // part -> table index
  RecordCursor* eval = nullptr;
  EvalState* eval_state = nullptr;

  TableDesc* eval_list = nullptr;
  bool has_parameters() const { return root->parameters && root->parameters->fields; }
  // A stepping source's own copy of the parameter values it was given
  // (`parameters` then points at it): its rows are found after the
  // caller's buffer may have gone.
  RecordBuffer* kept_parameters = nullptr;
  Err keep_parameters(RecordBuffer* given);
  // Whether a record of table `table` passes the conditions of its own
  // part chain: run by the language over the record's buffer `b`, or, in
  // a query with parameters (whose values no record holds), over the row
  // of that table alone, whose record 0 must then hold the record's
  // values.
  Err own_conditions_hold(const std::vector<CodeBlock*>& chains, RecordBuffer* b, int32_t table, bool* holds);
  // A chain of conditions over one table's records read once: when every
  // block compares a field of the record with a literal or with another of
  // its fields (a simple comparison), the chain is decided over the
  // record's buffer directly instead of by the language.
  struct RecordCompare {
    FieldDesc* left = nullptr;   // fields of the table read
    FieldDesc* right = nullptr;  // or none: the literal
    std::unique_ptr<plan::SimpleCompare> literal;
    FieldType type = 0;
    int collation = 0;
    uint32_t op = 0;
    const CodeBlock* block = nullptr;  // the block it was read from
  };
  struct RecordChain {
    const CodeBlock* chain = nullptr;
    int32_t table = -1;
    bool native = false;
    std::vector<RecordCompare> compares;
  };
  std::vector<std::unique_ptr<RecordChain>> record_chains;
  const RecordChain& record_chain(const CodeBlock* chain, int32_t table);
  static Err record_chain_holds(const RecordChain& chain, RecordBuffer* b, bool* holds);
  // Whether one comparison of such a chain holds over the record.
  static Err record_compare_holds(const RecordCompare& rc, RecordBuffer* b, bool* holds);

  // Whether a query read as a table inside this one with a grouping or
  // DISTINCT of its own (recordsets/results/result_step_derived.h) is collected as
  // one table of the rows (its result list as the fields, its rows found
  // by its own steps) rather than through the tables below it.
  bool derived_leaves = false;

  // A field of a table read below a grouping that is one of its group
  // keys: above the grouping its value is the group's.
  std::map<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> key_alias;

  ~Builder();
  int32_t index_of(const QueryPart* p) const;
  int32_t add_table(TableDesc* table, const TableDesc* list);
  // Every part that reads an item gets a table, and so does every grouping
  // part; a table read twice gets a table per read.
  Err collect(const QueryPart* p);
  // The root's parameter whose value a field reads (itself, through its
  // source, or, for a parameter of a query read as a table, the root's of
  // the same name), or null when it is none.
  FieldDesc* parameter_of(const FieldDesc* f) const;
  bool is_parameter(const FieldDesc* f) const;
  // A table read twice (a self-join) is held as two tables of the rows with
  // the same fields; which read a field means is told by the lists its
  // source chain passes through.  `read_lists` maps the field lists of
  // every part above exactly one read (an alias part, a filter over it) to
  // that read's table; `bare` marks the reads with no such part, whose own
  // table fields are named directly.
  std::map<const TableDesc*, int32_t> read_lists;
  std::vector<char> bare;
  // Fills read_lists and bare for the subtree; returns the one read below
  // it, -1 for none, -2 for several (or a grouping in between).
  int32_t note_reads(const QueryPart* p, int depth = 0);
  // Where a field shows its value: the first field of its source chain that
  // a table of the rows holds.  Where several tables hold it (one table
  // read twice) the read its chain names wins, then one with a record in
  // `row`, then the read named without an alias.
  bool locate(const FieldDesc* f, int32_t* table_out, int32_t* field_out, const Row* row = nullptr) const;
  // Every place of a field among the tables of the rows, in table order
  // (null for none): looked up in an index of the tables' fields, made
  // again once tables or fields were added, so that a lookup costs the
  // same however many fields the rows have (a select of thousands of
  // calculated items).
  std::span<const std::pair<int32_t, int32_t>> places_of(const FieldDesc* f) const;
  // The index: fields sorted, and the place of each beside it.
  mutable std::vector<const FieldDesc*> places_fields_of_;
  mutable std::vector<std::pair<int32_t, int32_t>> places_;
  mutable const ResultRows* places_rows_ = nullptr;
  mutable size_t places_tables_ = 0, places_fields_ = 0;
  // Where a field's value is found in every row alike, looked up once
  // rather than row by row: the one table of the rows that holds it.  False
  // when it is worked out by its code, or when several tables hold it (a
  // table read twice, whose read is chosen row by row).
  bool locate_fixed(const FieldDesc* f, int32_t* table_out, int32_t* field_out) const;
  // Where the language's cursor finds `f` (eval_field_value) in every row
  // alike, as an Integer or Real of its own value type: false when it
  // finds it row by row, as a parameter, or of another type.
  bool eval_place(const FieldDesc* f, int32_t* table_out, int32_t* field_out) const;
  // The value at such a place in the row as field_value gives it: owned,
  // of type `type` (converted as convert does; null where the row has no
  // record of that table).
  Err fixed_value(int32_t table, int32_t field, const Row& row, FieldType type, TypedValue* out_value) const;
  void note_key_aliases();
  const TypedValue* value_at(const Row& row, int32_t table, int32_t field) const;
  // The language's cursor is over a list of no fields, so that the buffer
  // holds no slot and every field read comes to eval_field_value.
  Err open_eval();
  // Runs a chain of conditions over the row.
  Err run_conditions(const CodeBlock* chain, const Row& row, bool* holds);
  // A field's value in the row as it comes, owned by *out: found among the
  // tables (*type_out their type), or worked out by its code (the type of
  // its result); a field that is neither is a null of its value type.
  // With `from_input` the field is a grouping part's own: a group key reads
  // its source, a summary works out its code.
  Err raw_value(FieldDesc* f, const Row& row, FieldType* type_out, TypedValue* out_value, bool from_input = false);
  // The same, of the type asked for.
  Err field_value(FieldDesc* f, const Row& row, FieldType type, TypedValue* out_value, bool from_input = false);
  // A value of one type as another: a number converts; a null stays null;
  // anything else is null.
  static Err convert(FieldType from, FieldType to, const TypedValue* v, TypedValue* out_value);
  // One condition block as a simple comparison over the row; *simple false
  // when the block is not one this can compare (the language runs it).
  Err compare_holds(const CodeBlock* block, const Row& row, bool* simple, bool* holds);
  // Each block's reading as a simple comparison (null: not one), read once:
  // reading works out the literal side, which costs more than comparing.
  std::unordered_map<const CodeBlock*, std::unique_ptr<plan::SimpleCompare>> simple_compares;
  const plan::SimpleCompare* simple_compare(const CodeBlock* block);
  // Whether every block of the chain holds for the row.
  Err chain_holds(const CodeBlock* chain, const Row& row, bool* holds);
  // A relation's check: whether every link value the join's condition
  // reads from a row of its related side is set (a null one asks for no
  // partner), and "ErIntegrity1" for the join whose related side is its
  // left (or right) when such a row has none: it names the primary table,
  // the related table, the related table and the primary table.
  bool links_set(const QueryPart* p, const Row& related) const;
  Err integrity_error(const QueryPart* p, bool left_related) const;
  // The field a summary's code only reads (its text one quoted name, its
  // code one field read of that field's type), or none.
  FieldDesc* direct_field(const FieldDesc* f) const;
  // How each summary of a grouping is folded.
  void summary_plan(const ReadTable& groups, const std::vector<size_t>& sums, std::vector<SummaryPlan>* plan) const;
  // Works out the root's computed fields for every row into a table of
  // their own.
  Err compute(int32_t index, std::vector<Row>* rows);
  // An ordering field that reads one summary of a grouping part (as the
  // compiler writes an ordering by one aggregate), or one written as a
  // Sum, Count, Min or Max call of what such a summary sums: that summary.
  bool summary_named(const FieldDesc* f, int32_t* table_out, int32_t* field_out) const;
  // A field of a table below a query read as a table, which that query
  // shows (a group key the planner adds to the ordering above it): the
  // one field of the rows whose source chain reaches it.
  bool shown_above(const FieldDesc* f, int32_t* table_out, int32_t* field_out) const;
  // The keys of an ordering whose fields each show a field of the tables
  // or a summary of a grouping; false when one must be worked out.  With
  // `worked`, a field worked out by its code is a key of table kWorkedKey
  // and goes to *worked.
  bool ordering_keys(const TableDesc* ordering, std::vector<SortKey>* keys,
                     std::vector<FieldDesc*>* worked = nullptr) const;
};

// Whether rows that come in the key order of table `table` of the rows
// (a catalogue table, each of its records giving its rows together) are
// already in the order `ordering` sorts them into: its fields are the
// table's leading key fields in order, ascending, Integers (whose null
// sorts last in the key as in a sort).  Sorting such rows keeps them as
// they are, so they may be stepped in that order.  With `reversed`, an
// ordering by every field of a unique key, all descending, is served by
// the key order read backwards (*reversed true).
bool key_order_serves(const Builder& b, const TableDesc* ordering, int32_t table, bool* reversed = nullptr);

}  // namespace result_build
