// The menu commands of a window designing a layout: the text style of the
// selected frames (bold, italic, alignment, size, line spacing), their
// input and print flags, the layout's modes (snapping to frames, rulers,
// report sections), binding the selection to a field or to none, and the
// view type a layout is designed for.
//
// Each acts on the layout the window designs and does nothing in a window
// that designs none.  The style commands reach the default style for new
// frames when nothing is selected.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
struct FieldDesc;
namespace qb::layouts { struct WindowRecord; }

namespace qb::shell {

// The head record of the layout the window designs; null for a window that
// designs none.
WindowRecord* design_window_head(const DocumentWindow* window);

// "Bold" and "Italic" flip the style the selection shares.
[[nodiscard]] Err design_toggle_weight(DocumentWindow* window, bool bold, bool italic);
// "AlignL" to "AlignF": 0 left, 1 centre, 2 right, 3 full.
[[nodiscard]] Err design_set_alignment(DocumentWindow* window, int32_t align);
// "Point8" to "Point24": the size in sixteenths of a point.
[[nodiscard]] Err design_set_text_size(DocumentWindow* window, int32_t sixteenths);
// "LineSpcW": the spacing typed (shell/menus/writable_numbers.h): set exactly,
// automatic, or nothing.
[[nodiscard]] Err design_set_line_spacing(DocumentWindow* window, const char* typed);
// What "LineSpc" opens on: the selection's line spacing in points ("%g"),
// empty when it has none or the frames differ.
std::string design_line_spacing_text(DocumentWindow* window);
// "ReadOnly" (64) and "NoPrint" (128): set on every selected frame unless
// every one has it already, when it is cleared from them all.
[[nodiscard]] Err design_toggle_frame_flag(DocumentWindow* window, uint32_t flag);
// "FrameS", "FrameG" and the report section entries: the layout's mode bit
// flipped (a section bit opens or closes its section).
[[nodiscard]] Err design_toggle_layout_mode(DocumentWindow* window, uint32_t bit);
// "FldList" and "FldUnbound": every selected frame without a portal shows
// the field (null: none); captions follow.
[[nodiscard]] Err design_bind_selection(DocumentWindow* window, FieldDesc* field);
// "FOcmpuls" (4) and "FldMany" (0x800): the flag of the selected field
// (the first selected frame's) flipped, and every selected field given
// that state.
[[nodiscard]] Err design_toggle_field_flag(DocumentWindow* window, uint32_t flag);
// "EdData1", "EdData", "EdReport": while designing the layout takes the
// view type (1 one record, 2 all records, 3 report); a record window shows
// its layout in that type.
[[nodiscard]] Err window_set_view_type(DocumentWindow* window, int32_t type);
// View > View type > List (`toggle` false) and Ctrl+F12 (true): a browsing
// window shows its records one below another, as a list (view kind 10);
// Ctrl+F12 in the list goes back to one record.  Nothing while designing
// or in the query views.
constexpr int32_t kListViewKind = 10;
[[nodiscard]] Err window_show_list(DocumentWindow* window, bool toggle);

}  // namespace qb::shell
