// Portals on record windows: a frame of display kind 5 shows, one row
// each, the records related to the record its window shows, through the
// relation its sub-view names (recordsets/relation_rows.h).  The row
// layout is the portal's child chain, drawn once per related record at the
// record's cell: rows run down the frame (or across it in columns), every
// second row on the alternate colour when one is set, the current related
// record on a highlight.  Without a relation, or outside record mode (the
// designer), the child chain is drawn once in the first row.
//
// The focus walk steps a portal through its records (Tab forwards from
// none to the first and on, Shift-Tab from the last back); past either end
// the portal has no current record and the walk goes on to the next field.
// A click on a row makes its record current.  Rows are shown, not edited,
// here: the caret stays out of them.
#pragma once

#include <cstdint>

#include "host/error.h"

struct DocumentWindow;
struct LayoutObject;
struct SubView;
struct WindowRecord;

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
// A focus step through the portal's records (FieldFocusCalls::portal_step).
bool portal_step(LayoutObject* portal, bool backwards);
// The record index under a point of the frame (layout units of its
// record): the cell there, the column clamped to the grid; -1 outside the
// frame or on its scroll strip.
int32_t portal_index_at(const SubView* subview, int32_t x, int32_t y);
// A Select or Adjust click on a bound portal makes the record under the
// pointer current (none past the last); claimed (true) on a bound portal.
bool portal_click(LayoutObject* portal, int buttons, int32_t x, int32_t y);
// The window shows another record: every portal of the chain drops its
// current record and scrolls home, and is painted again in `window`.
void portals_record_changed(WindowRecord* chain, uint32_t window);

// Installs the painter and the focus step.
void portals_install();
