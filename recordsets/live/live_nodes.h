// The nodes of a live row tree (recordsets/live/live_rows.h).
//
// Every node produces the rows of its part one at a time, in either
// direction, from where it stands: a scan of one table through its key
// range and its own conditions, a filter deciding conditions over the rows
// of its child, a join pairing the rows of its outer child with the records
// of its inner side (sought by key, or found in a partner index made once),
// and a derived table read row by row from its own worked-out rows.  A node
// keeps no rows: the records it stands on are the cursors' own, and each
// table of the rows holds the values of its current record (borrowed from
// the cursor's buffer) as its record 0, where conditions and readers find
// them.
//
// A node stands before its first row, on a row, or after its last row.
// Stepping forward from before the first gives the first row; stepping
// backward from after the last gives the last; stepping on past either end
// leaves the node there and gives no row.  `restart` puts a node before
// its first row (forward) or after its last (backward) anew: an inner side
// is restarted for each row of its outer side.
//
// Marks: a row is told by the record of each table it has (its position in
// the table, or the derived row's number; -1 for none).  `Leaf::load`
// readies a table's record from its mark, so that a row can be read again
// by its marks (a sort keeps the marks of its rows); stepping then starts
// anew.
//
// Part of the live rows (recordsets/live/live_rows.cpp, live_scan.cpp,
// live_join.cpp); nothing else includes this header.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "recordsets/live/key_bounds.h"
#include "recordsets/results/result_builder.h"

namespace result_build {
namespace live {

// What every node of one tree shares: the builder (tables, conditions,
// field locating), the current row (per table of the rows, 0 when it has
// a record there and -1 when not) and each table's mark.
struct Context {
  Builder* builder = nullptr;
  ResultRows* shape = nullptr;
  Row row;
  std::vector<int32_t> marks;
  // Progress: the records of the driving table and of the tables read once.
  int64_t to_read = 0, read = 0;
  Err poll();
  // A field of the current row, for key bounds read from it (null when its
  // table has no record there).
  const TypedValue* value(int32_t table, int32_t field) const;
  // Whether every chain holds over the current row.
  Err holds(const std::vector<CodeBlock*>& chains, bool* yes);
};

class Node {
 public:
  explicit Node(Context& ctx) : ctx_(ctx) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  virtual ~Node() = default;
  virtual Err restart(bool backward) = 0;
  virtual Err step(bool backward, bool* got) = 0;
  // Its tables have no record in the current row (the missing side of an
  // outer join); the node stands before its first row.
  virtual void set_null() = 0;
  // The tables of the rows it reads, in tree order.
  virtual void tables(std::vector<int32_t>* out) const = 0;
  // Whether the record it stands on is gone since it was read (deleted, or
  // moved away by a change of its key): stepping on goes to its neighbour.
  virtual bool gone() const = 0;
  // After its records were read again (written meanwhile): a join whose
  // inner record no longer partners the outer one goes to the outer row's
  // partner now (a link changed), or to none; *gone_out when the row is
  // then no row of the node.
  virtual Err resettle(bool* gone_out) {
    *gone_out = false;
    return Err();
  }
  // Records were written through the rows: values held from an earlier
  // read of them are let go (read again from the records when needed).
  virtual void written() {}

 protected:
  Context& ctx_;
};

// A node that reads one table of the rows.
class Leaf : public Node {
 public:
  Leaf(Context& ctx, int32_t table) : Node(ctx), table_(table) {}
  int32_t table() const { return table_; }
  void tables(std::vector<int32_t>* out) const override { out->push_back(table_); }
  // Readies the record with this mark (-1: none).
  virtual Err load(int32_t mark) = 0;
  // Readies the record with this mark from its values as read before
  // (one per field of the table, kept alive by the caller while the
  // record stands): the table's record borrows them, and the record
  // itself is read only when something needs the cursor on it.
  virtual Err hold(int32_t mark, const TypedValue* values) { return load(mark); }
  // Reads the record it stands on again (written meanwhile); *gone when it
  // is no longer there.
  virtual Err reread(bool* gone) = 0;
  // The cursor standing on the table's current record, when the node reads
  // a catalogue table through one.
  virtual RecordCursor* cursor() const { return nullptr; }

 protected:
  void set_absent() {
    ctx_.row[static_cast<size_t>(table_)] = -1;
    ctx_.marks[static_cast<size_t>(table_)] = -1;
  }
  void set_present(int32_t mark) {
    ctx_.row[static_cast<size_t>(table_)] = 0;
    ctx_.marks[static_cast<size_t>(table_)] = mark;
  }
  const int32_t table_;
};

// One table read through a cursor over it, in its key order (or backwards
// for `reversed`): the records of its key range that pass its own
// conditions.  The range is resolved at each restart: from literals and
// parameters, or, for the inner side of a join sought by key, from the
// current row's records of the tables before it.
std::unique_ptr<Leaf> make_scan(Context& ctx, int32_t table, std::vector<CodeBlock*> own, KeyBounds bounds,
                                bool reversed, bool driving, Err* error);

// A derived table: the worked-out rows of `source` (one table, whose
// conditions it has decided), read one by one as table `table`.
std::unique_ptr<Leaf> make_derived(Context& ctx, int32_t table, std::unique_ptr<RowSource> source);

// The rows of `child` that pass every chain of `conditions`.
std::unique_ptr<Node> make_filter(Context& ctx, std::unique_ptr<Node> child, std::vector<CodeBlock*> conditions);

// How a join reaches its inner side.
struct JoinPlan {
  const QueryPart* join = nullptr;
  bool keep_left = false, keep_right = false;        // a left (or full) join; a right (or full) join
  bool related_left = false, related_right = false;  // a relation's check: that side drives
  bool only_equality = false;  // every partner found passes the join's condition
  // Sought by key: the inner side is a scan whose key range reads the row
  // (`inner` that scan).  Otherwise the inner side's rows are read and
  // indexed by the value of its field (sort_table, sort_field) that the
  // outer field (from_table, from_field) equates (-1: every row a partner).
  bool keyed = false;
  int32_t from_table = -1, from_field = -1, sort_table = -1, sort_field = -1;
  FieldType type = 0;
  int collation = 0;
};
// `lister`: for a join not sought by key whose inner side is one table, a
// second scan of that table (its own conditions and range), with which the
// partner index reads the inner rows only as far as the outer rows need
// them; null to read the inner side through once when first needed.
std::unique_ptr<Node> make_join(Context& ctx, std::unique_ptr<Node> outer, std::unique_ptr<Node> inner,
                                const std::vector<Leaf*>& leaves, JoinPlan plan, std::unique_ptr<Leaf> lister);

}  // namespace live
}  // namespace result_build
