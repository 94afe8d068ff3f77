// The key range of one table read, found from the comparisons that its
// rows must pass: equalities on the leading key fields, then at most one
// field bounded from below, from above, from both sides, or by the fixed
// beginning of a Like pattern.  Each bound's value is a literal, a
// parameter of the query, or a field of a record read before (the outer
// record of a join, whose inner side is sought once per outer record).
//
// A cursor put at the start of the range and stepped on in key order
// reads only the range: past_end says when it has left it.  The
// conditions still decide every record read, so the range only saves
// reading records that cannot pass; it never changes which rows come.
// A key field sorted descending swaps its lowest and highest ends.  A
// bound whose value is null (a null parameter, a null link field of the
// outer record) leaves nothing to read: no comparison with a null holds.
//
// Part of the result builder (recordsets/results/result_builder.h).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "fields/typed_value.h"
#include "host/base/error.h"

struct CodeBlock;
struct FieldDesc;
struct RecordBuffer;
struct RecordCursor;
struct TableDesc;

namespace result_build {

struct Builder;

class KeyBounds {
 public:
  KeyBounds() = default;
  KeyBounds(const KeyBounds&) = delete;
  KeyBounds& operator=(const KeyBounds&) = delete;
  KeyBounds(KeyBounds&& other) noexcept;
  KeyBounds& operator=(KeyBounds&& other) noexcept;
  ~KeyBounds();

  // Where a bound's value comes from.
  enum class From { kLiteral, kParameter, kRow };

  // Reads the comparisons of `chains` (each a chain of blocks that must
  // all hold) that bound the key fields of `table`, read as the builder's
  // table `self`.  A field of another table of the rows may give a value
  // when `earlier` accepts that table (none when `earlier` is empty).
  void plan(const Builder& b, TableDesc* table, int32_t self, const std::vector<CodeBlock*>& chains,
            const std::function<bool(int32_t)>& earlier = {});
  // Whether any key field is bounded; whether some value is read from a
  // record (it must then be worked out again for each one).
  bool bounded() const { return !fields_.empty(); }
  bool reads_row() const;
  // Whether the range holds one record at most: every key field of the
  // table, whose key is unique, bounded by an equality.
  bool one_record(const TableDesc* table) const;
  // The bounded fields: equalities, then the ranged one if any.
  size_t field_count() const { return fields_.size(); }
  // Whether the one bound is an equality of an Integer read from a
  // record: its value then tells the range alone.
  bool integer_link() const;
  // The condition blocks whose comparison every record read through the
  // range passes, read in either direction (seek and past_end, seek_end
  // and before_start): on one ascending Integer key field, an equality
  // with a literal, the upper bound, and an inclusive lower bound when
  // there is an upper one too (nulls sort last, past it).  Records need
  // not be compared with them again.
  void decided_blocks(std::vector<const CodeBlock*>* out) const;

  // Works out the values (`row` gives a record's field: its value, or
  // null when the record is not there); *empty when a value is null, so
  // that nothing can pass.
  using RowValue = std::function<const TypedValue*(int32_t table, int32_t field)>;
  Err resolve(const Builder& b, const RowValue& row, bool* empty);
  // The value of the first bound as resolved (integer_link).
  int32_t first_word() const;
  // Whether the range is told by one field of the row alone: integer_link
  // with no other bound on the key.  Then its table and field; the value
  // there (null or not) decides the range as resolve would, so that a
  // caller that knows the range by that value need not resolve it.
  bool row_link(int32_t* table, int32_t* field) const;
  // Puts the cursor (over `table`) before the first record of the range;
  // the next move to kMoveCurrent reads it.
  Err seek(RecordCursor* c, TableDesc* table);
  // Whether the record is past the range's end in key order.
  Err past_end(RecordBuffer* record, bool* past) const { return outside(record, true, past); }
  // For reading the range backwards: puts the cursor on the first record
  // after the range in key order (or past the last record), so that the
  // next move to kMovePrevious reads the range's last record; and whether
  // a record is before the range's start in key order.
  Err seek_end(RecordCursor* c, TableDesc* table);
  Err before_start(RecordBuffer* record, bool* before) const { return outside(record, false, before); }

 private:
  struct Source {
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    From from = From::kLiteral;
    FieldDesc* parameter = nullptr;
    int32_t table = -1, field = -1;
    TypedValue literal{};    // owned
    FieldType literal_type = 0;
    bool set = false;        // a bound on this side
    bool inclusive = true;   // the bound value itself may pass
    TypedValue value{};      // resolved (owned)
    bool resolved = false;
    const CodeBlock* block = nullptr;  // the condition it was read from
  };
  struct Field {
    FieldDesc* key = nullptr;
    FieldType type = 0;
    int collation = 0;
    bool descending = false;
    bool equal = false;
    Source eq, low, high, prefix;  // prefix: a Text key's fixed beginning
  };
  void release();
  void release_values();
  Err outside(RecordBuffer* record, bool at_end, bool* out) const;
  Err value_from(const Builder& b, const RowValue& row, FieldType type, Source* s, bool* null_out);

  std::vector<std::unique_ptr<Field>> fields_;  // values never move
  RecordBuffer* key_ = nullptr;
  TableDesc* key_table_ = nullptr;
};

}  // namespace result_build
