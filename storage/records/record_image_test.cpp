/*
 * Decides from a record's packed bytes whether it can meet a set of comparisons with constants.
 * The constructor turns each comparison into a step holding its field's chain position and a copy
 * of the constant, sorts the steps, and notes the packed type and key flag of the fields up to the
 * last one. may_pass then moves through fields and steps together in one pass, returning at the
 * first comparison that fails. It changes nothing in the object, so one test serves many records.
 */
#include "storage/records/record_image_test.h"

#include <algorithm>

#include "fields/value_compare.h"
#include "host/base/bytes.h"
#include "storage/records/record_format.h"
#include "storage/records/record_walk.h"

namespace {

// Boolean and Interval also have a fixed packed size, but may_pass has no comparison for them.
bool fixed_size(FieldType type) { return type == kTypeInteger || type == kTypeReal || type == kTypeDate; }

// The image's flag for a compressed part (storage/records/record_compress.h).
constexpr uint32_t kImageCompressed = 0x80;

}  // namespace

bool RecordImageTest::can_compare(const TableDesc* table, const FieldDesc* field, FieldType constant_type,
                                  const TypedValue& constant) {
  // The types must match before value_is_null runs, since it reads the constant as the field's
  // type.
  if (!field || !fixed_size(field->type) || constant_type != field->type || value_is_null(field->type, constant))
    return false;
  // Fields match by address: one from another chain has no position in this table's records, even
  // if its type agrees.
  for (const FieldDesc* f = field_first(table); f; f = field_next(f))
    if (f == field) return true;
  return false;
}

RecordImageTest::RecordImageTest(const TableDesc* table, std::vector<RecordImageCompare> compares) : table_(table) {
  for (const RecordImageCompare& c : compares) {
    int position = 0;
    const FieldDesc* f = field_first(table);
    for (; f && f != c.field; f = field_next(f)) ++position;
    // A dropped comparison sets no condition, so the test lets more records through, never fewer.
    if (!f || !c.constant) continue;  // not the table's: can_compare refuses it
    Step s;
    s.position = position;
    s.type = f->type;
    s.op = c.op;
    if (s.type == kTypeReal) {
      s.real = c.constant->real;
    } else if (s.type == kTypeDate) {
      s.word = c.constant->date.year;
      s.packed = c.constant->date.packed;
    } else {
      s.word = c.constant->word;
    }
    steps_.push_back(s);
  }
  // may_pass only steps forward, so an unsorted step would be missed. Positions 5, 2, 5 become 2,
  // 5, 5, the two tests of one field side by side; last_ is then 5 and walk_ gets six entries.
  std::stable_sort(steps_.begin(), steps_.end(), [](const Step& a, const Step& b) { return a.position < b.position; });
  last_ = steps_.empty() ? -1 : steps_.back().position;
  const RecordCodecOptions options;
  int position = 0;
  for (FieldDesc* f = field_first(table); f && position <= last_; f = field_next(f), ++position)
    walk_.push_back({record_field_pack_type(f, options), (f->flags & kFieldKey) != 0});
}

namespace {

template <class T>
int order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

bool RecordImageTest::may_pass(const uint8_t* image, uint32_t length, uint32_t flags) const {
  if (steps_.empty() || (flags & kImageCompressed)) return true;
  // The walk of record_walk_plain_into, stopping after the last field
  // compared; any damage lets the record through to be reported.
  // (The walk is record_walk_plain_into's over the fields in walk_.)
  const RecordCodecOptions options;
  uint32_t pos = 0;
  bool in_key = true;
  size_t next = 0;
  RecordFieldSpan item;
  const int fields = static_cast<int>(walk_.size());
  for (int position = 0; position < fields; ++position) {
    const Walked& field = walk_[static_cast<size_t>(position)];
    if (!field.key && in_key) {
      in_key = false;
      // The fields after the key start at the aligned offset, but never beyond the record. A key
      // ending at 6 moves to 8 in a 20-byte record, and to 7 in a 7-byte one, where nothing is
      // left to read.
      pos = static_cast<uint32_t>(packed_align(pos) < length ? packed_align(pos) : length);
    }
    item.type = field.type;
    item.present = false;
    if (record_find_item(&item, image, length, options, &pos) != RecordWalk::kOk) return true;
    for (; next < steps_.size() && steps_[next].position == position; ++next) {
      const Step& s = steps_[next];
      // An absent value is the null, which no comparison holds for.
      if (!item.present || item.type != s.type) return !item.present ? false : true;
      const uint8_t* at = image + item.span.start;
      // The null and the order of each type as value_is_null and
      // value_compare have them.
      int c;
      if (s.type == kTypeReal) {
        const double mine = packed_get_real(at);
        // Nulls are caught before ordering, or the reserved value would be compared like a number
        // and could pass.
        if (mine == real_null()) return false;
        c = order(mine, s.real);
      } else if (s.type == kTypeDate) {
        const int32_t year = get_le32s(at);
        const uint32_t packed = get_le32(at + 4);
        if (year == kNoYear && packed == kPackedNone) return false;
        // The packed word counts only when the years agree: 1999 against 2001 gives -1 whatever
        // the rest holds.
        c = year != s.word ? order(year, s.word) : order(packed, s.packed);
      } else {
        const int32_t mine = get_le32s(at);
        if (mine == kIntNull) return false;
        c = order(mine, s.word);
      }
      bool held;
      switch (s.op) {
        case ImageCompareOp::kLess: held = c < 0; break;
        case ImageCompareOp::kLessEqual: held = c <= 0; break;
        case ImageCompareOp::kEqual: held = c == 0; break;
        case ImageCompareOp::kGreaterEqual: held = c >= 0; break;
        default: held = c > 0; break;
      }
      if (!held) return false;
    }
  }
  return true;
}
