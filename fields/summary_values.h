// Summary fields: the aggregate kinds, the checks that a kind suits a type,
// and the value operations that keep a Minimum, a Maximum and the Sum of
// text-like values while records enter and leave a group.
//
// Joining pictures needs the drawing layer, which stands above this one: it
// installs `summary_picture_services` (metafile merging, Draw bounding box).
// Without them two metafiles are not joined and a joined Draw file keeps
// its first header's box.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "fields/field_type.h"
#include "fields/typed_value.h"
#include "host/base/error.h"

struct FieldDesc;

struct SummaryPictureServices {
  // Joins two metafiles into one enhanced metafile.
  std::function<Err(const uint8_t* a, long a_length, bool a_enhanced, const uint8_t* b, long b_length,
                    bool b_enhanced, std::vector<uint8_t>* out)>
      emf_merge;
  // Recomputes the Draw file's bounding box over its objects from `from` on,
  // widening the one in its header.
  std::function<void(uint8_t* draw, long length, long from)> drawfile_bbox;
};
SummaryPictureServices& summary_picture_services();

// True for the three metafile content codes.
bool summary_is_metafile(uint32_t content_type);
// "Sum", "Count", "Average", "Min", "Max" for the kind flags 0x100 to 0x500;
// any other: "Sum" for an Integer, Real or Graphic value type, else "Count".
const char* summary_function_name(uint32_t kind_flags, FieldType value_type);
// "ErSumTextual" for a Sum over a File or Date result, "ErMinMaxFile" for a
// Min or Max over a File result (the base field's compiled result type).
Err field_check_aggregate_type(FieldDesc* field);
// Keeps the smaller (larger false) or larger of accumulator and value.
Err value_keep_extreme(FieldType type, TypedValue* accumulator, const TypedValue& value, int territory,
                       bool larger);
// When both are set and equal: the accumulator becomes the deleted marker
// (its own text freed) and *exact 0: the extreme must be worked out again.
Err value_invalidate_if_equal(FieldType type, TypedValue* accumulator, const TypedValue& value, int territory,
                              int* exact);
// Adds a text-like value to a Sum: texts joined, Draw files joined into one
// (a value too short to hold a Draw header changes nothing), metafiles
// merged; a pair of different kinds changes nothing.
Err value_sum_text(FieldType type, TypedValue* accumulator, const TypedValue& value);
