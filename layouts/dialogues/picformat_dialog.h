// The picture format dialogue (template "PicFormat"), one in the program:
// the placement of the pictures of the selected frames (radios 4 "X
// offset", 8 "Left", 9 "Centre", 10 "Right" and 11 "Y offset", 15
// "Bottom", 16 "Middle", 17 "Top"; the offsets in icons 5 and 12, shown in
// millimetres, typed with "mm", "cm", "in" or "pt" or none for
// millimetres, "-" and "+" beside them step a millimetre), the scale (18)
// and aspect (22) in per cent ("-" and "+" beside them step one), "Fit to
// frame" (21) and "Lock aspect" (25); OK (1), Cancel (2), "Resize frame"
// (3: OK that also fits each frame to its picture).  Adjust keeps it
// open; Return is OK.  Only the parts the user changed are applied
// (layouts/designer/designer_style.h picformat_apply).  The layout it works on is
// layout_focus().picture_dialogue_window (forgotten when its record goes).
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "layouts/layer.h"

namespace qb::layouts {

struct WindowRecord;
struct PicFormat;

inline constexpr int kPfOk = 1, kPfCancel = 2, kPfResize = 3, kPfXOffsetRadio = 4, kPfXOffset = 5,
                     kPfYOffsetRadio = 11, kPfYOffset = 12, kPfScale = 18, kPfFit = 21, kPfAspect = 22,
                     kPfLock = 25;

// Opens the dialogue for the record's selection, or fills the open one
// again for it.  *out is its window.
Err framedlg_open(WindowRecord* record, WindowHandle* out);
// Closes it (nothing when it is not open).
Err framedlg_close();
Err framedlg_event(WimpEvent* event, void* handle, int* claimed);
// The model being edited (tests).
const PicFormat* framedlg_model();
// A length as the offsets are typed, in millipoints; false for no number
// or an unknown unit.
bool framedlg_parse_length(const char* text, int32_t* out);

}  // namespace qb::layouts
