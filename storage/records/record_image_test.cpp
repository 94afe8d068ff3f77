#include "storage/records/record_image_test.h"

#include <algorithm>

#include "fields/value_compare.h"
#include "host/base/bytes.h"
#include "storage/records/record_format.h"
#include "storage/records/record_walk.h"

namespace {

bool fixed_size(FieldType type) { return type == kTypeInteger || type == kTypeReal || type == kTypeDate; }

// The image's flag for a compressed part (storage/records/record_compress.h).
constexpr uint32_t kImageCompressed = 0x80;

}  // namespace

bool RecordImageTest::can_compare(const TableDesc* table, const FieldDesc* field, FieldType constant_type,
                                  const TypedValue& constant) {
  if (!field || !fixed_size(field->type) || constant_type != field->type || value_is_null(field->type, constant))
    return false;
  for (const FieldDesc* f = field_first(table); f; f = field_next(f))
    if (f == field) return true;
  return false;
}

RecordImageTest::RecordImageTest(const TableDesc* table, std::vector<RecordImageCompare> compares) : table_(table) {
  for (const RecordImageCompare& c : compares) {
    int position = 0;
    const FieldDesc* f = field_first(table);
    for (; f && f != c.field; f = field_next(f)) ++position;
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
  std::stable_sort(steps_.begin(), steps_.end(), [](const Step& a, const Step& b) { return a.position < b.position; });
  last_ = steps_.empty() ? -1 : steps_.back().position;
}

bool RecordImageTest::may_pass(const uint8_t* image, uint32_t length, uint32_t flags) const {
  if (steps_.empty() || (flags & kImageCompressed)) return true;
  // The walk of record_walk_plain_into, stopping after the last field
  // compared; any damage lets the record through to be reported.
  const RecordCodecOptions options;
  uint32_t pos = 0;
  bool in_key = true;
  int position = 0;
  size_t next = 0;
  RecordFieldSpan item;
  for (FieldDesc* field = field_first(table_); field && position <= last_; field = field_next(field), ++position) {
    if (!(field->flags & kFieldKey) && in_key) {
      in_key = false;
      pos = static_cast<uint32_t>(packed_align(pos) < length ? packed_align(pos) : length);
    }
    item.type = record_field_pack_type(field, options);
    item.present = false;
    if (record_find_item(&item, image, length, options, &pos) != RecordWalk::kOk) return true;
    for (; next < steps_.size() && steps_[next].position == position; ++next) {
      const Step& s = steps_[next];
      // An absent value is the null, which no comparison holds for.
      if (!item.present || item.type != s.type) return !item.present ? false : true;
      const uint8_t* at = image + item.span.start;
      TypedValue mine, theirs;
      if (s.type == kTypeReal) {
        mine.real = packed_get_real(at);
        theirs.real = s.real;
      } else if (s.type == kTypeDate) {
        mine.date.year = get_le32s(at);
        mine.date.packed = get_le32(at + 4);
        theirs.date.year = s.word;
        theirs.date.packed = s.packed;
      } else {
        mine.word = get_le32s(at);
        theirs.word = s.word;
      }
      if (value_is_null(s.type, mine)) return false;
      const int c = value_compare(s.type, 0, mine, theirs);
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
