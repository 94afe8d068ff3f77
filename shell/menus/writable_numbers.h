// Numbers typed into writable menu items: the record number ("GotoW"),
// the tab-order place ("RenumW") and the line spacing ("LineSpcW").
//
// Whatever was typed, the result is a defined value: whole numbers saturate
// to 32 bits, and text that is no number (empty, letters, "nan") gives no
// number rather than a converted NaN.  Number text is read in the C locale.
#pragma once

#include <cstdint>

#include "host/text/integer_text.h"
#include "shell/layer.h"

namespace qb::shell {

// Whole numbers are read by writable_read_integer (host/text/integer_text.h).

// The record to show for "GotoW": the number typed, at least 1, minus 1;
// false when nothing was typed that is a number.
bool writable_goto_record(const char* text, int32_t* record);

// What "LineSpcW" asks for.
enum class LineSpacingKind { kNone, kAutomatic, kSet };
struct LineSpacing {
  LineSpacingKind kind = LineSpacingKind::kNone;
  int32_t thousandths = 0;  // of a point, when kSet
};
// The spacing in points: above 1200 taken as 1200, stored in thousandths
// of a point, a result below 1 ignored (kNone); text that is no number
// ("nan" included) asks for automatic spacing.
LineSpacing writable_line_spacing(const char* text);

}  // namespace qb::shell
