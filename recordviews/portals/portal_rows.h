// Portals on record windows: a frame of display kind 5 shows, one row
// each, the records related to the record its window shows, through the
// relation its sub-view names (recordsets/relations/relation_rows.h).  The row
// layout is the portal's child chain, drawn once per related record at the
// record's cell: rows run down the frame (or across it in columns), every
// second row on the alternate colour when one is set, the current related
// record on a highlight.  Without a relation, or outside record mode (the
// designer), the child chain is drawn once in the first row.
//
// The focus walk steps a portal through its records (Tab forwards from
// none to the first and on, Shift-Tab from the last back); past either end
// the portal has no current record and the walk goes on to the next field.
// A click on a row makes its record current and, on a field of the row
// that takes input, puts the caret there; typing then stores into that
// related record (recordviews/portals/portal_edit.h).  With adding allowed (flag
// bit 0) a blank row follows the last record: a click there starts a new
// related record.
#pragma once

#include <cstdint>
#include <functional>

#include "host/base/error.h"
#include "recordsets/relations/relation_rows.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
struct RecordCursor;
namespace qb::layouts { struct LayoutObject; }
namespace qb::layouts { struct SubView; }
namespace qb::layouts { struct WindowRecord; }

namespace qb::recordviews {

inline constexpr int32_t kPortalMinRowHeight = 2834;
inline constexpr int32_t kPortalStrip = 12000;
inline constexpr uint32_t kPortalCurrentColour = 0xFFE8D000;  // the current row's ground (0xBBGGRR00)

// The grid a portal's frame holds: row height clamped to 2834..frame
// height, columns from flag bits 4-15 plus 1, rows visible at least 1.
struct PortalGrid {
  int32_t row_height = kPortalMinRowHeight;
  int32_t columns = 1, visible_rows = 1;
  int32_t cell_width = 0;  // (frame width - strip) / columns
  bool across = false;
};
PortalGrid portal_grid(const SubView* subview);
// The cell of record index i: down, row i div columns and column i mod
// columns; across, row i mod visible rows and column i div visible rows.
void portal_cell(const PortalGrid& grid, int32_t index, int32_t* row, int32_t* column);

// The number of records the portal shows now (0 when unbound).
Err portal_record_count(SubView* subview, int32_t* count);
// A focus step through the portal's records (FieldFocusCalls::portal_step)
// in the window of that handle (0: the window whose state it holds).
bool portal_step(LayoutObject* portal, bool backwards, uint32_t window = 0);
// The record index under a point of the frame (layout units of its
// record): the cell there, the column clamped to the grid; -1 outside the
// frame or on its scroll strip.
int32_t portal_index_at(const SubView* subview, int32_t x, int32_t y);
// A Select or Adjust click on a bound portal makes the record under the
// pointer current (none past the last); claimed (true) on a bound portal.
// The window of that handle (0: the window whose state the portal holds)
// works with its own state of the portal (recordviews/portals/portal_windows.h).
bool portal_click(LayoutObject* portal, int buttons, int32_t x, int32_t y, uint32_t window = 0);

// Where a portal's rows come from: bound when its window is a data view
// (entry mode, no marking, no search) on a table and its relation links
// that table to another.  `shown` is the cursor of the record the window
// (or the copy of the layout) shows.
struct PortalSource {
  DocumentWindow* window = nullptr;
  RecordCursor* shown = nullptr;
  RelatedRows rows;
};
Err portal_source(SubView* subview, PortalSource* source, bool* bound);
// The window the portal works for and the cursor of the record it shows,
// without reading the related rows; a null cursor when the portal is not
// bound by its mode (not a data view, designing, no relation).
Err portal_shown_cursor(SubView* subview, DocumentWindow** window, RecordCursor** shown);
// The portal whose row layout holds the object, or null for an object of
// a top-level layout.
SubView* portal_of_object(const LayoutObject* object);
// Whether the text caret stands in a frame of the portal's row layout.
bool portal_holds_caret(const SubView* subview);
// The row layout's frames show the current related record (or the blank
// new one), keeping what is typed and not yet stored (and, with
// `keep_caret`, the caret's frame as it is), and the row layout stands at
// its cell.
Err portal_show_current(SubView* subview, const PortalSource& source, bool keep_caret);
// Scrolls the record index into view; paints the portal again.
void portal_scroll_to(SubView* subview, int32_t index);
Err portal_redraw(SubView* subview);
// The layout box (in the enclosing record's space) of record index's cell,
// at the portal's scroll.
void portal_cell_box(const SubView* subview, int32_t index, int32_t out[4]);
// Paints the cells of record indices from .. to - 1 again (clipped to the
// frame), with the scroll strip when asked.
Err portal_redraw_cells(SubView* subview, int32_t from, int32_t to, bool strip);
// After the portal scrolled: painted again, the row layout at the current
// row's new place, the caret with it.
Err portal_after_scroll(SubView* subview);

// The rows a portal shows unscrolled, for output that writes them (text
// reports): each related record whose cell lies inside the frame is loaded
// into the row layout, which `visit` gets with the cell's box in the
// enclosing record's layout units.  Nothing for an unbound portal.
using PortalRowVisit = std::function<Err(WindowRecord* row, const int32_t cell[4])>;
Err portal_visit_rows(SubView* subview, const PortalRowVisit& visit);

// Installs the painter and the focus step.
void portals_install();

}  // namespace qb::recordviews
