// A test of a record's stored image, made before the record is unpacked:
// fields of fixed size (Integer, Real, Date) compared with constants,
// read straight from the packed bytes of the plain form (storage/
// record_format.h) found by walking the record only up to the last field
// compared.  A scan that must decide such comparisons for every record
// passes over the records that fail them without copying or unpacking
// them (store_cursor_read_passing, cursor_locate_passing).
//
// The test only ever refuses a record that certainly fails: a record it
// cannot judge (damaged, compressed, longer than its leaf) is let through,
// so that the reader unpacks it as usual (reporting any damage) and
// decides its conditions in full.  Fields after the last one compared are
// not looked at: damage there in a record that fails goes unread, as it
// would in any field a reader does not ask for.
#pragma once

#include <cstdint>
#include <vector>

#include "fields/field_desc.h"
#include "fields/typed_value.h"

enum class ImageCompareOp : uint8_t { kLess, kLessEqual, kEqual, kGreaterEqual, kGreater };

struct RecordImageCompare {
  const FieldDesc* field = nullptr;  // a stored field of the table
  ImageCompareOp op = ImageCompareOp::kEqual;
  const TypedValue* constant = nullptr;  // of the field's type, not null; read when the test is made
};

class RecordImageTest {
 public:
  // Whether the comparison can be judged from the image: a stored field of
  // the table of a fixed-size type, and a non-null constant of that type.
  static bool can_compare(const TableDesc* table, const FieldDesc* field, FieldType constant_type,
                          const TypedValue& constant);
  // `compares` all hold (can_compare true for each): a record passes when
  // every one holds; a null field makes a comparison fail.
  RecordImageTest(const TableDesc* table, std::vector<RecordImageCompare> compares);
  bool empty() const { return steps_.empty(); }

  // False when the record of `length` bytes at `image` (flags: the entry's
  // flags) certainly fails.
  bool may_pass(const uint8_t* image, uint32_t length, uint32_t flags) const;
  // In the form the store cursor takes.
  static bool may_pass_fn(const void* test, const uint8_t* image, uint32_t length, uint32_t flags) {
    return static_cast<const RecordImageTest*>(test)->may_pass(image, length, flags);
  }

 private:
  struct Step {
    int position = 0;  // in chain order
    FieldType type = 0;
    ImageCompareOp op = ImageCompareOp::kEqual;
    int32_t word = 0;  // Integer; a Date's year
    uint32_t packed = 0;  // a Date's packed word
    double real = 0;
  };
  // What the walk needs of each field up to the last one compared, taken
  // once from the table's chain rather than for every record.
  struct Walked {
    FieldType type = 0;  // as packed
    bool key = false;
  };
  const TableDesc* table_;
  std::vector<Step> steps_;  // sorted by position
  int last_ = -1;            // the last position read
  std::vector<Walked> walk_;  // positions 0 to last_
};
