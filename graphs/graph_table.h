// The gathered-data table: the cross-table a chart is drawn from.
//
// Records are gathered into one row per category of one axis and, inside a
// row, one cell per category of the other axis; a cell holds a total (a
// count of records or a sum of a value field) and its number of
// contributions.  Every node lives in one anchored block and refers to the
// others by byte offsets from the block's start (0 = no node; the used size
// starts at 4), so the block may move as it grows.
//
// Values of an axis have a kind: 0 none, 1 and 2 numbers (read from the
// field text as decimal numbers in the C locale; hexadecimal, "inf" and
// "nan" are words, not numbers), 3 text (compared by territory collation),
// 5 an identity word compared for equality.
//
// Ordering after gathering: numeric rows ascending, text rows in order of
// first appearance; inside a row, cells ascending for numeric keys and in
// arrival order otherwise.
//
// Overflow is an explicit check: a key, value, total or bin position that
// is not finite, or a floating-point overflow, invalid operation or
// division by zero raised during gathering, gives "ArithC".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/base/error.h"
#include "host/base/flex.h"
#include "graphs/layer.h"

namespace qb::graphs {

// How the values of a numeric axis are grouped before they are gathered.
// A descriptor with fixed bins of width <= 0 or count < 1, or with non-finite
// numbers, or an explicit list with no range, counts as empty (no binning).
struct GraphBins {
  bool fixed = false;           // true: fixed bins; false: explicit ranges
  double start = 0, width = 0;  // fixed bins
  int32_t count = 0;
  std::vector<double> ranges;   // explicit: low, high pairs sorted by low
  bool empty() const;
};

// What the graph tells the table about its axes for one gathering.
struct GraphGatherSpec {
  int32_t primary_kind = 0;       // 0 no primary field, 1/2 numeric, 3 text, 5 identity
  int32_t secondary_kind = 0;     // 0 when there is no secondary axis
  bool primary_whole = false;     // the primary axis holds whole numbers (axis kind 1)
  bool secondary_whole = false;
  const GraphBins* primary_bins = nullptr;    // null or empty: not binned
  const GraphBins* secondary_bins = nullptr;
  uint32_t flags = 0;             // bit 1: rows by primary value when there is a secondary axis
  uint32_t mode = 0;              // bits 2-3: one cell per category position (see the .cpp)
  int32_t averaging_mode = 0;     // becomes the table mode when a cell takes a second value
  bool value_field = false;       // totals sum a value field, else they count records
};

// One field's value as the record walk hands it over.
struct GraphFieldText {
  const char* text = nullptr;  // need not be terminated; null = empty
  size_t length = 0;
  uint32_t identity = 0;       // for kind 5
};

class GraphTable;
// The record walk: calls table->accumulate once per record (and per value of
// a multi-valued field); an error stops the gathering.
using GraphRecordWalk = Err (*)(void* context, GraphTable* table);

class GraphTable {
 public:
  GraphTable() = default;
  ~GraphTable();
  GraphTable(const GraphTable&) = delete;
  GraphTable& operator=(const GraphTable&) = delete;

  // Empties the table, pre-creates the categories of the binned axis, walks
  // the records, then orders, averages and bounds the result.
  Err gather(const GraphGatherSpec& spec, GraphRecordWalk walk, void* context);

  // One record.  `counted` false is a pre-call that makes the categories
  // exist without counting anything.
  Err accumulate(const GraphFieldText& primary, const GraphFieldText& secondary, const GraphFieldText& value,
                 bool counted);

  // Frees the block; the table reads as empty afterwards.
  void clear();

  // Results.
  double key_min() const { return key_min_; }
  double key_max() const { return key_max_; }
  double total_min() const { return total_min_; }
  double total_max() const { return total_max_; }
  int32_t row_count() const { return row_count_; }
  int32_t max_cells() const { return max_cells_; }
  int32_t mode() const { return mode_; }  // 2: the totals are averages
  int32_t interned_count() const { return interned_count_; }
  int32_t first_interned_kind() const;

  // Walking the nodes by offset (0 ends a list).
  uint32_t first_row() const;
  uint32_t next(uint32_t node) const;        // rows, cells, interned values
  uint32_t row_first_cell(uint32_t row) const;
  int32_t row_cell_count(uint32_t row) const;
  int32_t row_position(uint32_t row) const;
  int32_t node_kind(uint32_t row_or_cell) const;
  double node_number(uint32_t row_or_cell) const;                     // kinds 1, 2
  const char* node_text(uint32_t row_or_cell, size_t* length) const;  // kind 3
  uint32_t node_identity(uint32_t row_or_cell) const;                 // kind 5
  double cell_total(uint32_t cell) const;
  int32_t cell_contributions(uint32_t cell) const;
  uint32_t first_interned() const;
  int32_t interned_sequence(uint32_t entry) const;
  int32_t interned_uses(uint32_t entry) const;
  // The interned entry equal to a row or cell key, or 0.
  uint32_t find_interned(uint32_t row_or_cell) const;

 private:
  struct Value {
    int32_t kind = 0;
    double number = 0;
    uint32_t text = 0, length = 0;  // kind 3: text copied into the block
    uint32_t identity = 0;
  };
  Err reset();
  Err accumulate_one(const GraphFieldText& primary, const GraphFieldText& secondary, const GraphFieldText& value,
                     bool counted);
  Err reserve(uint32_t bytes, uint32_t* offset);
  Err make_value(int32_t kind, const GraphFieldText& field, Value* out);
  int32_t compare(const Value& a, const Value& b, bool* mismatch) const;
  Value read_value(uint32_t at) const;
  void write_value(uint32_t at, const Value& v);
  Err intern(const Value& v, uint32_t* entry);
  bool bin(const GraphBins* bins, bool whole, Value* v) const;
  Err find_or_insert(uint32_t head_at, const Value& key, uint32_t node_size, bool ascending_desc, uint32_t* node,
                     bool* created);
  // The index key of a value in the list whose head word is at `head_at`:
  // equal values (numbers exactly, texts by collation) give equal keys.
  std::string index_key(uint32_t head_at, const Value& v) const;
  Err finish();

  FlexAnchor block_;
  uint32_t used_ = 0;
  uint32_t rows_head_ = 0, categories_head_ = 0, interned_head_ = 0, interned_tail_ = 0;
  int32_t row_count_ = 0, max_cells_ = 0, interned_count_ = 0, category_count_ = 0, mode_ = 0;
  double key_min_ = 0, key_max_ = 0, total_min_ = 0, total_max_ = 0;
  int32_t records_ = 0;
  uint32_t nodes_ = 0;  // nodes made so far
  GraphGatherSpec spec_;
  // Beside the node lists, an index that finds nodes by key: list head
  // (or 0 for the interned list) and value to node offset.
  std::unordered_map<std::string, uint32_t> index_;
};

// Reads a field text as a decimal number in the C locale: optional sign,
// digits with an optional point, optional exponent, spaces around.  False
// for anything else (hexadecimal, "inf", "nan" and empty text included).
bool graph_read_number(const char* text, size_t length, double* out);
// True when graph_read_number would read the text (without converting it).
bool graph_number_form(const char* text, size_t length);

}  // namespace qb::graphs
